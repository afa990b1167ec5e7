// The pool manager lending pools, blocks and buffers.
#include <algorithm>
#include <cstring>
#include <string>

#include "kor/frame.h"
#include "kor/qjpmgr.h"
#include "korsim/testing.h"

using namespace korsim;

namespace {

class PoolManager : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        mcn_main(h().gcb(), nullptr);
        m = qjpmgr_default();
        ASSERT_NE(m, nullptr);
    }
    void TearDown() override {
        if (m) {
            EXPECT_EQ(qjpmgr_free(m), nullptr);
        }
        HostTest::TearDown();
    }
    qjpmgr* m = nullptr;
};

TEST_F(PoolManager, LentObjectsComeBackReset) {
    auto* p = (QJPool*)qjpmgr_check_out(m, E_QJPOOL);
    auto* b = (sbuff*)qjpmgr_check_out(m, E_SBUFF);
    auto* b2 = (sbuff*)qjpmgr_check_out(m, E_SBUFF);
    ASSERT_TRUE(p && b && b2);
    EXPECT_NE(b, b2);
    EXPECT_EQ(b->pool, b2->pool) << "buffers share one pool";
    sbuff_append(b, "abc", 3);
    void* junk = p->alloc(p, 100, 0);
    ASSERT_NE(junk, nullptr);

    qjpmgr_check_in(m, p);
    qjpmgr_check_in(m, b);
    EXPECT_EQ(qjpmgr_size(m, E_QJPOOL), 1) << "an idle pool still counts";
    EXPECT_EQ(qjpmgr_is_checked_out(m, p), 0);
    EXPECT_EQ(qjpmgr_is_checked_out(m, b2), 1);

    EXPECT_EQ(qjpmgr_check_out(m, E_QJPOOL), p);
    auto* again = (sbuff*)qjpmgr_check_out(m, E_SBUFF);
    EXPECT_EQ(again, b);
    EXPECT_EQ(sbuff_getLength(again), 0u) << "reset when lent again";

    // Any other kind: null, nothing lent.
    EXPECT_EQ(qjpmgr_check_out(m, E_STRING), nullptr);

    auto* mb = (mblock*)qjpmgr_check_out(m, E_MBLOCK);
    ASSERT_NE(mb, nullptr);
    EXPECT_NE(mblock_get(mb, 16), nullptr);
    for (void* o : {(void*)p, (void*)b, (void*)b2, (void*)mb}) qjpmgr_check_in(m, o);
}

TEST_F(PoolManager, TrimKeepsTheSharedBufferPoolWhileABufferIsLent) {
    auto* first = (sbuff*)qjpmgr_check_out(m, E_SBUFF);
    auto* second = (sbuff*)qjpmgr_check_out(m, E_SBUFF);
    qjpmgr_check_in(m, first);
    qjpmgr_trim_to_size(m);
    EXPECT_EQ(qjpmgr_size(m, E_SBUFF), 1);
    // The lent buffer still works: its pool is alive.
    std::string big(5000, 'z');
    EXPECT_EQ(sbuff_append(second, big.data(), (u32)big.size()), 0);
    EXPECT_EQ(std::memcmp(sbuff_getString(second), big.data(), big.size()), 0);

    // Free with a buffer still lent: the manager stays usable.
    entrylist* left = qjpmgr_free(m);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(l_get_size(left), 1);
    qjpmgr_check_in(m, second);
}

// A manager given a block configuration that names no pool: every block it
// lends lives in one shared "CMPMBLOCK" pool, which no trim may take away
// while a block is lent, and which goes with the manager.
TEST_F(PoolManager, TrimKeepsTheSharedBlockPoolWhileABlockIsLent) {
    QJPoolAttr a = {POOL_ZERO, 0, 0};
    QJPool* home = h().kernel()->pool_create(h().kernel(), &a, 0, "HOME");
    ASSERT_NE(home, nullptr);
    mblock_config cfg{nullptr, 0, 0};
    qjpmgr* x = qjpmgr_create(home, nullptr, nullptr, &cfg);
    ASSERT_NE(x, nullptr);
    auto count_block_pools = [&] {
        auto names = h().open_pool_names();
        return std::count(names.begin(), names.end(), std::string("CMPMBLOCK"));
    };

    auto* first = (mblock*)qjpmgr_check_out(x, E_MBLOCK);
    auto* second = (mblock*)qjpmgr_check_out(x, E_MBLOCK);
    ASSERT_TRUE(first && second);
    EXPECT_NE(cfg.pool, nullptr) << "the shared pool is written into the configuration";
    EXPECT_EQ(first->pool, cfg.pool);
    EXPECT_EQ(second->pool, cfg.pool);
    EXPECT_EQ(count_block_pools(), 1);

    qjpmgr_check_in(x, first);
    qjpmgr_trim_to_size(x);
    EXPECT_EQ(qjpmgr_size(x, E_MBLOCK), 1);
    EXPECT_EQ(count_block_pools(), 1) << "the lent block's pool is still there";
    // The lent block still works: it takes new blocks from its pool.
    for (int i = 0; i < 300; ++i) {
        void* p = mblock_get(second, 800);
        ASSERT_NE(p, nullptr) << i;
        std::memset(p, i, 800);
    }
    // A block lent after the trim shares the same pool.
    auto* third = (mblock*)qjpmgr_check_out(x, E_MBLOCK);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->pool, second->pool);

    EXPECT_NE(qjpmgr_free(x), nullptr) << "blocks are still lent";
    EXPECT_EQ(count_block_pools(), 1);
    qjpmgr_check_in(x, second);
    qjpmgr_check_in(x, third);
    EXPECT_EQ(qjpmgr_free(x), nullptr);
    EXPECT_EQ(count_block_pools(), 0) << "the shared pool goes with the manager";
    EXPECT_EQ(cfg.pool, nullptr) << "the configuration names no pool that is gone";
    home->destroy(home);
}

TEST_F(PoolManager, NoMemoryLeavesNothingBehind) {
    qjpmgr_free(m);
    m = nullptr;
    size_t pools = h().open_pools();
    for (long n = 1; n < 10; ++n) {
        h().fail_allocation(n, true);
        qjpmgr* x = qjpmgr_default();
        h().fail_allocation(0);
        if (!x) {
            EXPECT_EQ(h().open_pools(), pools) << n;
            continue;
        }
        // A check-out that cannot be made or recorded answers null and leaves no object.
        for (i32 kind : {E_SBUFF, E_MBLOCK})
            for (long k = 1; k < 6; ++k) {
                h().fail_allocation(k, true);
                void* o = qjpmgr_check_out(x, kind);
                h().fail_allocation(0);
                if (o) qjpmgr_check_in(x, o);
            }
        EXPECT_EQ(qjpmgr_free(x), nullptr);
        EXPECT_EQ(h().open_pools(), pools) << n;
    }
}

}  // namespace
