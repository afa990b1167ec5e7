// Memory blocks: block-size clamps, piece rounding, growth of the block
// array, reuse after a reset, the own pool, and clean failure answers.
#include <climits>
#include <cstring>
#include <vector>

#include "kor/frame.h"
#include "kor/mblock.h"
#include "korsim/testing.h"
#include "counting_pool.h"

using namespace korsim;

namespace {

class MblockTest : public CountingPoolTest {
protected:
    mblock* make(u32 size, i32 zero = 0) {
        mblock_config c = {pool(), size, zero};
        return mblock_init(&c);
    }
};

TEST_F(MblockTest, BlockSizeIsRoundedToEightAndClamped) {
    struct Case {
        u32 requested;
        u32 size;
    } cases[] = {{0, 1000},         {999, 1000},       {1000, 1000},          {1001, 1008},
                 {99993, 100000},   {100000, 100000},  {200000, 100000},      {0xFFFFFFF9u, 100000},
                 {0xFFFFFFFFu, 100000}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.requested);
        mblock* mb = make(c.requested);
        ASSERT_NE(mb, nullptr);
        EXPECT_EQ(mb->block_size, c.size);
        EXPECT_EQ(mb->capacity, 100);
        EXPECT_EQ(mb->current, 0);
        EXPECT_EQ(mb->left, c.size);
        EXPECT_EQ(mb->free_ptr, (u8*)mb->blocks[0]);
        EXPECT_EQ(mb->owns_pool, 0);
        mblock_destroy(mb);
    }
    EXPECT_EQ(pool_->live, 0);
}

TEST_F(MblockTest, PiecesAreRoundedToEightAndNeverLargerThanABlock) {
    mblock* mb = make(1000);
    ASSERT_NE(mb, nullptr);
    u8* a = (u8*)mblock_get(mb, 1);
    u8* b = (u8*)mblock_get(mb, 9);
    u8* c = (u8*)mblock_get(mb, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b, a + 8);
    EXPECT_EQ(c, b + 16);
    EXPECT_EQ(mb->left, 1000u - 24);
    EXPECT_EQ(mblock_get(mb, 1001), nullptr);
    EXPECT_EQ(mblock_get(mb, -1), nullptr);
    EXPECT_EQ(mblock_get(mb, INT_MIN), nullptr);
    EXPECT_EQ(mb->left, 1000u - 24);  // refused requests take nothing
    // A piece that does not fit moves to a fresh block; the rest of the old
    // block is not used again before a reset.
    u8* whole = (u8*)mblock_get(mb, 1000);
    EXPECT_EQ(mb->current, 1);
    EXPECT_EQ(whole, (u8*)mb->blocks[1]);
    EXPECT_EQ(mb->left, 0u);
    mblock_get(mb, 8);
    EXPECT_EQ(mb->current, 2);
    mblock_destroy(mb);
    EXPECT_EQ(pool_->live, 0);
}

TEST_F(MblockTest, ArrayDoublesAndResetHandsOutTheSameBlocksInOrder) {
    for (i32 zero : {0, 1}) {
        SCOPED_TRACE(zero);
        mblock* mb = make(1000, zero);
        ASSERT_NE(mb, nullptr);
        std::vector<void*> first;
        for (int i = 0; i < 101; ++i) {
            void* p = mblock_get(mb, 1000);
            ASSERT_NE(p, nullptr);
            std::memset(p, 0x5A, 1000);
            first.push_back(p);
        }
        EXPECT_EQ(mb->capacity, 200);
        EXPECT_EQ(mb->current, 100);
        long blocks_taken = pool_->allocs;
        mblock_reset(mb);
        EXPECT_EQ(mb->current, 0);
        EXPECT_EQ(mb->left, 1000u);
        for (int i = 0; i < 101; ++i) {
            SCOPED_TRACE(i);
            u8* p = (u8*)mblock_get(mb, 1000);
            ASSERT_EQ(p, first[i]);
            // Zero-flagged blocks are cleared on reset; others keep their bytes.
            EXPECT_EQ(p[0], zero ? 0 : 0x5A);
            EXPECT_EQ(p[999], zero ? 0 : 0x5A);
        }
        EXPECT_EQ(pool_->allocs, blocks_taken);  // nothing new was allocated
        EXPECT_EQ(mb->capacity, 200);
        mblock_destroy(mb);
    }
    EXPECT_EQ(pool_->live, 0);
}

TEST_F(MblockTest, MakesAndOwnsItsPoolWhenTheConfigHasNone) {
    size_t before = h().open_pools();
    mblock_config c = {nullptr, 0, 1};
    mblock* mb = mblock_init(&c);
    ASSERT_NE(mb, nullptr);
    ASSERT_NE(c.pool, nullptr);
    EXPECT_STREQ(c.pool->name, "CMPMBLOCK");
    EXPECT_EQ(mb->pool, c.pool);
    EXPECT_EQ(mb->owns_pool, 1);
    EXPECT_EQ(h().open_pools(), before + 1);
    mblock_destroy(mb);
    EXPECT_EQ(h().open_pools(), before);
}

TEST_F(MblockTest, NullAndPoollessMblocksAreIgnored) {
    mblock_reset(nullptr);
    mblock_destroy(nullptr);
    EXPECT_EQ(mblock_get(nullptr, 8), nullptr);
    EXPECT_EQ(mblock_init(nullptr), nullptr);
    mblock stray{};
    mblock_destroy(&stray);
}

TEST_F(MblockTest, InitFailsCleanlyAtEveryAllocation) {
    // Record, array, first block: each failure answers null and leaves only
    // pool memory behind.
    for (long n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        h().fail_allocation(n);
        EXPECT_EQ(make(1000), nullptr);
        h().fail_allocation(0);
    }
    EXPECT_NE(make(1000), nullptr);

    // Own pool: no pool at all leaves the config empty; a later failure leaves
    // the new pool recorded in the config for the caller to destroy.
    mblock_config c = {nullptr, 0, 0};
    h().fail_allocation(1);
    EXPECT_EQ(mblock_init(&c), nullptr);
    EXPECT_EQ(c.pool, nullptr);
    h().fail_allocation(2);
    EXPECT_EQ(mblock_init(&c), nullptr);
    h().fail_allocation(0);
    ASSERT_NE(c.pool, nullptr);
    c.pool->destroy(c.pool);
}

TEST_F(MblockTest, GetFailsCleanlyWhenABlockOrALargerArrayCannotBeHad) {
    mblock* mb = make(1000);
    ASSERT_NE(mb, nullptr);
    void* a = mblock_get(mb, 992);
    ASSERT_NE(a, nullptr);
    h().fail_allocation(1);
    EXPECT_EQ(mblock_get(mb, 16), nullptr);
    EXPECT_EQ(mb->current, 0);
    EXPECT_EQ(mblock_get(mb, 8), (u8*)a + 992);  // the current block still serves
    h().fail_allocation(0);
    EXPECT_NE(mblock_get(mb, 16), nullptr);
    EXPECT_EQ(mb->current, 1);

    for (int i = 2; i < 100; ++i) ASSERT_NE(mblock_get(mb, 1000), nullptr);
    ASSERT_EQ(mb->current, 99);
    void** array = mb->blocks;
    h().fail_allocation(1);  // the doubled array
    EXPECT_EQ(mblock_get(mb, 1000), nullptr);
    EXPECT_EQ(mb->capacity, 100);
    EXPECT_EQ(mb->blocks, array);
    h().fail_allocation(2);  // the array comes, the block does not
    EXPECT_EQ(mblock_get(mb, 1000), nullptr);
    EXPECT_EQ(mb->capacity, 200);
    EXPECT_EQ(mb->current, 99);
    h().fail_allocation(0);
    EXPECT_NE(mblock_get(mb, 1000), nullptr);
    EXPECT_EQ(mb->current, 100);
    mblock_destroy(mb);
    EXPECT_EQ(pool_->live, 0);
}

}  // namespace
