// Message templates, the output line and its destinations, upper-casing,
// the date-time and the session's character converter.
#include <cstdarg>
#include <cstring>
#include <string>

#include "kor/kernel.h"
#include "korsim/journal.h"
#include "korsim/messages.h"
#include "korsim/testing.h"

using namespace korsim;

namespace {

// Reaches the message, output line, upper-casing and clock routines through the host's routine
// table and checks what they leave behind. Text takes two paths: mpstr() formats a message
// straight into a caller's buffer, while to_line() fetches the template and formats it into the
// current output line. That line collects text until flush() sends it to the destination chosen
// with select(), so the selection has to come before the flush.
class MessagesTest : public HostTest {
protected:
    // The cast checks nothing: F has to match the routine at that vector and slot, or the call
    // passes its arguments wrongly.
    template <class F>
    F* fn(int v, int s) {
        return reinterpret_cast<F*>(h().routine(v, s));
    }
    // Packs the inserts into a va_list, which is what the routine takes. They must match the
    // template in number and type, as nothing checks them. Returns the number of characters
    // written.
    i32 mpstr(char* buffer, i32 size, i32 group, i32 number, ...) {
        va_list ap;
        va_start(ap, number);
        i32 n = fn<sig::xpmpstr_t>(30, 143)(0, buffer, size, group, number, ap);
        va_end(ap);
        return n;
    }
    // Fetches the template and formats it into the current line, as a
    // module's message routine does.
    bool to_line(i32 group, i32 number, ...) {
        char* text = nullptr;
        i32 length = 0;
        // Leaves before the va_list is started, so a message that is not found adds nothing to the
        // line and needs no va_end.
        if (fn<sig::wkread_t>(0, 95)(group, number, &text, &length) != 0) return false;
        va_list ap;
        va_start(ap, number);
        fn<sig::xpslf_t>(30, 134)(0, text, length, ap);
        va_end(ap);
        return true;
    }
    void select(i32 d) { fn<sig::xpselec_t>(30, 108)(0, d); }
    void flush() { fn<sig::xpoflsh_t>(30, 114)(0); }
};

TEST_F(MessagesTest, TemplatesRenderGroupNumberAndInserts) {
    char* text = nullptr;
    i32 length = -1;
    ASSERT_EQ(fn<sig::wkread_t>(0, 95)(667, 3334, &text, &length), 0);
    EXPECT_EQ(std::string(text, (size_t)length), "MSG 667/3334: %d, %s");

    char buf[64];
    // The filler makes visible which bytes were written: a NUL at buf[n] here, and an untouched
    // '#' in the later checks.
    std::memset(buf, '#', sizeof buf);
    i32 n = mpstr(buf, sizeof buf, 667, 3334, 4, "Risk control structure");
    EXPECT_EQ(std::string(buf, (size_t)n), "MSG 667/3334: 4, Risk control structure");
    EXPECT_EQ(buf[n], 0);
    // Length-and-text inserts, and a message without inserts.
    n = mpstr(buf, sizeof buf, 667, 18, 3, "POSITIONS", 2, "PX");
    EXPECT_EQ(std::string(buf, (size_t)n), "MSG 667/18: POS, PX");
    n = mpstr(buf, sizeof buf, 667, 15);
    EXPECT_EQ(std::string(buf, (size_t)n), "MSG 667/15");

    // A text of its own; a buffer too small gets size bytes and no NUL.
    register_message(146, 7, "s", "Cannot open %s.");
    std::memset(buf, '#', sizeof buf);
    // Size 8 holds "Cannot o". The ninth byte is still '#', so nothing was written past the size.
    n = mpstr(buf, 8, 146, 7, "CATALOG");
    EXPECT_EQ(n, 8);
    EXPECT_EQ(std::string(buf, 9), "Cannot o#");
    unregister_message(146, 7);

    // Not in the catalogue: not found, nothing written.
    std::memset(buf, '#', sizeof buf);
    EXPECT_NE(fn<sig::wkread_t>(0, 95)(146, 7, &text, &length), 0);
    EXPECT_EQ(mpstr(buf, sizeof buf, 146, 7, "CATALOG"), 0);
    EXPECT_EQ(buf[0], '#');
    // The message exists, as the first fetch showed; the forced status 9 must come through
    // unchanged.
    h().fail_routine(0, 95, 9);
    EXPECT_EQ(fn<sig::wkread_t>(0, 95)(667, 3334, &text, &length), 9);
}

TEST_F(MessagesTest, TheMethodsComponentsReaderMessagesHaveTexts) {
    char buf[96];
    for (i32 number : {6003, 6015, 6016, 6017}) {
        i32 n = mpstr(buf, sizeof buf, 167, number);
        EXPECT_GT(n, 0) << number;
        // Searching backwards from position 0 matches only at the start, so this fails for a text
        // that begins with the plain "MSG " form.
        EXPECT_EQ(std::string(buf, (size_t)n).rfind("MSG ", 0), std::string::npos) << "a text of its own";
    }
}

TEST_F(MessagesTest, TheLineGoesToTheSelectedDestinationAndStaysInItsWidth) {
    // The pointer leads to the live line record, so later calls show in its column and buffer
    // without fetching it again.
    auto* line = static_cast<HostOutLine*>(fn<sig::xpoutl_t>(30, 118)(0, 0));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->width, 132);
    EXPECT_EQ(line->column, 0);

    // -1 leads to the log, -2 to the print lines and 0 to the output lines.
    select(-1);
    ASSERT_TRUE(to_line(667, 16, "CPTYDATA", "DAILY"));
    EXPECT_EQ(line->column, (i32)std::strlen("MSG 667/16: CPTYDATA, DAILY"));
    EXPECT_EQ(std::string(line->buffer, (size_t)line->column), "MSG 667/16: CPTYDATA, DAILY");
    flush();
    ASSERT_FALSE(h().log().empty());
    EXPECT_EQ(h().log().back().text, "MSG 667/16: CPTYDATA, DAILY");
    EXPECT_FALSE(h().log().back().failure);
    // A flush also resets the column; without that the next message would be joined to this one.
    EXPECT_EQ(line->column, 0);

    select(-2);
    ASSERT_TRUE(to_line(598, 7748, "DAILY"));
    flush();
    ASSERT_FALSE(h().print_lines().empty());
    EXPECT_EQ(h().print_lines().back(), "MSG 598/7748: DAILY");

    select(0);
    ASSERT_TRUE(to_line(667, 15));
    ASSERT_TRUE(to_line(667, 15));  // a second piece follows the first
    flush();
    EXPECT_EQ(output_lines(), (std::vector<std::string>{"MSG 667/15MSG 667/15"}));
    EXPECT_EQ(selected_destination(), 0);
    EXPECT_EQ(destination_selections(), (std::vector<i32>{-1, -2, 0}));

    // A narrow line keeps its width: the text is cut, the column stops there.
    set_line_width(10);
    line = static_cast<HostOutLine*>(fn<sig::xpoutl_t>(30, 118)(0, 0));
    ASSERT_TRUE(to_line(667, 3334, 4, "Risk control structure"));
    EXPECT_EQ(line->width, 10);
    // The first ten characters of "MSG 667/3334: 4, ..." are "MSG 667/33", and the column never
    // passes the width.
    EXPECT_EQ(line->column, 10);
    EXPECT_EQ(current_line(), "MSG 667/33");
}

TEST_F(MessagesTest, UpperCasingAndTheDateTime) {
    char text[] = "abc def";
    // Only the given number of characters changes, so "def" keeps its case, and length 0 changes
    // nothing.
    fn<sig::wzstrup_t>(0, 331)(text, 3);
    EXPECT_STREQ(text, "ABC def");
    fn<sig::wzstrup_t>(0, 331)(text, 0);
    EXPECT_STREQ(text, "ABC def");

    // The test moves the clock, so the old time is kept and put back at the end.
    i64 saved = clock_seconds();
    set_clock(1000);
    EXPECT_EQ(fn<sig::wzdttme_t>(0, 291)(), 1000.0 + 315619200.0);
    set_clock(saved);
}

TEST_F(MessagesTest, SessionConverterTurnsWideCharactersIntoBytes) {
    Gcb* g = h().gcb();
    ASSERT_NE(g->encoding, nullptr);
    QJConverter* c = nullptr;
    // The converter's address is stored as bytes at an offset in the encoding block, so it is
    // copied out and not read through a cast pointer.
    std::memcpy(&c, g->encoding + GCB_SESSION_CONVERTER_OFFSET, sizeof c);
    ASSERT_TRUE(c && c->convert);
    const u32 wide[] = {'O', 'u', 't', 0xE9, 0x263A};
    char out[8];
    i32 len = -1;
    // The input length is in bytes, so 4 * 4 covers four characters of four bytes. The last of
    // them, 0xE9, still fits in a single byte.
    EXPECT_EQ(c->convert(c, wide, 4 * 4, out, sizeof out, &len, 0), 0);
    EXPECT_EQ(std::string(out, (size_t)len), "Out\xE9");
    // The fifth character does not fit in a byte. Status 1 reports it, yet the length 5 shows that
    // the conversion went on to the end.
    EXPECT_EQ(c->convert(c, wide, 5 * 4, out, sizeof out, &len, 0), 1);  // above 0xFF
    EXPECT_EQ(len, 5);
    // With room for two bytes the conversion stops there and answers status 2 with the length it
    // reached.
    EXPECT_EQ(c->convert(c, wide, 5 * 4, out, 2, &len, 0), 2);  // no room
    EXPECT_EQ(len, 2);
    // Makes just the next conversion fail, with status 3 and length 0; the one after it works
    // again.
    fail_session_conversions(1);
    EXPECT_EQ(c->convert(c, wide, 4 * 4, out, sizeof out, &len, 0), 3);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(c->convert(c, wide, 4 * 4, out, sizeof out, &len, 0), 0);
    // The five calls above are counted whatever their status, the forced failure included.
    EXPECT_EQ(session_conversions(), 5);
}

}  // namespace
