// The editor's dialogs: their argument lists as the KORHELP entries get
// them, their answers, the lists they make and free, the variables list.
#include "editor_fixture.h"
#include "korsim/langcall.h"
#include "korsim/listxml.h"
#include "korsim/messages.h"

namespace edtest {
namespace {

class DialogTest : public EditorTest {
protected:
    // The argument list the last dialog ran with, read back.
    i32 last_arguments() {
        auto runs = korsim::dialog_runs();
        if (runs.empty()) return 0;
        std::string error;
        return korsim::list_from_xml(runs.back().arguments, &error);
    }
    std::vector<std::string> texts(i32 list, const char* name) {
        std::vector<std::string> out;
        auto it = korsim::list_find(list, name);
        if (it && it->type == 'L')
            for (auto& x : korsim::list_items(it->list)) out.push_back(x.text);
        return out;
    }
    std::string text(i32 list, const char* name) {
        auto it = korsim::list_find(list, name);
        return it ? it->text : "(none)";
    }
    double number(i32 list, const char* name) {
        auto it = korsim::list_find(list, name);
        return it ? it->number : -12345;
    }
};

// The push buttons: at most four pieces of the button text split at
// commas, each without its blanks; the answer is the button the user
// chose, or the last (cancel) button once the input is exhausted.
TEST_F(DialogTest, MessageDialogButtonsAndAnswers) {
    korsim::register_message(667, 9001, "", "Yes, No , Cancel,Help, Fifth");
    korsim::register_message(667, 9002, "", "Close");
    korsim::register_message(667, 9003, "", " ,  , B");
    korsim::register_message(667, 9004, "", "First line");
    struct Case {
        i32 buttons;
        std::vector<std::string> input;
        std::vector<std::string> labels;
        i32 answer;
    } cases[] = {
        {9001, {"2"}, {"Yes", "No", "Cancel", "Help"}, 2},
        {9001, {"9", "x", "4"}, {"Yes", "No", "Cancel", "Help"}, 4},
        {9001, {}, {"Yes", "No", "Cancel", "Help"}, 4},
        {9002, {"1"}, {"Close"}, 1},
        {9003, {}, {"", "", "B"}, 3},
        {9998, {}, {""}, 1},
        {1153, {"3"}, {"Yes", "No", "Cancel"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        korsim::set_input_lines(c.input);
        const size_t lists = korsim::open_lists();
        EXPECT_EQ(actedl3(&fc_, nullptr, 9004, 'W', c.buttons, 1162), c.answer);
        EXPECT_EQ(korsim::open_lists(), lists);
        const i32 args = last_arguments();
        EXPECT_EQ(texts(args, "PBLIST"), c.labels);
        EXPECT_EQ(texts(args, "MSGLIST"), (std::vector<std::string>{"First line"}));
        EXPECT_EQ(text(args, "WTYPE"), "W");
        EXPECT_EQ(text(args, "WNAME"), "Save method");
        EXPECT_EQ(number(args, "RC"), 0);
        korsim::list_free(args, true);
    }
}

// An entry KORHELP does not hold does not run.
TEST_F(DialogTest, UnknownEntriesAnswerNonzero) {
    const i32 list = korsim::list_new();
    DialogRequest request{};
    request.list_id = list;
    const CatalogName catalog = counted("RSKACT"), entry = counted("NOSUCH"), help = counted("RISKHELP");
    EXPECT_EQ(host::afxqf("KORHELP ", &catalog, &entry, "FRAME   ", nullptr, 0, 0, &request, 0, 0), 4);
    EXPECT_EQ(host::afxvgl("KORHELP ", &catalog, &help, "VGL     ", nullptr, 0, &request, 0, &fc_), 4);
    EXPECT_EQ(host::afxqf("KORUSER ", &catalog, &entry, "FRAME   ", nullptr, 0, 0, &request, 0, 0), 4);
    EXPECT_EQ(korsim::list_size(list), 0);
    i32 task = 0;
    FrameTaskDescriptor* mine = (FrameTaskDescriptor*)host::fmtskf(host::fmtskg(gcb_current_task(h().gcb())));
    EXPECT_EQ(host::fmctsk2(nullptr, "KORHELP ", &catalog, &entry, "FRAME   ", 'A', 0, 'C', 'R', nullptr, list), 4);
    EXPECT_EQ(host::fmtskn(mine->child), task);
    // The common area holds the mode record and the screen record.
    FullScreenCommon* common = (FullScreenCommon*)host::fmcomgt();
    ASSERT_TRUE(common && common->screen);
    EXPECT_EQ(common->screen->value, 80);
}

// An empty message shows one line of a single blank; a window without a
// name is named by a single blank.
TEST_F(DialogTest, EmptyTextsAreASingleBlank) {
    varstring empty = {200, 0, nullptr};
    korsim::set_input_lines({"1"});
    EXPECT_EQ(actedl2(&fc_, nullptr, &empty, 'E', 1150, 9999), 1);
    const i32 args = last_arguments();
    EXPECT_EQ(texts(args, "MSGLIST"), (std::vector<std::string>{" "}));
    EXPECT_EQ(text(args, "WNAME"), " ");
    EXPECT_EQ(text(args, "WTYPE"), "E");
    korsim::list_free(args, true);
}

// A dialog that answers nonzero in its low 16 bits gives that value; the
// lists made for it are freed whatever happens.
TEST_F(DialogTest, MessageDialogFailures) {
    struct Case {
        const char* what;
        int v, s;
        i32 code;
        i32 answer;
    } cases[] = {
        {"the entry cannot run", 107, 4, 4, 4},
        {"a negative answer", 107, 4, 0x7FFFFFFE, -2},
        {"no button list", 232, 94, 0, METHOD_NO_MEMORY},
        {"a button cannot be appended", 232, 76, 5, METHOD_NO_MEMORY},
        {"an argument cannot be set", 232, 109, 5, METHOD_NO_MEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const i32 msg = korsim::list_new();
        korsim::list_add_text(msg, "", "Text");
        const size_t lists = korsim::open_lists();
        h().fail_routine(c.v, c.s, c.code);
        const varstring wname = {200, 4, (char*)"Name"};
        EXPECT_EQ(actedlq(&fc_, nullptr, msg, 'E', 1150, &wname), c.answer);
        h().clear_routine_failures();
        EXPECT_EQ(korsim::open_lists(), lists);
        EXPECT_EQ(korsim::list_size(msg), 1);
        korsim::list_free(msg);
    }
    h().fail_routine(232, 94, 0);
    varstring t = {200, 4, (char*)"Text"};
    EXPECT_EQ(actedl2(&fc_, nullptr, &t, 'E', 1150, 1160), -1);
}

// The save and open dialogs: RC of any sign, the name taken from ACTION
// only for RC 0 or more (blanks empty it); an entry that cannot run -2.
TEST_F(DialogTest, SaveAndOpenDialogs) {
    struct Case {
        const char* what;
        bool save;
        std::vector<std::string> input;
        bool cannot_run;
        i32 answer;
        std::string name;
    } cases[] = {
        {"a name", true, {"NEWBOND"}, false, 0, "NEWBOND"},
        {"blanks", true, {"     "}, false, 0, ""},
        {"an empty line", true, {""}, false, -1, "BONDS"},
        {"no input", true, {}, false, -1, "BONDS"},
        {"cannot run", true, {"X"}, true, -2, "BONDS"},
        {"a long name", false, {std::string(40, 'L') + "  "}, false, 0, std::string(32, 'L')},
        {"open, trailing blanks", false, {"OTHER  "}, false, 0, "OTHER"},
    };
    const i32 names = korsim::list_new();
    korsim::list_add_text(names, "", "BONDS");
    korsim::list_add_text(names, "", "OTHER");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        korsim::set_input_lines(c.input);
        MethodName name = counted("BONDS");
        const size_t lists = korsim::open_lists();
        if (c.cannot_run) h().fail_routine(107, 4, 4);
        EXPECT_EQ(c.save ? actedls(&fc_, nullptr, names, &name) : actedlo(&fc_, nullptr, names, &name), c.answer);
        h().clear_routine_failures();
        EXPECT_EQ(text_of(name), c.name);
        EXPECT_EQ(korsim::open_lists(), lists);
        EXPECT_TRUE(korsim::list_exists(names));
        if (!c.cannot_run) {
            const i32 args = last_arguments();
            EXPECT_EQ(korsim::dialog_runs().back().entry,
                      c.save ? "KORHELP.RSKACT.ACTSAVE.FRAME" : "KORHELP.RSKACT.ACTOPEN.FRAME");
            EXPECT_EQ(texts(args, "ACTNAMES"), (std::vector<std::string>{"BONDS", "OTHER"}));
            EXPECT_EQ(text(args, "ACTION"), "BONDS");
            korsim::list_free(args, true);
        }
    }
}

// The help program: RC 0 when it ran, its answer when it did not.
TEST_F(DialogTest, HelpProgram) {
    EXPECT_EQ(actedlh(&fc_, nullptr), 0);
    EXPECT_EQ(korsim::dialog_runs().back().entry, "KORHELP.RISKUI.RISKHELP.VGL");
    const i32 args = last_arguments();
    EXPECT_EQ(text(args, "TOPIC"), "METHOD2");
    korsim::list_free(args, true);
    h().fail_routine(107, 54, 4);
    EXPECT_EQ(actedlh(&fc_, nullptr), 4);
    h().clear_routine_failures();
    h().fail_routine(232, 106, 5);
    const size_t lists = korsim::open_lists();
    EXPECT_EQ(actedlh(&fc_, nullptr), METHOD_NO_MEMORY);
    EXPECT_EQ(korsim::open_lists(), lists);
}

// ALLVARS: groups P, I, T, J in order, each variable of a group numbered
// from 1 with its name, label and type text, from the engine's catalog:
// class 3 and the input flag in I, class 5 in T and J, class 999 in none
// (its input flag not counting).
TEST_F(DialogTest, TheVariableGroupList) {
    korsim::list_add_text(st_.allvars.id, "OLD", "gone");
    ASSERT_EQ(acteldv(&fc_, &pc_, st_.allvars.handle), 0);
    auto group = [&](const char* g) {
        std::vector<std::string> out;
        auto it = korsim::list_find(st_.allvars.id, g);
        if (!it) return out;
        for (auto& v : korsim::list_items(it->list))
            out.push_back(v.name.value_or("?") + ":" + text(v.list, "NAME") + "/" + text(v.list, "LABEL") + "/" +
                          text(v.list, "TYPE"));
        return out;
    };
    auto items = korsim::list_items(st_.allvars.id);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(*items[0].name + *items[1].name + *items[2].name + *items[3].name, "PITJ");
    EXPECT_EQ(group("P"), (std::vector<std::string>{"1:PRICE/Price/AMOUNT", "2:NOTIONAL/Notional amount/AMOUNT",
                                                    "3:MATDATE/Maturity date/DATE", "4:COUPON/Coupon rate/RATE",
                                                    "5:CURRENCY/Currency/CHARACTER", "6:RATE/Discount rate/RATE"}));
    EXPECT_EQ(group("I"), (std::vector<std::string>{"1:NOTIONAL/Notional amount/AMOUNT", "2:MATDATE/Maturity date/DATE"}));
    EXPECT_EQ(group("T"), (std::vector<std::string>{"1:PRICE/Price/AMOUNT", "2:COUPON/Coupon rate/RATE",
                                                    "3:RATE/Discount rate/RATE"}));
    EXPECT_EQ(group("J"), (std::vector<std::string>{"1:COUPON/Coupon rate/RATE", "2:RATE/Discount rate/RATE"}));

    // An environment without variables: four empty groups.
    void* empty = nullptr;
    ASSERT_EQ(host::rskinit(&empty, RSKINIT_EMPTY, 0, 0), 0);
    MethodParserContext none{};
    none.rskcon = static_cast<RSKCON*>(empty);
    ASSERT_EQ(acteldv(&fc_, &none, st_.allvars.handle), 0);
    host::rskterm(empty);
    EXPECT_EQ(korsim::list_to_xml(st_.allvars.id),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
              "<L xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"vlist.xsd\">\n"
              "  <L n=\"P\" xsi:nil=\"true\" />\n  <L n=\"I\" xsi:nil=\"true\" />\n"
              "  <L n=\"T\" xsi:nil=\"true\" />\n  <L n=\"J\" xsi:nil=\"true\" />\n</L>\n");

    // A group list that cannot be placed in ALLVARS is freed.
    const size_t lists = korsim::open_lists();
    h().fail_routine(232, 79, 5);
    EXPECT_EQ(acteldv(&fc_, &pc_, st_.allvars.handle), METHOD_NO_MEMORY);
    h().clear_routine_failures();
    EXPECT_LE(korsim::open_lists(), lists);
    EXPECT_EQ(korsim::list_size(st_.allvars.id), 0);
}

// ACTNAMES: the environment's method names in chain order, unnamed.
TEST_F(DialogTest, TheMethodNames) {
    korsim::list_add_text(st_.names.id, "", "STALE");
    ASSERT_EQ(actelst(&fc_, &pc_, st_.names.handle), 0);
    std::vector<std::string> names;
    for (const korsim::ListItem& it : korsim::list_items(st_.names.id)) {
        EXPECT_FALSE(it.name);
        names.push_back(it.text);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"BONDPRICE", "BONDCASHFLOWS", "BONDACCRUED", "CALLPRICE", "DRAFT"}));
    h().fail_routine(232, 76, 5);
    EXPECT_EQ(actelst(&fc_, &pc_, st_.names.handle), METHOD_NO_MEMORY);
}

// The variables dialog starts as a child frame task with its arguments in
// order; it puts its objects into SHARE, takes "vars" input and refreshes
// through its objects.
TEST_F(DialogTest, TheVariablesDialog) {
    WindowRecord window{};
    window.rows = 30;
    window.columns = 100;
    i32 geometry[4] = {48, 132, 0, 0};
    i32 task = 0;
    const char mode = 'E';
    ASSERT_EQ(actedlv(&fc_, &window, geometry, &mode, st_.varlist.id, st_.allvars.id, st_.share.id, &task), 0);
    ASSERT_GT(task, 0);
    EXPECT_EQ(geometry[2], 30);
    EXPECT_EQ(geometry[3], 100);
    EXPECT_EQ(host::fmtskc(task), 1);
    const korsim::FrameTaskInfo info = korsim::frame_tasks()[(size_t)task - 1];
    EXPECT_EQ(info.entry, "KORHELP.RSKACT.ACTVARS.FRAME");
    EXPECT_EQ(std::string(info.letters, 3), "ACR");
    std::vector<std::string> order;
    for (auto& it : korsim::list_items(info.list)) order.push_back(*it.name + "=" + (it.type == 'N' ? std::to_string((int)it.number) : it.text));
    EXPECT_EQ(order, (std::vector<std::string>{"MODE=E", "NROW=48", "NCOL=132", "EROW=30", "ECOL=100",
                                               "VARLIST=" + std::to_string(st_.varlist.id),
                                               "ALLVARS=" + std::to_string(st_.allvars.id),
                                               "SHARE=" + std::to_string(st_.share.id), "LIBNAME=KORHELP",
                                               "CATALOG=RSKACT", "ENTRY=ACTVARS", "TYPE=FRAME"}));
    EXPECT_EQ(text(st_.share.id, "NOSAVE"), "N");
    FrameTaskDescriptor* mine = (FrameTaskDescriptor*)host::fmtskf(host::fmtskg(gcb_current_task(h().gcb())));
    EXPECT_EQ(mine->flags & FRAME_TASK_CHILD_STARTING, FRAME_TASK_CHILD_STARTING);

    // Refresh: _UPDATE_ to MODEL, then _REFRESH_ to FRAME, with the SELF
    // object's method context.
    const i32 self = (i32)number(st_.share.id, "SELF");
    HostObjectInfo* info_self = korsim::object_info(self);
    ASSERT_TRUE(info_self);
    const size_t before = korsim::method_sends().size();
    EXPECT_EQ(actedlr(&fc_, st_.share.handle), 0);
    auto sends = korsim::method_sends();
    ASSERT_EQ(sends.size(), before + 2);
    EXPECT_EQ(sends[before].method, "_UPDATE_");
    EXPECT_EQ(sends[before].id, (i32)number(st_.share.id, "MODEL"));
    EXPECT_EQ(sends[before + 1].method, "_REFRESH_");
    EXPECT_EQ(sends[before + 1].id, (i32)number(st_.share.id, "FRAME"));
    EXPECT_EQ(sends[before].parent, info_self->parent);
    EXPECT_EQ(sends[before].call, (u8*)info_self->parent + OBJECT_CALL_RECORD_OFFSET);
    // Without a parent class the method context is none: no call record
    // either.
    korsim::list_handle(self)->flags |= OBJECT_LIST_NO_PARENT;
    EXPECT_EQ(actedlr(&fc_, st_.share.handle), 0);
    sends = korsim::method_sends();
    EXPECT_EQ(sends.back().parent, nullptr);
    EXPECT_EQ(sends.back().call, nullptr);

    // The user's input: KIND and DESC set, NOSAVE "Y", then the end.
    korsim::set_input_lines({"vars KIND Price", "vars DESC New words", "vars end", "next"});
    EXPECT_EQ(host::fmtskk(task, 0, &window), 0);
    EXPECT_EQ(text(st_.share.id, "KIND"), "Price");
    EXPECT_EQ(text(st_.share.id, "DESC"), "New words");
    EXPECT_EQ(text(st_.share.id, "NOSAVE"), "Y");
    EXPECT_EQ(host::fmtskc(task), 0);
    EXPECT_EQ(korsim::peek_line(), std::optional<std::string>("next"));
    EXPECT_FALSE(korsim::list_exists(info.list));
    // Its objects are gone: a refresh sends nothing.
    const size_t sent = korsim::method_sends().size();
    EXPECT_EQ(actedlr(&fc_, st_.share.handle), -1);
    EXPECT_EQ(korsim::method_sends().size(), sent);
}

// Lines handed to the running dialog as its input (what the editor
// window's I/O routes to it): only "vars" lines are its.
TEST_F(DialogTest, TheVariablesDialogTakesOnlyItsOwnLines) {
    i32 geometry[4] = {24, 80, 0, 0};
    i32 task = 0;
    const char mode = 'E';
    ASSERT_EQ(actedlv(&fc_, nullptr, geometry, &mode, st_.varlist.id, st_.allvars.id, st_.share.id, &task), 0);
    EXPECT_FALSE(korsim::frame_task_input(task, "save"));
    EXPECT_TRUE(korsim::frame_task_input(task, "vars KIND"));
    EXPECT_EQ(text(st_.share.id, "KIND"), "");
    EXPECT_EQ(text(st_.share.id, "NOSAVE"), "Y");
    EXPECT_TRUE(korsim::frame_task_input(task, "vars end"));
    EXPECT_EQ(host::fmtskc(task), 0);
    EXPECT_FALSE(korsim::frame_task_input(task, "vars DESC late"));
    EXPECT_EQ(host::fmtskb(task, 0), 1);
    // Exhausted input: bringing a dialog forward reads nothing and waits for nothing.
    ASSERT_EQ(actedlv(&fc_, nullptr, geometry, &mode, st_.varlist.id, st_.allvars.id, st_.share.id, &task), 0);
    korsim::set_input_lines({});
    EXPECT_EQ(host::fmtskk(task, 0, nullptr), 0);
    EXPECT_EQ(host::fmtskc(task), 1);
    EXPECT_EQ(host::fmtskb(task, 0), 0);
}

// No task: no descriptor, a start the host refuses, or no number; the
// argument list is freed unless the task took it.  Without a window the
// window's size is -1, -1.
TEST_F(DialogTest, TheVariablesDialogWithoutATask) {
    i32 geometry[4] = {24, 80, 5, 5};
    i32 task = 7;
    const char mode = 'B';
    const size_t lists = korsim::open_lists();
    h().fail_routine(63, 133, 5);
    EXPECT_EQ(actedlv(&fc_, nullptr, geometry, &mode, 1, 2, st_.share.id, &task), 9999);
    h().clear_routine_failures();
    EXPECT_EQ(task, 0);
    EXPECT_EQ(geometry[2], -1);
    EXPECT_EQ(geometry[3], -1);
    EXPECT_EQ(korsim::open_lists(), lists);
    h().fail_routine(232, 77, 5);
    EXPECT_EQ(actedlv(&fc_, nullptr, geometry, &mode, 1, 2, st_.share.id, &task), METHOD_NO_MEMORY);
    h().clear_routine_failures();
    EXPECT_EQ(korsim::open_lists(), lists);
    // Without the frame record's item names the host's cached names serve.
    fc_.frame_record = nullptr;
    ASSERT_EQ(actedlv(&fc_, nullptr, geometry, &mode, 1, 2, st_.share.id, &task), 0);
    auto items = korsim::list_items(korsim::frame_tasks()[(size_t)task - 1].list);
    EXPECT_EQ(*items[10].name, "ENTRY");
    EXPECT_EQ(*items[11].name, "TYPE");
}

// A refresh needs all three objects: one missing, zero or without a list
// sends nothing.
TEST_F(DialogTest, ARefreshWithoutItsObjectsSendsNothing) {
    const double obj = korsim::object_list_new();
    struct Case {
        const char* what;
        double self, model, frame;
    } cases[] = {{"no SELF", -1, obj, obj}, {"MODEL 0", obj, 0, obj}, {"FRAME without a list", obj, obj, 99999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const i32 share = korsim::list_new();
        if (c.self >= 0) korsim::list_add_number(share, "SELF", c.self);
        korsim::list_add_number(share, "MODEL", c.model);
        korsim::list_add_number(share, "FRAME", c.frame);
        const size_t sent = korsim::method_sends().size();
        EXPECT_EQ(actedlr(&fc_, (VLIST*)korsim::list_handle(share)), -1);
        EXPECT_EQ(korsim::method_sends().size(), sent);
    }
}

}  // namespace
}  // namespace edtest
