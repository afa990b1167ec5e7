// Stored methods through a catalog directory and through the engine: the
// list written, the member it makes (exact maplist XML), the method read
// back; read failures, bad names, failed and unwritable writes, and
// allocation-failure sweeps over both storages.
#include "editor_fixture.h"

namespace edtest {
namespace {

class StoreTest : public EditorTest {
protected:
    // Frees the state's lists, with the sublists they hold.
    void free_state() {
        for (i32 id : {st_.entry_list.id, st_.varlist.id, st_.names.id, st_.allvars.id, st_.share.id})
            korsim::list_free(id, true);
    }
    // Runs f with allocation n refused.  When it met no refusal (it needs
    // fewer allocations) it must have succeeded, and *done says that the
    // sweep has gone past it.
    template <class F>
    i32 with_allocation_failing(long n, F f, bool* done) {
        h().fail_allocation(n);
        const i32 rc = f();
        const bool failed = h().fail().counter >= n;
        h().fail_allocation(0);
        if (!failed) {
            EXPECT_EQ(rc, 0);
            *done = true;
        }
        return rc;
    }
    // After a save that answered saved, the member holds the old bytes or
    // the new ones (the new ones when it answered 0), no temporary file is
    // left, no member is open, and only the fixture's catalog handle is.
    static void expect_member_whole(const korsim::MemberName& member, const std::string& bytes,
                                    const std::string& old, const std::string& fresh, i32 saved) {
        EXPECT_TRUE(bytes == old || bytes == fresh);
        if (saved == 0) EXPECT_EQ(bytes, fresh);
        EXPECT_TRUE(korsim::temporary_files(member).empty());
        EXPECT_EQ(korsim::open_members(), 0u);
        EXPECT_EQ(korsim::open_catalogs(), 1u);
    }
    // The texts of the STMTTEXT items with their names.
    std::vector<std::pair<std::string, std::string>> stmt_items() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const korsim::ListItem& it : korsim::list_items(st_.stmttext.id))
            out.push_back({it.name.value_or("(unnamed)"), it.text});
        return out;
    }
    std::string share_text(const char* name) {
        auto it = korsim::list_find(st_.share.id, name);
        return it ? it->text : "(none)";
    }
    // The state of a method kept in the engine (the environment handed to
    // the editor).
    void engine_state(const std::string& name, char mode = 'E') {
        make_state(name, mode);
        st_.storage = 'Y';
        st_.environment = con();
    }
    // Builds the list from the buffer and stores it in the engine, as the
    // editor's save does.
    i32 save_engine() {
        const i32 items = write_list(alias(), &fc_, &st_, editor_);
        if (items < 0) return items;
        return acteout(&fc_, &pc_, st_.entry_list.handle);
    }
    std::string kind() const { return std::string(st_.kind_text, (size_t)std::max<i16>(st_.kind.length, 0)); }
    std::string description() const {
        return std::string(st_.description, (size_t)std::max<i16>(st_.description_length, 0));
    }
    // The engine's store: the default environment's catalog.
    static korsim::MemberName production(const std::string& entry = "BONDPRICE") {
        return {"RSKPROD", "PRODUCTION", entry, "RISK24"};
    }
    std::string production_bytes(const std::string& entry = "BONDPRICE") {
        std::string bytes, error;
        return korsim::read_member(production(entry), &bytes, &error) ? bytes : "(none: " + error + ")";
    }
    std::string list_head(const std::string& items) {
        return "GENTRANS\n<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
               "<L xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
               "xsi:noNamespaceSchemaLocation=\"vlist.xsd\">\n" + items + "</L>\n";
    }
};

// A method saved through the catalog is the fixture's member byte for
// byte, and reads back with its lines, name, kind and description.
TEST_F(StoreTest, SavedMethodsAreTheFixturesAndReadBack) {
    const std::string l250 = "B = " + std::string(246, 'x');
    struct Case {
        const char* fixture;
        const char* name;
        const char* member_description;
        const char* description;
        const char* kind;
        std::vector<std::string> lines;
        std::vector<std::string> read_back;
    } cases[] = {
        {"three-lines.RISK24", "BONDS", "Bond prices", "Three lines", "Price",
         {"PRICE = 1;   ", "  * note  ", "X = 2; "}, {"PRICE = 1;", "  * note", "X = 2;"}},
        {"ten-lines.RISK24", "TEN", "", "Ten lines", "Trans",
         {"L1 = 1;", "L2 = 2;", "L3 = 3;", "L4 = 4;", "L5 = 5;", "L6 = 6;", "L7 = 7;", "L8 = 8;", "L9 = 9;", "L10 = 10;"},
         {"L1 = 1;", "L2 = 2;", "L3 = 3;", "L4 = 4;", "L5 = 5;", "L6 = 6;", "L7 = 7;", "L8 = 8;", "L9 = 9;", "L10 = 10;"}},
        {"long-line.RISK24", "LONG", "", "", "journey", {"A = 1;", l250, "C = 3;", l250 + "   "},
         {"A = 1;", l250.substr(0, 200), "C = 3;", l250.substr(0, 200)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        make_state(c.name);
        set_kind(c.kind);
        set_description(c.description);
        std::strcpy(st_.member_description, c.member_description);
        set_lines(c.lines);
        ASSERT_EQ(save(), 0) << line();
        EXPECT_EQ(member_bytes(c.name), fixture(c.fixture));
        make_state(c.name);
        ASSERT_EQ(load(), 0) << line();
        EXPECT_EQ(lines(), c.read_back);
        EXPECT_EQ(text_of(st_.name), c.name);
        EXPECT_EQ(std::string(st_.kind_text, (size_t)st_.kind.length), c.kind);
        EXPECT_EQ(std::string(st_.description, (size_t)st_.description_length), c.description);
        EXPECT_EQ(share_text("KIND"), c.kind);
        EXPECT_EQ(st_.stored, 1);
        EXPECT_EQ(st_.changed, 0);
        EXPECT_EQ(line(), std::string("MSG 667/1123: ") + c.name);
        EXPECT_EQ(log_count("MSG 667/1124: " + std::to_string(c.read_back.size())), 1u);
        EXPECT_EQ(host::xnemodf(editor_, EDITBUF_CHANGED), 0);
    }
}

// A method read in mode 'N' is a new one: not stored, logged as new.
TEST_F(StoreTest, AnExistingMemberReadAsNew) {
    set_kind("T");
    set_lines({"A = 1;"});
    ASSERT_EQ(save(), 0);
    make_state("BONDS", 'N');
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(lines(), (std::vector<std::string>{"A = 1;"}));
    EXPECT_EQ(st_.stored, 0);
    EXPECT_EQ(line(), "MSG 667/1123: BONDS");
    EXPECT_EQ(log_count("MSG 667/1129: BONDS"), 1u);
}

// The buffer keeps a line whole up to 32,767 bytes and refuses a longer
// one; a refused line makes the read answer -1.
TEST_F(StoreTest, TheBufferKeepsLongLinesWhole) {
    const std::string l(32767, 'z');
    ASSERT_EQ(host::xneseek(editor_, EDITBUF_END), 0);
    EXPECT_EQ(host::xnewrit(editor_, l.c_str(), 0, (i32)l.size(), 0, 1), 0);
    EXPECT_EQ(host::xnewrit(editor_, l.c_str(), 0, 32768, 0, 1), 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{l}));
    EXPECT_EQ(host::xnemodf(editor_, EDITBUF_CHANGED), 1);
    EXPECT_EQ(host::xnedelr(editor_, 1, 1), 0);
    EXPECT_EQ(host::xnelnbk(editor_), 0);
    set_kind("T");
    set_lines({"A = 1;"});
    ASSERT_EQ(save(), 0);
    make_state();
    h().fail_routine(47, 62, 2);
    EXPECT_EQ(load(), METHOD_NO_MEMORY);
    EXPECT_EQ(line(), "MSG 667/1121: BONDS");
}

// Line names take the digit count of the number of lines: 1,000 lines are
// "   1" to "1000".
TEST_F(StoreTest, AThousandLinesAreNamedWithFourCharacters) {
    std::vector<std::string> in;
    for (int i = 1; i <= 1000; ++i) in.push_back("V" + std::to_string(i) + " = " + std::to_string(i) + ";");
    set_kind("I");
    set_lines(in);
    ASSERT_EQ(save(), 0);
    auto items = stmt_items();
    ASSERT_EQ(items.size(), 1002u);
    EXPECT_EQ(items[1].first, "   1");
    EXPECT_EQ(items[9].first, "   9");
    EXPECT_EQ(items[10].first, "  10");
    EXPECT_EQ(items[1000].first, "1000");
    EXPECT_EQ(items[1001].first, "(unnamed)");
    make_state();
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(lines(), in);
}

// A line over 200 characters is cut: 667/1115 once, in the message line
// and the log, and 667/1112 with the lines before it for each cut line.
TEST_F(StoreTest, LongLinesAreCutWithTheirMessages) {
    const std::string l = std::string(250, 'y');
    set_kind("T");
    set_lines({"A = 1;", l, "B = 2;", l});
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(line(), "MSG 667/1115");
    EXPECT_EQ(log_count("MSG 667/1115"), 1u);
    EXPECT_EQ(log_count("MSG 667/1112: 1"), 1u);
    EXPECT_EQ(log_count("MSG 667/1112: 3"), 1u);
    EXPECT_EQ(stmt_items()[2].second, l.substr(0, 200));
}

// What another program wrote: a list without CODESEGMENT reads as a method
// without lines and gets empty CODESEGMENT and STMTTEXT sublists; a list
// without NAME gets the first default name ACTNAMES does not hold.
TEST_F(StoreTest, ListsOfOtherProgramsGetTheirSublistsAndDefaultNames) {
    struct Case {
        std::vector<std::string> names;
        const char* expected;
    } cases[] = {{{}, "METHOD1"}, {{"METHOD1", "METHOD2"}, "METHOD3"}, {{"METHOD2"}, "METHOD1"},
                 {{"METHOD1", "OTHER"}, "METHOD2"}};
    put_member("BONDS", list_head("  <S n=\"DESC\"><![CDATA[From elsewhere]]></S>\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        make_state();
        st_.name.length = 0;
        for (const std::string& n : c.names) korsim::list_add_text(st_.names.id, "", n);
        ASSERT_EQ(load(), 0) << line();
        EXPECT_TRUE(lines().empty());
        EXPECT_EQ(text_of(st_.name), c.expected);
        EXPECT_EQ(korsim::list_size(st_.codesegment.id), 1);
        EXPECT_EQ(korsim::list_size(st_.stmttext.id), 0);
        EXPECT_EQ(share_text("DESC"), "From elsewhere");
    }
}

// KIND absent reads as "I" (the default the host answers), all blanks as
// "T"; a kind beginning with a lower-case j writes the kind word PROJECT.
TEST_F(StoreTest, KindsAndTheirWords) {
    struct Case {
        const char* item;  // the KIND item, null for none
        const char* kind;
        const char* word;
    } cases[] = {{nullptr, "I", "INPUT"}, {"    ", "T", "TRANS"}, {"journal  ", "journal", "PROJECT"},
                 {"price", "price", "PRICE"}, {"Xtra", "Xtra", "NONE"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::string items = "  <S n=\"NAME\"><![CDATA[BONDS]]></S>\n";
        if (c.item) items += std::string("  <S n=\"KIND\"><![CDATA[") + c.item + "]]></S>\n";
        put_member("BONDS", list_head(items));
        make_state();
        ASSERT_EQ(load(), 0) << line();
        EXPECT_EQ(std::string(st_.kind_text, (size_t)st_.kind.length), c.kind);
        ASSERT_EQ(save(), 0);
        EXPECT_EQ(stmt_items()[0].second, std::string("method BONDS \"\" ") + c.word + ";");
    }
}

// The member's description line: empty reads and writes "GENTRANS"; it is
// read up to 200 characters and written cut to 40.
TEST_F(StoreTest, TheDescriptionLineIsGentransWhenEmptyAndCutTo40) {
    struct Case {
        std::string stored, read, written;
    } cases[] = {{"", "GENTRANS", "GENTRANS"},
                 {"   ", "GENTRANS", "GENTRANS"},
                 {"Bonds  ", "Bonds", "Bonds"},
                 {std::string(60, 'd'), std::string(60, 'd'), std::string(40, 'd')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        put_member("BONDS", c.stored + "\n" + list_head("").substr(9));
        make_state();
        ASSERT_EQ(load(), 0);
        EXPECT_EQ(std::string(st_.member_description), c.read);
        set_kind("T");
        ASSERT_EQ(save(), 0);
        const std::string bytes = member_bytes();
        EXPECT_EQ(bytes.substr(0, bytes.find('\n')), c.written);
    }
    // A line feed in the description is stored as a blank.
    std::strcpy(st_.member_description, "Two\nlines");
    ASSERT_EQ(save(), 0);
    const std::string bytes = member_bytes();
    EXPECT_EQ(bytes.substr(0, bytes.find('\n')), "Two lines");
}

// Read failures: each answers its code, leaves the state's list as it was
// and no member open; only a member that is not found makes a new method
// in mode 'N'.
TEST_F(StoreTest, ReadFailuresAnswerTheirCodesAndLeaveTheList) {
    struct Case {
        const char* what;
        char mode;
        std::string bytes;  // the member's bytes; "-" for no member
        std::function<void(korsim::Host&)> arrange;
        i32 code;
        const char* line;
    } cases[] = {
        {"not found", 'E', "-", nullptr, METHOD_NOT_FOUND, "MSG 667/1181: BONDS, RISK24"},
        {"not found, browse", 'B', "-", nullptr, METHOD_NOT_FOUND, "MSG 667/1181: BONDS, RISK24"},
        {"not found, new", 'N', "-", nullptr, 0, ""},
        {"cannot be opened", 'E', "x\n", [](korsim::Host& h) { h.fail_routine(39, 129, -5); },
         METHOD_CANNOT_OPEN, "MSG 667/1183: BONDS, RISK24"},
        {"cannot be opened, new", 'N', "x\n", [](korsim::Host& h) { h.fail_routine(39, 129, -5); },
         METHOD_CANNOT_OPEN, "MSG 667/1183: BONDS, RISK24"},
        {"empty", 'E', "", nullptr, METHOD_EMPTY, ""},
        {"empty, new", 'N', "", nullptr, METHOD_EMPTY, ""},
        {"no list in it", 'E', "Bonds\nnot a list", nullptr, METHOD_NO_MEMORY, "MSG 667/1183: BONDS, RISK24"},
        {"no line feed", 'E', "Bonds", nullptr, METHOD_NO_MEMORY, "MSG 667/1183: BONDS, RISK24"},
        {"the list read fails", 'E', "x\n<L></L>", [](korsim::Host& h) { h.fail_routine(232, 135, 5); },
         METHOD_NO_MEMORY, "MSG 667/1183: BONDS, RISK24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove(korsim::member_path(member()), ec);
        if (c.bytes != "-") put_member("BONDS", c.bytes);
        make_state("BONDS", c.mode);
        const i32 list = st_.entry_list.id;
        const size_t lists = korsim::open_lists();
        if (c.arrange) c.arrange(h());
        korsim::init_frame_context(&fc_);
        EXPECT_EQ(load(), c.code);
        h().clear_routine_failures();
        EXPECT_EQ(line(), c.line);
        EXPECT_EQ(st_.entry_list.id, list);
        EXPECT_EQ(korsim::open_lists(), lists);
        EXPECT_EQ(korsim::open_members(), 0u);
        EXPECT_TRUE(lines().empty());
    }
}

// The engine road in: a method read from the engine's storage (not
// loaded), one written from its loaded record, one not found; each read is
// checked as it comes in.
TEST_F(StoreTest, MethodsReadFromTheEngine) {
    // From storage: the sample.
    engine_state("BONDPRICE");
    ASSERT_EQ(load(), 0) << line();
    EXPECT_EQ(lines(), (std::vector<std::string>{"* Discounted coupons and notional", "PRICE = NOTIONAL * (1 + COUPON)",
                                                 "      / (1 + RATE);"}));
    EXPECT_EQ(text_of(st_.name), "BONDPRICE");
    EXPECT_EQ(kind(), "P");
    EXPECT_EQ(description(), "Price of a fixed-rate bond");
    EXPECT_EQ(st_.stored, 1);
    EXPECT_EQ(st_.changed, 0);
    EXPECT_EQ(st_.unchecked, 0) << "checked as it was read";
    EXPECT_EQ(korsim::list_items(st_.varlist.id).at(0).text, "PRICE");
    EXPECT_EQ(line(), "MSG 667/1123: BONDPRICE");
    EXPECT_EQ(log_count("MSG 667/1124: 3"), 1u);
    rsk_varstring bp = {32, 9, (char*)"BONDPRICE"};
    auto* e = static_cast<RskMethodEntry*>(host::rsktrn(con(), &bp));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->record, nullptr) << "read, not loaded";

    // From a loaded record whose lines a caller replaced.
    rsk_varstring cf = {32, 13, (char*)"BONDCASHFLOWS"};
    auto* rec = static_cast<MethodRecord*>(host::rssofiq(con(), host::rsktrn(con(), &cf), 4));
    ASSERT_NE(rec, nullptr);
    vm_handler* m = con()->memory;
    static const char kText[] = "CF = NOTIONAL * COUPON * 2;";
    auto* block = static_cast<char*>(m->alloc(m, sizeof kText, VM_F2000));
    auto* array = static_cast<RskLine*>(m->alloc(m, sizeof(RskLine), VM_F2000));
    std::memcpy(block, kText, sizeof kText);
    array[0] = {(i16)sizeof kText, (i16)(sizeof kText - 1), block};
    rec->text = block;
    rec->text_length = (i32)sizeof kText - 1;
    rec->lines = array;
    rec->line_count = 1;
    host::rsktrn(con(), &cf);  // found again, as a caller does after a change
    engine_state("BONDCASHFLOWS");
    ASSERT_EQ(load(), 0) << line();
    EXPECT_EQ(lines(), (std::vector<std::string>{kText}));
    EXPECT_EQ(kind(), "I");
    EXPECT_EQ(description(), "Cash flows of a fixed-rate bond");

    // Not found: a new method in mode 'N', an error otherwise.
    struct Case {
        char mode;
        i32 code;
        const char* line;
    } cases[] = {{'N', 0, "MSG 667/1123: NOSUCH"}, {'E', -1, "MSG 667/1181: NOSUCH, RISK24"},
                 {'B', -1, "MSG 667/1181: NOSUCH, RISK24"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        engine_state("NOSUCH", c.mode);
        EXPECT_EQ(load(), c.code);
        EXPECT_EQ(line(), c.line);
        EXPECT_TRUE(lines().empty());
        EXPECT_EQ(st_.stored, 0);
    }
}

// The engine road out: a method stored with acteout reads back with its
// lines, its description of up to 256 and its kind of up to 40 characters,
// in the same environment and, through the default environment's catalog,
// in a fresh one.
TEST_F(StoreTest, MethodsStoredInTheEngineReadBack) {
    const std::string desc = "Bond prices, discounted at the curve's rate and priced every morning before "
                             "the desk opens for business";
    const std::string kind_text = "Price of a fixed-rate bond, long form";
    const std::vector<std::string> text = {"* Priced again", "PRICE = NOTIONAL * (1 + COUPON) / (1 + RATE);",
                                           "CHECK = PRICE;   "};
    const std::vector<std::string> back = {"* Priced again", "PRICE = NOTIONAL * (1 + COUPON) / (1 + RATE);",
                                           "CHECK = PRICE;"};
    auto store = [&](const std::string& name) {
        engine_state(name, 'N');
        set_kind(kind_text);
        set_description(desc);
        set_lines(text);
        return save_engine();
    };
    auto read_back = [&](const std::string& name) {
        engine_state(name);
        ASSERT_EQ(load(), 0) << line();
        EXPECT_EQ(lines(), back);
        EXPECT_EQ(description(), desc);
        EXPECT_EQ(kind(), kind_text);
        EXPECT_EQ(st_.unchecked, 0);
    };
    // The engine's own store: the same environment.
    ASSERT_EQ(store("NEWBOND"), 0);
    {
        SCOPED_TRACE("the same environment, a new method");
        read_back("NEWBOND");
    }
    ASSERT_EQ(store("BONDPRICE"), 0);
    {
        SCOPED_TRACE("the same environment, a sample replaced");
        read_back("BONDPRICE");
    }
    EXPECT_FALSE(fs::exists(korsim::catalog_path(production())));
    // A fresh environment of the engine's own store has only the samples.
    ASSERT_EQ(prepare(), 0);
    engine_state("BONDPRICE");
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(description(), "Price of a fixed-rate bond");
    engine_state("NEWBOND");
    EXPECT_EQ(load(), -1);

    // The default environment's catalog: the member, then a fresh
    // environment reads it back.
    fs::create_directories(korsim::catalog_path(production()));
    ASSERT_EQ(prepare(), 0);
    ASSERT_EQ(store("BONDPRICE"), 0);
    EXPECT_EQ(production_bytes(), fixture("engine-bondprice.RISK24"));
    ASSERT_EQ(prepare(), 0);
    {
        SCOPED_TRACE("a fresh environment");
        read_back("BONDPRICE");
    }
    // A method that is only in the catalog: a fresh environment finds it
    // by its name and reads it from its member.
    ASSERT_EQ(store("NEWBOND"), 0);
    ASSERT_EQ(prepare(), 0);
    {
        SCOPED_TRACE("a fresh environment, a method only the catalog has");
        read_back("NEWBOND");
    }
}

// Read and store failures through the engine: the engine's refusal
// answers -999 (never an empty method) and the read stops there; a store
// the engine refuses answers -1.
TEST_F(StoreTest, EngineFailuresAreAnsweredNotEmptyMethods) {
    rsk_varstring cf = {32, 13, (char*)"BONDCASHFLOWS"};
    ASSERT_NE(host::rssofiq(con(), host::rsktrn(con(), &cf), 4), nullptr);
    struct Case {
        const char* what;
        const char* name;
        char mode;
        int vector, slot;
        i32 code, answer;
    } cases[] = {
        {"storage cannot be read", "BONDPRICE", 'E', 383, 62, 3, METHOD_NO_MEMORY},
        {"storage cannot be read, new", "BONDPRICE", 'N', 383, 62, 5, METHOD_NO_MEMORY},
        {"a loaded method cannot be written", "BONDCASHFLOWS", 'E', 383, 61, 5, METHOD_NO_MEMORY},
        {"the directory finds nothing", "BONDPRICE", 'E', 381, 201, 0, -1},
        {"the directory finds nothing, new", "BONDPRICE", 'N', 381, 201, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine_state(c.name, c.mode);
        const size_t lists = korsim::open_lists();
        const long checks = h().calls(381, 211);
        h().fail_routine(c.vector, c.slot, c.code);
        korsim::init_frame_context(&fc_);
        EXPECT_EQ(load(), c.answer);
        h().clear_routine_failures();
        EXPECT_TRUE(lines().empty());
        if (c.answer != 0) {
            EXPECT_EQ(korsim::list_size(st_.entry_list.id), 0);
            EXPECT_EQ(korsim::open_lists(), lists);
            EXPECT_EQ(h().calls(381, 211), checks) << "the read stops: nothing checked";
            EXPECT_EQ(line(), c.answer == -1 ? "MSG 667/1181: " + std::string(c.name) + ", RISK24" : "");
        } else {
            EXPECT_EQ(line(), "MSG 667/1123: BONDPRICE") << "a new method";
        }
    }
    struct Store {
        const char* what;
        int vector, slot;
    } stores[] = {{"the method cannot be made", 383, 63}, {"the list cannot be stored", 383, 53}};
    for (const Store& c : stores) {
        SCOPED_TRACE(c.what);
        engine_state("BONDPRICE");
        set_kind("P");
        set_lines({"A = 1;"});
        h().fail_routine(c.vector, c.slot, 3);
        EXPECT_EQ(save_engine(), -1);
        h().clear_routine_failures();
    }
}

// Failing the Nth allocation of a save through the engine into the default
// environment's catalog, and of a read-back in a fresh environment, for
// every N: each fails cleanly or does what it should; the member is the
// old or the new one, never a part; once the environment ends no block,
// list, catalog handle, member or temporary file is left.
TEST_F(StoreTest, AllocationFailuresOnTheEngineRoad) {
    fs::create_directories(korsim::catalog_path(production()));
    const std::vector<std::string> now = {"NEW = 1;", "NEW2 = NEW * 2;", "  * three  "};
    auto arrange = [&](const std::vector<std::string>& text) {
        engine_state("BONDPRICE");
        set_kind("Price");
        set_description("Sweep");
        set_lines(text);
    };
    ASSERT_EQ(prepare(), 0);
    arrange({"OLD = 1;"});
    ASSERT_EQ(save_engine(), 0);
    const std::string old = production_bytes();
    arrange(now);
    ASSERT_EQ(save_engine(), 0);
    const std::string fresh = production_bytes();
    ASSERT_NE(old, fresh);
    actept(&pc_);
    free_state();
    const size_t blocks = h().ledger().outstanding(), lists = korsim::open_lists();
    bool done_save = false, done_read = false;
    for (long n = 1; n < 400 && !(done_save && done_read); ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        // A save of the new text over the old member.
        {
            std::string error;
            ASSERT_TRUE(korsim::write_member(production(), old, &error)) << error;
        }
        ASSERT_EQ(prepare(), 0);
        arrange(now);
        const i32 saved = with_allocation_failing(n, [&] { return save_engine(); }, &done_save);
        expect_member_whole(production(), production_bytes(), old, fresh, saved);
        actept(&pc_);
        free_state();
        EXPECT_EQ(korsim::open_lists(), lists);
        EXPECT_EQ(h().ledger().outstanding(), blocks);
        // A read-back of the new member in a fresh environment.
        {
            std::string error;
            ASSERT_TRUE(korsim::write_member(production(), fresh, &error)) << error;
        }
        ASSERT_EQ(prepare(), 0);
        engine_state("BONDPRICE");
        const i32 read = with_allocation_failing(n, [&] { return load(); }, &done_read);
        EXPECT_TRUE(read == 0 || read == METHOD_NO_MEMORY) << read;
        if (read == 0) {
            EXPECT_EQ(lines(), (std::vector<std::string>{"NEW = 1;", "NEW2 = NEW * 2;", "  * three"}));
            EXPECT_EQ(description(), "Sweep");
            EXPECT_EQ(kind(), "Price");
        }
        EXPECT_EQ(korsim::open_members(), 0u);
        EXPECT_EQ(korsim::open_catalogs(), 1u);
        actept(&pc_);
        free_state();
        EXPECT_EQ(korsim::open_lists(), lists);
        EXPECT_EQ(h().ledger().outstanding(), blocks);
    }
    EXPECT_TRUE(done_save && done_read);
}

// No name becomes a path: parts that are no names are refused by every
// routine, and nothing is made under the root.
TEST_F(StoreTest, BadNamesAreRefusedEverywhere) {
    const std::string long33(33, 'A');
    const char* bad[] = {"..", "A/B", long33.c_str(), "", "9LIVES", "A B", "A\\B"};
    for (const char* name : bad) {
        SCOPED_TRACE(std::string("\"") + name + "\"");
        const std::string n = name;
        if (n.size() <= 32) {
            EXPECT_FALSE(open_catalog("KORUSER", n));
            if (n.size() <= 8) {
                EXPECT_FALSE(open_catalog(n, "PROFILE"));
            }
        }
        CatalogMemberDescriptor d{};
        d.catalog = catalog_;
        d.entry = counted(n);
        std::memcpy(d.type, "RISK24  ", 8);
        d.mode = CAT_MEMBER_WRITE;
        void* m = nullptr;
        if (n.size() <= 32) {
            EXPECT_EQ(host::xlmfind(&d), 2);
            EXPECT_EQ(host::xlmopen(&d, &m), -2);
            EXPECT_EQ(m, nullptr);
        }
        EXPECT_EQ(host::znamver(NAME_KIND_LONG, name, (i32)n.size()), 1);
        CatalogName parts[4];
        i32 count = -1;
        const std::string dotted = "KORUSER.PROFILE." + n;
        EXPECT_EQ(host::znamdiv(NAME_SPLIT_MEMBER, dotted.c_str(), (i32)dotted.size(), &count, 4, &parts[0],
                                &parts[1], &parts[2], &parts[3]),
                  1);
        korsim::MemberName out;
        std::string error;
        EXPECT_FALSE(korsim::parse_member_name(dotted, "RISK24", &out, &error));
    }
    std::vector<std::string> made;
    for (const auto& e : fs::recursive_directory_iterator(root_)) made.push_back(e.path().lexically_relative(root_));
    EXPECT_EQ(made, (std::vector<std::string>{"KORUSER", "KORUSER/PROFILE"}));
}

// A name with trailing padding splits into its parts.
TEST_F(StoreTest, NamesSplitIntoTheirParts) {
    CatalogName p[4];
    i32 count = 0;
    const char name[] = "KorHelp.RSKACT.Actvars.SOURCE   ";
    ASSERT_EQ(host::znamdiv(NAME_SPLIT_MEMBER, name, (i32)sizeof name - 1, &count, 4, &p[0], &p[1], &p[2], &p[3]), 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(text_of(p[0]), "KorHelp");
    EXPECT_EQ(text_of(p[3]), "SOURCE");
    EXPECT_EQ(std::string(p[3].text, 8), "SOURCE  ");
    ASSERT_EQ(host::znamdiv(NAME_SPLIT_DATASET, "WORK.CURVES", 11, &count, 2, &p[0], &p[1]), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(host::znamdiv(NAME_SPLIT_DATASET, "A.B.C", 5, &count, 4, &p[0], &p[1], &p[2], &p[3]), 1);
    EXPECT_EQ(host::znamver(NAME_KIND_SHORT, "RISK24  ", 8), 0);
    EXPECT_EQ(host::znamver(NAME_KIND_SHORT, "TOOLONGNAME", 11), 1);
}

// A write that fails leaves the old member byte for byte and no temporary
// file behind.
TEST_F(StoreTest, AFailedWriteLeavesTheOldMember) {
    set_kind("T");
    set_lines({"OLD = 1;"});
    ASSERT_EQ(save(), 0);
    const std::string old = member_bytes();
    struct Case {
        const char* what;
        std::function<void(korsim::Host&)> arrange;
        i32 code;
    } cases[] = {
        {"the write breaks off", [](korsim::Host&) { korsim::fail_member_writes(1); }, 3},
        {"the list write refuses", [](korsim::Host& h) { h.fail_routine(232, 136, 3); }, 3},
        {"the member cannot be opened", [](korsim::Host& h) { h.fail_routine(39, 129, -5); }, METHOD_CANNOT_WRITE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_lines({"NEW = 2;"});
        c.arrange(h());
        EXPECT_EQ(save(), c.code);
        h().clear_routine_failures();
        EXPECT_EQ(line(), "MSG 667/1186: BONDS, RISK24");
        EXPECT_EQ(member_bytes(), old);
        EXPECT_TRUE(korsim::temporary_files(member()).empty());
        EXPECT_EQ(korsim::open_members(), 0u);
    }
}

// A close that cannot make the written member the member has not stored
// it: the save answers the close's code with the write's messages.
TEST_F(StoreTest, AFailedCloseIsAFailedWrite) {
    fs::create_directories(korsim::member_path(member()));
    set_kind("T");
    set_lines({"A = 1;"});
    EXPECT_EQ(save(), 3);
    EXPECT_EQ(line(), "MSG 667/1186: BONDS, RISK24");
    EXPECT_EQ(log_count("MSG 667/1188: BONDS, RISK24"), 0u);
    EXPECT_TRUE(korsim::temporary_files(member()).empty());
}

// A run that ends in the middle of a write leaves the old member; the next
// write finds the temporary file, says so and replaces the member.
TEST_F(StoreTest, ARunEndingInAWriteLeavesTheOldMember) {
    set_kind("T");
    set_lines({"OLD = 1;"});
    ASSERT_EQ(save(), 0);
    const std::string old = member_bytes();
    CatalogMemberDescriptor d{};
    d.catalog = catalog_;
    d.entry = counted("BONDS");
    std::memcpy(d.type, "RISK24  ", 8);
    d.mode = CAT_MEMBER_WRITE;
    void* m = nullptr;
    ASSERT_EQ(host::xlmopen(&d, &m), 0);
    ASSERT_EQ(host::afwrlst("x", 1, st_.entry_list.id, m, 0), 0);
    korsim::abandon_open_members();
    EXPECT_EQ(member_bytes(), old);
    EXPECT_EQ(korsim::temporary_files(member()), (std::vector<std::string>{".BONDS.RISK24.tmp"}));
    set_lines({"NEW = 2;"});
    EXPECT_EQ(save(), 0);
    EXPECT_NE(member_bytes(), old);
    EXPECT_TRUE(korsim::temporary_files(member()).empty());
    EXPECT_EQ(log_count("return code 1 (0x1)"), 1u);
}

// A missing catalog opens only for update, which makes it (and its
// library); for reading it is not there.
TEST_F(StoreTest, MissingCatalogsAreMadeOnlyForUpdate) {
    EXPECT_FALSE(open_catalog("NEWLIB", "NEWCAT", 1));
    EXPECT_FALSE(fs::exists(root_ / "NEWLIB"));
    void* c = open_catalog("newlib", "NewCat", 0);
    ASSERT_TRUE(c);
    EXPECT_TRUE(fs::is_directory(root_ / "NEWLIB" / "NEWCAT"));
    EXPECT_EQ(host::xlclose(c, CAT_CLOSE), 0);
    EXPECT_EQ(host::xlclose(c, CAT_CLOSE), 1);
    c = open_catalog("NEWLIB", "NEWCAT", 1);
    ASSERT_TRUE(c);
    EXPECT_EQ(fc_.flags & FRAME_CATALOG_READ_ONLY, 0u);
    host::xlclose(c, CAT_CLOSE);
}

// A catalog that cannot be written opens read-only, sets flag 0x800 in the
// list context, and a save is refused with -996.
TEST_F(StoreTest, AnUnwritableCatalogOpensReadOnly) {
    struct Case {
        const char* what;
        bool marker;
    } cases[] = {{"read-only marker", true}, {"forced", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.marker) ASSERT_TRUE(korsim::set_catalog_read_only(member(), true));
        else korsim::force_read_only_catalogs(true);
        host::xlclose(catalog_, CAT_CLOSE);
        korsim::init_frame_context(&fc_);
        catalog_ = open_catalog("KORUSER", "PROFILE");
        ASSERT_TRUE(catalog_);
        EXPECT_EQ(fc_.flags & FRAME_CATALOG_READ_ONLY, FRAME_CATALOG_READ_ONLY);
        set_kind("T");
        set_lines({"A = 1;"});
        EXPECT_EQ(save(), METHOD_CANNOT_WRITE);
        EXPECT_EQ(line(), "MSG 667/1186: BONDS, RISK24");
        EXPECT_FALSE(fs::exists(korsim::member_path(member())));
        korsim::set_catalog_read_only(member(), false);
        korsim::force_read_only_catalogs(false);
    }
    host::xlclose(catalog_, CAT_CLOSE);
    korsim::init_frame_context(&fc_);
    catalog_ = open_catalog("KORUSER", "PROFILE");
    EXPECT_EQ(fc_.flags & FRAME_CATALOG_READ_ONLY, 0u);
    EXPECT_EQ(save(), 0);
}

// Failing the Nth allocation of a save and of a read-back, for every N:
// each run fails cleanly or does what it should; the member is the old or
// the new one, never a part; no list, member or temporary file is left.
TEST_F(StoreTest, AllocationFailuresInASaveAndAReadBack) {
    set_kind("T");
    set_description("Sweep");
    set_lines({"OLD = 1;"});
    ASSERT_EQ(save(), 0);
    const std::string old = member_bytes();
    const std::vector<std::string> now = {"NEW = 1;", "NEW2 = 2;", "  * three  "};
    std::string fresh;
    {
        set_lines(now);
        ASSERT_EQ(save(), 0);
        fresh = member_bytes();
    }
    const size_t blocks = h().ledger().outstanding();
    bool done_save = false, done_read = false;
    for (long n = 1; n < 200 && !(done_save && done_read); ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        // A save of the new text over the old member.
        put_member("BONDS", old);
        const size_t lists = korsim::open_lists();
        make_state();
        set_kind("T");
        set_description("Sweep");
        set_lines(now);
        const i32 saved = with_allocation_failing(n, [&] { return save(); }, &done_save);
        expect_member_whole(member(), member_bytes(), old, fresh, saved);
        free_state();
        EXPECT_EQ(korsim::open_lists(), lists);
        EXPECT_EQ(h().ledger().outstanding(), blocks);
        // A read-back of the new member.
        put_member("BONDS", fresh);
        const size_t lists2 = korsim::open_lists();
        make_state();
        const i32 read = with_allocation_failing(n, [&] { return load(); }, &done_read);
        if (read == 0) {
            EXPECT_EQ(lines(), (std::vector<std::string>{"NEW = 1;", "NEW2 = 2;", "  * three"}));
        }
        EXPECT_EQ(korsim::open_members(), 0u);
        EXPECT_EQ(korsim::open_catalogs(), 1u);
        free_state();
        EXPECT_EQ(korsim::open_lists(), lists2);
        EXPECT_EQ(h().ledger().outstanding(), blocks);
    }
    EXPECT_TRUE(done_save && done_read);
}

}  // namespace
}  // namespace edtest
