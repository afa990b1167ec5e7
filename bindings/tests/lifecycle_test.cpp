// Component instances: ClassNew, ClassDelete, ClassDeleteSelf and the
// component destructor with its teardown notifications.
#include <functional>

#include "bindfixture.h"
#include "kor/dtden.h"

using namespace bindtest;

namespace {

// A std::function, so a test can install a lambda that captures its locals. The class holds only
// the plain function impl2, which forwards here. The captures refer to locals of the running test,
// so a lambda must not outlive it.
std::function<i32(Comp*, CallContext*, const char*, const char*, char**)> g_impl;
// With no lambda installed the method answers 1, so a test that never sets g_impl can still be
// called into.
i32 impl2(Comp* comp, CallContext* cc, const char* a, const char* b, char** retval) {
    return g_impl ? g_impl(comp, cc, a, b, retval) : 1;
}

class Lifecycle : public BindTest {
protected:
    void SetUp() override {
        BindTest::SetUp();
        g_impl = nullptr;
        info = obx_class("korins");
        cls = load("korins");
        ASSERT_NE(cls, nullptr);
        client().set_impl(cls, 1, (void*)&impl2);  // GetInstrumentTypeNames
        cc = client().context();
        // Measured last, after the class is loaded and the context is fetched. What those hold
        // belongs to the baseline, and expect_balanced sees only what instances add.
        base = h().ledger().outstanding();
    }
    void TearDown() override {
        // Emptied because the lambda's references point into a test body that has already
        // returned.
        g_impl = nullptr;
        BindTest::TearDown();
    }
    // Nothing an instance held is left.
    void expect_balanced() {
        ObxCounts n = obx_counts();
        EXPECT_EQ(n.refs_live, 0);
        EXPECT_EQ(n.ifaces_live, 0);
        EXPECT_EQ(n.usage, 0);
        EXPECT_EQ(n.status_texts, 0);
        EXPECT_EQ(n.en_calls_live, 0);
        EXPECT_EQ(n.cookies_live, 0);
        EXPECT_TRUE(live_wait_objects().empty());
        // The one reference left is the one load took in SetUp; a live instance raises the count
        // to 2.
        EXPECT_EQ(object(cls)->count, 1) << "the class reference came back";
        // The main task's entry/exit anchor stays with the task until it ends.
        EnExitRecord* enx = kor_task_enexit(h().gcb());
        // The anchor adds one block only when the task has one, so the same check holds whether or
        // not it was ever made.
        EXPECT_EQ(h().ledger().outstanding(), base + (enx && enx->anchor ? 1 : 0));
    }
    const ObxClassInfo* info = nullptr;
    ObxClass* cls = nullptr;
    CallContext* cc = nullptr;
    size_t base = 0;
};

// Pass n makes the n-th allocation inside create fail, so the loop walks through create one
// allocation at a time. Passes 1 to 3 fail and are recorded in statuses; on pass 4 create
// succeeds, and that pass deletes the instance and ends the loop.
TEST_F(Lifecycle, ClassNewFailingAtEachStepLeavesNothingBehind) {
    logger(app_name(info))->level = 3;
    std::vector<u32> statuses;
    for (int n = 1;; ++n) {
        SCOPED_TRACE(n);
        // The emit log and the zero-call count run on across passes, so each pass notes where it
        // starts and judges only its own share.
        size_t mark = logger_emits().size();
        long zero_calls = obx_counts().usage_zero_calls;
        h().fail_allocation(n, true);
        ObxInstance* in = nullptr;
        u32 rc = client().create(cls, cc, &in);
        // Disarmed before anything else runs. On the successful pass the failure may not have
        // fired yet and would otherwise hit destroy or a check.
        h().fail_allocation(0);
        if (rc == 0) {
            EXPECT_EQ(obx_counts().usage, 1);
            EXPECT_EQ(object(cls)->count, 2);
            EXPECT_EQ(in->ref->count, 2) << "the host's and the component record's";
            EXPECT_EQ(client().destroy(in, cc), 0u);
            expect_balanced();
            break;
        }
        statuses.push_back(rc);
        // Only n == 2 expects the extra call: at n == 1 the reference itself could not be made,
        // and at n == 3 the component record already exists.
        expect_balanced();
        // A failure before the record exists tells the host with a count of 0.
        EXPECT_EQ(obx_counts().usage_zero_calls - zero_calls, n == 2 ? 1 : 0);
        auto lines = emits_of(app_name(info), mark);
        ASSERT_FALSE(lines.empty());
        // rfind with position 0 tests for a prefix, leaving the digits after "0x" open. The rc in
        // the text is 0x80000803 printed as a signed 32-bit number.
        EXPECT_EQ(lines.back().text.rfind("OBX NEW InstrumentTypes failed (rc:-2147481597), text=status 0x", 0), 0u)
            << lines.back().text;
        // Ends the test if create never succeeds, where the loop would otherwise run forever.
        ASSERT_LT(n, 10);
    }
    // The reference, the component record, the instance data.
    EXPECT_EQ(statuses, (std::vector<u32>{0x80000803u, 0x80000803u, 0x80000803u}));
}

TEST_F(Lifecycle, ClassNewAnswersWhatTheHostSaysAndNeverSuccessOnFailure) {
    // Each case fails the same allocation and varies only what the host answers when told the
    // status. A nonzero answer becomes create's result, as 0x1234 does; an answer of 0 is replaced
    // by the real status, so a failure cannot look like success.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        u32 rc;
    } cases[] = {
        {"set status answers the status", [] {}, 0x80000803u},
        {"set status answers 0", [] { obx_config().set_status_answer = 0u; }, 0x80000803u},
        {"set status answers its own word", [] { obx_config().set_status_answer = 0x1234u; }, 0x1234u},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset before arrange, so a setting from the previous case does not carry over.
        obx_config() = ObxConfig{};
        c.arrange();
        h().fail_allocation(3, true);  // the instance data
        ObxInstance* in = nullptr;
        EXPECT_EQ(client().create(cls, cc, &in), c.rc);
        h().fail_allocation(0);
        // The context keeps the real status even when create returns another word, as in the
        // 0x1234 case.
        EXPECT_EQ(context_status(cc), 0x80000803u);
        EXPECT_EQ(cc->result, 0x80000803u);
        expect_balanced();
    }
    obx_config() = ObxConfig{};

    // The host cannot make a reference: its status.
    obx_config().new_ref_status = (i32)0x8003c899u;
    ObxInstance* in = nullptr;
    EXPECT_EQ(client().create(cls, cc, &in), 0x8003c899u);
    obx_config().new_ref_status = 0;
    expect_balanced();

    // Without a class logger nothing is made, and the caller's loggers come back.
    QJLogger* saved = head(cls)->app;
    head(cls)->app = nullptr;
    QJLogger* caller = logger("Caller.Perf");
    caller->level = 3;
    cc->perf = caller;
    size_t mark = logger_emits().size();
    // Compared after the call to show that no reference was made at all. expect_balanced alone
    // would also accept one that was made and given back.
    long made = obx_counts().refs_made;
    EXPECT_EQ(client().create(cls, cc, &in), 2u);
    // Put back right after the call, before the checks and the teardown use the class again.
    head(cls)->app = saved;
    EXPECT_EQ(cc->perf, caller);
    auto ev = emits_of("Caller.Perf", mark);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].event, 0x807fc10au);
    cc->perf = nullptr;
    EXPECT_EQ(obx_counts().refs_made, made) << "nothing made";
    expect_balanced();
}

TEST_F(Lifecycle, DeleteAndDeleteSelfGiveEverythingBack) {
    ObxInstance* in = create(cls, cc);
    ASSERT_NE(in, nullptr);
    // An instance whose Init failed (no risk component context) goes as well.
    EXPECT_EQ(client().init(in, cc, nullptr), 1u);
    EXPECT_EQ(client().destroy(in, cc), 0u);
    expect_balanced();

    in = create(cls, cc);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(client().destroy_self(in, cc), 0u);
    expect_balanced();

    // Nothing to delete: a failure, not a crash.
    auto self = (u32(*)(void*, CallContext*, void*))client().class_method(cls, 4);
    // The class method is called directly because this case has no instance to go through; a null
    // component gives 1.
    EXPECT_EQ(self(cls->class_object, cc, nullptr), 1u);
    in = create(cls, cc);
    Comp* comp = comp_of(in);
    CompRef* ref = comp->ref;
    // A component without its reference is refused too. The pointer is restored afterwards because
    // the ordinary destroy needs a whole component.
    comp->ref = nullptr;
    EXPECT_EQ(self(cls->class_object, cc, comp), 1u);
    comp->ref = ref;
    EXPECT_EQ(client().destroy(in, cc), 0u);
    expect_balanced();
}

TEST_F(Lifecycle, TeardownNotificationsGoOutAsTabled) {
    // A nonzero words[i] asks for notification i + 1. A failing notification turns destroy's
    // result into 1, yet the instance must still go completely, which expect_balanced checks in
    // every case.
    struct Case {
        const char* what;
        std::vector<u32> words;
        std::function<void()> arrange;
        u32 rc;
    } cases[] = {
        {"none", {}, [] {}, 0},
        {"all seven", {1, 1, 1, 1, 1, 1, 1}, [] {}, 0},
        {"kind 0 fails", {1}, [] { obx_config().kind0_result = 5; }, 1},
        {"the service refuses to start", {0, 0, 1}, [] {
             obx_config().en_start = EnStart::Fail;
             obx_config().en_start_code = 7;
         }, 1},
        {"the request fails", {0, 1}, [] { obx_config().en_result = 3; }, 1},
        {"served later on a worker", {0, 1, 0, 0, 0, 1}, [] { obx_config().en_start = EnStart::Delayed; }, 0},
        {"no notification service", {0, 0, 0, 1}, [] { obx_config().notify_null = true; }, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        obx_config() = ObxConfig{};
        c.arrange();
        CallContext* ctx = client().context();
        ObxInstance* in = create(cls, ctx);
        ASSERT_NE(in, nullptr);
        // Kept for comparing addresses only; the record must not be read once destroy has run.
        CompRef* ref = in->ref;
        set_notify_words(ref, c.words);
        // Both served lists grow over the whole test, so their sizes before destroy mark where
        // this case's entries begin.
        size_t runner = en_served().size(), direct = kind0_served().size();
        EXPECT_EQ(client().destroy(in, ctx), c.rc);
        // Copied before obx_quiesce, so even the delayed case must have its request recorded by
        // the time destroy returns.
        std::vector<EnServed> all = en_served(), got(all.begin() + (long)runner, all.end());
        std::vector<EnServed> all0 = kind0_served(), got0(all0.begin() + (long)direct, all0.end());
        // Which went where, with which kind and sequence.
        std::vector<std::pair<int, int>> want_runner, seen_runner;
        // Index 0 is kind 0 and is looked for in the direct list; the others go to the runner.
        // With all seven words set the runner must see (1,2), (2,3), (1,4), (1,5), (2,6), (1,7),
        // and the direct list one (0,1).
        const int kinds[7] = {0, 1, 2, 1, 1, 2, 1};
        bool served = !obx_config().notify_null;
        for (size_t i = 0; i < c.words.size(); ++i)
            if (c.words[i] && i > 0 && served) want_runner.push_back({kinds[i], (int)i + 1});
        for (auto& e : got) {
            seen_runner.push_back({e.kind, e.sequence});
            EXPECT_EQ(e.three, 3);
            EXPECT_EQ(e.ref, ref);
            // The request carries 32-bit words, so the pointers are cut to their low 32 bits for
            // the comparison.
            EXPECT_EQ(e.caller[0], (u32)(uintptr_t)ctx->text_allocator);
            EXPECT_EQ(e.caller[1], (u32)(uintptr_t)ctx->lock);
        }
        EXPECT_EQ(seen_runner, want_runner);
        EXPECT_EQ(got0.size(), !c.words.empty() && c.words[0] && served ? 1u : 0u);
        for (auto& e : got0) EXPECT_EQ(std::make_pair((int)e.kind, (int)e.sequence), std::make_pair(0, 1));
        obx_quiesce();
        expect_balanced();
    }
    obx_config() = ObxConfig{};
}

TEST_F(Lifecycle, TeardownWaitsForACallOnAnotherTaskAndLaterCallsAreRefused) {
    ObxInstance* in = create(cls, cc);
    ASSERT_NE(in, nullptr);
    // destroy ends the life of in, so B calls through this copy instead.
    ObxInstance copy = *in;  // what the late caller still holds
    std::vector<std::string> order;
    g_impl = [&](Comp* comp, CallContext*, const char* a, const char*, char**) {
        order.push_back(std::string(a) + " in");
        // The two yields let the main task reach destroy and B reach its call while A is still
        // inside.
        yield_task();
        yield_task();
        // The record is still whole while the call runs.
        EXPECT_EQ(std::memcmp(comp->tag, "COMP", 4), 0);
        order.push_back(std::string(a) + " out");
        return 1;
    };
    // rc_del starts at 99 so that a result never stored cannot pass for the expected 0.
    u32 rc_a = 0, rc_b = 0, rc_del = 99;
    SimTask* a = spawn_task("A", [&] { rc_a = client().call(in, client().context(), "GetInstrumentTypeNames", {"A", ""}).rc; });
    yield_task();  // A is inside its call, holding the lock
    SimTask* b = spawn_task("B", [&] {
        rc_b = client().call_marshalled(&copy, client().context(), "GetInstrumentTypeNames", {"B", ""}).rc;
    });
    rc_del = client().destroy(in, cc);  // waits for A; B queues behind it
    order.push_back("deleted");
    join_task(a);
    join_task(b);
    EXPECT_EQ(rc_a, 1u);
    EXPECT_EQ(rc_del, 0u);
    EXPECT_EQ(rc_b, 8u) << "the call that waited for the lock found no component record";
    // No "B in" appears, so the refused call never reached the implementation.
    EXPECT_EQ(order, (std::vector<std::string>{"A in", "A out", "deleted"}));
    expect_balanced();
}

TEST_F(Lifecycle, ACallFromATaskWaitingInTeardownIsRefused) {
    ObxInstance* other = create(cls, cc);
    ObxInstance* in = create(cls, cc);
    // One runner notification makes the teardown wait, and that wait is where the hook runs.
    set_notify_words(in->ref, {0, 1});
    bool ran = false;
    g_impl = [&](Comp*, CallContext*, const char*, const char*, char**) {
        ran = true;
        return 0;
    };
    u32 nested = 0;
    long takes = 0;
    set_wait_hook([&] {
        takes = h().calls(0, 196) + h().calls(0, 148);
        // The call goes to other, which is not being deleted, so the refusal comes from the
        // waiting task and not from the instance's state. nested starts at 0, so a hook that never
        // ran fails the check for 8.
        nested = client().call(other, client().context(), "GetInstrumentTypeNames", {"N", ""}).rc;
        takes = h().calls(0, 196) + h().calls(0, 148) - takes;
    });
    EXPECT_EQ(client().destroy(in, cc), 0u);
    // Removed before the second destroy, and before the locals it captures go away.
    set_wait_hook(nullptr);
    EXPECT_EQ(nested, 8u);
    EXPECT_FALSE(ran);
    EXPECT_EQ(takes, 0) << "the lock was left alone";
    EXPECT_EQ(other->ref->lock.attached, nullptr);
    EXPECT_EQ(client().destroy(other, cc), 0u);
    expect_balanced();
}

TEST_F(Lifecycle, AnInstanceMayDeleteItselfFromInsideItsOwnCall) {
    ObxInstance* in = create(cls, cc);
    ASSERT_NE(in, nullptr);
    u32 deleted = 99;
    g_impl = [&](Comp* comp, CallContext* c, const char*, const char*, char**) {
        auto self = (u32(*)(void*, CallContext*, void*))client().class_method(cls, 4);
        // comp is gone once this returns, so the lambda must not touch it again; the surrounding
        // call still has to finish and answer 0.
        deleted = self(cls->class_object, c, comp);
        return 0;
    };
    // Saved up front for the cleanup below. The component has already deleted itself, so
    // client().destroy cannot be used, and the test gives back the interface and the instance by
    // hand.
    ObxInterfaceRecord* iface = in->iface;
    ObxReply r = client().call(in, cc, "GetInstrumentTypeNames", {"S", ""});
    EXPECT_EQ(r.rc, 0u);
    EXPECT_EQ(deleted, 0u) << "the destructor took the lock its own task holds";
    ((u32(*)(ObxInterfaceRecord*, CallContext*, i32*))iface->table[1])(iface, cc, nullptr);
    delete in;
    expect_balanced();
}

}  // namespace
