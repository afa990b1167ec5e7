// The class's methods through the loaded module: registration, init and
// term with the parent class, the prologue's refusals, debug, the error
// slot, and the instance lookup.
#include "yctest.h"

namespace {

using namespace yctest;
using korsim::CallArg;

class MethodsTest : public YcTest {};

TEST_F(MethodsTest, EntryRegistersTheEightMethodsInSlotOrder) {
    const korsim::Registration& r = h().registrations().back();
    void* const mine[8] = {(void*)&rsoyint, (void*)&rsoytrm, (void*)&rsoydeb, (void*)&rsoyopn,
                           (void*)&rsoyerr, (void*)&rsoyrdd, (void*)&rsoyrdl, (void*)&rsoysvl};
    // The module's copies lie in its own image: the same code, other
    // addresses; what can be compared is that each slot answers as its
    // method does (slot 5 refuses everything).
    ASSERT_EQ(r.count, 8);
    for (int i = 0; i < 8; ++i) EXPECT_NE(r.routines[(size_t)i], mine[i]);
    EXPECT_EQ(method(ERROR, 0, {}).answer, -1);
    EXPECT_EQ(method(ERROR, object(), {CallArg::num(1)}).answer, -1);
}

// rsofptr: nothing asked, the block refused by the host (given back, the
// host's code stored and written as a debug line), no memory.
TEST_F(MethodsTest, RegistrationRefusalsGiveTheBlockBack) {
    u32 pair[2] = {7, 7};
    i32 status = 7;
    void* io[2] = {pair, &status};
    EXPECT_EQ(rsofptr(0, io, 8, &rsoyint), 0);
    EXPECT_EQ(rsofptr(1, nullptr, 8, &rsoyint), 0);
    EXPECT_EQ(status, 7);

    h().fail_routine(0, 77, 3);
    EXPECT_EQ(rsofptr(1, io, 2, &rsoyint, &rsoytrm), 1);
    h().clear_routine_failures();
    EXPECT_EQ(status, 3);
    EXPECT_EQ(pair[0], 7u);
    ASSERT_FALSE(h().debug_lines().empty());
    EXPECT_EQ(h().debug_lines().back(), "rsofptr: bad return code 3 from xyidv2g.");

    const size_t from = log_size();
    h().fail_allocation(1);
    EXPECT_EQ(rsofptr(1, io, 2, &rsoyint, &rsoytrm), 1);
    h().fail_allocation(0);
    EXPECT_TRUE(logged("MSG 667/52", from));

    EXPECT_EQ(rsofptr(1, io, 2, &rsoyint, &rsoytrm), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(pair[0], 2u);
    // The host's stand-in keeps the routines, not the block: given back here.
    vmfree_handler(h().memory(), (void*)(uintptr_t)pair[1], 0, VM_FREE_UNSIZED);
}

// Init passes on to the parent class with the common area's mode, then
// hangs the instance on the object; term ends it and passes on too.
TEST_F(MethodsTest, InitAndTermPassToTheParentClass) {
    FullScreenCommon* common = korsim::common_area();
    common->mode_record.mode = 5;
    common->mode_record.flags = 0xFFFFFFFF;
    const size_t sends = korsim::method_sends().size();
    const i32 obj = object();
    HostObjectInfo* info = korsim::object_info(obj);
    ASSERT_TRUE(curve_object(obj));
    EXPECT_EQ(((YieldCurveInstance*)info->instance)->second, 0u);
    auto s = korsim::method_sends();
    ASSERT_EQ(s.size(), sends + 1);
    EXPECT_EQ(s.back().object, korsim::list_handle(obj));
    EXPECT_EQ(s.back().parent, info->parent);
    EXPECT_EQ(s.back().flags, (0xFFFFFFFFu & 0x385E) | 0x401 | 0x2);
    EXPECT_EQ(s.back().method, "m");

    // No parent class: none is passed (object flags or instance flags).
    const i32 orphan = own(korsim::object_list_new());
    korsim::list_handle(orphan)->flags |= OBJECT_LIST_NO_PARENT;
    common->mode_record.mode = 0;
    common->mode_record.flags = 0;
    objects_.push_back(orphan);
    EXPECT_EQ(method(INIT, orphan, {}).answer, 0);
    EXPECT_EQ(korsim::method_sends().back().parent, nullptr);
    EXPECT_EQ(korsim::method_sends().back().flags, 0x401u);
    const i32 orphan2 = own(korsim::object_list_new());
    korsim::object_info(orphan2)->flags |= OBJECT_NO_PARENT;
    objects_.push_back(orphan2);
    EXPECT_EQ(method(INIT, orphan2, {}).answer, 0);
    EXPECT_EQ(korsim::method_sends().back().parent, nullptr);

    term(obj);
    EXPECT_EQ(info->instance, nullptr);
    EXPECT_EQ(korsim::method_sends().size(), sends + 4);
    // A later method finds no instance; a second term frees nothing.
    const size_t from = log_size();
    Outcome o = read_dataset(obj, "KORSAMP.CURVES");
    EXPECT_EQ(o.answer, 1);
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(logged("MSG 667/49: m", from));
    term(obj);
}

TEST_F(MethodsTest, FailedInitSetsTheFlagAndLeavesNothing) {
    struct Case {
        const char* what;
        int vector, slot;  // a routine refused, or 0
        long allocation;   // an allocation failed, or 0
        i32 answer;
        const char* logged;
    } const cases[] = {
        {"parent refuses", 233, 14, 0, -496, nullptr},
        {"no instance memory", 0, 0, 1, -1, "MSG 598/103"},
        {"no object memory", 0, 0, 2, -496, nullptr},
        {"no attribute list", 232, 94, 0, -496, nullptr},
        {"no BONDS", 0, 0, 4, -496, nullptr},
        {"VARLIST not hung", 232, 79, 0, -496, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const i32 obj = own(korsim::object_list_new());
        const size_t from = log_size();
        if (c.vector) h().fail_routine(c.vector, c.slot, 5);
        if (c.allocation) h().fail_allocation(c.allocation, true);
        const i32 answer = method(INIT, obj, {}).answer;
        h().clear_routine_failures();
        h().fail_allocation(0);
        EXPECT_EQ(answer, c.answer);
        HostObjectInfo* info = korsim::object_info(obj);
        EXPECT_TRUE(info->flags & OBJECT_INIT_FAILED);
        EXPECT_EQ(info->instance, nullptr);
        if (c.logged) {
            EXPECT_TRUE(logged(c.logged, from));
        }
        EXPECT_EQ(korsim::open_lists(), caller_.size());
        EXPECT_EQ(h().ledger().outstanding(), 0u);
        // Methods on it are refused; debug does nothing and says nothing.
        const size_t before = log_size();
        Outcome o = save(obj);
        EXPECT_EQ(o.answer, 1);
        EXPECT_EQ(o.code, 1);
        EXPECT_TRUE(logged("MSG 667/49: m", before));
        const size_t quiet = log_size();
        EXPECT_EQ(method(DEBUG, obj, {}).answer, 0);
        EXPECT_EQ(log_size(), quiet);
    }
}

// Every allocation of init failing in turn: a whole object, or a refusal
// with the flag set and nothing left.
TEST_F(MethodsTest, InitAllocationFailureSweep) {
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        const i32 obj = own(korsim::object_list_new());
        h().fail_allocation(n);
        const i32 answer = method(INIT, obj, {}).answer;
        h().fail_allocation(0);
        HostObjectInfo* info = korsim::object_info(obj);
        if (answer == 0) {
            ASSERT_TRUE(curve_object(obj));
            EXPECT_EQ(names(attributes(obj)), (std::vector<std::string>{"BONDS", "VARLIST"}));
            EXPECT_FALSE(info->flags & OBJECT_INIT_FAILED);
            term(obj);
            EXPECT_EQ(h().ledger().outstanding(), 0u);
            break;
        }
        EXPECT_TRUE(answer == -1 || answer == -496) << answer;
        EXPECT_TRUE(info->flags & OBJECT_INIT_FAILED);
        EXPECT_EQ(info->instance, nullptr);
        EXPECT_EQ(h().ledger().outstanding(), 0u);
        EXPECT_EQ(korsim::open_lists(), caller_.size());
        ASSERT_LT(n, 100);
    }
}

// The prologue: arguments checked first (the host's code is the answer,
// nothing else happens), then the object and its instance.
TEST_F(MethodsTest, PrologueRefusesBadArgumentsAndMissingObjects) {
    const i32 obj = object();
    const i32 list = xml_list("<L/>");
    struct Case {
        const char* what;
        int slot;
        std::vector<CallArg> args;
        i32 answer;
    } const cases[] = {
        {"open: one argument", OPEN, {CallArg::num_result()}, 1},
        {"open: three", OPEN, {CallArg::num_result(), CallArg::text_result(), CallArg::num(1)}, 1},
        {"open: text for the code", OPEN, {CallArg::text_result(), CallArg::text_result()}, 2},
        {"read data set: four", READ_DATASET,
         {CallArg::num_result(), CallArg::text_result(), CallArg::str("A.B"), CallArg::str("")}, 1},
        {"read data set: number for the name", READ_DATASET,
         {CallArg::num_result(), CallArg::text_result(), CallArg::num(1), CallArg::str(""), CallArg::list_arg(0)}, 2},
        {"read bonds: text for the list", READ_BONDS,
         {CallArg::num_result(), CallArg::text_result(), CallArg::str("x"), CallArg::str("")}, 2},
        {"save: none", SAVE, {}, 1},
        {"term: one", TERM, {CallArg::num(1)}, 1},
        {"debug: one", DEBUG, {CallArg::list_arg(list)}, 1},
    };
    const std::string before = state(obj);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        korsim::MethodCall m(obj, "m", c.args);
        EXPECT_EQ(m.invoke(fn_[c.slot - 1]), c.answer);
        for (size_t p = 1; p <= m.call().size(); ++p) EXPECT_FALSE(m.call().arg(p).returned) << p;
        EXPECT_EQ(state(obj), before);
        EXPECT_EQ(curve_object(obj)->debug, 0);
    }
    // No object record at all.
    const size_t from = log_size();
    Outcome o = method(READ_BONDS, 0, {CallArg::num_result(), CallArg::text_result(), CallArg::list_arg(list),
                                      CallArg::str("")}, "readBonds");
    EXPECT_EQ(o.answer, 1);
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(logged("MSG 667/68: readBonds", from));
}

TEST_F(MethodsTest, DebugTogglesTheFlag) {
    const i32 obj = object();
    const size_t from = log_size();
    EXPECT_EQ(method(DEBUG, obj, {}).answer, 0);
    EXPECT_EQ(curve_object(obj)->debug, 1);
    EXPECT_EQ(method(DEBUG, obj, {}).answer, 0);
    EXPECT_EQ(curve_object(obj)->debug, 0);
    EXPECT_EQ(log_from(from), (std::vector<std::string>{"NOTE: debugging flag is now ON.",
                                                         "NOTE: debugging flag is now OFF."}));
}

TEST_F(MethodsTest, InstanceLookupUnderBothNames) {
    const i32 obj = object();
    korsim::VlistHandle* handle = korsim::list_handle(obj);
    for (auto* lookup : {&yldself, &rsoself}) {
        YieldCurveInstance* in = (YieldCurveInstance*)1;
        EXPECT_EQ(lookup(handle, &in, nullptr, "look", 4), 0);
        EXPECT_EQ(in, korsim::object_info(obj)->instance);
        u32 second = 9;
        size_t from = log_size();
        EXPECT_EQ(lookup(handle, &in, &second, "look", 4), 1);
        EXPECT_EQ(second, 0u);
        EXPECT_TRUE(logged("MSG 667/50: look", from));
        in->second = 42;
        EXPECT_EQ(lookup(handle, &in, &second, "look", 4), 0);
        EXPECT_EQ(second, 42u);
        in->second = 0;
        from = log_size();
        EXPECT_EQ(lookup(nullptr, &in, nullptr, "look", 4), 1);
        EXPECT_EQ(in, nullptr);
        EXPECT_TRUE(logged("MSG 667/68: look", from));
        const i32 bare = own(korsim::object_list_new());
        from = log_size();
        EXPECT_EQ(lookup(korsim::list_handle(bare), &in, nullptr, "look", 4), 1);
        EXPECT_TRUE(logged("MSG 667/49: look", from));
    }
}

// The calling object's number reaches the display as RSKGOBJ: truncated,
// or 0 when it is missing or beyond an int.
TEST_F(MethodsTest, OpenHandsTheCallersNumberToTheDisplay) {
    const i32 obj = object();
    struct Case {
        std::optional<double> number;
        const char* rskgobj;
    } const cases[] = {{12.9, "12"}, {-3.5, "-3"}, {std::nullopt, "0"}, {std::nan(""), "0"}, {1e12, "0"}};
    ASSERT_TRUE(korsim::set_display_script("<L><N n=\"RC\">0</N></L>", &err_));
    for (const Case& c : cases) {
        korsim::MethodCall m(obj, "open", results());
        double d = c.number.value_or(0);
        m.set_object_number(c.number ? &d : nullptr);
        EXPECT_EQ(m.invoke(fn_[OPEN - 1]), 0);
        EXPECT_EQ(m.call().number_result(1), 0);
        const std::string args = korsim::dialog_runs().back().arguments;
        EXPECT_NE(args.find(std::string("<N n=\"RSKGOBJ\">") + c.rskgobj + "</N>"), std::string::npos) << args;
    }
    // A display that answers no return code, or a non-zero one, fails the
    // open.
    for (const char* script : {"<L/>", "<L><N n=\"RC\">4</N></L>"}) {
        ASSERT_TRUE(korsim::set_display_script(script, &err_));
        Outcome o = open_display(obj);
        EXPECT_EQ(o.answer, 0);
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.message, "The yield-curve display cannot be opened.");
    }
}

}  // namespace
