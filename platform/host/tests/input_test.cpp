// The user's input lines: one source read in order by every prompt, and
// nothing once it is exhausted.
#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "korsim/input.h"
#include "korsim/testing.h"

namespace korsim {
namespace {

// Checks that prompts draw their answers from one queue of lines, filled from a file when the host
// is built or by set_input_lines later. A prompt takes the next line while a peek leaves it there,
// so the order of calls decides what each one sees. When no line is left, both answer with
// nullopt.
class InputTest : public ::testing::Test {};

TEST_F(InputTest, AFileOfLinesIsReadInOrderByEveryPrompt) {
    char path[] = "/tmp/kor-events-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::ofstream(path, std::ios::binary) << "first\n  blanks kept  \n\nlast without a line feed";
    HostOptions o;
    o.input = InputSource::File;
    o.events = path;
    Host h(o);
    EXPECT_EQ(prompt_line("one?"), std::optional<std::string>("first"));
    EXPECT_EQ(peek_line(), std::optional<std::string>("  blanks kept  "));
    EXPECT_EQ(prompt_line("two?"), std::optional<std::string>("  blanks kept  "));
    // An empty line is a real answer, different from the nullopt at the end.
    EXPECT_EQ(prompt_line("three?"), std::optional<std::string>(""));
    EXPECT_EQ(prompt_line("four?"), std::optional<std::string>("last without a line feed"));
    EXPECT_EQ(prompt_line("five?"), std::nullopt);
    EXPECT_EQ(peek_line(), std::nullopt);
    // The unanswered prompt is recorded too; the peeks are not.
    EXPECT_EQ(prompts_shown(), (std::vector<std::string>{"one?", "two?", "three?", "four?", "five?"}));
    std::remove(path);
}

TEST_F(InputTest, AHostWithoutASourceAnswersEveryPromptWithNothing) {
    Host h;
    EXPECT_EQ(prompt_line("anything?"), std::nullopt);
    set_input_lines({"a"});
    EXPECT_EQ(prompt_line("now?"), std::optional<std::string>("a"));
    EXPECT_EQ(input_lines_left(), 0u);
}

}  // namespace
}  // namespace korsim
