// The display launchers: the yield-curve display's parameter list, its
// return code and message, the host's item names, its refusals; the
// BY-navigation displays started as child frame tasks.
#include "kor/host.h"
#include "yctest.h"

namespace {

using namespace yctest;

// Fixture for launcher tests. Scripts decide what the faked display leaves behind, dialog_runs()
// and frame_tasks() show what was started, and open_lists() shows whether a parameter list was
// leaked.
class DisplaysTest : public YcTest {
protected:
    // A child task goes on running after its launcher returns and holds its parameter list, so it
    // is told to end before the base class tears down. Tasks without a parent were not started by
    // a launcher and are left alone.
    void TearDown() override {
        for (auto& t : korsim::frame_tasks())
            if (t.running && t.parent) korsim::frame_task_input(t.number, "end");
        YcTest::TearDown();
    }
    static VLIST* handle(i32 id) { return (VLIST*)korsim::list_handle(id); }
    // The parameter list the last dialog entry was handed, read back.
    i32 last_arguments() { return xml_list(korsim::dialog_runs().back().arguments); }
    // A failed ASSERT leaves only this helper, so the test body carries on after a script that
    // does not parse.
    void script(const std::string& xml) { ASSERT_TRUE(korsim::set_display_script(xml, &err_)) << err_; }

    korsim::RoutineCall call_{{}};  // its context is the list context handed in
    void* context() { return call_.context(); }
};

TEST_F(DisplaysTest, YieldCurveDisplayIsHandedItsParameterListInOrder) {
    const i32 attrs = own(korsim::list_new());
    script("<L><N n=\"RC\">3</N><S n=\"RC_MSG\">Hello world</S></L>");
    // Counted after attrs is made, so the caller's own list is part of the baseline and only the
    // launcher's list could change it.
    const size_t lists = korsim::open_lists();
    char text[5];
    // Capacity 5 with a stale length of 99: the launcher must overwrite the length. "Hello world"
    // has 11 characters, so 5 are kept and no terminator fits, which is why the text is read by
    // length.
    varstring msg{(i16)sizeof text, 99, text};
    EXPECT_EQ(rskgycm(context(), nullptr, 7, handle(attrs), &msg), 3);
    EXPECT_EQ(std::string(text, (size_t)msg.length), "Hello");  // cut at its capacity
    EXPECT_EQ(korsim::open_lists(), lists);                       // the list went with the display
    EXPECT_EQ(korsim::dialog_runs().back().entry, "KORHELP.RSKGRAF.YLDCURVE.FRAME");
    const i32 args = last_arguments();
    EXPECT_EQ(names(args), (std::vector<std::string>{"RSKGOBJ", "RSKGYLD", "LIBNAME", "CATALOG", korsim::kFrameEntryItem,
                                                     korsim::kFrameTypeItem}));
    EXPECT_EQ(at(args, "RSKGOBJ")->number, 7);
    // The attribute list travels as its id in a numeric item, not as a nested sublist.
    EXPECT_EQ(at(args, "RSKGYLD")->number, attrs);
    EXPECT_EQ(text_at(args, "LIBNAME"), "KORHELP");
    EXPECT_EQ(text_at(args, "CATALOG"), "RSKGRAF");
    EXPECT_EQ(text_at(args, korsim::kFrameEntryItem), "YLDCURVE");
    EXPECT_EQ(text_at(args, korsim::kFrameTypeItem), "FRAME");
}

TEST_F(DisplaysTest, ReturnCodeAndMessageAsTheDisplayLeavesThem) {
    const i32 attrs = own(korsim::list_new());
    // RC and RC_MSG are independent. Without RC the answer is -2, even when a message was left;
    // without RC_MSG the message comes back with length 0. The empty script leaves neither, giving
    // -2 and an empty text.
    struct Case {
        const char* script;
        i32 answer;
        const char* message;
    } const cases[] = {
        {"<L><N n=\"RC\">0</N><S n=\"RC_MSG\">Fine</S></L>", 0, "Fine"},
        {"<L><N n=\"RC\">-5</N></L>", -5, ""},
        {"<L><N n=\"RC\">1</N><S n=\"RC_MSG\"></S></L>", 1, ""},
        {"<L><S n=\"RC_MSG\">No code</S></L>", -2, "No code"},
        {"", -2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        script(c.script);
        char text[200];
        // The length starts at 77 so that a launcher which leaves it alone cannot pass for one
        // that sets an empty message.
        varstring msg{(i16)sizeof text, 77, text};
        EXPECT_EQ(rskgycm(context(), nullptr, 1, handle(attrs), &msg), c.answer);
        EXPECT_EQ(std::string(text, (size_t)msg.length), c.message);
        // A null message is allowed and does not change the answer. The script stays in force
        // after a run, so this second call sees the same RC.
        EXPECT_EQ(rskgycm(context(), nullptr, 1, handle(attrs), nullptr), c.answer);
    }
}

// The entry and type item names come from the context's frame record;
// where it names none, from afcache.
TEST_F(DisplaysTest, ItemNamesFromTheFrameRecordElseTheCache) {
    const i32 attrs = own(korsim::list_new());
    FrameRecord record{};
    record.entry_item = "MYENTRY";
    // A copy, so that the frame record can be swapped per row without touching the fixture's
    // context.
    FrameContext own_context = *(FrameContext*)context();
    own_context.frame_record = &record;
    // One cache call is expected per name the record does not supply: none when both are there,
    // one when only the type is null, two without a record.
    struct Case {
        FrameRecord* record;
        const char* type_item;
        const char* entry_name;
        const char* type_name;
        long cache_calls;
    } const cases[] = {
        {&record, "MYTYPE", "MYENTRY", "MYTYPE", 0},
        {&record, nullptr, "MYENTRY", korsim::kFrameTypeItem, 1},
        {nullptr, nullptr, korsim::kFrameEntryItem, korsim::kFrameTypeItem, 2},
    };
    for (const Case& c : cases) {
        record.type_item = c.type_item;
        own_context.frame_record = c.record;
        // The counter runs on across rows, so only the difference counts.
        const long before = h().calls(232, 134);
        // No script is set here, so the display leaves no RC and -2 is the answer of a launch that
        // worked.
        EXPECT_EQ(rskgycm(&own_context, nullptr, 1, handle(attrs), nullptr), -2);
        EXPECT_EQ(h().calls(232, 134) - before, c.cache_calls);
        EXPECT_EQ(names(last_arguments()),
                  (std::vector<std::string>{"RSKGOBJ", "RSKGYLD", "LIBNAME", "CATALOG", c.entry_name, c.type_name}));
    }
}

TEST_F(DisplaysTest, RefusalsLeaveNoList) {
    const i32 attrs = own(korsim::list_new());
    // Two kinds of failure. A code from the display entry (107/4) is passed on as a signed 16-bit
    // value: 0x12345 keeps 0x2345, and 0x18005 keeps 0x8005, which is 32773 - 65536 = -32763. A
    // failure while building the parameter list answers -999, whatever code the host gave.
    struct Case {
        const char* what;
        int vector, slot;
        i32 code;
        i32 answer;
    } const cases[] = {
        {"entry answers 5", 107, 4, 5, 5},
        {"only the low 16 bits", 107, 4, 0x12345, 0x2345},
        {"sign-extended", 107, 4, 0x18005, -32763},
        {"no list", 232, 94, 1, -999},
        {"a text refused", 232, 76, 5, -999},
        {"an integer refused", 232, 81, 5, -999},
        {"no item name", 232, 134, 0, -999},
    };
    // Without a record both item names must come from the cache; with a record naming both,
    // routine 232/134 would not be called and the last row would fail nothing.
    FrameContext no_record = *(FrameContext*)context();
    no_record.frame_record = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t lists = korsim::open_lists();
        const size_t runs = korsim::dialog_runs().size();
        h().fail_routine(c.vector, c.slot, c.code);
        char text[8];
        // The starting length 3 tells the two kinds apart: it survives when the display was never
        // reached and becomes 0 when the entry was called but failed.
        varstring msg{(i16)sizeof text, 3, text};
        EXPECT_EQ(rskgycm(&no_record, nullptr, 1, handle(attrs), &msg), c.answer);
        h().clear_routine_failures();
        EXPECT_EQ(korsim::open_lists(), lists);
        if (c.answer == -999) {
            EXPECT_EQ(msg.length, 3);  // the display never ran
            EXPECT_EQ(korsim::dialog_runs().size(), runs);
        } else {
            EXPECT_EQ(msg.length, 0);
        }
    }
}

// The BY-navigation displays: entry by type, the parameter list (code 71,
// handed to the task), the flag on the descriptor, the task's number in
// the navigation list.
TEST_F(DisplaysTest, NavigationDisplaysStartChildTasks) {
    // rskgbyg has a separate entry for types 1 to 4, while rskgbys uses BYTABCC for the types
    // listed here. Types outside the range start nothing.
    struct Case {
        bool by_tab;  // rskgbyg, else rskgbys
        i32 type;
        const char* entry;  // null: none starts
    } const cases[] = {
        {true, 1, "BYDSPPLC"}, {true, 2, "BYDSPPLS"}, {true, 3, "BYDSPPDF"}, {true, 4, "BYDSPSIM"},
        {true, 5, nullptr},    {true, 0, nullptr},    {false, 1, "BYTABCC"}, {false, 4, "BYTABCC"},
        {false, 5, nullptr},
    };
    HostTask* host_task = gcb_current_task(h().gcb());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.by_tab ? "rskgbyg " : "rskgbys ") + std::to_string(c.type));
        const i32 nav = own(korsim::list_new());
        auto* current = (FrameTaskDescriptor*)host::fmtskf(host::fmtskg(host_task));
        // Cleared per row, so the flag seen afterwards was set by this call.
        current->flags = 0;
        // Taken anew per row, because children started by earlier rows are still running and hold
        // their lists.
        const size_t lists = korsim::open_lists();
        i32 task = -1;
        // The 2 is a zero-based tab that arrives as TABNO 3, and 250 arrives unchanged as SHARE.
        // The 0 passed to rskgbys names no frame task, so the current one is flagged.
        const i32 answer = c.by_tab ? rskgbyg(context(), nullptr, 4, handle(nav), c.type, 2, &task)
                                    : rskgbys(context(), nullptr, 4, handle(nav), 250, c.type, 0, &task);
        // Checked before the split below: the descriptor is flagged even when the type has no
        // entry and no child starts.
        EXPECT_EQ(current->flags & FRAME_TASK_CHILD_STARTING, FRAME_TASK_CHILD_STARTING);
        if (!c.entry) {
            EXPECT_EQ(answer, 9999);
            EXPECT_EQ(task, 0);
            EXPECT_EQ(korsim::open_lists(), lists);  // no task took the list
            continue;
        }
        EXPECT_EQ(answer, 0);
        const korsim::FrameTaskInfo t = korsim::frame_tasks().back();
        EXPECT_EQ(task, t.number);
        EXPECT_EQ(t.entry, std::string("KORHELP.RSKGRAF.") + c.entry + ".FRAME");
        EXPECT_EQ(std::string(t.letters, 3), "AC ");
        EXPECT_EQ(t.context_record, c.by_tab);
        EXPECT_EQ(korsim::list_handle(t.list)->code, 71);
        const char* third = c.by_tab ? "TABNO" : "SHARE";
        EXPECT_EQ(names(t.list), (std::vector<std::string>{"RSKGOBJ", "BYNAV", third, "LIBNAME", "CATALOG",
                                                           korsim::kFrameEntryItem, korsim::kFrameTypeItem}));
        EXPECT_EQ(at(t.list, "RSKGOBJ")->number, 4);
        EXPECT_EQ(at(t.list, "BYNAV")->number, nav);
        EXPECT_EQ(at(t.list, third)->number, c.by_tab ? 3 : 250);
        EXPECT_EQ(text_at(t.list, korsim::kFrameEntryItem), c.entry);
        // The child's number goes back into the caller's navigation list, under a different item
        // name for each launcher.
        EXPECT_EQ(at(nav, c.by_tab ? "DISPLAYID" : "SELECTID")->number, t.number);
    }
}

TEST_F(DisplaysTest, NavigationWithoutAListOrTaskGivenAndRefusals) {
    HostTask* host_task = gcb_current_task(h().gcb());
    const i32 current_number = host::fmtskg(host_task);
    // No navigation list: BYNAV 0; the task starts and holds its list,
    // the launcher answers 9999.
    i32 task = 0;
    // 9999 does not by itself mean that nothing started. Here the child runs, but there is no list
    // to record its number in; the task output tells the cases apart.
    EXPECT_EQ(rskgbyg(context(), nullptr, 1, nullptr, 1, 0, &task), 9999);
    EXPECT_NE(task, 0);
    EXPECT_EQ(at(korsim::frame_tasks().back().list, "BYNAV")->number, 0);
    // A frame task named: its descriptor is flagged.
    auto* named = (FrameTaskDescriptor*)host::fmtskf(current_number);
    named->flags = 0;
    const i32 nav = own(korsim::list_new());
    EXPECT_EQ(rskgbys(context(), nullptr, 1, handle(nav), 1, 2, current_number, &task), 0);
    EXPECT_EQ(named->flags & FRAME_TASK_CHILD_STARTING, FRAME_TASK_CHILD_STARTING);
    // The parameter list cannot be built: -999, nothing left, nothing
    // started.
    const size_t lists = korsim::open_lists();
    const size_t tasks = korsim::frame_tasks().size();
    // Slot 81 refuses integer items and slot 76 text items, so building the list breaks at
    // different points and what was built so far must be freed.
    for (int slot : {81, 76}) {
        h().fail_routine(232, slot, 5);
        EXPECT_EQ(rskgbyg(context(), nullptr, 1, handle(nav), 1, 0, &task), -999);
        EXPECT_EQ(rskgbys(context(), nullptr, 1, handle(nav), 1, 1, 0, &task), -999);
        h().clear_routine_failures();
    }
    EXPECT_EQ(korsim::open_lists(), lists);
    EXPECT_EQ(korsim::frame_tasks().size(), tasks);
    // The host refuses to start the task: 9999 and the list freed.
    h().fail_routine(63, 133, 5);
    EXPECT_EQ(rskgbys(context(), nullptr, 1, handle(nav), 1, 1, 0, &task), 9999);
    h().clear_routine_failures();
    EXPECT_EQ(task, 0);
    EXPECT_EQ(korsim::open_lists(), lists);
}

}  // namespace
