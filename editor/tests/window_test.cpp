// The editor window end to end: sessions through the routines actedvr and
// actedit as the host calls them, the user's lines read from the input
// source, each session's result, message line and the member after; the
// routines' checks; the print, free, copy and include commands; an
// allocation-failure sweep over a session.
#include <cmath>

#include "editor_fixture.h"
#include "kor/editreq.h"
#include "korsim/langcall.h"
#include "korsim/printout.h"
#include "korsim/windows.h"

namespace edtest {
namespace {

using korsim::CallArg;
using korsim::RoutineCall;

// A method line the check never passes (a byte the language does not
// have): whether or not the engine checks, the text stays unchecked.
const char kBadLine[] = "X = 1 @";

struct Outcome {
    i32 answer = -1;             // the routine's own answer
    double code = NAN;           // argument 1
    std::string message;         // argument 2
    std::string line;            // the frame's message line at the end
};

class WindowTest : public EditorTest {
protected:
    // actedvr(rc, message, NAME, MODE) with the user's lines.
    Outcome edit_entry(const std::string& name, const std::string& mode, std::vector<std::string> input = {}) {
        korsim::set_input_lines(std::move(input));
        RoutineCall call({CallArg::num_result(), CallArg::text_result(), CallArg::str(name), CallArg::str(mode)});
        return run(call, (void*)&actedvr);
    }
    // actedit(rc, message, list, MODE, NAME) with the user's lines.
    Outcome edit_method(const std::string& name, const std::string& mode, std::vector<std::string> input = {}) {
        korsim::set_input_lines(std::move(input));
        RoutineCall call({CallArg::num_result(), CallArg::text_result(), CallArg::missing_int(), CallArg::str(mode),
                          CallArg::str(name)});
        return run(call, (void*)&actedit);
    }
    Outcome run(RoutineCall& call, void* routine) {
        Outcome o;
        o.answer = call.invoke(routine);
        o.code = call.number_result(1).value_or(NAN);
        o.message = call.text_result(2).value_or("(not set)");
        o.line = korsim::message_line(call.context());
        return o;
    }
    void put_bonds() { put_member("BONDS", fixture("three-lines.RISK24")); }
    // The lines of a stored method as the editor reads them back.
    std::vector<std::string> stored_lines(const std::string& entry) {
        make_state(entry);
        const i32 rc = load();
        free_lists();
        if (rc != 0) return {"(cannot be read)"};
        return lines();
    }
    void free_lists() {
        for (i32 id : {st_.entry_list.id, st_.varlist.id, st_.names.id, st_.allvars.id, st_.share.id})
            korsim::list_free(id, true);
    }
    size_t dialogs_of(const std::string& entry) {
        size_t n = 0;
        for (const korsim::DialogRun& r : korsim::dialog_runs()) n += r.entry.find(entry) != std::string::npos;
        return n;
    }
    // Nothing the editor made is left: windows, buffers but the fixture's,
    // print streams, catalogs but the fixture's, frame tasks.
    void expect_released() {
        EXPECT_EQ(korsim::open_windows(), 0u);
        EXPECT_EQ(korsim::open_edit_buffers(), 1u);
        EXPECT_EQ(korsim::open_print_streams(), 0u);
        EXPECT_EQ(korsim::open_catalogs(), 1u);
        for (const korsim::FrameTaskInfo& t : korsim::frame_tasks())
            EXPECT_FALSE(t.running && t.parent) << t.entry << " still running";
    }
};

const std::vector<std::string> kBonds = {"PRICE = 1;", "  * note", "X = 2;"};
const std::vector<std::string> kBondsChanged = {kBadLine, "  * note", "X = 2;"};

// Sessions over the commands of the window on the stored method BONDS (or
// a new one): the result, the last message and the member after.  The
// result is the status recorded last: a pass after a command records the
// read of "NOSAVE" (0), so only a dialog in the command that ends the
// editor shows in it.
TEST_F(WindowTest, SessionsEndWithTheResultAndMemberTheCommandsLeave) {
    const std::string kind45 = "K" + std::string(44, 'k');
    struct Case {
        const char* what;
        const char* entry;
        const char* mode;
        std::vector<std::string> input;
        double code;
        const char* line;                 // the message line at the end ("*" any)
        std::vector<std::string> after;   // the member's lines after; {"(none)"}: no member
    } cases[] = {
        {"end in browse asks nothing", "BONDS", "B", {"=1 CHANGED", "END"}, 0,
         "browse: the lines cannot be changed", kBonds},
        {"end of an unchanged method", "BONDS", "E", {"END"}, 0, "Method BONDS is unchanged.", kBonds},
        {"end of an empty new method", "NEWONE", "N", {"END"}, 0, "*", {"(none)"}},
        {"end: do not save", "BONDS", "E", {"=1 X = 1 @", "END", "2"}, 2, "Method BONDS not saved.", kBonds},
        {"end: save, unchecked: save", "BONDS", "E", {"=1 X = 1 @", "END", "1", "1"}, 1, "*", kBondsChanged},
        {"end: save, unchecked: do not", "BONDS", "E", {"=1 X = 1 @", "END", "1", "2"}, 2,
         "Method BONDS not saved.", kBonds},
        {"close answered 3 keeps the editor", "BONDS", "E", {"=1 X = 1 @", "CLOSE", "3", "CANCEL"}, 0,
         "Cancelled: the changes to BONDS are not saved.", kBonds},
        {"close answered 2 closes", "BONDS", "E", {"=1 X = 1 @", "CLOSE", "2"}, 0, "Method BONDS not saved.", kBonds},
        {"cancel of a changed method", "BONDS", "E", {">Y = 3;", "CANCEL"}, 0,
         "Cancelled: the changes to BONDS are not saved.", kBonds},
        {"the end of the input cancels", "BONDS", "E", {"=2 Z = 9;"}, 0,
         "Cancelled: the changes to BONDS are not saved.", kBonds},
        {"mode N saves through the dialog once", "NEWONE", "N", {"SAVE", "1", "FRESH", "SAVE", "1", "END"}, 0,
         "Method FRESH is unchanged.", {}},
        {"NOSAVE Y with a 45-character KIND", "BONDS", "E", {"vars KIND " + kind45, "END", "1"}, 1, "*", kBonds},
        {"save in browse", "BONDS", "B", {"SAVE", "END"}, 0, "Browse: the method cannot be saved.", kBonds},
        {"check in browse", "BONDS", "B", {"CHECK", "END"}, 0, "Browse: the method cannot be checked.", kBonds},
        {"acthelp with blanks is help", "BONDS", "E", {"acthelp   ", "CANCEL"}, 0, "*", kBonds},
        {"ACTSAVEX is no word of the editor", "BONDS", "E", {"ACTSAVEX", "CANCEL"}, 0,
         "Cancelled: BONDS stays as it was.", kBonds},
        {"30 characters are no word", "BONDS", "E", {"actsave" + std::string(23, ' ') + "x", "CANCEL"}, 0,
         "Cancelled: BONDS stays as it was.", kBonds},
        {"actsave of a new method asks a name", "NEWONE", "N", {"actsave", "1", "NAMED", "CANCEL"}, 0,
         "Cancelled: NAMED stays as it was.", {}},
        {"open in browse reads again", "BONDS", "B", {"OPEN", "OTHER", "END"}, 0, "*", kBonds},
        {"open in edit mode closes, then reads the member again", "BONDS", "E",
         {"OPEN", "OTHER", "=1 Q = 1;", "SAVE", "END"}, 0, "Method BONDS is unchanged.", {"Q = 1;", "  * note", "X = 2;"}},
        {"variables brought forward", "BONDS", "E", {"VARDEF", "vars end", "VARDEF", "CANCEL"}, 0, "*", kBonds},
        {"help by its code", "BONDS", "E", {"#9920", "CANCEL"}, 0, "*", kBonds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_bonds();
        std::error_code ec;
        fs::remove(root_ / "KORUSER" / "PROFILE" / "NEWONE.RISK24", ec);
        const Outcome o = edit_entry(std::string("KORUSER.PROFILE.") + c.entry, c.mode, c.input);
        EXPECT_EQ(o.answer, 0);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.message, "");
        if (std::string(c.line) != "*") {
            EXPECT_EQ(o.line, c.line);
        }
        if (c.after.size() == 1 && c.after[0] == "(none)") {
            EXPECT_FALSE(fs::exists(root_ / "KORUSER" / "PROFILE" / (std::string(c.entry) + ".RISK24")));
        } else {
            EXPECT_EQ(stored_lines(c.entry), c.after);
        }
        EXPECT_EQ(korsim::input_lines_left(), 0u);
        expect_released();
    }
}

// A check that passes sets changed: the end asks the save question.
TEST_F(WindowTest, EndAfterPassingCheckAsks) {
    put_bonds();
    const Outcome o = edit_entry("KORUSER.PROFILE.BONDS", "E", {"CHECK", "END", "2"});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.line, "Method BONDS not saved.");
    EXPECT_EQ(stored_lines("BONDS"), kBonds);
    expect_released();
}

// What the sessions above only imply: the dialogs asked, the kind taken
// from the variables dialog, the method named by the save dialog.
TEST_F(WindowTest, SessionsAskTheirDialogsOnce) {
    // A new method: the save dialog on the first save only.
    Outcome o = edit_entry("KORUSER.PROFILE.NEWONE", "N", {"SAVE", "1", "FRESH", "SAVE", "1", "END"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(dialogs_of("ACTSAVE"), 1u);
    make_state("NEWONE");
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(text_of(st_.name), "FRESH");
    EXPECT_EQ(std::string(st_.kind_text, (size_t)st_.kind.length), "T");
    free_lists();

    // NOSAVE "Y" with a 45-character kind: its first 40 are the kind.
    put_bonds();
    const std::string kind45 = "K" + std::string(44, 'k');
    o = edit_entry("KORUSER.PROFILE.BONDS", "E", {"vars KIND " + kind45, "END", "1"});
    EXPECT_EQ(o.code, 1);
    make_state("BONDS");
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(std::string(st_.kind_text, (size_t)st_.kind.length), kind45.substr(0, 40));
    free_lists();

    // End in browse and end of an empty new method ask nothing.
    const size_t before = dialogs_of("MSGDLG");
    edit_entry("KORUSER.PROFILE.BONDS", "B", {"=1 CHANGED", "END"});
    edit_entry("KORUSER.PROFILE.NEWTWO", "N", {"END"});
    EXPECT_EQ(dialogs_of("MSGDLG"), before);

    // Help (by its word, with blanks, and by its code) runs the help
    // program; a word of eight characters and one of 30 run nothing.
    edit_entry("KORUSER.PROFILE.BONDS", "E", {"acthelp   ", "#9920", "ACTSAVEX", "actsave" + std::string(23, ' ') + "x",
                                              "CANCEL"});
    EXPECT_EQ(dialogs_of("RISKHELP"), 2u);
    EXPECT_EQ(dialogs_of("ACTSAVE"), 1u);
    expect_released();
}

// The routines' arguments and start-up: refusals with -998, the entry
// name's parts, a catalog that cannot be opened, a read-only catalog.
TEST_F(WindowTest, RoutinesCheckTheirArguments) {
    put_bonds();
    const std::string bad_args = "The method editor's arguments are not valid.";
    const std::string bad_name = "The name is not LIBRARY.CATALOG.ENTRY or LIBRARY.CATALOG.ENTRY.TYPE.";
    struct Case {
        const char* what;
        bool by_entry;
        std::string name;
        const char* mode;
        double code;
        std::string message;
    } cases[] = {
        {"a bad mode letter", true, "KORUSER.PROFILE.BONDS", "X", -998, bad_args},
        {"an empty mode letter", true, "KORUSER.PROFILE.BONDS", "", -998, bad_args},
        {"a lower-case letter is upper-cased by the host", true, "KORUSER.PROFILE.BONDS", "b", 0, ""},
        {"an empty entry name", true, "", "E", -998, bad_args},
        {"two parts", true, "KORUSER.BONDS", "E", -998, bad_name},
        {"four parts: SOURCE", true, "KORUSER.PROFILE.COPYME.SOURCE", "B", -999, ""},
        {"an empty method name", false, "", "E", -998, bad_args},
        {"a bad mode letter for a method", false, "BONDPRICE", "Q", -998, bad_args},
        {"a catalog that cannot be opened", true, "KORUSER.NOSUCH_DIR.X", "B", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t made = korsim::windows_made();
        const Outcome o = c.by_entry ? edit_entry(c.name, c.mode, {"END"}) : edit_method(c.name, c.mode, {"END"});
        EXPECT_EQ(o.answer, 0);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.message, c.message);
        if (c.code == -998) {
            EXPECT_EQ(korsim::windows_made(), made);
        }
        expect_released();
    }
    // The catalog that cannot be opened says so in the frame's line and the
    // log; no window is opened.
    const size_t made = korsim::windows_made();
    const Outcome o = edit_entry("KORUSER.NOSUCH.X", "B");
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.line, "The catalog KORUSER.NOSUCH cannot be opened.");
    EXPECT_EQ(log_count("The catalog KORUSER.NOSUCH cannot be opened."), 1u);
    EXPECT_EQ(korsim::windows_made(), made);
}

// actedit works on a fresh engine environment: when none can be made the
// routine answers -992 with 667/1102 and opens no window.
TEST_F(WindowTest, ActeditWithoutAnEngine) {
    struct Case {
        const char* what;
        int vector, slot;
    } cases[] = {{"the engine cannot be loaded", 0, 84}, {"no environment", 381, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h().fail_routine(c.vector, c.slot, 5);
        const Outcome o = edit_method("BONDPRICE", "E", {"END"});
        h().clear_routine_failures();
        EXPECT_EQ(o.answer, 0);
        EXPECT_EQ(o.code, -992);
        EXPECT_EQ(o.message, "The method parser cannot be prepared.");
        EXPECT_EQ(korsim::windows_made(), 0u);
        EXPECT_EQ(korsim::input_lines_left(), 1u);
        expect_released();
    }
}

// A catalog the host opens only for reading gives browse: the lines cannot
// be changed and nothing is written.
TEST_F(WindowTest, ReadOnlyCatalogGivesBrowse) {
    put_bonds();
    ASSERT_TRUE(korsim::set_catalog_read_only({"KORUSER", "PROFILE", "", ""}, true));
    const Outcome o = edit_entry("KORUSER.PROFILE.BONDS", "E", {"=1 CHANGED", "SAVE", "END"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.line, "Browse: the method cannot be saved.");
    ASSERT_TRUE(korsim::set_catalog_read_only({"KORUSER", "PROFILE", "", ""}, false));
    EXPECT_EQ(stored_lines("BONDS"), kBonds);
    free_lists();
    expect_released();
}

// The start-up routines complete the request: actedp's defaults, the
// parts of an entry name.
TEST_F(WindowTest, StartUpCompletesTheRequest) {
    struct Case {
        const char* library;
        const char* catalog;
        const char* want_library;
        const char* want_catalog;
    } cases[] = {{"", "", "KORUSER ", "PROFILE"}, {"MYLIB   ", "MYCAT", "MYLIB   ", "MYCAT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want_library);
        MethodEditRequest rq;
        std::memset(&rq, 0, sizeof rq);
        std::memcpy(rq.library, c.library, std::strlen(c.library));
        rq.catalog = counted(c.catalog);
        if (!*c.catalog) rq.catalog.length = 0;
        rq.entry = counted("SOMETHING");
        rq.mode = 'E';
        // Neither an environment nor a catalog: the editor starts nothing.
        EXPECT_EQ(actedp(&rq, &fc_, nullptr, 0), -998);
        EXPECT_EQ(std::string(rq.library, 8), c.want_library);
        EXPECT_EQ(text_of(rq.catalog), c.want_catalog);
        EXPECT_EQ(text_of(rq.entry), "PRINTING");
        EXPECT_STREQ(rq.title, "ACTEDIT: awsttl title");
        EXPECT_EQ(std::string(rq.help_library, 8), "KORHELP ");
        EXPECT_EQ(text_of(rq.help_catalog), "WLM");
        EXPECT_EQ(text_of(rq.help_entry), "TEXTEDIT");
        EXPECT_EQ(std::string(rq.help_type, 8), "CBT     ");
        EXPECT_EQ(std::string(fc_.task_name, 8), "ACTEDIT ");
        EXPECT_EQ(korsim::windows_made(), 0u);
    }
    struct Parts {
        const char* name;
        i32 rc;
        const char* library;
        const char* catalog;
        const char* entry;
        const char* type;
    } parts[] = {
        {"KORUSER.PROFILE.BONDS", 0, "KORUSER ", "PROFILE", "BONDS", "RISK24  "},
        {"KORUSER.PROFILE.COPYME.SOURCE", 0, "KORUSER ", "PROFILE", "COPYME", "SOURCE  "},
        {"KORUSER.BONDS", -998, nullptr, nullptr, nullptr, nullptr},
        {"KORUSER", -998, nullptr, nullptr, nullptr, nullptr},
    };
    for (const Parts& p : parts) {
        SCOPED_TRACE(p.name);
        char library[8], type[8], message[200];
        std::memset(library, '-', 8);
        std::memset(type, '-', 8);
        CatalogName catalog{}, entry{};
        i32 length = 0;
        EXPECT_EQ(entryparts(p.name, (i32)std::strlen(p.name), "RISK24  ", library, &catalog, &entry, type, message,
                             &length),
                  p.rc);
        if (p.rc == 0) {
            EXPECT_EQ(std::string(library, 8), p.library);
            EXPECT_EQ(text_of(catalog), p.catalog);
            EXPECT_EQ(text_of(entry), p.entry);
            EXPECT_EQ(std::string(type, 8), p.type);
        } else {
            EXPECT_EQ(std::string(message, (size_t)length),
                      "The name is not LIBRARY.CATALOG.ENTRY or LIBRARY.CATALOG.ENTRY.TYPE.");
        }
    }
}

// A failed read stops the start-up in every mode but for a member not
// found in mode 'N' (a new method): -999, the line telling why.
TEST_F(WindowTest, FailedReadStopsTheStartUp) {
    put_member("GARBAGE", "not a list at all\n<L><N n=\"x\">1</N>");
    struct Case {
        const char* entry;
        const char* mode;
        double code;
        const char* line;
    } cases[] = {
        {"MISSING", "E", -999, "MSG 667/1181: MISSING, RISK24"},
        {"MISSING", "B", -999, "MSG 667/1181: MISSING, RISK24"},
        {"MISSING", "N", 0, "*"},
        {"GARBAGE", "E", -999, "*"},
        {"GARBAGE", "N", -999, "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " " + c.mode);
        const size_t screens = korsim::screens().size();
        const Outcome o = edit_entry(std::string("KORUSER.PROFILE.") + c.entry, c.mode, {"CANCEL"});
        EXPECT_EQ(o.code, c.code);
        if (std::string(c.line) != "*") {
            EXPECT_EQ(o.line, c.line);
        }
        EXPECT_FALSE(o.line.empty());
        EXPECT_EQ(korsim::screens().size(), screens + (c.code == 0 ? 1 : 0));
        korsim::set_input_lines({});
        expect_released();
    }
}

// A save that cannot be made keeps the editor open: a store that fails at
// END or CLOSE (with the store's message), a save dialog cancelled in a
// close; the member is as it was and the user can still cancel.
TEST_F(WindowTest, FailedSaveKeepsTheEditor) {
    struct Case {
        const char* what;
        const char* entry;
        const char* mode;
        long failed_writes;
        std::vector<std::string> input;
        const char* shown;   // the message line after the failed command
    } cases[] = {
        {"a store failing at END", "BONDS", "E", 1, {"=1 X = 1 @", "END", "1", "1", "CANCEL"},
         "MSG 667/1186: BONDS, RISK24"},
        // Yes to the save, OK to the check's error, yes to saving unchecked.
        {"a store failing at CLOSE", "BONDS", "E", 1, {"=1 X = 1 @", "CLOSE", "1", "1", "1", "CANCEL"},
         "MSG 667/1186: BONDS, RISK24"},
        {"the save dialog cancelled at CLOSE", "NEWONE", "N", 0, {">A = 1;", "CLOSE", "1", "", "CANCEL"}, "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_bonds();
        const std::string old = member_bytes();
        const size_t first = korsim::screens().size();
        korsim::fail_member_writes(c.failed_writes);
        const Outcome o = edit_entry(std::string("KORUSER.PROFILE.") + c.entry, c.mode, c.input);
        korsim::fail_member_writes(0);
        EXPECT_EQ(o.line, std::string("Cancelled: the changes to ") + (c.mode[0] == 'N' ? "" : c.entry) +
                              " are not saved.");
        // The first screen, after the change, after the failed command.
        const std::vector<std::string> s = korsim::screens();
        ASSERT_EQ(s.size(), first + 3);
        if (std::string(c.shown) != "*") {
            EXPECT_NE(s.back().find("-- " + std::string(c.shown) + "\n"), std::string::npos) << s.back();
        }
        EXPECT_EQ(member_bytes(), old);
        EXPECT_FALSE(fs::exists(root_ / "KORUSER" / "PROFILE" / "NEWONE.RISK24"));
        EXPECT_EQ(korsim::input_lines_left(), 0u);
        expect_released();
    }
}

// The size rule: the window's rows on screens of 24 to 100 rows, and the
// first screen of a stored member.
TEST_F(WindowTest, WindowRowsFollowTheSizeRule) {
    struct Case {
        i32 screen, rows;
    } cases[] = {{24, 24}, {25, 9}, {30, 14}, {35, 19}, {36, 18}, {53, 26}, {54, 36}, {71, 47}, {72, 54}, {100, 75}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        EXPECT_EQ(editor_rows(c.screen), c.rows);
    }
}

TEST_F(WindowTest, FirstScreenShowsTitleRowsAndMessage) {
    put_bonds();
    edit_entry("KORUSER.PROFILE.BONDS", "B", {"END"});
    const std::vector<std::string> s = korsim::screens();
    ASSERT_EQ(s.size(), 1u);
    std::string want = "Method editor - BONDS\n    1 PRICE = 1;\n    2   * note\n    3 X = 2;\n";
    for (int i = 3; i < 24; ++i) want += "    ~\n";
    want += "-- Browse: the method cannot be changed.\n===> ";
    EXPECT_EQ(s[0], want);
}

// The module's command words: lengths 6 and 7 only, upper-cased first.
TEST_F(WindowTest, CommandWordsAreLookedUpByLength) {
    struct Case {
        std::string text;
        i32 code;
        const char* name;
    } cases[] = {
        {"VARDEF", 9903, "ACTVARS "},     {"actopen", 9902, "ACTEDLO "}, {"ActSave  ", 9901, "ACTEDLS "},
        {"acthelp     ", 9920, "RISKHELP"}, {"ACTSAVEX", -1, ""},           {"ACTSAV", -1, ""},
        {"", -1, ""},                     {"   ", -1, ""},               {std::string(30, 'a'), -1, ""},
        {" VARDEF", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        char name[9] = "--------";
        EXPECT_EQ(actecmd(c.text.data(), (i32)c.text.size(), name), c.code);
        EXPECT_EQ(std::string(name), c.code == -1 ? "--------" : c.name);
        EXPECT_EQ(actecmd(c.text.data(), (i32)c.text.size(), nullptr), c.code);
    }
}

// wzsteqn and wzstndx.
TEST_F(WindowTest, TextRoutines) {
    struct Eq {
        const char* a;
        i32 alen;
        const char* b;
        i32 blen;
        i32 want;
    } eqs[] = {
        {"abc", 3, "ABC", 3, 1}, {"abc", 3, "abcd", 4, 0}, {"", 0, "", 0, 1},
        {"abc", 3, "abd", 3, 0}, {"a1_", 3, "A1_", 3, 1},  {"abcX", 3, "ABCY", 3, 1},
    };
    for (const Eq& e : eqs) {
        SCOPED_TRACE(std::string(e.a) + " / " + e.b);
        EXPECT_EQ(wzsteqn(e.a, e.alen, e.b, e.blen), e.want);
    }
    // In a session of several bytes a character only the host compares;
    // different lengths are unequal before it is asked.
    HostSession* session = h().gcb()->session;
    ASSERT_TRUE(session);
    void* const descriptor = session->encoding_descriptor;
    const u8 multibyte = session->multibyte;
    static u8 some_descriptor[64];
    session->encoding_descriptor = some_descriptor;
    session->multibyte = 1;
    const long asked = h().calls(4, 70);
    EXPECT_EQ(wzsteqn("abc", 3, "ABC", 3), 1);
    EXPECT_EQ(wzsteqn("abc", 3, "abd", 3), 0);
    EXPECT_EQ(wzsteqn("abc", 3, "abcd", 4), 0);
    EXPECT_EQ(h().calls(4, 70), asked + 2);
    session->encoding_descriptor = descriptor;
    session->multibyte = multibyte;
    EXPECT_EQ(wzsteqn("abc", 3, "ABC", 3), 1);
    EXPECT_EQ(h().calls(4, 70), asked + 2);
    struct Ndx {
        const char* text;
        i32 tlen;
        const char* pattern;
        i32 plen;
        i32 want;
    } ndxs[] = {
        {"a,b,c", 5, ",", 1, 1},  {"a,b,c", 5, ",", 0, 0},   {"", 0, ",", 1, -1},     {"a,b,c", 5, "b,c", -1, 2},
        {"a,b,c", 5, nullptr, -1, 0}, {"abc", 3, "abcd", 4, -1}, {"abc", 3, "C", 1, -1}, {"abcabc", 6, "ca", 2, 2},
        {"abc", 3, "abc", 3, 0},
    };
    for (const Ndx& n : ndxs) {
        SCOPED_TRACE(std::string(n.text) + " / " + (n.pattern ? n.pattern : "(null)"));
        EXPECT_EQ(wzstndx(n.text, n.tlen, n.pattern, n.plen), n.want);
    }
}

// Print, free, copy and include.
class CommandTest : public WindowTest {
protected:
    std::vector<std::string> printed() { return h().print_lines(); }
    void put_source(const std::string& entry, const std::string& type, const std::string& bytes) {
        std::string error;
        ASSERT_TRUE(korsim::write_member({"KORUSER", "PROFILE", entry, type}, bytes, &error)) << error;
    }
};

// Print: the buffer of the member edited (defaults), a stored entry, an
// entry that is not there, an empty one; the lines reach the print output
// when the stream is closed, by FREE or at the end of the editor.
TEST_F(CommandTest, PrintShowsItsAnswerAndReleasesTheStream) {
    put_bonds();
    put_source("NOTES", "SOURCE", "first note\nsecond note\n");
    put_source("EMPTY", "SOURCE", "");
    struct Case {
        const char* what;
        std::vector<std::string> input;
        const char* line;
        std::vector<std::string> printed;
    } cases[] = {
        {"the buffer, then free", {"=1 CHANGED = 1;", "PRINT", "BONDS", "FREE", "CANCEL"},
         "Cancelled: the changes to BONDS are not saved.",
         {"CHANGED = 1;", "  * note", "X = 2;", "\f"}},
        {"the buffer with the defaults (the request's entry)", {"PRINT", "", "CANCEL"},
         "Cancelled: BONDS stays as it was.", {"PRICE = 1;", "  * note", "X = 2;", "\f"}},
        {"a stored entry", {"PRINT", "NOTES.SOURCE", "CANCEL"}, "*", {"first note", "second note", "\f"}},
        {"no such entry", {"PRINT", "NOPE", "FREE"}, "*", {"\f"}},
        {"an empty entry skips the page step", {"PRINT", "EMPTY", "CANCEL"}, "*", {}},
        {"print cancelled", {"PRINT", "-", "CANCEL"}, "*", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = printed().size();
        const Outcome o = edit_entry("KORUSER.PROFILE.BONDS", "E", c.input);
        EXPECT_EQ(o.code, 0);
        if (std::string(c.line) != "*") {
            EXPECT_EQ(o.line, c.line);
        }
        const std::vector<std::string> all = printed();
        EXPECT_EQ(std::vector<std::string>(all.begin() + (ptrdiff_t)before, all.end()), c.printed);
        expect_released();
    }
    // The messages the print and free commands leave, screen by screen.
    struct Shown {
        std::vector<std::string> input;
        std::vector<std::string> lines;  // the message line of each screen after the first
    } shown[] = {
        {{"PRINT", "", "FREE", "FREE", "CANCEL"},
         {"BONDS.SOURCE   printed.", "The print output is closed.", "No print output is open."}},
        {{"PRINT", "NOTES", "PRINT", "NOPE", "PRINT", "EMPTY", "CANCEL"},
         {"NOTES.SOURCE   printed.", "NOPE.SOURCE   not found: nothing printed.",
          "EMPTY.SOURCE   is empty: nothing printed."}},
    };
    for (const Shown& c : shown) {
        SCOPED_TRACE(c.input[1]);
        const size_t first = korsim::screens().size() + 1;
        edit_entry("KORUSER.PROFILE.BONDS", "E", c.input);
        const std::vector<std::string> s = korsim::screens();
        ASSERT_EQ(s.size(), first + c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_NE(s[first + i].find("-- " + c.lines[i] + "\n"), std::string::npos) << s[first + i];
    }
    // One stream for each session that printed; the three prints of the
    // last session shared theirs.
    EXPECT_EQ(korsim::print_streams_opened(), 7u);
}

// The print module missing stops the print with the host's text; the
// editor stays open and the text is there.
class NoPrintModuleTest : public CommandTest {
protected:
    std::string module_dir() const override {
        static const std::string dir = [] {
            const fs::path from = korsim::env_or("KOR_MODULE_DIR", "modules");
            const fs::path to = fs::temp_directory_path() / ("kor-no-korbld-" + std::to_string(::getpid()));
            fs::create_directories(to);
            for (const fs::directory_entry& e : fs::directory_iterator(from))
                if (e.path().filename() != "KORBLD.so" && !fs::exists(to / e.path().filename()))
                    fs::create_symlink(fs::absolute(e.path()), to / e.path().filename());
            return to.string();
        }();
        return dir;
    }
};

TEST_F(NoPrintModuleTest, MissingPrintModuleKeepsTheEditor) {
    put_bonds();
    const Outcome o = edit_entry("KORUSER.PROFILE.BONDS", "E", {"=1 X = 1 @", "PRINT", "END", "1", "1"});
    EXPECT_EQ(o.code, 1);
    const std::vector<std::string> s = korsim::screens();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_NE(s[2].find("-- " + korsim::return_code_text(3) + "\n"), std::string::npos) << s[2];
    EXPECT_EQ(stored_lines("BONDS"), kBondsChanged);
    EXPECT_TRUE(printed().empty());
    expect_released();
}

// Copy: the operands' checks in order, a type that is not SOURCE, an
// entry not found, a SOURCE entry copied in; include with a file dialog
// and by name.
TEST_F(CommandTest, CopyAndIncludeBringLinesIn) {
    put_bonds();
    put_source("NOTES", "SOURCE", "first note\nsecond note\n");
    put_source("FORM", "FORMAT", "a format\n");
    const fs::path file = root_ / "include.kor";
    put_file(file, "INC = 1;\nINC2 = 2;\n");
    struct Case {
        const char* what;
        const char* mode;
        std::vector<std::string> input;
        const char* line;                 // the message line after the command
        std::vector<std::string> after;   // the member's lines after (all sessions end saving)
    } cases[] = {
        {"copy of a SOURCE entry", "E", {"COPY KORUSER.PROFILE.NOTES"}, "*",
         {"PRICE = 1;", "  * note", "X = 2;", "first note", "second note"}},
        {"copy with the type named", "E", {"copy KORUSER.PROFILE.NOTES.source"}, "*",
         {"PRICE = 1;", "  * note", "X = 2;", "first note", "second note"}},
        {"copy of a FORMAT entry", "E", {"COPY KORUSER.PROFILE.FORM.FORMAT"},
         "COPY: only entries of type SOURCE   can be copied.", kBonds},
        {"copy without operands", "E", {"COPY"}, "COPY: the entry is missing.", kBonds},
        {"copy without a catalog", "E", {"COPY NOTES"}, "COPY: the catalog is missing.", kBonds},
        {"copy without a library", "E", {"COPY PROFILE.NOTES"}, "COPY: the library is missing.", kBonds},
        {"copy of an entry not there", "E", {"COPY KORUSER.PROFILE.NOPE"}, "Entry NOPE.SOURCE   not found.", kBonds},
        {"copy from a catalog not there", "E", {"COPY KORUSER.NOSUCH.NOTES"},
         "The catalog KORUSER.NOSUCH cannot be opened.", kBonds},
        {"copy in browse", "B", {"COPY KORUSER.PROFILE.NOTES"}, "Browse: nothing can be copied in.", kBonds},
        {"include through the file dialog", "E", {"INCLUDE ?", file.string()}, "*",
         {"PRICE = 1;", "  * note", "X = 2;", "INC = 1;", "INC2 = 2;"}},
        {"include cancelled in the dialog", "E", {"INCLUDE ?", ""}, "*", kBonds},
        {"include by name is the host's", "E", {"INCLUDE " + file.string()}, "*",
         {"PRICE = 1;", "  * note", "X = 2;", "INC = 1;", "INC2 = 2;"}},
        {"include in browse", "B", {"INCLUDE ?"}, "Browse: nothing can be included.", kBonds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_bonds();
        std::vector<std::string> input = c.input;
        for (const char* l : {"END", "1", "1"}) input.push_back(l);
        edit_entry("KORUSER.PROFILE.BONDS", c.mode, input);
        const std::vector<std::string> s = korsim::screens();
        ASSERT_GE(s.size(), 2u);
        if (std::string(c.line) != "*") {
            EXPECT_NE(s.back().find("-- " + std::string(c.line) + "\n"), std::string::npos) << s.back();
        }
        EXPECT_EQ(stored_lines("BONDS"), c.after);
        expect_released();
    }
}

// Print to a file: written anew, then appended to; the print output
// gets nothing.
TEST_F(CommandTest, PrintToAFile) {
    put_bonds();
    put_source("NOTES", "SOURCE", "first note\nsecond note\n");
    const fs::path out = root_ / "printed.txt";
    put_file(out, "old contents\n");
    edit_entry("KORUSER.PROFILE.BONDS", "E", {"PRINT", "NOTES >" + out.string(), "CANCEL"});
    EXPECT_EQ(file_text(out), "first note\nsecond note\n\f\n");
    edit_entry("KORUSER.PROFILE.BONDS", "E", {"PRINT", ">> " + out.string(), "CANCEL"});
    EXPECT_EQ(file_text(out), "first note\nsecond note\n\f\nPRICE = 1;\n  * note\nX = 2;\n\f\n");
    EXPECT_TRUE(printed().empty());
    expect_released();
}

// The host's own commands move the lines shown; the window shows exactly
// its rows from the first line shown, each cut to its columns.
class SmallScreenTest : public CommandTest {
protected:
    void host_options(korsim::HostOptions* o) override {
        o->screen_rows = 10;
        o->screen_columns = 12;
    }
};

TEST_F(SmallScreenTest, HostCommandsScrollTheWindow) {
    std::vector<std::string> many;
    for (int i = 1; i <= 30; ++i) many.push_back("L" + std::to_string(i) + " = " + std::to_string(i) + ";");
    make_state("MANY");
    set_lines(many);
    ASSERT_EQ(save(), 0);
    free_lists();
    edit_entry("KORUSER.PROFILE.MANY", "B", {"DOWN 5", "DOWN", "BOTTOM", "UP 2", "TOP", "UP", "NOSUCH", "END"});
    const std::vector<std::string> s = korsim::screens();
    ASSERT_EQ(s.size(), 8u);
    struct Case {
        size_t screen;
        const char* first;   // the first row
        const char* last;    // the last row
    } cases[] = {
        {0, "    1 L1 = 1", "   10 L10 = "}, {1, "    6 L6 = 6", "   15 L15 = "}, {2, "   16 L16 = ", "   25 L25 = "},
        {3, "   21 L21 = ", "   30 L30 = "}, {4, "   19 L19 = ", "   28 L28 = "}, {5, "    1 L1 = 1", "   10 L10 = "},
        {6, "    1 L1 = 1", "   10 L10 = "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        std::vector<std::string> rows;
        std::istringstream in(s[c.screen]);
        for (std::string l; std::getline(in, l);) rows.push_back(l);
        ASSERT_EQ(rows.size(), 13u);  // the title, ten rows, the message line, the prompt
        EXPECT_EQ(rows[1], c.first);
        EXPECT_EQ(rows[10], c.last);
    }
    EXPECT_NE(s[7].find("\n-- NOSUCH is\n===> "), std::string::npos) << s[7];
}

// The window's editing lines change the buffer the way they say; a line
// that names no line, or is too long, changes nothing and says why.
TEST_F(CommandTest, EditingLinesChangeTheBuffer) {
    struct Case {
        std::vector<std::string> edits;
        std::vector<std::string> after;
        const char* shown;   // the message line after the last edit ("*" any)
    } cases[] = {
        {{">Y = 3;"}, {"PRICE = 1;", "  * note", "X = 2;", "Y = 3;"}, "*"},
        {{"+0 A = 0;"}, {"A = 0;", "PRICE = 1;", "  * note", "X = 2;"}, "*"},
        {{"+2 B = 2;"}, {"PRICE = 1;", "  * note", "B = 2;", "X = 2;"}, "*"},
        {{"=3 X = 3;"}, {"PRICE = 1;", "  * note", "X = 3;"}, "*"},
        {{"-2"}, {"PRICE = 1;", "X = 2;"}, "*"},
        {{"-1", "-1", "-1", ">ONLY = 1;"}, {"ONLY = 1;"}, "*"},
        {{"=4 X = 4;"}, kBonds, "no line 4: =4 X = 4;"},
        {{"-9"}, kBonds, "no line 9: -9"},
        {{">" + std::string(32768, 'x')}, kBonds, "a line holds at most 32767 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edits[0].substr(0, 20));
        put_bonds();
        std::vector<std::string> input = c.edits;
        input.push_back("SAVE");
        input.push_back("CANCEL");
        const size_t first = korsim::screens().size();
        edit_entry("KORUSER.PROFILE.BONDS", "E", input);
        const std::vector<std::string> s = korsim::screens();
        ASSERT_EQ(s.size(), first + c.edits.size() + 2);
        if (std::string(c.shown) != "*") {
            EXPECT_NE(s[s.size() - 2].find("-- " + std::string(c.shown) + "\n"), std::string::npos) << s[s.size() - 2];
        }
        EXPECT_EQ(stored_lines("BONDS"), c.after);
        expect_released();
    }
}

// Host actions hand over their arguments.
TEST_F(CommandTest, HostActionsGetTheirArguments) {
    put_bonds();
    edit_entry("KORUSER.PROFILE.BONDS", "E", {"#6014", "#6037", "#6109", "CANCEL"});
    EXPECT_EQ(korsim::host_actions(),
              (std::vector<std::string>{"fmabedt KORUSER.PROFILE 6014", "fmabedt KORUSER.PROFILE 6037", "abprtop 0"}));
    EXPECT_EQ(korsim::key_loads(), (std::vector<std::string>{"BUILD"}));
}

// Every allocation of a session (open, change a line, save, end) failing
// in turn: the session ends cleanly, everything it made is released and
// the member is the old one or the new one.
TEST_F(CommandTest, AllocationFailureSweepOverASession) {
    put_bonds();
    const std::string old = member_bytes();
    const std::vector<std::string> input = {"=1 Y = 5;", "PRINT", "", "SAVE", "END"};
    edit_entry("KORUSER.PROFILE.BONDS", "E", input);
    const std::string fresh = member_bytes();
    ASSERT_NE(fresh, old);
    const size_t blocks = h().ledger().outstanding();
    const size_t lists = korsim::open_lists();
    bool completed = false;
    long used = 0;
    for (long n = 1; n < 5000 && !completed; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        put_bonds();
        h().fail_allocation(n);
        const Outcome o = edit_entry("KORUSER.PROFILE.BONDS", "E", input);
        used = h().fail().counter;
        completed = used < n;
        h().fail_allocation(0);
        korsim::set_input_lines({});
        EXPECT_EQ(o.answer, 0);
        const std::string bytes = member_bytes();
        EXPECT_TRUE(bytes == old || bytes == fresh);
        expect_released();
        EXPECT_EQ(korsim::open_members(), 0u);
        EXPECT_EQ(korsim::open_lists(), lists);
        EXPECT_EQ(h().ledger().outstanding(), blocks);
        if (completed) {
            EXPECT_EQ(bytes, fresh);
        }
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(used, 20) << "the session allocates";
}

// Engine storage (actedit): the first screen of BONDPRICE, a name of 300
// characters, an open whose read fails keeping the method.
TEST_F(WindowTest, EngineMethodsThroughActedit) {
    Outcome o = edit_method("BONDPRICE", "B", {"END"});
    EXPECT_EQ(o.code, 0);
    ASSERT_EQ(korsim::screens().size(), 1u);
    EXPECT_EQ(korsim::screens()[0].rfind("Method editor - BONDPRICE\n    1 ", 0), 0u) << korsim::screens()[0];

    // A name of 300 characters: the editor names the method by its first 32.
    const std::string long_name = "BONDPRICE" + std::string(291, 'Z');
    const size_t before = korsim::screens().size();
    o = edit_method(long_name, "N", {"CANCEL"});
    EXPECT_EQ(o.answer, 0);
    EXPECT_EQ(o.code, 0);
    ASSERT_EQ(korsim::screens().size(), before + 1);
    EXPECT_EQ(korsim::screens().back().rfind("Method editor - " + long_name.substr(0, 32) + "\n", 0), 0u)
        << korsim::screens().back();

    o = edit_method("BONDPRICE", "B", {"OPEN", "NOSUCHMETHOD", "END"});
    const std::vector<std::string> s = korsim::screens();
    EXPECT_EQ(s.back().rfind("Method editor - BONDPRICE\n    1 ", 0), 0u) << s.back();
    expect_released();
}

}  // namespace
}  // namespace edtest
