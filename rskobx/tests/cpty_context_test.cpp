// What instances sharing one risk component context share, and how a call
// holds it: the cached translation handle, the hand-over of the
// "__DPD_ROOT" nodes, the task lock across host tasks, the order of reply
// and hand-back, the call context's lock.
#include "cptyfixture.h"

namespace cptytest {
namespace {

using Context = CptyTest;

// Test doubles of vector 382 slots reach their originals and records here.
struct Doubles {
    // Indexed by the slot number of vector 382. An entry is null until double382 fills it, so a
    // double that forwards must be installed through double382.
    void* original[64] = {};
    std::vector<std::vector<u32>> snapshots;  // words seen inside a call
    std::function<void()> inside;
    // The counted doubles raise active on entry and lower it on return, and most_active keeps the
    // peak. A peak of 1 means that no two counted operations overlapped, whether sets or names
    // queries.
    int active = 0, most_active = 0;
    size_t waiters_seen = 0;
} g;

template <class F>
F original(int slot) {
    return (F)g.original[slot];
}

// The hook runs before the original, so it sees the nodes and the context as they stand in the
// middle of a call.
void* count_inside(void* h, i32* count) {
    if (g.inside) g.inside();
    return original<void* (*)(void*, i32*)>(13)(h, count);
}

// Gives a work record back only after poisoning every text it owned.
i32 poisoning_give_back(void* h, void* r) {
    auto* ret = (RiskApiReturn*)r;
    // The overwrite must come before the forward, because afterwards the record is no longer the
    // caller's to touch. A reply built too late would show '#' in place of its message.
    if (ret && ret->message.text && ret->message.length > 0)
        std::memset(ret->message.text, '#', (size_t)ret->message.length);
    return original<i32 (*)(void*, void*)>(4)(h, r);
}

// count_nomem answers this one record each time. Its text is a string literal of 13 characters and
// must not be written to, so do not pair it with poisoning_give_back.
RiskApiReturn g_nomem = {0x803fc002u, {14, 13, (char*)"out of memory"}, nullptr};
void* count_nomem(void*, i32*) { return &g_nomem; }

// The risk API's operations, counted while they run.
void* names_counted(void* h, i32 s, i32 e, void* names, i32* n) {
    g.most_active = std::max(g.most_active, ++g.active);
    void* r = original<void* (*)(void*, i32, i32, void*, i32*)>(14)(h, s, e, names, n);
    --g.active;
    return r;
}
void* set_counted(void* h, void* record) {
    g.most_active = std::max(g.most_active, ++g.active);
    void* r = original<void* (*)(void*, void*)>(17)(h, record);
    --g.active;
    return r;
}
// The engine's type constructor lets the other tasks run before it works.
void* g_new_type = nullptr;
// Runs while its task is still inside a set operation. The yield lets the other task run up to the
// lock, and the waiters are sampled straight after it, before the original does its work.
void* new_type_yielding(void* a, void* b, const char* c, void* d, void* e, void* f, const char* g2,
                        const void* h2, i32 i, void* j, void* k) {
    yield_task();
    g.waiters_seen = std::max(g.waiters_seen, lock_waiters());
    return ((sig::new_cpty_type_t*)g_new_type)(a, b, c, d, e, f, g2, h2, i, j, k);
}

class ContextTest : public CptyTest {
protected:
    void SetUp() override {
        g = Doubles();
        CptyTest::SetUp();
    }
    void TearDown() override {
        // api_ goes before the base tear-down because it was built on h(), which comes from the
        // base class. g is cleared as well, since g.inside may hold references to locals of the
        // finished test body.
        api_.reset();
        CptyTest::TearDown();
        g = Doubles();
    }
    void double382(int slot, void* fn) {
        // The first double makes the swap and later ones reuse it, so one test can replace several
        // slots. The original is stored before the double goes in, so the double can forward from
        // its first call.
        if (!api_) api_ = std::make_unique<TableSwap>(h(), 382, 43);
        g.original[slot] = api_->original(slot);
        api_->set(slot, fn);
    }
    std::unique_ptr<TableSwap> api_;
};

TEST_F(ContextTest, InstancesGivenOneContextShareOneHandle) {
    RskObxHandle* cached = ctx()->obx;
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(data_of(in_)->handle, cached);
    EXPECT_EQ(data_of(in_)->context, ctx());
    EXPECT_EQ(cached->apiHandle, ctx()->api);
    EXPECT_EQ(cached->context, ctx());
    EXPECT_EQ(cached->callPool, nullptr);
    EXPECT_EQ(cached->callBuffer, nullptr);
    size_t pools = h().open_pools(), blocks = h().ledger().outstanding();
    ObxInstance* second = instance();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(data_of(second)->handle, cached) << "the second Init makes nothing";
    EXPECT_EQ(h().open_pools(), pools);
    EXPECT_EQ(h().ledger().outstanding(), blocks + 2) << "only the component record and its instance data";
    EXPECT_EQ(call("GetCounterpartyTypeCount", {"ENV"}, second).text, call("GetCounterpartyTypeCount", {"ENV"}).text);
}

TEST_F(ContextTest, InitWithoutMemoryCachesNothingAndTheNextInitTriesAgain) {
    // A separate context is needed: the fixture's own already has a handle cached, and Init would
    // then make nothing that could fail.
    RiskSession other(h());
    ASSERT_TRUE(other.ok()) << other.error();
    other.on_end = session_->on_end;
    ObxInstance* i = nullptr;
    ASSERT_EQ(client_->create(cls_, cc_, &i), 0u);
    instances_.push_back(i);
    int failed = 0;
    // Fails the nth allocation, for n from 1 up, until Init finishes without reaching it. If Init
    // makes two allocations, n = 1 and n = 2 fail, n = 3 is not hit, and the loop ends with failed
    // at 2 and the instance set up.
    for (long n = 1; n < 50; ++n) {
        size_t lines = h().log().size();
        h().fail_allocation(n, true);
        u32 rc = client_->init(i, cc_, other.context());
        bool hit = h().fail().counter >= n;
        h().fail_allocation(0);
        if (!hit) {
            EXPECT_EQ(rc, 0u);
            break;
        }
        ++failed;
        SCOPED_TRACE(n);
        EXPECT_EQ(rc, 1u);
        EXPECT_EQ(other.word(RISKCTX_OBX), 0u) << "nothing cached";
        EXPECT_EQ(data_of(i)->handle, nullptr);
        ASSERT_EQ(h().log().size(), lines + 1);
        EXPECT_EQ(h().log().back().text, "Unable to create control structure for OBX.");
        EXPECT_TRUE(h().log().back().failure);
        ObxReply r = call("GetCounterpartyTypeCount", {"ENV"}, i);
        EXPECT_EQ(r.rc, 1u);
        EXPECT_FALSE(r.has_reply);
        EXPECT_EQ(call("GetRPXScoringModelNames", {"ENV"}, i).rc, 0u) << "answers 0 even without a handle";
    }
    EXPECT_GE(failed, 2) << "the handle and its pool manager";
    EXPECT_NE(other.word(RISKCTX_OBX), 0u);
    EXPECT_EQ(call("GetCounterpartyTypeCount", {"ENV"}, i).rc, 0u);
    // The instance was set up on the local session, so it is destroyed while that session still
    // exists. Its entry is then dropped, so that the list does not keep a pointer to a destroyed
    // instance.
    client_->destroy(i, cc_);
    instances_.pop_back();
}

TEST_F(ContextTest, WithoutTheContextsNodeEveryMethodAnswersOneUnreplied) {
    struct Case {
        const char* what;
        std::function<void()> spoil, mend;
    } cases[] = {
        {"no __DPD_ROOT list", [&] { session_->drop_list(main_task()); },
         [&] { session_->share_list(main_task()); }},
        {"no node carries the owner word", [&] { session_->node(0).owner = 0x1234; },
         [&] { session_->node(0).owner = kRiskContextOwner; }},
    };
    // CORP exists, so a delete that got through would show in the names at the end. With the node
    // in place, a set with a null request answers 0 and an empty reply, so the 1 expected here
    // comes from the missing node.
    const std::vector<std::pair<const char*, std::vector<const char*>>> calls = {
        {"GetCounterpartyTypeCount", {"ENV"}},
        {"GetCounterpartyTypeNames", {"ENV", nullptr}},
        {"GetCounterpartyTypeDefaults", {"ENV"}},
        {"GetCounterpartyTypeAttributes", {"ENV", "BANK"}},
        {"SetCounterpartyTypeAttributes", {"ENV", nullptr}},
        {"DeleteCounterpartyTypeAttributes", {"ENV", "CORP"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        for (auto& [m, args] : calls) {
            ObxReply r = call(m, args);
            EXPECT_EQ(r.rc, 1u) << m;
            EXPECT_FALSE(r.has_reply) << m;
        }
        ObxReply r = call("GetRPXScoringModelNames", {"ENV"});
        EXPECT_EQ(r.rc, 0u);
        EXPECT_FALSE(r.has_reply);
        EXPECT_EQ(ctx()->owner, kRiskContextOwner);
        c.mend();
    }
    EXPECT_EQ(names(), names_reply({"BANK", "CORP"})) << "nothing was deleted";
    EXPECT_EQ(qjpmgr_size(ctx()->obx->poolManager, E_QJPOOL), 1) << "the lent pool came back each time";
}

TEST_F(ContextTest, HandOverMovesExactlyTheContextsNodesAndGivesThemBack) {
    const u32 me = task_word(main_task());
    // Nodes 0 and 2 are the context's, node 1 is the task's. During the call all three carry the
    // task's word, so the hand-back cannot go by that word alone: it would take node 1 too.
    session_->add_node(me);                 // a node the calling task holds already
    session_->add_node(kRiskContextOwner);  // a second node of the context
    g.inside = [&] {
        g.snapshots.push_back({session_->node(0).owner, session_->node(1).owner, session_->node(2).owner,
                               ctx()->owner, ctx()->saved_owner});
    };
    double382(13, (void*)&count_inside);
    EXPECT_EQ(call("GetCounterpartyTypeCount", {"ENV"}).rc, 0u);
    ASSERT_EQ(g.snapshots.size(), 1u);
    // The order is the three nodes, then the context's owner and saved_owner. The context swaps
    // its two words for the call: the task's word becomes owner and the former owner waits in
    // saved_owner.
    EXPECT_EQ(g.snapshots[0], (std::vector<u32>{me, me, me, me, kRiskContextOwner}));
    EXPECT_EQ(session_->node(0).owner, kRiskContextOwner);
    EXPECT_EQ(session_->node(1).owner, me) << "not the context's: left alone";
    EXPECT_EQ(session_->node(2).owner, kRiskContextOwner);
    EXPECT_EQ(ctx()->owner, kRiskContextOwner);
    EXPECT_EQ(ctx()->saved_owner, me);
    // And again: the same picture, nothing drifts.
    EXPECT_EQ(call("GetCounterpartyTypeCount", {"ENV"}).rc, 0u);
    EXPECT_EQ(g.snapshots[1], g.snapshots[0]);
    EXPECT_EQ(session_->node(1).owner, me);
    EXPECT_EQ(ctx()->owner, kRiskContextOwner);
}

TEST_F(ContextTest, TheReplyIsWrittenBeforeTheWorkRecordGoesBack) {
    // Both messages below come from a record whose text is overwritten as it goes back, so seeing
    // them whole shows that the reply had been written by then.
    double382(4, (void*)&poisoning_give_back);
    EXPECT_EQ(attributes("NOSUCH"),
              doc({"  <N n=\"status\">1</N>", "  <S n=\"message\"><![CDATA[STATUS 0x823fc003: NOSUCH]]></S>",
                   "  <L n=\"\" xsi:nil=\"true\" />"}));
    EXPECT_EQ(set(set_request("ODD", "<L n=\"VARIABLES\"><S><![CDATA[NOSUCHVAR]]></S></L>")),
              doc({"  <N n=\"status\">1</N>", "  <S n=\"message\"><![CDATA[STATUS 0x823fc007: NOSUCHVAR]]></S>"}));
}

TEST_F(ContextTest, OutOfMemoryShowsAsItsSignedStatus) {
    // The status 0x803fc002 read as a signed 32-bit number is -2143305726. count_nomem never
    // writes the count, so the 0 in the payload is the value it had before the call.
    double382(13, (void*)&count_nomem);
    EXPECT_EQ(reply("GetCounterpartyTypeCount", {"ENV"}),
              doc({"  <N n=\"status\">-2143305726</N>", "  <S n=\"message\"><![CDATA[out of memory]]></S>",
                   "  <L n=\"\">", "    <N>0</N>", "  </L>"}));
}

// The call context's lock around the reply block.
struct LockRecord {
    ObxLockObject lock{};
    ObxContextOps ops{};
    const ObxContextOps* host_ops = nullptr;
    CallContext* cc = nullptr;
    i32 take_answer = 0;
    int takes = 0, releases = 0, allocs = 0;
    bool flag_while_allocating = false;
} lk;

TEST_F(ContextTest, TheReplyBlockIsPlacedUnderTheCallContextsLock) {
    lk = LockRecord();
    lk.cc = cc_;
    lk.host_ops = cc_->ctx_ops;
    lk.ops = *cc_->ctx_ops;
    // These lambdas are stored as plain function pointers and cannot capture, so they reach the
    // record through the file-scope lk.
    lk.ops.alloc_reply = [](CallContext* c, u32 z, i32 n, char** out) {
        ++lk.allocs;
        lk.flag_while_allocating = (c->flags & OBX_CTX_REPLY_LOCKED) != 0;
        return lk.host_ops->alloc_reply(c, z, n, out);
    };
    lk.lock.take = [](ObxLockObject*, u32 a, u32 b) {
        ++lk.takes;
        EXPECT_EQ(a, 1u);
        EXPECT_EQ(b, 1u);
        return lk.take_answer;
    };
    lk.lock.release = [](ObxLockObject*) {
        ++lk.releases;
        return 0;
    };
    // Kept for the restore at the end. Only EXPECT is used until then: a failing ASSERT would
    // leave the function early with cc_ still pointing at lk.
    ObxLockObject* host_lock = cc_->lock;
    cc_->lock = &lk.lock;
    cc_->ctx_ops = &lk.ops;

    lk.take_answer = 5;
    ObxReply r = call("GetCounterpartyTypeDefaults", {"ENV"});
    EXPECT_EQ(r.rc, 1u);
    EXPECT_FALSE(r.has_reply);
    EXPECT_EQ(lk.takes, 1);
    EXPECT_EQ(lk.allocs, 0) << "no block without the lock";
    EXPECT_EQ(lk.releases, 0) << "a lock not taken is not released";

    lk.take_answer = 0;
    r = call("GetCounterpartyTypeDefaults", {"ENV"});
    EXPECT_EQ(r.rc, 0u);
    EXPECT_EQ(r.text, "DefaultS");
    EXPECT_EQ(lk.allocs, 1);
    EXPECT_TRUE(lk.flag_while_allocating);
    EXPECT_EQ(lk.releases, 1);
    EXPECT_EQ(cc_->flags & OBX_CTX_REPLY_LOCKED, 0u);
    EXPECT_EQ(cc_->alloc_result, 0x52504C59u) << "the allocator's word is kept";

    cc_->lock = host_lock;
    cc_->ctx_ops = lk.host_ops;
}

TEST_F(ContextTest, TwoTasksOnOneContextNeverInterleave) {
    ObxInstance* second = instance();
    ASSERT_NE(second, nullptr);
    double382(14, (void*)&names_counted);
    double382(17, (void*)&set_counted);
    TableSwap engine(h(), 381, kSlots);
    g_new_type = engine.original(korsim::sig::new_cpty_type_s);
    engine.set(korsim::sig::new_cpty_type_s, (void*)&new_type_yielding);

    // The two runs use different instances on the same risk component context, so the lock under
    // test is the one that context brings. Their replies are read only after both tasks are
    // joined.
    struct Run {
        ObxInstance* in;
        CallContext* cc;
        const char* type;
        std::string set_reply, names_reply;
    } runs[2] = {{in_, client_->context(), "TASKA", "", ""}, {second, client_->context(), "TASKB", "", ""}};
    std::vector<SimTask*> tasks;
    for (Run& r : runs) {
        tasks.push_back(spawn_task(r.type, [this, &r] {
            std::string xml = set_request(r.type);
            r.set_reply = client_->call(r.in, r.cc, "SetCounterpartyTypeAttributes", {"ENV", xml.c_str()}).text;
            r.names_reply = client_->call(r.in, r.cc, "GetCounterpartyTypeNames", {"ENV", nullptr}).text;
        }));
        // Each task must be given the list: without "__DPD_ROOT" both methods called here would
        // answer 1 without a reply.
        session_->share_list(tasks.back());
    }
    for (SimTask* t : tasks) join_task(t);

    for (Run& r : runs) {
        SCOPED_TRACE(r.type);
        EXPECT_EQ(r.set_reply, doc({"  <N n=\"status\">0</N>"}));
        EXPECT_NE(r.names_reply.find(std::string("<S><![CDATA[") + r.type + "]]></S>"), std::string::npos);
    }
    // Without this check a peak of 1 could merely mean that the tasks never met.
    EXPECT_GE(g.waiters_seen, 1u) << "the other task did try to come in mid-call";
    EXPECT_EQ(g.most_active, 1) << "one risk API operation at a time";
    EXPECT_EQ(ctx()->owner, kRiskContextOwner);
    EXPECT_EQ(session_->node(0).owner, kRiskContextOwner);
    EXPECT_EQ(reply("GetCounterpartyTypeCount", {"ENV"}),
              doc({"  <N n=\"status\">0</N>", "  <L n=\"\">", "    <N>4</N>", "  </L>"}));
}

}  // namespace
}  // namespace cptytest
