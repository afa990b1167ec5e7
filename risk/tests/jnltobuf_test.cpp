// The journal text writer, linked in-process over the stand-in kernel's
// journals and journal services.
#include <string>
#include <vector>

#include "kor/frame.h"
#include "kor/jnltobuf.h"
#include "kor/qjl.h"
#include "korsim/catalogue.h"
#include "korsim/jnlservices.h"
#include "korsim/journal.h"
#include "korsim/testing.h"

namespace {

// The tests fill a journal with add, drain it with qjjnltobuf and compare what comes out. Each
// call of sink adds one string to writes_, which shows the lines passed on one by one apart from
// those gathered in a caller's buffer. TearDown destroys the journal first, then expects a count
// of zero open converters, so a converter left open by a test shows up there.
class JnlToBufTest : public korsim::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        mcn_main(h().gcb(), nullptr);
        QJJnlAttr attr = {};
        journal_ = qj_create_journal(h().kernel(), &attr, "test journal");
        ASSERT_NE(journal_, nullptr);
    }
    void TearDown() override {
        journal_->destroy(journal_);
        EXPECT_EQ(korsim::journal_converters_open(), 0);
        HostTest::TearDown();
    }
    // Records one message whose text is line (no directives in it).
    void add(const std::u32string& line) {
        // The text gets a terminating zero, but the length passed on is that of the line without
        // it.
        std::vector<u32> w(line.begin(), line.end());
        w.push_back(0);
        ASSERT_EQ(qjlMessageToJnl(journal_, 0, w.data(), (i32)line.size()), 0);
    }
    // Only the low byte of the result counts; the mask drops the rest before the test.
    bool holds_messages() { return (journal_->has_messages(journal_) & 0xFF) != 0; }

    static i32 sink(void* context, const char* bytes, i32 n) {
        static_cast<std::vector<std::string>*>(context)->emplace_back(bytes, (size_t)n);
        return 0;
    }

    QJJnl* journal_ = nullptr;
    std::vector<std::string> writes_;
};

TEST_F(JnlToBufTest, WithoutABufferEachLineIsOneWriteWithoutLineEnd) {
    add(U"first");
    add(U"second");
    EXPECT_EQ(qjjnltobuf(journal_, nullptr, nullptr, &sink, &writes_, 0), 0);
    EXPECT_EQ(writes_, (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(holds_messages());
    EXPECT_EQ(korsim::journal_converter_selectors(), (std::vector<u32>{62}));
}

TEST_F(JnlToBufTest, FixedBufferTakesLinesThatFitAndPassesTheRestOn) {
    add(U"abc");
    add(std::u32string(1200, U'x'));
    add(U"de");
    char buffer[20];
    i32 size = (i32)sizeof buffer;
    EXPECT_EQ(qjjnltobuf(journal_, buffer, &size, &sink, &writes_, 0), 0);
    // On entry size is the capacity, 20; on return it is the bytes used: "abc" and "de" with a
    // line end each, 4 + 3 = 7. The long line between them does not stop "de" from going into the
    // buffer.
    EXPECT_EQ(size, 7);
    EXPECT_EQ(std::string(buffer, 7), "abc\nde\n");
    ASSERT_EQ(writes_.size(), 1u);
    // The line of 1200 characters reaches the sink cut to 999.
    EXPECT_EQ(writes_[0], std::string(999, 'x'));
}

TEST_F(JnlToBufTest, UnconvertibleLinesFallBackToLowBytes) {
    add(U"A\u0394B");  // the converter cannot take U+0394
    add(U"ok");
    korsim::refuse_journal_converters(0);
    EXPECT_EQ(qjjnltobuf(journal_, nullptr, nullptr, &sink, &writes_, 0), 0);
    // U+0394 comes out as its low byte 0x94. The literal is split because B would otherwise be
    // read as a further hex digit.
    EXPECT_EQ(writes_, (std::vector<std::string>{"A\x94" "B", "ok"}));
    // Without any converter every line is taken by its low bytes.
    writes_.clear();
    add(U"A\u0141");
    korsim::refuse_journal_converters(1);
    EXPECT_EQ(qjjnltobuf(journal_, nullptr, nullptr, &sink, &writes_, 0), 0);
    EXPECT_EQ(writes_, (std::vector<std::string>{"A\x41"}));
}

TEST_F(JnlToBufTest, EmptyJournalNoWriteFunctionAndFailedListing) {
    char buffer[8];
    i32 size = (i32)sizeof buffer;
    EXPECT_EQ(qjjnltobuf(journal_, buffer, &size, &sink, &writes_, 0), 0);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(writes_.empty());

    // A line that goes nowhere is dropped; the journal is emptied all the same.
    add(U"lost");
    EXPECT_EQ(qjjnltobuf(journal_, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_FALSE(holds_messages());

    add(U"kept");
    korsim::fail_journal_listing(journal_, 5);
    // 3 differs from the 0 left by the first call, so the check below shows that a failed listing
    // leaves size alone.
    size = 3;
    EXPECT_EQ(qjjnltobuf(journal_, buffer, &size, &sink, &writes_, 0), 1);
    EXPECT_EQ(size, 3);
    EXPECT_TRUE(holds_messages());
    korsim::fail_journal_listing(journal_, 0);
}

}  // namespace
