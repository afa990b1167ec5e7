// The syntax check: the engine's answers to each line and to the end lines
// judged in one table, the compiler's counts, the result messages, the
// check step's flags, dialog and VARLIST, the parser's preparation and end,
// and appends that stay inside their message buffer.
#include <deque>
#include <optional>

#include "editor_fixture.h"
#include "korsim/listxml.h"
#include "korsim/messages.h"

namespace edtest {
namespace {

// The engine's line parser replaced by answers a case gives (the engine's
// own state still made and reset by rskitrn), and the compiler's counts.
struct Script {
    static inline std::deque<i32> answers;
    static inline std::vector<std::string> sent;
    static inline i32 statements = 0, unassigned = 0;
    static i32 rskptrn(void*, const char* line, i32, i32) {
        sent.push_back(line);
        if (answers.empty()) return 0;
        const i32 a = answers.front();
        answers.pop_front();
        return a;
    }
    static i32 cmpinf2(i32 item, void*) {
        return item == CMPINF_STATEMENTS ? statements : item == CMPINF_UNASSIGNED ? unassigned : 0;
    }
};

class CheckTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        engine_rskptrn_ = h().table(381)[211];
        engine_cmpinf2_ = h().routine(139, 17);
        set_kind("P");
    }
    void TearDown() override {
        unscript();
        EditorTest::TearDown();
    }
    void script(std::vector<i32> answers, i32 statements, i32 unassigned) {
        Script::answers.assign(answers.begin(), answers.end());
        Script::sent.clear();
        Script::statements = statements;
        Script::unassigned = unassigned;
        h().table(381)[211] = (void*)&Script::rskptrn;
        KORSIM_BIND(h(), cmpinf2, &Script::cmpinf2);
    }
    void unscript() {
        h().table(381)[211] = engine_rskptrn_;
        h().bind(139, 17, engine_cmpinf2_);
    }
    std::string mb1() const { return buffer_text(st_.message1); }
    std::string mb2() const { return buffer_text(st_.message2); }
    // The text of the last message dialog and its window name.
    std::string last_dialog() {
        auto runs = korsim::dialog_runs();
        if (runs.empty()) return "(none)";
        std::string error;
        const i32 id = korsim::list_from_xml(runs.back().arguments, &error);
        std::string out;
        if (auto m = korsim::list_find(id, "MSGLIST"))
            for (auto& x : korsim::list_items(m->list)) out += x.text;
        if (auto w = korsim::list_find(id, "WNAME")) out += " / " + w->text;
        korsim::list_free(id);
        return out;
    }
    std::vector<std::string> log_since(size_t mark) {
        std::vector<std::string> out;
        for (size_t i = mark; i < h().log().size(); ++i) out.push_back(h().log()[i].text);
        return out;
    }
    void* engine_rskptrn_ = nullptr;
    void* engine_cmpinf2_ = nullptr;
};

const char kEnd[] = "endmethod;";
const char kQuit[] = ";_q_U_i_T_;";

std::vector<std::string> numbered(int n) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) out.push_back("L" + std::to_string(i) + " = " + std::to_string(i) + ";");
    return out;
}

// Every answer the engine may give to a line and to the end lines, judged:
// the result, the error position (777 before: unchanged), the messages
// appended to message buffer 1, and what was sent.  Answers of -3 and below
// to the lines come from the engine told to answer them.
TEST_F(CheckTest, TheEnginesAnswersJudged) {
    const std::string header = "method BONDS \"\" PRICE;";
    const std::vector<std::string> three = numbered(3), ten = numbered(10);
    auto sent = [&](const std::vector<std::string>& lines, size_t count, std::vector<std::string> end) {
        std::vector<std::string> out = {header};
        out.insert(out.end(), lines.begin(), lines.begin() + (long)count);
        out.insert(out.end(), end.begin(), end.end());
        return out;
    };
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::vector<i32> answers;  // the header's first; empty: the engine's own
        std::optional<i32> forced;  // the engine told to answer this to every line
        i32 statements, unassigned;
        i32 result, position;
        std::string messages;
        std::vector<std::string> sent;  // empty: not looked at
    } cases[] = {
        {"valid: 0 and -1 go on, -2 to the quit line", three, {0, 0, -1, 0, 0, -2}, {}, 3, 0, 0, 3, "",
         sent(three, 3, {kEnd, kQuit})},
        {"-2 on line 3 of 10 ends the lines", ten, {0, 0, 0, -2, 0, -2}, {}, 3, 0, 1, 3, "MSG 598/7943: 3",
         sent(ten, 3, {kEnd, kQuit})},
        {"-1 to the end line: no quit line", three, {0, 0, 0, 0, -1}, {}, 3, 0, 1, 3 * 256 + 10, "MSG 598/7944",
         sent(three, 3, {kEnd})},
        {"0 to the quit line", three, {0, 0, 0, 0, 0, 0}, {}, 3, 0, -993, 3, "MSG 598/7945%nMSG 598/7946", {}},
        {"an error at a column of line 2", three, {0, 0, 5 + 256 * 2}, {}, 3, 0, -993, 5 + 256 * 2, "",
         sent(three, 2, {})},
        {"an error position from the quit line", three, {0, 0, 0, 0, 0, 700}, {}, 3, 0, -993, 700, "", {}},
        {"-3 to the quit line", three, {0, 0, 0, 0, 0, -3}, {}, 3, 0, -993, 777, "", {}},
        {"-4 to the end line: no quit line", three, {0, 0, 0, 0, -4}, {}, 3, 0, -993, 777, "",
         sent(three, 3, {kEnd})},
        {"-2 to the end line", three, {0, 0, 0, 0, -2}, {}, 3, 0, 0, 3, "", sent(three, 3, {kEnd})},
        {"the lines end with the engine expecting text", three, {0, 0, 0, -1}, {}, 3, 0, -991,
         3 * 256 + (i32)three[2].size(), "MSG 598/7944", sent(three, 3, {})},
        {"no statements", three, {0, 0, 0, 0, 0, -2}, {}, 0, 0, -993, 3, "MSG 598/7948", {}},
        {"names used unassigned", three, {0, 0, 0, 0, 0, -2}, {}, 2, 3, -993, 3, "MSG 598/7949: 3", {}},
        {"both counts asked", three, {0, 0, 0, 0, 0, -2}, {}, 0, 2, -993, 3, "MSG 598/7948%nMSG 598/7949: 2", {}},
        {"counts not asked after an error", three, {0, 7}, {}, 0, 5, -993, 7, "", {}},
        {"a forced error position", three, {}, 300, 0, 0, -993, 300, "", {}},
        {"-3: the last position kept", three, {}, -3, 0, 0, -993, 777, "", {}},
        {"-4: no position", three, {}, -4, 0, 0, -993, -1, "", {}},
        {"-77: no position", three, {}, -77, 0, 0, -993, -1, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_lines(c.lines);
        st_.error_position = 777;
        if (c.forced) {
            unscript();
            h().fail_routine(381, 211, *c.forced);
        } else {
            script(c.answers, c.statements, c.unassigned);
        }
        const size_t blocks = h().ledger().outstanding();
        EXPECT_EQ(acteper(&pc_, editor_, &st_, 0), c.result);
        EXPECT_EQ(h().ledger().outstanding(), blocks) << "the work buffer is given back";
        h().clear_routine_failures();
        EXPECT_EQ(st_.error_position, c.position);
        EXPECT_EQ(mb1(), c.messages);
        if (!c.sent.empty()) {
            EXPECT_EQ(Script::sent, c.sent);
        }
    }
}

// The Part's cases through the engine's own parser and compiler counts.
TEST_F(CheckTest, TheEnginesOwnVerdicts) {
    const std::string l180 = "B = " + std::string(175, '1') + ";";
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        i32 result, position;
        std::string messages, second;
    } cases[] = {
        {"a valid method", {"* Prices", "PRICE = NOTIONAL * (1 + COUPON)", "   / (1 + RATE);"}, 0, 3, "", ""},
        {"the last line leaves a statement open", {"A = 1;", "B = 2 +   "}, -991, 2 * 256 + 7, "MSG 598/7944",
         "The statement begun on line 2 is not ended."},
        {"an unexpected character", {"A = 1;", "B = #;"}, -993, 256 * 2 + 5,
         "Line 2, column 5: unexpected character \"#\".", ""},
        {"a method of comments", {"* nothing", "  * at all"}, -993, 2, "MSG 598/7948", ""},
        {"a name nobody assigned", {"A = B + 1;", "C = B;"}, -993, 2, "MSG 598/7949: 1", ""},
        {"lines after endmethod", {"A = 1;", "endmethod;", "B = C;"}, 1, 3, "MSG 598/7943: 3", ""},
        {"a short first line, then a long one", {"X=12;", l180}, 0, 2, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_lines(c.lines);
        st_.error_position = 777;
        const size_t blocks = h().ledger().outstanding();
        EXPECT_EQ(acteper(&pc_, editor_, &st_, 0), c.result);
        EXPECT_EQ(h().ledger().outstanding(), blocks);
        EXPECT_EQ(st_.error_position, c.position);
        EXPECT_EQ(mb1(), c.messages);
        EXPECT_EQ(mb2(), c.second);
    }
    // The long line reaches the engine whole.
    script({0, 0, 0, 0, -2}, 2, 0);
    set_lines({"X=12;", l180});
    EXPECT_EQ(acteper(&pc_, editor_, &st_, 0), 0);
    ASSERT_EQ(Script::sent.size(), 5u);
    EXPECT_EQ(Script::sent[2], l180);
}

// The header keeps room for its terminator, however long the catalogue's
// text; without the engine's work buffer nothing is sent.
TEST_F(CheckTest, TheHeaderAndTheWorkBuffer) {
    struct Restore {
        ~Restore() { korsim::register_message(668, 7965, "lll", "method %.*s \"%.*s\" %.*s;"); }
    } restore;
    korsim::register_message(668, 7965, "lll", "method %.*s \"%.*s\" %.*s; and a good deal more than that");
    set_lines({"A;"});
    script({0, 0, 0, -2}, 1, 0);
    EXPECT_EQ(acteper(&pc_, editor_, &st_, 0), 0);
    ASSERT_FALSE(Script::sent.empty());
    EXPECT_EQ(Script::sent[0], std::string("method BONDS \"\" PRICE; and a good deal more").substr(0, 5 + 24 - 1));
    script({}, 1, 0);
    h().fail_allocation(1, true);
    EXPECT_EQ(acteper(&pc_, editor_, &st_, 0), METHOD_NO_MEMORY);
    h().fail_allocation(0);
    EXPECT_EQ(mb1(), "MSG 598/7942");
    EXPECT_TRUE(Script::sent.empty());
}

// The check step: nothing to check, a check that passes (and marks the
// method changed), one that fails; with display the result's messages, the
// dialog for errors; VARLIST refilled with the names assigned.
TEST_F(CheckTest, TheCheckStep) {
    // No lines: -997, 667/1114 in the line, no engine call, flags kept.
    st_.changed = 0;
    st_.unchecked = 1;
    const long calls = h().calls(381, 211);
    const size_t runs = korsim::dialog_runs().size();
    EXPECT_EQ(syntax(alias(), &fc_, nullptr, editor_, &st_, &pc_, 1), METHOD_EMPTY);
    EXPECT_EQ(line(), "MSG 667/1114");
    EXPECT_EQ(h().calls(381, 211), calls);
    EXPECT_EQ(korsim::dialog_runs().size(), runs + 1);
    EXPECT_EQ(last_dialog(), "MSG 667/1114 / Check");
    EXPECT_EQ(st_.unchecked, 1);
    EXPECT_EQ(st_.changed, 0);

    struct Case {
        const char* what;
        std::vector<std::string> lines;
        i32 show;
        std::optional<i32> forced;  // the engine told to answer this to every line
        i32 unchecked, changed;
        std::string line;  // the message line afterwards
        std::vector<std::string> log;
        std::string dialog;  // "" for none
        std::vector<std::string> varlist;
    } cases[] = {
        {"passing, silent", {"PRICE = 1;", "X = PRICE * 2;"}, 0, {}, 0, 1, "untouched", {}, "", {"PRICE", "X"}},
        {"failing, silent", {"PRICE = 1;", "X = @;"}, 0, {}, 1, 0, "untouched", {}, "", {"PRICE"}},
        {"passing, shown", {"PRICE = 1;"}, 1, {}, 0, 1, "MSG 598/7930: BONDS",
         {"MSG 667/1113: BONDS", "MSG 598/7941: BONDS, 1"}, "", {"PRICE"}},
        {"an error, shown", {"PRICE = 1;", "X = @;"}, 1, {}, 1, 0, "MSG 598/7934: 517, BONDS",
         {"MSG 667/1113: BONDS", "MSG 598/7931: 517", "MSG 598/7933"}, "MSG 667/1173: 517 / Check", {"PRICE"}},
        {"incomplete, shown", {"PRICE = 1;", "X = 1 +"}, 1, {}, 1, 0, "MSG 598/7934: 519, BONDS",
         {"MSG 667/1113: BONDS", "MSG 598/7931: 519", "The statement begun on line 2 is not ended.", "MSG 598/7944",
          "MSG 598/7933"},
         "MSG 667/1173: 519 / Check", {"PRICE"}},
        {"a name unassigned, shown", {"A = 1;", "B = C;"}, 1, {}, 1, 0, "MSG 598/7934: 2, BONDS",
         {"MSG 667/1113: BONDS", "MSG 598/7931: 2", "MSG 598/7933"}, "MSG 667/1173: 2 / Check", {"A", "B"}},
        {"an error without a position, shown", {"A = 1;"}, 1, -4, 1, 0, "MSG 598/7935: BONDS",
         {"MSG 667/1113: BONDS", "MSG 598/7932", "MSG 598/7933"}, "MSG 667/1174 / Check", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_lines(c.lines);
        st_.changed = 0;
        st_.unchecked = 1;
        korsim::list_add_text(st_.varlist.id, "", "stale");
        std::memcpy(fc_.message_line, "untouched", 9);
        editor_line_end(&fc_, 9);
        const size_t mark = h().log().size(), runs_before = korsim::dialog_runs().size();
        if (c.forced) h().fail_routine(381, 211, *c.forced);
        EXPECT_EQ(syntax(alias(), &fc_, nullptr, editor_, &st_, &pc_, c.show), 0);
        h().clear_routine_failures();
        EXPECT_EQ(st_.unchecked, c.unchecked);
        EXPECT_EQ(st_.changed, c.changed);
        if (!c.unchecked) {
            EXPECT_EQ(host::xnemodf(editor_, EDITBUF_CHANGED), 0) << "the mark reset";
        }
        EXPECT_EQ(line(), c.line);
        EXPECT_EQ(log_since(mark), c.log);
        EXPECT_EQ(korsim::dialog_runs().size(), runs_before + (c.dialog.empty() ? 0 : 1));
        if (!c.dialog.empty()) {
            EXPECT_EQ(last_dialog(), c.dialog);
        }
        if (c.show) {
            EXPECT_EQ(mb1(), "") << "emptied after it was shown";
        }
        std::vector<std::string> names;
        for (auto& it : korsim::list_items(st_.varlist.id)) names.push_back(it.text);
        EXPECT_EQ(names, c.varlist);
    }
}

// The result's messages: the log lines and the message line of each code;
// message buffers are logged broken at their line breaks, never past the
// byte before their capacity.
TEST_F(CheckTest, TheResultsMessages) {
    char one[16], two[8];
    std::memcpy(one, "first%nsecond%n", 15);
    std::memcpy(two, "12345678", 8);
    rsk_varstring b1 = {16, 15, one}, b2 = {8, 8, two};
    st_.message1 = &b1;
    st_.message2 = &b2;
    struct Case {
        i32 code, position;
        std::vector<std::string> log;
        std::string line;
    } cases[] = {
        {0, 3, {"MSG 598/7941: BONDS, 3"}, "MSG 598/7930: BONDS"},
        {1, 4, {"MSG 598/7941: BONDS, 4"}, "MSG 598/7930: BONDS"},
        {-993, 517, {"MSG 598/7931: 517", "MSG 598/7933"}, "MSG 598/7934: 517, BONDS"},
        {-993, -1, {"MSG 598/7932", "MSG 598/7933"}, "MSG 598/7935: BONDS"},
        {-991, 519, {"MSG 598/7931: 519", "1234567", "first", "second", "", "MSG 598/7933"}, "MSG 598/7934: 519, BONDS"},
        {-992, 0, {"MSG 598/7936: BONDS"}, "MSG 598/7937: BONDS"},
        {-997, 0, {}, "untouched"},
        {-999, 0, {}, "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        st_.error_position = c.position;
        std::memcpy(fc_.message_line, "untouched", 9);
        editor_line_end(&fc_, 9);
        const size_t mark = h().log().size();
        acteplp(c.code, &st_, fc_.message_line);
        EXPECT_EQ(log_since(mark), c.log);
        EXPECT_EQ(line(), c.line);
    }
    st_.message1 = st_.message2 = nullptr;
    st_.error_position = 519;
    const size_t mark = h().log().size();
    acteplp(-991, &st_, fc_.message_line);
    EXPECT_EQ(log_since(mark), (std::vector<std::string>{"MSG 598/7931: 519", "MSG 598/7933"}));
}

// Preparing the parser and ending it: the environment handed in is used
// and never ended, the one made is ended by actept; each failure answers
// -992 with its message, a debug line for the module and for method input,
// and leaves nothing made behind.
TEST_F(CheckTest, PreparingAndEndingTheParser) {
    char text[64];
    rsk_varstring buffer = {64, 0, text};
    auto prepared = [&](RSKCON* environment, MethodParserContext* pc) {
        std::memset(pc, 0, sizeof *pc);
        buffer.length = 0;
        return actepi(1, pc, environment, &buffer);
    };
    // The one made here, ended by actept.
    MethodParserContext pc;
    const auto base = h().ledger().outstanding();
    ASSERT_EQ(prepared(nullptr, &pc), 0);
    ASSERT_TRUE(pc.rskcon && pc.parser);
    EXPECT_EQ(pc.made, pc.rskcon);
    const long terms = h().calls(381, 10);
    EXPECT_EQ(actept(&pc), 0);
    EXPECT_EQ(h().calls(381, 10), terms + 1);
    EXPECT_EQ(pc.parser, nullptr);
    EXPECT_EQ(pc.made, nullptr);
    EXPECT_EQ(h().ledger().outstanding(), base);
    // One handed in: used, never ended.
    ASSERT_EQ(prepared(con(), &pc), 0);
    EXPECT_EQ(pc.rskcon, con());
    EXPECT_EQ(pc.made, nullptr);
    EXPECT_EQ(actept(&pc), 0);
    EXPECT_EQ(h().calls(381, 10), terms + 1);
    MethodName bp = counted("BONDPRICE");
    EXPECT_EQ(actein(&fc_, &pc_, 'E', &bp, st_.entry_list.handle), 0) << "the environment lives on";

    struct Case {
        const char* what;
        int vector, slot;
        i32 code;
        bool handed_in;
        const char* message;
        std::vector<std::string> debug;
    } cases[] = {
        {"KORRISKA cannot be loaded", 0, 84, 3, false, "MSG 598/7938", {"KORSEGW:MSG 598/7938"}},
        {"no environment", 381, 2, 2, false, "MSG 598/7947", {}},
        {"method input cannot start", 381, 210, 2, false, "MSG 598/7939", {"KORSEGW:MSG 598/7939"}},
        {"method input cannot start, handed in", 381, 210, 2, true, "MSG 598/7939", {"KORSEGW:MSG 598/7939"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t debug = h().debug_lines().size();
        const long ended = h().calls(381, 10);
        h().fail_routine(c.vector, c.slot, c.code);
        EXPECT_EQ(prepared(c.handed_in ? con() : nullptr, &pc), CHECK_NOT_PREPARED);
        h().clear_routine_failures();
        EXPECT_EQ(buffer_text(&buffer), c.message);
        EXPECT_EQ(std::vector<std::string>(h().debug_lines().begin() + (long)debug, h().debug_lines().end()),
                  c.debug);
        EXPECT_EQ(pc.made, nullptr);
        EXPECT_EQ(h().ledger().outstanding(), base) << "nothing made is left";
        EXPECT_EQ(h().calls(381, 10), ended + (c.slot == 210 && !c.handed_in ? 1 : 0));
    }
    // Without a message buffer: no message and no debug line.
    const size_t debug = h().debug_lines().size();
    h().fail_routine(0, 84, 3);
    std::memset(&pc, 0, sizeof pc);
    EXPECT_EQ(actepi(1, &pc, nullptr, nullptr), CHECK_NOT_PREPARED);
    h().clear_routine_failures();
    EXPECT_EQ(h().debug_lines().size(), debug);
    // A check whose restart fails answers -992.
    set_lines({"A = 1;"});
    h().fail_routine(381, 210, 2);
    EXPECT_EQ(acteper(&pc_, editor_, &st_, 0), CHECK_NOT_PREPARED);
    h().clear_routine_failures();
    EXPECT_EQ(mb1(), "MSG 598/7939");
}

// Appends to a message buffer stay inside it: the line break only when it
// and a byte of the message fit, the message cut to the room left, the
// length never past the capacity.  The buffer is exactly its capacity
// long, so the sanitizer build sees any byte written past it.
TEST_F(CheckTest, AppendsStayInsideTheirBuffer) {
    const i32 capacity = 16;
    struct Case {
        i32 length;  // held before, all 'x'
        std::string after;
    } cases[] = {
        {0, "MSG 598/7938"},
        {capacity - 1, std::string(15, 'x')},
        {capacity - 2, std::string(14, 'x')},
        {capacity - 3, std::string(13, 'x') + "%nM"},
        {5, "xxxxx%nMSG 598/7"},
        {capacity, std::string(16, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::unique_ptr<char[]> text(new char[(size_t)capacity]);
        std::memset(text.get(), 'x', (size_t)capacity);
        rsk_varstring b = {(i16)capacity, (i16)c.length, text.get()};
        append_message(nullptr, &b, 598, 7938);
        EXPECT_LE(b.length, capacity);
        EXPECT_EQ(buffer_text(&b), c.after);
    }
    // A length past the capacity is left alone, and nothing is written.
    std::unique_ptr<char[]> text(new char[(size_t)capacity]);
    std::memset(text.get(), 'x', (size_t)capacity);
    rsk_varstring past = {(i16)capacity, (i16)(capacity + 4), text.get()};
    append_message(nullptr, &past, 598, 7938);
    EXPECT_EQ(past.length, capacity + 4);
    EXPECT_EQ(std::string(text.get(), (size_t)capacity), std::string(16, 'x'));
    // No buffer, or one without text: nothing.
    append_message(nullptr, nullptr, 598, 7938);
    rsk_varstring none = {16, 0, nullptr};
    append_message(nullptr, &none, 598, 7938);
    EXPECT_EQ(none.length, 0);
}

}  // namespace
}  // namespace edtest
