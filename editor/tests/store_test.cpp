// Stored methods through a catalog directory: the list written, the member
// it makes (exact maplist XML), the method read back; read failures, bad
// names, failed and unwritable writes, and an allocation-failure sweep.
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
        h().fail_allocation(n);
        const i32 saved = save();
        const bool failed = h().fail().counter >= n;
        h().fail_allocation(0);
        if (!failed) {
            EXPECT_EQ(saved, 0);
            done_save = true;
        }
        const std::string bytes = member_bytes();
        EXPECT_TRUE(bytes == old || bytes == fresh);
        if (saved == 0) {
            EXPECT_EQ(bytes, fresh);
        }
        EXPECT_TRUE(korsim::temporary_files(member()).empty());
        EXPECT_EQ(korsim::open_members(), 0u);
        EXPECT_EQ(korsim::open_catalogs(), 1u);
        free_state();
        EXPECT_EQ(korsim::open_lists(), lists);
        EXPECT_EQ(h().ledger().outstanding(), blocks);
        // A read-back of the new member.
        put_member("BONDS", fresh);
        const size_t lists2 = korsim::open_lists();
        make_state();
        h().fail_allocation(n);
        const i32 read = load();
        const bool read_failed = h().fail().counter >= n;
        h().fail_allocation(0);
        if (!read_failed) {
            EXPECT_EQ(read, 0);
            done_read = true;
        }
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
