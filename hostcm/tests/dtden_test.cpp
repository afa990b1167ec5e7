// The entry/exit request runner against the stand-in object server's
// entry/exit service, wait objects and host tasks.
#include <cstring>

#include "kor/dtden.h"
#include "kor/frame.h"
#include "korsim/journal.h"
#include "korsim/obxtesting.h"

using namespace korsim;

// This test links module code directly: it has no module record of its own.
extern "C" __attribute__((weak)) const ModuleRecord* const mcn_pcns[2] = {nullptr, nullptr};

namespace {

// Fixture for the runner tests. The module code is linked in, so after the base set-up mcn_main is
// called by hand with the host's gcb. run sends a request through the service cell, enx reaches
// the running task's record, and expect_given_back checks that calls, cookies, identities and wait
// objects are all gone.
class RunnerTest : public ObxTest {
protected:
    void SetUp() override {
        ObxTest::SetUp();
        mcn_main(h().gcb(), nullptr);
    }
    // The whole record is zeroed first, so a test sets just the parts it needs; identity, monitor
    // and completion start empty.
    static en_request request(u16 kind = 1) {
        en_request r;
        std::memset(&r, 0, sizeof r);
        r.kind = kind;
        r.sequence = 2;
        r.three = 3;
        return r;
    }
    i32 run(en_request* rq) { return dtdENCall(en_service_cell(), rq); }
    EnExitRecord* enx() { return kor_task_enexit(h().gcb()); }
    // Searches the whole log, so an entry from an earlier case matches too. Callers that need a
    // fresh entry compare the log's size as well.
    bool journalled(u32 status) {
        for (auto& e : journal_log())
            if (e.status == status) return true;
        return false;
    }
    // Nothing of a request is left once it has been answered.
    void expect_given_back() {
        ObxCounts c = obx_counts();
        EXPECT_EQ(c.en_calls_live, 0);
        EXPECT_EQ(c.cookies_live, 0);
        EXPECT_EQ(c.identities_live, 0);
        EXPECT_TRUE(live_wait_objects().empty());
    }
};

// Counts releases made through the plain EnCookie pointer. The cast back to CountedCookie works
// because api is the first member.
struct CountedCookie {
    EnCookie api{};
    int releases = 0;
    static i32 release(EnCookie* c) {
        ++((CountedCookie*)c)->releases;
        return 0;
    }
    CountedCookie() { api.release = &release; }
};

TEST_F(RunnerTest, AnswersTheRequestsResultAndGivesEverythingBack) {
    struct Case {
        EnStart mode;
        i32 result;
        // The answer is the request's own result when the service takes it, at once or delayed; a
        // failed start gives 7 whatever the result.
        i32 answer;
    } cases[] = {{EnStart::Sync, 0, 0},    {EnStart::Sync, 5, 5},    {EnStart::Fail, 0, 7},
                 {EnStart::Delayed, 0, 0}, {EnStart::Delayed, 9, 9}};
    std::string wait_name;
    obx_config().en_on_serve = [&](en_request*) {
        auto w = live_wait_objects();
        // The name has to be caught while the request is being served, because the wait object is
        // gone by the time run returns.
        if (!w.empty()) wait_name = w[0].name;
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.answer);
        obx_config().en_start = c.mode;
        obx_config().en_result = c.result;
        en_request rq = request();
        EXPECT_EQ(run(&rq), c.answer);
        expect_given_back();
        ASSERT_NE(enx()->anchor, nullptr);
        EXPECT_EQ(*enx()->anchor, 0u) << "the task waits for nothing any more";
    }
    EXPECT_EQ(wait_name, "OBXENCall");
    // The task's first request registered the exit hook; the others reused the anchor.
    EXPECT_EQ(h().calls(30, 120), 1);
    // The one block still held is the task's anchor, which stays until the task ends.
    EXPECT_EQ(h().ledger().outstanding(), 1u);
    // The event area is armed before the wait: bits 28 and 30 of its word +0x10 are clear.
    ASSERT_FALSE(waits().empty());
    for (auto& w : waits()) EXPECT_EQ(w.area_word10 & 0x50000000u, 0u);
}

// Flag 1 makes the runner read the task's slot and ask for an identity. A slot answer of
// 0x8000302b means going on without one, and 0x8040302b counts the same since they differ just in
// bit 0x00400000. Another bad answer, or a failing identity service, refuses the request before it
// reaches the service.
TEST_F(RunnerTest, IdentityTravelsOnlyWhenTheServiceAsksForIt) {
    struct Case {
        u32 flags;
        i32 slot_read;        // forced answer of wtidtgt, 0: none
        i32 identity_status;  // the identity service's answer
        i32 answer;
        bool started;
        bool carried;
    } cases[] = {
        {0, 0, 0, 0, true, false},
        {1, 0, 0, 0, true, true},
        {1, (i32)0x8000302bu, 0, 0, true, false},
        {1, (i32)0x8040302bu, 0, 0, true, false},  // bits outside the mask do not count
        {1, (i32)0x80003001u, 0, 1, false, false},
        {1, 0, 4, 1, false, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + "/" + std::to_string(c.slot_read));
        en_service_record()->flags = c.flags;
        obx_config().en_identity_status = c.identity_status;
        // A forced answer stays armed until cleared, so the one from the previous case has to go
        // first.
        h().clear_routine_failures();
        if (c.slot_read) h().fail_routine(0, 349, c.slot_read);
        // Call counts, served requests and journal entries pile up over the cases, so each case is
        // judged by the difference from these starting values.
        long reads = h().calls(0, 349);
        size_t served = en_served().size();
        size_t jnl = journal_log().size();
        en_request rq = request();
        EXPECT_EQ(run(&rq), c.answer);
        EXPECT_EQ(h().calls(0, 349) - reads, c.flags ? 1 : 0);
        ASSERT_EQ(en_served().size() - served, c.started ? 1u : 0u);
        if (c.started) {
            EXPECT_EQ(en_served().back().identity != nullptr, c.carried);
        }
        // The runner takes the identity back out of the request, so the caller is left with no
        // pointer to a released object.
        EXPECT_EQ(rq.identity, nullptr);
        bool failed = c.answer != 0;
        EXPECT_EQ(journal_log().size() - jnl, failed ? 1u : 0u);
        if (failed) {
            EXPECT_TRUE(journalled(0x803fe063u));
        }
        expect_given_back();
    }
    int messages = 0;
    for (auto& l : h().log())
        if (l.failure && l.text.find("0x80003001") != std::string::npos) ++messages;
    // Two cases fail and both are journalled, but just the bad slot answer is written out with its
    // code.
    EXPECT_EQ(messages, 1) << "the other failure is written as a host message";
}

TEST_F(RunnerTest, MissingPartsAnswerTheirCodesAndLeaveNothing) {
    // Each case runs on a task of its own, so it makes the task's anchor.
    struct Case {
        const char* what;
        // Counted from the start of a fresh task: 1 is the anchor, 2 the event block, 3 the wait
        // object. On a task that already has its anchor the numbers would shift by one.
        int fail_alloc;   // n-th allocation fails (anchor, event block, wait object)
        int fail_vector, fail_slot;
        bool no_record;
        // 3 when the call record, the anchor or the event block cannot be had; 1 when the wait
        // object, the event registration or the exit hook fails.
        i32 answer;
    } cases[] = {
        {"call record", 0, 0, 0, true, 3}, {"anchor", 1, 0, 0, false, 3},
        {"event block", 2, 0, 0, false, 3}, {"wait object", 3, 0, 0, false, 1},
        {"event registration", 0, 0, 149, false, 1}, {"exit hook", 0, 30, 120, false, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both start with values that a case can tell from success, so a task body that did not
        // run is noticed.
        i32 answer = -1;
        bool anchor_left = true;
        SimTask* t = spawn_task(c.what, [&] {
            obx_config().en_alloc_fails = c.no_record;
            if (c.fail_slot) h().fail_routine(c.fail_vector, c.fail_slot, 1);
            if (c.fail_alloc) h().fail_allocation(c.fail_alloc, true);
            en_request rq = request();
            answer = run(&rq);
            // The injected failures are lifted while the task still runs, so that its exit hook
            // works undisturbed when it ends.
            h().fail_allocation(0);
            h().clear_routine_failures();
            obx_config().en_alloc_fails = false;
            // Has to be read inside the task: the exit hook gives the anchor back, and afterwards
            // it would be null in every case.
            anchor_left = enx()->anchor != nullptr;
        });
        join_task(t);
        EXPECT_EQ(answer, c.answer);
        if (c.fail_slot == 120) {
            EXPECT_FALSE(anchor_left) << "an anchor no hook gives back is freed at once";
        }
        expect_given_back();
        EXPECT_EQ(h().ledger().outstanding(), 0u) << "the task's exit hook gave the anchor back";
    }
}

TEST_F(RunnerTest, ExitHookReleasesTheCookieAndGivesTheAnchorBack) {
    CountedCookie cookie;
    SimTask* t = spawn_task("exit", [&] {
        en_request rq = request();
        EXPECT_EQ(run(&rq), 0);
        // As if the task ended while it still waited for a request.
        *enx()->anchor = (u32)(uintptr_t)&cookie.api;
        EXPECT_EQ(exit_hooks(current_task()), 1u);
    });
    // The cookie lives on this stack, so the task must have ended, hook included, before the test
    // returns.
    join_task(t);
    EXPECT_EQ(cookie.releases, 1);
    EXPECT_EQ(((EnExitRecord*)task_record(t)->enexit_slot)->anchor, nullptr);
    EXPECT_EQ(h().ledger().outstanding(), 0u);
}

TEST_F(RunnerTest, AWaitingTaskCannotStartASecondRequest) {
    i32 nested = -1;
    u32 cookie_during = 0;
    // The hook runs inside the outer request's wait, on the same task, so the nested call finds
    // the anchor word already in use and is refused with 1.
    set_wait_hook([&] {
        en_request inner = request(2);
        nested = run(&inner);
        cookie_during = *enx()->anchor;
    });
    en_request rq = request();
    EXPECT_EQ(run(&rq), 0);
    // The hook holds references to this test's locals and must not outlive them.
    set_wait_hook(nullptr);
    EXPECT_EQ(nested, 1);
    EXPECT_NE(cookie_during, 0u) << "the refused call left the waiting request's cookie alone";
    // The refused request did not get as far as the service.
    EXPECT_EQ(en_served().size(), 1u);
    expect_given_back();
}

TEST_F(RunnerTest, OtherTasksRunWhileARequestWaits) {
    obx_config().en_start = EnStart::Delayed;
    obx_config().en_delay_ms = 30;
    // other_saw_served starts as true, so a false can come just from the other task having run
    // before the request was served.
    bool served = false, other_saw_served = true;
    obx_config().en_on_serve = [&](en_request*) { served = true; };
    SimTask* t = spawn_task("other", [&] { other_saw_served = served; });
    en_request rq = request();
    EXPECT_EQ(run(&rq), 0);
    // Checked before the join, which would itself let the task finish and so prove nothing about
    // the wait.
    EXPECT_TRUE(task_done(t));
    EXPECT_FALSE(other_saw_served) << "the other task ran while this one waited";
    join_task(t);
}

TEST_F(RunnerTest, AFailedWaitLeavesWhatTheServiceMayStillSignal) {
    obx_config().en_start = EnStart::Delayed;
    obx_config().en_delay_ms = 30;
    // Makes the wait itself fail although the service has accepted the request and will post after
    // its delay. The runner must then answer 1 and leave the wait object, event block and call in
    // place, since freeing them would let the late post write into released memory.
    h().fail_routine(0, 171, 1);
    en_request rq = request();
    EXPECT_EQ(run(&rq), 1);
    h().clear_routine_failures();
    auto live = live_wait_objects();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(obx_counts().en_calls_live, 1);
    EXPECT_EQ(*enx()->anchor, 0u) << "the task is not left marked as waiting";
    // The service posts later, into memory that is still there.
    obx_quiesce();
    // The list is fetched again because live is a copy taken before the post.
    EXPECT_EQ(live_wait_objects()[0].posts, 1);
    // What the runner left is given back by hand, and just now: before the post had arrived this
    // would pull the memory from under the service.
    destroy_wait_object(live[0].wait);
    h().memory()->free(h().memory(), live[0].event_block, 12, 0);
    obx_give_back_abandoned();
}

TEST_F(RunnerTest, TracingMonitorTravelsWithTheRequest) {
    struct Case {
        bool on;
        u32 mode;
        u32 monitor;
    } cases[] = {{false, 3, 0}, {true, 3, 0x1234}, {true, 0, 0x5678}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.monitor);
        // In mode 3 the monitor comes from the trace setting, otherwise from the main tracing
        // word. The value is put in the one place and zero in the other, so reading the wrong
        // source shows.
        set_trace(c.on, c.mode, c.mode == 3 ? c.monitor : 0);
        *main_tracing_word() = c.mode == 3 ? 0 : c.monitor;
        en_request rq = request();
        EXPECT_EQ(run(&rq), 0);
        EXPECT_EQ(en_served().back().monitor, c.monitor);
    }
    set_trace(false, 0, 0);
}

// Plays the service's side of a request: the entry call adopts the request's monitor and moves its
// identity into task slot 1, and the return call signals completion and releases the identity,
// unless the result is 2.
TEST_F(RunnerTest, ServiceSideAdoptsTheMonitorAndMovesTheIdentity) {
    struct Completion {
        EnCompletion api{};
        int done = 0;
        static i32 fire(EnCompletion* c, u32) {
            ++((Completion*)c)->done;
            return 0;
        }
    };
    struct Identity {
        EnIdentity api{};
        int released = 0;
        static i32 release(EnIdentity* i) {
            ++((Identity*)i)->released;
            return 0;
        }
    };
    en_service_record()->flags = 1;
    set_trace(true, 3, 0);
    for (i32 result : {0, 2}) {
        SCOPED_TRACE(result);
        Completion done;
        done.api.done = &Completion::fire;
        Identity id;
        id.api.release = &Identity::release;
        en_request rq = request();
        rq.monitor = 0x77;
        rq.identity = &id.api;
        rq.completion = &done.api;
        dtdENCallEntry(en_service_cell(), &rq);
        EXPECT_EQ(rq.identity, nullptr);
        EXPECT_EQ(task_slot(main_task(), 1), (void*)&id.api);
        // The result must be stored between the two calls, because the return call decides by it
        // whether to keep the identity.
        rq.result = result;
        dtdENCallReturn(en_service_cell(), &rq);
        EXPECT_EQ(done.done, 1);
        EXPECT_EQ(id.released, result == 2 ? 0 : 1) << "a result of 2 keeps the identity";
        EXPECT_EQ(task_slot(main_task(), 1) == nullptr, result != 2);
        // With a result of 2 the slot still points at id, which dies at the end of this round.
        set_task_slot(main_task(), 1, nullptr);
    }
    TraceHookRecord r = trace_hooks();
    EXPECT_EQ(r.adopted, (std::vector<u32>{0x77, 0x77}));
    EXPECT_EQ(r.ends, 2);
    EXPECT_EQ(r.reported.size(), 2u);
    set_trace(false, 0, 0);
}

TEST_F(RunnerTest, EntryExitContextIsMadeWholeOrNotAtAll) {
    // Fails the first allocation, then the second, and so on, until n exceeds what dtdENInit needs
    // and it succeeds. The checks after the if run on both paths, so they cover a failed start and
    // a full start followed by dtdENTerm.
    for (int n = 1;; ++n) {
        SCOPED_TRACE(n);
        h().fail_allocation(n, true);
        en_context* c = dtdENInit();
        h().fail_allocation(0);
        if (c) {
            EXPECT_EQ(live_wait_objects().size(), 3u);
            EXPECT_EQ(obxen_loads(), 1);
            dtdENTerm(c);
        }
        EXPECT_TRUE(live_wait_objects().empty());
        EXPECT_EQ(obxen_loads(), 0);
        EXPECT_EQ(h().ledger().outstanding(), 0u);
        if (c) break;
        // Bounds the search, so a dtdENInit that keeps failing ends the test instead of looping.
        ASSERT_LT(n, 20);
    }
}

}  // namespace
