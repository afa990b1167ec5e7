// What Methods instances given one risk component context share, and how a
// call holds it: the context's task lock across host tasks, the hand-over
// of the "__DPD_ROOT" nodes, a record another instance deleted, Init again.
#include "kor/engine/routines.h"
#include "trnfixture.h"

namespace trntest {
namespace {

// The engine's line parser, watched: which task fed which line, with the
// owner words as they stood; it lets the other tasks run before it works.
struct Watch {
    rskptrn_fn* original = nullptr;
    struct Seen {
        SimTask* task;
        std::string line;
        u32 owner;
    };
    std::vector<Seen> seen;
    RiskComponentContext* ctx = nullptr;
    size_t waiters = 0;
    bool yield = false;
} g;

i32 watched_rskptrn(void* context, const char* line, i32 kind, i32 show) {
    g.seen.push_back({current_task(), line ? line : "", g.ctx ? g.ctx->owner : 0});
    if (g.yield) {
        yield_task();
        g.waiters = std::max(g.waiters, lock_waiters());
    }
    return g.original(context, line, kind, show);
}

class MethodContexts : public TrnTest {
protected:
    void SetUp() override {
        g = Watch();
        TrnTest::SetUp();
        g.ctx = ctx();
    }
    void TearDown() override {
        engine_.reset();
        TrnTest::TearDown();
        g = Watch();
    }
    void watch_parser(bool yield) {
        engine_ = std::make_unique<TableSwap>(h(), 381, kSlots);
        g.original = (rskptrn_fn*)engine_->original(211);
        g.yield = yield;
        engine_->set(211, (void*)&watched_rskptrn);
    }
    std::unique_ptr<TableSwap> engine_;
};

TEST_F(MethodContexts, TwoTasksOnOneContextNeverInterleave) {
    ObxInstance* second = instance();
    ASSERT_NE(second, nullptr);
    watch_parser(true);
    const std::vector<std::string> lines = {"CF = NOTIONAL * COUPON;", "CF2 = CF * 2;"};
    const std::string xml = request("name=\"BONDCASHFLOWS\"", lines[0] + "\n" + lines[1] + "\n");
    // Each task calls its instance in a call context of its own.
    struct Run {
        ObxInstance* in;
        CallContext* cc;
        std::vector<std::string> replies;
        SimTask* task = nullptr;
        void ask(ObxClient& c, const char* method, const char* arg) {
            replies.push_back(c.call(in, cc, method, {arg}).text);
        }
    } runs[2] = {{in_, client_->context(), {}}, {second, client_->context(), {}}};
    runs[0].task = spawn_task("A", [&] {
        runs[0].ask(*client_, "GetEntry", "BONDPRICE");
        runs[0].ask(*client_, "GetEntry", "BONDACCRUED");
    });
    runs[1].task = spawn_task("B", [&] {
        runs[1].ask(*client_, "SaveEntry", xml.c_str());
        runs[1].ask(*client_, "GetEntry", "BONDCASHFLOWS");
    });
    for (Run& r : runs) session_->share_list(r.task);
    for (Run& r : runs) join_task(r.task);

    Method saved{"BONDCASHFLOWS", "I", "Cash flows of a fixed-rate bond", lines};
    saved.editable = false;  // that instance's first operation resets nothing
    EXPECT_EQ(runs[0].replies, (std::vector<std::string>{reply_of(bondprice()),
                                                         reply_of({"BONDACCRUED", "I", "Accrued interest",
                                                                   {"ACCRUED = COUPON * 0.5;"}})}));
    EXPECT_EQ(runs[1].replies,
              (std::vector<std::string>{reply_of(saved), reply_of({"BONDCASHFLOWS", "I",
                                                                   "Cash flows of a fixed-rate bond", lines})}));
    EXPECT_GE(g.waiters, 1u) << "the other task did try to come in mid-call";
    // Each operation's lines came in one run, the nodes held by its task.
    ASSERT_EQ(g.seen.size(), 4u + 2 + 3 + 3);
    size_t at = 0;
    for (size_t n : {4u, 2u, 3u, 3u}) {
        for (size_t k = 1; k < n; ++k) EXPECT_EQ(g.seen[at + k].task, g.seen[at].task) << "operation at " << at;
        for (size_t k = 0; k < n; ++k) EXPECT_EQ(g.seen[at + k].owner, task_word(g.seen[at].task));
        EXPECT_EQ(g.seen[at + n - 1].line, ";_q_U_i_T_;");
        at += n;
    }
    EXPECT_EQ(ctx()->owner, kRiskContextOwner) << "the owner words restored";
    EXPECT_EQ(session_->node(0).owner, kRiskContextOwner);
}

TEST_F(MethodContexts, ARecordAnotherInstanceDeletedIsFoundAgainByName) {
    ObxInstance* other = instance();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(get("DRAFT"), reply_of(draft()));
    EXPECT_EQ(reply("DeleteEntry", {"DRAFT"}, other), reply_of(reset_reply()));
    // This instance's context still names DRAFT; its record is gone.
    EXPECT_EQ(check(""), reply_of({"DRAFT", "T", "Work in progress", {}}));
    Method m{"DRAFT", "T", "Work in progress", {}};
    m.errormsg = "Failed to open the environment NOSUCH.";
    EXPECT_EQ(reply("CheckMethodVGL", {"NOSUCH", "<method/>"}), reply_of(m));
    // Deleted and made again by the other instance: this one shows the new
    // record.
    EXPECT_EQ(get("BONDACCRUED"), reply_of({"BONDACCRUED", "I", "Accrued interest", {"ACCRUED = COUPON * 0.5;"}}));
    reply("DeleteEntry", {"BONDACCRUED"}, other);
    ASSERT_EQ(call("NewEntry", {"BONDACCRUED", "T", "Again"}, other).rc, 0u);
    set_lines(record("BONDACCRUED"), {"A = 1;"});
    EXPECT_EQ(check(""), reply_of({"BONDACCRUED", "I", "Accrued interest", {"A = 1;"}}));
}

TEST_F(MethodContexts, CheckMethodVGLHandsNoNodesOver) {
    watch_parser(false);
    const u32 me = task_word(main_task());
    get("DRAFT");
    ASSERT_EQ(g.seen.size(), 1u);
    EXPECT_EQ(g.seen[0].owner, me);
    reply("CheckMethodVGL", {"BASE", request("name=\"DRAFT\"", "A = 1;").c_str()});
    ASSERT_EQ(g.seen.size(), 3u);
    EXPECT_EQ(g.seen[1].owner, kRiskContextOwner);
    EXPECT_EQ(ctx()->owner, kRiskContextOwner);
    EXPECT_EQ(ctx()->saved_owner, me) << "the last hand-over's";
    // Without the task's list the operations answer all the same.
    session_->drop_list(main_task());
    EXPECT_EQ(get("DRAFT"), reply_of({"DRAFT", "T", "Work in progress", {"A = 1;"}}));
    session_->share_list(main_task());
}

TEST_F(MethodContexts, ASecondInitEndsTheFirstContext) {
    const size_t pools = h().open_pools(), blocks = h().ledger().outstanding();
    void* first = data_of(in_)->handle;
    ASSERT_EQ(client_->init(in_, cc_, ctx()), 0u);
    EXPECT_NE(data_of(in_)->handle, nullptr);
    EXPECT_EQ(h().open_pools(), pools) << "the first context's pool went";
    EXPECT_EQ(h().ledger().outstanding(), blocks);
    (void)first;
    EXPECT_EQ(get("DRAFT"), reply_of(draft()));
    // An Init that fails leaves no context behind.
    h().fail_allocation(1, true);
    EXPECT_EQ(client_->init(in_, cc_, ctx()), 1u);
    h().fail_allocation(0);
    EXPECT_EQ(data_of(in_)->handle, nullptr);
    EXPECT_EQ(h().open_pools(), pools - 1);
    EXPECT_EQ(call("GetEntry", {"DRAFT"}).rc, 1u);
}

TEST_F(MethodContexts, InstancesOnOneContextShareItsAnswerArea) {
    ObxInstance* other = instance();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(data_of(other)->handle == data_of(in_)->handle, false) << "a method context each";
    get("BONDPRICE");
    const char* area = ctx()->answer;
    get("DRAFT", other);
    EXPECT_EQ(ctx()->answer, area) << "one answer area";
    // A message one instance left is the context's: the other's reset clears it.
    get("NOSUCH");
    EXPECT_GT(ctx()->message_length, 0);
    get("DRAFT", other);
    EXPECT_EQ(ctx()->message_length, 0);
}

}  // namespace
}  // namespace trntest
