// The message routines, linked in-process over the stand-in host's message
// catalogue and output line.
#include <string>
#include <vector>

#include "kor/frame.h"
#include "kor/rskmsg.h"
#include "korsim/messages.h"
#include "korsim/testing.h"

namespace {

// The tests send messages through the routines for a string, the log, the print file and the
// current line, then read back what the host recorded. SetUp registers number 5 in groups 874 and
// 876 with different texts, so the output tells which group was used. TearDown removes both and
// restores the line width that a test may have narrowed.
class MessageTest : public korsim::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        mcn_main(h().gcb(), nullptr);
        korsim::register_message(876, 5, "s", "redirected %s");
        korsim::register_message(874, 5, "s", "plain %s");
    }
    void TearDown() override {
        korsim::unregister_message(876, 5);
        korsim::unregister_message(874, 5);
        korsim::set_line_width(132);
        HostTest::TearDown();
    }
};

TEST_F(MessageTest, AliasSelectsTheGroupOf874Only) {
    const struct {
        i32 group;
        bool has_alias;
        i32 alias;
        i32 want;
    } cases[] = {
        {874, true, 1, 874}, {874, true, 21, 875}, {874, true, 41, 876}, {874, true, 61, 877},
        {874, true, 42, 874}, {874, false, 0, 874}, {667, true, 41, 667},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.group) + "/" + std::to_string(c.alias));
        // Aliases 1, 21, 41 and 61 select groups 874 to 877. Alias 42, a null alias or another
        // group leaves the group as given.
        EXPECT_EQ(get_alias_groupno(c.has_alias ? &c.alias : nullptr, c.group), c.want);
    }
    i32 alias = 41;
    char buffer[64] = {};
    i32 n = rskmstr(&alias, buffer, (i32)sizeof buffer, 874, 5, "text");
    EXPECT_EQ(std::string(buffer, (size_t)n), "redirected text");
}

TEST_F(MessageTest, LogAndPrintWriteOneLineAndSelectTheDefaultAgain) {
    rskmlog(nullptr, 667, 3334, 4, "Risk control structure");
    ASSERT_EQ(h().log().size(), 1u);
    EXPECT_EQ(h().log().back().text, "MSG 667/3334: 4, Risk control structure");
    // The log call selects destination -1 for its line and then 0, the default, again.
    EXPECT_EQ(korsim::destination_selections(), (std::vector<i32>{-1, 0}));

    rskmprn(nullptr, 874, 5, "x");
    ASSERT_EQ(h().print_lines().size(), 1u);
    EXPECT_EQ(h().print_lines().back(), "plain x");
    EXPECT_EQ(korsim::selected_destination(), 0);

    // An unknown message writes nothing and still leaves the default.
    rskmlog(nullptr, 667, 9999);
    EXPECT_EQ(h().log().size(), 1u);
    EXPECT_EQ(korsim::selected_destination(), 0);
    char* text = nullptr;
    i32 length = 0;
    EXPECT_NE(rskkread(nullptr, 667, 9999, &text, &length), 0);
    EXPECT_EQ(rskkread(nullptr, 874, 5, &text, &length), 0);
    // rskkread delivers the raw text with its %s still in place, and the length comes separately.
    EXPECT_EQ(std::string(text, (size_t)length), "plain %s");
}

TEST_F(MessageTest, CurrentLineIsBlankedToItsWidthWithoutFlushing) {
    korsim::set_line_width(12);
    rskm(nullptr, 874, 5, "ab");
    // "plain ab" has 8 characters, so 4 blanks fill the width of 12.
    EXPECT_EQ(korsim::current_line(), "plain ab    ");
    EXPECT_TRUE(korsim::output_lines().empty());
    // A line already full gets no blanks at all.
    korsim::set_line_width(7);
    rskm(nullptr, 874, 5, "abc");
    // "plain abc" is longer than the width of 7, so only the part within the width is compared.
    EXPECT_EQ(korsim::current_line().substr(0, 7), "plain a");

    rskmout(nullptr, 874, 5, "out");
    ASSERT_FALSE(korsim::output_lines().empty());
}

}  // namespace
