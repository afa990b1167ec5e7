// The interface call path: interface operations, local stubs and
// marshalling stubs with their tracing, refusals and call lock.
#include <algorithm>
#include <functional>

#include "bindfixture.h"
#include "kor/dtden.h"

using namespace bindtest;

namespace {

// What the stand-in implementation does; set per test.
std::function<i32(Comp*, CallContext*, const char*, const char*, char**)> g_impl;

// Installed for the two-argument method. With g_impl unset it answers 1 and leaves retval alone,
// so clearing g_impl is how a test gets a failing implementation.
i32 impl2(Comp* comp, CallContext* cc, const char* a, const char* b, char** retval) {
    return g_impl ? g_impl(comp, cc, a, b, retval) : 1;
}
// The one-argument counterpart. It passes null for the second argument, so one g_impl signature
// serves both methods and a lambda must not read b when called through here.
i32 impl1(Comp* comp, CallContext* cc, const char* a, char** retval) {
    return g_impl ? g_impl(comp, cc, a, nullptr, retval) : 1;
}
// Seen by count_impl alone. CallPath's SetUp and TearDown reset g_impl but not this hook, so a
// test that sets it to a lambda over its own locals has to clear it before returning.
std::function<void(const char*)> g_impl_count_hook;
// Does not go through g_impl, so a g_impl lambda can call the count method on the same instance
// without entering itself again. It leaves the reply pointer untouched, which lets a caller pass
// null there.
i32 count_impl(Comp*, CallContext*, const char* a, char**) {
    if (g_impl_count_hook) g_impl_count_hook(a);
    return 0;
}
void* g_init_context = nullptr;
// An Init that succeeds. It records the context it was handed for the test to compare and also
// stores it in the instance.
i32 init_ok(Comp* comp, CallContext*, void* context) {
    g_init_context = context;
    comp->instance->context = context;
    return 0;
}

// Holds one korprty class with one instance and one call context. The first two method slots are
// routed to g_impl, so a test changes behaviour by assigning a lambda instead of replacing the
// implementation.
class CallPath : public BindTest {
protected:
    // The base SetUp has to come first because it creates the client that load, set_impl and
    // context use. The fatal assertions stop the set-up early, which is why TearDown checks the
    // instance before destroying it.
    void SetUp() override {
        BindTest::SetUp();
        g_impl = nullptr;
        info = obx_class("korprty");
        cls = load("korprty");
        ASSERT_NE(cls, nullptr);
        // The function goes in as a bare pointer, so the compiler does not check it against the
        // slot. Slot 0 is called with one argument and slot 1 with two, and swapping impl1 and
        // impl2 would call them with the wrong parameter list.
        client().set_impl(cls, k_count, (void*)&impl1);
        client().set_impl(cls, k_names, (void*)&impl2);
        cc = client().context();
        in = create(cls, cc);
        ASSERT_NE(in, nullptr);
    }
    // Drops g_impl first, since the lambda may refer to locals of a test body that has already
    // ended. The instance must be destroyed before the base TearDown, which unloads the class it
    // belongs to.
    void TearDown() override {
        g_impl = nullptr;
        if (in) client().destroy(in, cc);
        BindTest::TearDown();
    }
    // The call most tests repeat. Its default values turn up literally in the level 2 trace line,
    // so changing them changes the text expected there.
    ObxReply names(const char* env = "ENV", const char* xml = "<L/>") {
        return client().call(in, cc, "GetCounterpartyTypeNames", {env, xml});
    }
    QJLogger* app(const std::string& m) { return logger(app_name(info, m)); }
    QJLogger* perf(const std::string& m) { return logger(perf_name(info, m)); }

    // Slot numbers, used as indexes for set_impl and the local stub table. The method descriptors
    // carry the slot plus 3, and Init takes the slot after the last method.
    static constexpr int k_count = 0, k_names = 1;
    // Kept in the fixture because the lock test saves them in one lambda and puts them back in
    // another, and both lambdas capture only this.
    void* saved_comp = nullptr;
    void* saved_free = nullptr;
    const ObxClassInfo* info = nullptr;
    ObxClass* cls = nullptr;
    CallContext* cc = nullptr;
    ObxInstance* in = nullptr;
};

TEST_F(CallPath, PlaceholderImplementationsAnswerOneWithoutAReply) {
    // The components that carry their real implementation are tested in
    // rskobx/tests.
    const std::vector<std::string> built = {"korprty", "kormitg", "korsrc", "korins", "kormth"};
    for (auto& ci : obx_classes()) {
        SCOPED_TRACE(ci.module);
        if (std::find(built.begin(), built.end(), ci.module) != built.end()) continue;
        ObxClass* c = load(ci.module);
        ASSERT_NE(c, nullptr);
        ObxInstance* i = create(c, cc);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(client().init(i, cc, (void*)0x1234), 1u);
        EXPECT_EQ(((Comp*)i->ref->comp)->instance->context, (void*)0x1234) << "Init keeps its context";
        for (auto& m : ci.methods) {
            std::vector<const char*> args(m.nargs, "x");
            ObxReply r = client().call(i, cc, m.name, args);
            EXPECT_EQ(r.rc, 1u) << m.name;
            EXPECT_FALSE(r.has_reply);
            r = client().call_marshalled(i, cc, m.name, args);
            EXPECT_EQ(r.rc, 1u) << m.name;
            EXPECT_FALSE(r.has_reply);
        }
        // A failing call with no reply pointer writes nothing.
        void* stub = object(c)->local[0];
        // The stub is reached through an untyped table entry, so the cast has to match the
        // method's argument count, one or two strings before the reply pointer.
        u32 rc = ci.methods[0].nargs == 1
                     ? ((u32(*)(CompRef*, CallContext*, const char*, char**))stub)(i->ref, cc, "x", nullptr)
                     : ((u32(*)(CompRef*, CallContext*, const char*, const char*, char**))stub)(i->ref, cc, "x",
                                                                                                  "y", nullptr);
        EXPECT_EQ(rc, 1u);
        EXPECT_EQ(client().destroy(i, cc), 0u);
    }
    ObxCounts n = obx_counts();
    EXPECT_EQ(n.status_texts, 0);
    EXPECT_EQ(n.session_enters, n.session_leaves);
}

// Walks one method through its trace forms on the same instance: values at level 2, bare lines at
// level 3, then a failed call with and without a status text, and last Init. Each step takes a new
// mark, because the emit log keeps growing through the test.
TEST_F(CallPath, TraceLinesAndPerformanceEventsOfACall) {
    g_impl = [](Comp*, CallContext* c, const char* a, const char*, char** retval) {
        return reply_with(c, retval, std::string("OK:") + a);
    };
    QJLogger* a = app("GetCounterpartyTypeNames");
    QJLogger* p = perf("GetCounterpartyTypeNames");
    // The performance logger has its own level, independent of the App logger's, so both events
    // appear while the App logger writes at level 2.
    p->level = 3;
    // The trace identifies the instance by the address of its reference, so the expected lines are
    // built from the live pointer.
    std::string ref = format("%p", (void*)in->ref);

    // Level 2: the call line with the argument values, the return line with the reply.
    a->level = 2;
    size_t mark = logger_emits().size();
    ObxReply r = names();
    EXPECT_EQ(r.rc, 0u);
    EXPECT_EQ(r.text, "OK:ENV");
    auto lines = emits_of(app_name(info, "GetCounterpartyTypeNames"), mark);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, 2u);
    EXPECT_EQ(lines[0].text, "OBX CALL {compRef:" + ref +
                                 "}->CounterpartyTypes::GetCounterpartyTypeNames(): env_identifier=ENV inputXML=<L/>");
    EXPECT_EQ(lines[1].text, "OBX RETURN 0={compRef:" + ref +
                                 "}->CounterpartyTypes::GetCounterpartyTypeNames(): retval=OK:ENV");
    auto events = emits_of(perf_name(info, "GetCounterpartyTypeNames"), mark);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].has_event);
    // The first event brackets the start of the call and the second its end. The missing-logger
    // test relies on the same end code, 0x807fc10a, arriving alone.
    EXPECT_EQ(events[0].event, 0x807fc109u);
    EXPECT_EQ(events[1].event, 0x807fc10au);
    EXPECT_EQ(events[0].event_inserts.size(), 5u);
    EXPECT_EQ(events[0].level, 3u);

    // Level 3: no values.
    a->level = 3;
    mark = logger_emits().size();
    EXPECT_EQ(names().rc, 0u);
    lines = emits_of(app_name(info, "GetCounterpartyTypeNames"), mark);
    ASSERT_EQ(lines.size(), 2u);
    // At level 3 the text stops after the parentheses. The colon belongs to the level 2 form, even
    // where no value follows it, as the Init lines below show.
    EXPECT_EQ(lines[0].text, "OBX CALL {compRef:" + ref + "}->CounterpartyTypes::GetCounterpartyTypeNames()");
    EXPECT_EQ(lines[1].text, "OBX RETURN 0={compRef:" + ref + "}->CounterpartyTypes::GetCounterpartyTypeNames()");
    EXPECT_EQ(lines[0].source_file, "bindings/src/bindcore.cpp");
    EXPECT_EQ(lines[0].w7, 27u);
    // Differing line numbers show that the call line and the return line come from two separate
    // trace points in the same source file.
    EXPECT_NE(lines[0].line_number, lines[1].line_number);

    // A failed call: the status text of the call, which is given back.
    g_impl = nullptr;
    // The implementation itself sets no status. The value is planted in the context beforehand,
    // and the return line of the failing call turns it into text.
    cc->status_ops->set_status(cc, 0x823fc00au);
    mark = logger_emits().size();
    EXPECT_EQ(names().rc, 1u);
    lines = emits_of(app_name(info, "GetCounterpartyTypeNames"), mark);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].text, "OBX RETURN 1={compRef:" + ref +
                                 "}->CounterpartyTypes::GetCounterpartyTypeNames(): text=status 0x823fc00a");
    EXPECT_EQ(obx_counts().status_texts, 0);
    // Without a status text the line still reads, with an empty text.
    obx_config().status_text_null = true;
    mark = logger_emits().size();
    EXPECT_EQ(names().rc, 1u);
    lines = emits_of(app_name(info, "GetCounterpartyTypeNames"), mark);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].text, "OBX RETURN 1={compRef:" + ref +
                                 "}->CounterpartyTypes::GetCounterpartyTypeNames(): text=");

    // Init at level 2 traces no values and has no reply.
    client().set_impl(cls, info->methods.size(), (void*)&init_ok);
    app("Init")->level = 2;
    mark = logger_emits().size();
    EXPECT_EQ(client().init(in, cc, (void*)0x77), 0u);
    EXPECT_EQ(g_init_context, (void*)0x77);
    lines = emits_of(app_name(info, "Init"), mark);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "OBX CALL {compRef:" + ref + "}->CounterpartyTypes::Init():");
    EXPECT_EQ(lines[1].text, "OBX RETURN 0={compRef:" + ref + "}->CounterpartyTypes::Init():");
}

// The stub needs both method loggers before it does anything else. If one is null it answers 2
// without tracing the call, taking the lock or running the implementation, and at most the end
// event is written, to whichever performance logger is available.
TEST_F(CallPath, AMissingMethodLoggerAnswersTwoAndRunsNothing) {
    struct Case {
        const char* what;
        bool app_missing;
        bool caller_perf;
        // Names the logger that gets the end event: the method's own when only the App logger is
        // missing, the caller's from the context when the method has none, and neither when the
        // context has none as well.
        std::string end_event_on;  // "" for none
    } cases[] = {{"no App logger", true, true, "method"},
                 {"no Perf logger", false, true, "caller"},
                 {"no Perf logger, none in the context", false, false, ""}};
    const std::string m = "GetCounterpartyTypeCount";
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string missing = c.app_missing ? app_name(info, m) : perf_name(info, m);
        // The refusal is in force only while this second copy of the class loads, because the
        // logger tables are filled then. Lifting it afterwards does not repair the null entry, but
        // lets the test look the loggers up by name again.
        refuse_logger(missing);
        ObxClass* k = load("korprty");
        refuse_logger(missing, false);
        ASSERT_NE(k, nullptr);
        ObxInstance* i = create(k, cc);
        bool ran = false;
        g_impl = [&](Comp*, CallContext*, const char*, const char*, char**) {
            ran = true;
            return 0;
        };
        client().set_impl(k, k_count, (void*)&impl1);
        QJLogger* caller = logger("Caller.Perf");
        caller->level = 3;
        perf(m)->level = 3;
        app(m)->level = 2;
        cc->perf = c.caller_perf ? caller : nullptr;
        // Sums the two host routines the lock path can use, 196 for a take and 148 for a fresh
        // wait record, so one comparison covers both.
        long takes = h().calls(0, 196) + h().calls(0, 148);
        size_t mark = logger_emits().size();
        ObxReply r = client().call(i, cc, m, {"ENV"});
        EXPECT_EQ(r.rc, 2u);
        EXPECT_FALSE(r.has_reply);
        EXPECT_FALSE(ran);
        EXPECT_EQ(h().calls(0, 196) + h().calls(0, 148), takes) << "nothing locked";
        auto all = logger_emits();
        // Takes the records of all loggers, not just the method's, so a stray call line or a start
        // event anywhere would break the expected count.
        std::vector<LoggerEmitRec> got(all.begin() + (long)mark, all.end());
        if (c.end_event_on.empty()) {
            EXPECT_TRUE(got.empty());
        } else {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].event, 0x807fc10au);
            EXPECT_EQ(got[0].logger, c.end_event_on == "method" ? perf_name(info, m) : "Caller.Perf");
        }
        EXPECT_EQ(cc->perf, c.caller_perf ? caller : nullptr) << "the caller's loggers come back";
        cc->perf = nullptr;
        EXPECT_EQ(client().destroy(i, cc), 0u);
    }
}

// The implementation copies what it finds in the context into seen, and the test compares that
// with the values planted before the call and with those left after it. The first pass fails after
// placing a reply and the second succeeds, because the two outcomes treat the interface descriptor
// differently.
TEST_F(CallPath, TheImplementationRunsInTheInstancesFrameAndTheContextIsRestored) {
    struct Seen {
        ObxPoolHolder* holder;
        u32 call_word;
        QJLogger *app, *perf;
        void* frame;
        u32 owner;
        void *class_descriptor, *iface_descriptor;
    } seen{};
    Comp* comp = comp_of(in);
    bool store_and_fail = true;
    char* stored = nullptr;
    g_impl = [&](Comp*, CallContext* c, const char*, const char*, char** retval) {
        seen = {c->pool_holder, c->call_word, c->app, c->perf, recovery_frame(current_task()),
                in->ref->lock.attached ? in->ref->lock.attached->owner : 0, c->class_descriptor,
                c->iface_descriptor};
        if (!store_and_fail) return reply_with(c, retval, "fine");
        reply_with(c, retval, "dropped");
        // The stub clears the caller's reply pointer on failure but does not free the reply, so
        // this copy is the only way left to release it below.
        stored = *retval;
        return 1;
    };
    // Every value planted from here on differs from what the stub installs, so a missed restore is
    // visible. The two descriptor values are not real addresses and are only compared. The
    // context's perf is left null and is expected to come back null.
    ObxPoolHolder other{};
    QJLogger* caller_app = logger("Caller.App");
    cc->pool_holder = &other;
    cc->call_word = 0xCA11;
    cc->app = caller_app;
    cc->iface_descriptor = (void*)0x1F;
    cc->class_descriptor = (void*)0x2F;
    ObxReply r = names();
    EXPECT_EQ(r.rc, 1u);
    EXPECT_FALSE(r.has_reply) << "a failed call clears the reply pointer";
    free_reply(stored);
    EXPECT_EQ(seen.holder, comp->pool_holder);
    EXPECT_EQ(seen.call_word, in->ref->call_word);
    EXPECT_EQ(seen.app, app("GetCounterpartyTypeNames"));
    EXPECT_EQ(seen.perf, perf("GetCounterpartyTypeNames"));
    EXPECT_EQ(seen.frame, (void*)comp->pool_holder);
    EXPECT_EQ(seen.owner, task_word(main_task()));
    // The low part is the slot plus 3, here 1 + 3 = 4. The class-level descriptor has 1 in the
    // middle position and the interface descriptor 2.
    EXPECT_EQ(*(u32*)seen.class_descriptor, descriptor_word(0, 1, k_names + 3));
    EXPECT_EQ(*(u32*)seen.iface_descriptor, descriptor_word(0, 2, k_names + 3));
    // Restored after the failing implementation.
    EXPECT_EQ(cc->pool_holder, &other);
    EXPECT_EQ(cc->call_word, 0xCA11u);
    EXPECT_EQ(cc->app, caller_app);
    EXPECT_EQ(cc->perf, nullptr);
    EXPECT_EQ(recovery_frame(main_task()), nullptr);
    EXPECT_EQ(in->ref->lock.attached, nullptr);
    // A failure leaves the method's descriptors in the context.
    EXPECT_EQ(cc->iface_descriptor, seen.iface_descriptor);
    EXPECT_EQ(cc->class_descriptor, seen.class_descriptor);

    // A success gives the interface descriptor back; the class-level one stays.
    store_and_fail = false;
    // The failed call left the method's descriptor here, so the marker has to be planted again
    // before a restore can be observed.
    cc->iface_descriptor = (void*)0x1F;
    r = names();
    EXPECT_EQ(r.rc, 0u);
    EXPECT_EQ(r.text, "fine");
    EXPECT_EQ(cc->iface_descriptor, (void*)0x1F);
    EXPECT_EQ(cc->class_descriptor, seen.class_descriptor);
    // The marshalling stub sets the descriptor the request names and leaves it.
    r = client().call_marshalled(in, cc, "GetCounterpartyTypeNames", {"E", "<L/>"});
    EXPECT_EQ(r.rc, 0u);
    EXPECT_EQ(*(u32*)cc->iface_descriptor, descriptor_word(0, 2, k_names + 3));
    // The context still points at the local holder, which ends with this test, while TearDown uses
    // the same context to destroy the instance.
    cc->pool_holder = comp->pool_holder;
}

// Runs the same call against different states of the lock. The cases depend on their order: the
// first draws a fresh record from the host, which then goes to the free list, and the second finds
// it there.
TEST_F(CallPath, CallLockPaths) {
    // Another instance on the same context, for the second task.
    long fresh_before = h().calls(0, 148);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<void()> undo;
        u32 rc;
        bool ran;
        // Calls of host routine 196. It stays 0 while the take can be settled inline, and is 1
        // where the stub has to turn to the host.
        long host_takes;  // vtsgt calls
    } cases[] = {
        {"uncontended, fresh record", [] {}, [] {}, 0, true, 0},
        {"uncontended, record from the free list", [] {}, [] {}, 0, true, 0},
        {"no record to be had",
         [this] {
             // An empty free list, and the host has no fresh record either.
             saved_free = h().gcb()->lockwait_free;
             h().gcb()->lockwait_free = nullptr;
             // With the free list empty as well, no wait record can be obtained. The call still
             // succeeds, because the take then goes through routine 196 instead.
             h().fail_routine(0, 148, 1);
         },
         [this] {
             h().clear_routine_failures();
             // The call may have put records on the emptied list, so the saved list is hung on the
             // end of whatever is there now. Simply writing the old head back would lose those
             // records.
             auto* cur = (ObxLockWait*)h().gcb()->lockwait_free;
             if (!cur) {
                 h().gcb()->lockwait_free = saved_free;
             } else {
                 while (cur->link) cur = cur->link;
                 cur->link = (ObxLockWait*)saved_free;
             }
         },
         0, true, 1},
        {"take refused", [this] { in->ref->lock.status = 0x3020; }, [this] { in->ref->lock.status = 0; }, 8, false, 0},
        {"lock not in the inline state", [this] { in->ref->lock.state = 0; },
         [this] { in->ref->lock.state = OBX_LOCK_READY; }, 8, false, 1},
        {"no component record", [this] { saved_comp = in->ref->comp; in->ref->comp = nullptr; },
         [this] { in->ref->comp = saved_comp; }, 8, false, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool ran = false;
        g_impl = [&](Comp*, CallContext*, const char*, const char*, char**) {
            ran = true;
            return 0;
        };
        app("GetCounterpartyTypeNames")->level = 3;
        // The counters are read after the state is arranged, so they cover the call and nothing
        // the arranging did.
        c.arrange();
        long takes = h().calls(0, 196);
        size_t free_before = lockwait_free_count();
        size_t mark = logger_emits().size();
        ObxReply r = names();
        // Undone before any assertion, because a fatal one leaves the test at once and TearDown
        // would then destroy an instance that is still broken.
        c.undo();
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(h().calls(0, 196) - takes, c.host_takes);
        EXPECT_EQ(in->ref->lock.attached, nullptr) << "the lock is free afterwards";
        EXPECT_GE(lockwait_free_count(), free_before) << "the record went back";
        if (c.rc == 8) {
            auto lines = emits_of(app_name(info, "GetCounterpartyTypeNames"), mark);
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[1].text, format("OBX RETURN (early) 8={compRef:%p}->CounterpartyTypes::"
                                            "GetCounterpartyTypeNames()",
                                            (void*)in->ref));
        }
    }
    // The first case makes one request and the case without records makes the refused one. The
    // second case reuses a record, and the remaining three make no request.
    EXPECT_EQ(h().calls(0, 148) - fresh_before, 2) << "one fresh record, then the free list; one refused";
    EXPECT_EQ(cc->result, 0u) << "the take's answer stays in the context";
}

// Task A yields while inside the implementation, which gives B the chance to call the same
// instance and block. A then calls the instance again itself, which must not deadlock, and B may
// enter only after A has left.
TEST_F(CallPath, ASecondTaskWaitsForTheLockAndTheHoldingTaskMayTakeItAgain) {
    std::vector<std::string> order;
    u32 inner_take = 0;
    u32 inner_rc = 99;
    g_impl = [&](Comp*, CallContext* c, const char* a, const char*, char** retval) {
        std::string who = a;
        order.push_back(who + " in");
        if (who == "A") {
            yield_task();  // B comes in and must wait for the lock
            // The holding task calls the same instance again.
            auto stub = (u32(*)(CompRef*, CallContext*, const char*, char**))object(cls)->local[k_count];
            inner_rc = stub(in->ref, c, "inner", nullptr);
            // The take leaves its answer in the context. It is read at once, before another call
            // on this context can replace it.
            inner_take = c->result;
        }
        order.push_back(who + " out");
        return 0;
    };
    g_impl_count_hook = [&](const char* a) { order.push_back(std::string(a) + " count"); };
    client().set_impl(cls, k_count, (void*)&count_impl);
    u32 rc_a = 1, rc_b = 1;
    SimTask* a = spawn_task("A", [&] { rc_a = client().call(in, cc, "GetCounterpartyTypeNames", {"A", ""}).rc; });
    // B makes its own context. A stub swaps the context's holder, loggers and descriptors for the
    // length of a call, so two tasks in overlapping calls cannot share one.
    SimTask* b = spawn_task("B", [&] { rc_b = client().call(in, client().context(), "GetCounterpartyTypeNames", {"B", ""}).rc; });
    join_task(a);
    join_task(b);
    // The lambda refers to the local order vector, and TearDown does not reset this hook.
    g_impl_count_hook = nullptr;
    EXPECT_EQ(rc_a, 0u);
    EXPECT_EQ(rc_b, 0u);
    EXPECT_EQ(inner_rc, 0u);
    EXPECT_EQ(inner_take, 0x3010u) << "the holder's second take counts as held";
    EXPECT_EQ(order, (std::vector<std::string>{"A in", "inner count", "A out", "B in", "B out"}));
    EXPECT_EQ(in->ref->lock.attached, nullptr);
    EXPECT_GE(h().calls(0, 196), 2) << "the waiter and the second take went through the host";
}

// A task whose entry and exit record has an anchor set is turned away with 8 before the stub
// touches the lock. The caller gets the same early return line as for a refused take.
TEST_F(CallPath, ACallFromATaskInsideAnEntryExitRequestIsRefusedAtOnce) {
    bool ran = false;
    g_impl = [&](Comp*, CallContext*, const char*, const char*, char**) {
        ran = true;
        return 0;
    };
    app("GetCounterpartyTypeNames")->level = 3;
    EnExitRecord* enx = kor_task_enexit(h().gcb());
    ASSERT_NE(enx, nullptr);
    u32 waiting_for = 0x600D;
    u32* saved = enx->anchor;
    enx->anchor = &waiting_for;
    // A take overwrites this field with its answer, so finding the marker unchanged shows that no
    // take was made.
    cc->result = 0xABC;
    long takes = h().calls(0, 196) + h().calls(0, 148);
    size_t free_before = lockwait_free_count();
    size_t mark = logger_emits().size();
    ObxReply r = names();
    // The anchor points at a local and would also affect the destroy call in TearDown, so it is
    // put back before the checks.
    enx->anchor = saved;
    EXPECT_EQ(r.rc, 8u);
    EXPECT_FALSE(ran);
    EXPECT_EQ(h().calls(0, 196) + h().calls(0, 148), takes);
    EXPECT_EQ(lockwait_free_count(), free_before);
    EXPECT_EQ(in->ref->lock.attached, nullptr);
    EXPECT_EQ(cc->result, 0xABCu) << "the lock was not even tried";
    auto lines = emits_of(app_name(info, "GetCounterpartyTypeNames"), mark);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].text, format("OBX RETURN (early) 8={compRef:%p}->CounterpartyTypes::GetCounterpartyTypeNames()",
                                    (void*)in->ref));
}

// Eight tasks make 24 calls each, 192 in all. Even-numbered calls go to the shared instance and
// odd ones to the task's own, so contended and uncontended calls mix while the shared statistics
// must still count every one.
TEST_F(CallPath, MarshalledCallsAreCountedUnderManyTasks) {
    const int kTasks = 8, kCalls = 24;
    std::vector<ObxInstance*> own;
    for (int t = 0; t < kTasks; ++t) own.push_back(create(cls, cc));
    int inside_shared = 0;
    bool overlap = false;
    g_impl = [&](Comp* comp, CallContext* c, const char* a, const char*, char** retval) {
        bool shared = comp == comp_of(in);
        // Counts the implementations now running on the shared instance. The yield between the
        // increment and the decrement invites another task in, so a lock that let two through
        // would raise the count to 2.
        if (shared && ++inside_shared > 1) overlap = true;
        yield_task();
        if (shared) --inside_shared;
        // Echoes the caller's name, so a reply delivered to the wrong task shows up as a text
        // mismatch.
        return reply_with(c, retval, a);
    };
    // The statistics are shared by all calls, so the test compares the growth and not the absolute
    // count.
    i32 before = obx_statistics()->count;
    int bad = 0;
    std::vector<SimTask*> tasks;
    for (int t = 0; t < kTasks; ++t) {
        tasks.push_back(spawn_task("caller" + std::to_string(t), [&, t] {
            CallContext* mine = client().context();
            std::string name = "T" + std::to_string(t);
            for (int j = 0; j < kCalls; ++j) {
                ObxInstance* target = j % 2 ? own[(size_t)t] : in;
                ObxReply r = client().call_marshalled(target, mine, "GetCounterpartyTypeNames", {name.c_str(), "<L/>"});
                if (r.rc != 0 || r.text != name) ++bad;
            }
        }));
    }
    for (SimTask* t : tasks) join_task(t);
    EXPECT_EQ(bad, 0);
    EXPECT_FALSE(overlap) << "calls on one instance never overlap";
    EXPECT_EQ(obx_statistics()->count - before, kTasks * kCalls);
    EXPECT_GE(obx_statistics()->seconds, 0.0);
    EXPECT_GT(obx_statistics()->stamp, 0.0);
    // These instances belong to the test; TearDown destroys only the fixture's own.
    for (ObxInstance* o : own) EXPECT_EQ(client().destroy(o, cc), 0u);
}

// The interface record and the component reference keep separate counts. The first goes from 1 to
// 2 and back through the interface table, the second from 2 to 3 and back through the marshalling
// stubs.
TEST_F(CallPath, InterfaceRecordsAndMarshalledReferencesCountTheirHolders) {
    auto add = (u32(*)(ObxInterfaceRecord*, CallContext*, i32*))in->iface->table[0];
    i32 n = 0;
    EXPECT_EQ(add(in->iface, cc, &n), 0u);
    EXPECT_EQ(n, 2);
    auto release = (u32(*)(ObxInterfaceRecord*, CallContext*, i32*))in->iface->table[1];
    EXPECT_EQ(release(in->iface, cc, &n), 0u);
    EXPECT_EQ(n, 1);

    i32 count = 0;
    i32* out = &count;
    u8 slots[28] = {};
    // The stub finds the address for the new count at offset 12 of the slot area. It is copied in
    // as bytes because the array has no pointer alignment of its own.
    std::memcpy(slots + 12, &out, sizeof out);
    ObxCallRequest rq{};
    rq.ref = in->ref;
    rq.slots = slots;
    // Starts at -1 so that the 0 expected later must have been written by the stub. It is set
    // again before the second call for the same reason.
    rq.result = -1;
    // The first two marshalling entries are AddRef and Release, ahead of the methods. AddRef is
    // called with the request alone, while Release also gets a context.
    void* const* pe = object(cls)->pe;
    ((void (*)(ObxCallRequest*))pe[0])(&rq);
    EXPECT_EQ(rq.result, 0);
    EXPECT_EQ(count, 3) << "the host's count, the component record's and this one";
    rq.result = -1;
    ((void (*)(ObxCallRequest*, CallContext*))pe[1])(&rq, cc);
    EXPECT_EQ(rq.result, 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(in->ref->count, 2);
}

}  // namespace
