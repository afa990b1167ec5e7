// The stand-in host itself: ledger, pools, failure injection, formatting,
// published vectors and appendage loading.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "kor/rskcon.h"
#include "korsim/testing.h"

using namespace korsim;

namespace {

using HostCore = HostTest;

// Drives the host the way loaded modules do, through the memory handler, the kernel's pools and
// routines looked up by vector and service number, and then reads the host's own records to see
// what it noticed. Those records, the planned failures and the published vectors all belong to the
// one host behind h(). The steps of a test therefore depend on their order. A test that provokes a
// ledger fault on purpose clears it before going on, and a test that plans failures switches them
// off before its end.
TEST_F(HostCore, LedgerChecksSizeAndFlagsOfEveryFree) {
    // How a block was taken decides how it must be given back. With bit 4 in the take flags the
    // free passes size 0 and flags 4; without it the free passes the exact size and flags 0. So
    // 0x3006 freed as 0/4 is accepted but as 0/0 refused, and a block of 16 taken with 2 is
    // refused at size 15.
    struct Case {
        u32 take;
        u32 size;
        u32 free_size;
        u32 free_flags;
        bool ok;
    } cases[] = {
        {2, 16, 16, 0, true},          {0x2000, 16, 16, 0, true},   {0x2002, 16, 16, 0, true},
        {0x2004, 16, 0, 4, true},      {0x2006, 16, 0, 4, true},    {0x3006, 16, 0, 4, true},
        {2, 16, 15, 0, false},         {2, 16, 16, 4, false},       {0x2004, 16, 16, 0, false},
        {0x3006, 16, 0, 0, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.take) + " freed " + std::to_string(c.free_size) + "/" +
                     std::to_string(c.free_flags));
        void* p = h().memory()->alloc(h().memory(), c.size, c.take);
        ASSERT_NE(p, nullptr);
        // Bit 2 asks for zeroed storage, and the last byte shows that the whole size was cleared.
        // Takes of 0x2000 and 0x2004 lack the bit, so nothing is expected of their contents. The
        // look has to come before the free.
        if (c.take & 2) {
            EXPECT_EQ(((u8*)p)[c.size - 1], 0);
        }
        int rc = h().memory()->free(h().memory(), p, c.free_size, c.free_flags);
        EXPECT_EQ(rc == 0, c.ok);
        EXPECT_EQ(h().ledger().faults().size(), c.ok ? 0u : 1u);
        // Emptied in each round, so that the count above belongs to this row alone.
        h().ledger().clear_faults();
    }
}

TEST_F(HostCore, LedgerReportsDoubleFreesAndLeaks) {
    vm_handler* vm = h().memory();
    void* p = vm->alloc(vm, 8, 2);
    EXPECT_EQ(vm->free(vm, p, 8, 0), 0);
    // Size and flags are right here; the only thing wrong is that the block is no longer held.
    EXPECT_NE(vm->free(vm, p, 8, 0), 0);
    EXPECT_EQ(h().ledger().faults().size(), 1u);
    h().ledger().clear_faults();

    void* q = vm->alloc(vm, 40, 0x2004);
    // A block still held is listed as a leak. The list follows the present state: once q is freed,
    // with 0/4 because it was taken with bit 4, nothing is left to report.
    auto problems = h().problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("leak"), std::string::npos);
    vm->free(vm, q, 0, 4);
    EXPECT_TRUE(h().problems().empty());
}

TEST_F(HostCore, FailureInjectionFailsTheNthAllocation) {
    vm_handler* vm = h().memory();
    for (bool only : {false, true}) {
        // Planning also restarts the count, so a is allocation 1 again in the second round. With
        // only false, allocation 2 and those after it fail, so c is null; with only true, just b
        // fails and c succeeds.
        h().fail_allocation(2, only);
        void* a = vm->alloc(vm, 4, 2);
        void* b = vm->alloc(vm, 4, 2);
        void* c = vm->alloc(vm, 4, 2);
        EXPECT_NE(a, nullptr);
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(c != nullptr, only);
        vm->free(vm, a, 4, 0);
        if (c) vm->free(vm, c, 4, 0);
    }
    h().fail_allocation(0);
}

// Threads allocating at once: every allocation is counted, and the planned
// failures are exactly the ones a single thread would see.
TEST_F(HostCore, FailureInjectionCountsTheAllocationsOfEveryThread) {
    constexpr int kThreads = 2;
    constexpr long kEach = 200000;
    // A plan of 0 fails nothing. A plan of kEach with only_that fails the 200000th allocation,
    // whichever thread makes it. The last plan starts at 400000 - 999 = 399001 and goes on to
    // allocation 400000, which makes 1000 failures.
    struct Case {
        long fail_at;
        bool only_that;
        long failures;
    } cases[] = {
        {0, false, 0},
        {kEach, true, 1},
        {kThreads * kEach - 999, false, 1000},
    };
    QJHandle* k = h().kernel();
    QJPoolAttr attr{0, 0, 0};
    QJPool* pools[kThreads];
    // The pools are made before the first plan because creating one counts as an allocation too.
    // Each thread gets its own pool, so the threads share no pool, only the host's counter.
    for (auto& p : pools) ASSERT_NE(p = k->pool_create(k, &attr, 0, "THREAD"), nullptr);
    for (auto& c : cases) {
        SCOPED_TRACE(c.fail_at);
        h().fail_allocation(c.fail_at, c.only_that);
        std::atomic<long> failures{0};
        std::vector<std::thread> threads;
        for (QJPool* p : pools)
            threads.emplace_back([p, &failures] {
                for (long i = 0; i < kEach; ++i) {
                    if (!p->alloc(p, 8, 0)) failures.fetch_add(1);
                    // Gives the blocks back now and then, so that a pool does not pile up all
                    // 200000 of them. A reset is not an allocation and leaves the counter alone.
                    if (i % 4096 == 0) p->reset(p);
                }
            });
        for (auto& t : threads) t.join();
        // Read after the joins, when no thread counts any more. A lost update between the threads
        // would leave the counter below 400000. Failed attempts are counted as well.
        EXPECT_EQ(h().fail().counter, kThreads * kEach);
        EXPECT_EQ(failures.load(), c.failures);
    }
    h().fail_allocation(0);
    for (QJPool* p : pools) p->destroy(p);
}

TEST_F(HostCore, PoolsHandOutResetMoveAndCount) {
    QJHandle* k = h().kernel();
    QJPoolAttr attr{0, 0, 0};
    QJPool* p = k->pool_create(k, &attr, 0, "TESTPOOL");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(h().open_pools(), 1u);

    auto* z = (u8*)p->alloc(p, 64, POOL_ZERO);
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(z[i], 0);
    std::memcpy(z, "abcdef", 6);
    auto* moved = (u8*)p->realloc(p, z, 128, 0);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, z) << "reallocation always moves the block";
    EXPECT_EQ(0, std::memcmp(moved, "abcdef", 6));
    EXPECT_EQ(p->free(p, moved), 0);
    // A pool notices a second free by itself and enters it in the same ledger that the memory
    // handler uses.
    EXPECT_NE(p->free(p, moved), 0);  // not held any more
    EXPECT_EQ(h().ledger().faults().size(), 1u);
    h().ledger().clear_faults();

    p->alloc(p, 10, 0);
    EXPECT_EQ(p->reset(p), 0);
    EXPECT_EQ(h().open_pools(), 1u);

    // Without the second argument every allocation from the first on fails: creating the pool is
    // number 1 and the block from p is number 2.
    h().fail_allocation(1);
    EXPECT_EQ(k->pool_create(k, &attr, 0, "NOPOOL"), nullptr);
    EXPECT_EQ(p->alloc(p, 4, 0), nullptr);
    h().fail_allocation(0);

    QJPool* left = k->pool_create(k, &attr, 0, "LEFTOPEN");
    auto problems = h().problems();
    // TESTPOOL is still open as well, hence two problems. Their order is not relied on, so the
    // name is searched for in both texts joined.
    EXPECT_EQ(problems.size(), 2u);
    EXPECT_NE((problems[0] + problems[1]).find("LEFTOPEN"), std::string::npos);
    left->destroy(left);
    p->destroy(p);
    EXPECT_EQ(h().open_pools(), 0u);
}

// Sizes near the top of the address space, whose block with its header and
// alignment would wrap: refused, and the pool goes on handing out blocks
// that do not overlap.
TEST_F(HostCore, PoolsAndTheMemoryHandlerRefuseBlocksTheyCannotHold) {
    QJHandle* k = h().kernel();
    QJPoolAttr attr{0, 0, 0};
    QJPool* p = k->pool_create(k, &attr, 0, "BIGPOOL");
    ASSERT_NE(p, nullptr);
    // This block stays held through all the rounds; its bytes would change if a later block were
    // laid over it.
    auto* held = (u8*)p->alloc(p, 24, 0);
    ASSERT_NE(held, nullptr);
    std::memset(held, 0x11, 24);
    // In 32 bits, 0xFFFFFFF9 rounded up to a multiple of 8 becomes 0, and 0xFFFFFFF1 does so at a
    // multiple of 16. 0xFFFFFFF8 survives rounding to 8 but wraps once 8 more bytes are added. The
    // last two do not wrap that way, yet are negative when taken as signed.
    const u32 sizes[] = {0xFFFFFFFFu, 0xFFFFFFF9u, 0xFFFFFFF8u, 0xFFFFFFF1u, 0xFFFFFFF0u,
                         0xFFFFFFE9u, 0xC0000001u, 0x80000001u};
    for (u32 size : sizes) {
        for (u32 flags : {0u, (u32)POOL_ZERO}) {
            SCOPED_TRACE(std::to_string(size) + " flags " + std::to_string(flags));
            EXPECT_EQ(p->alloc(p, size, flags), nullptr);
            EXPECT_EQ(p->realloc(p, held, size, flags), nullptr);
            EXPECT_EQ(held[23], 0x11) << "a refused realloc keeps the block";
            // The next blocks are whole and apart.
            auto* a = (u8*)p->alloc(p, 16, 0);
            auto* b = (u8*)p->alloc(p, 16, 0);
            ASSERT_TRUE(a && b);
            EXPECT_TRUE(a + 16 <= b || b + 16 <= a);
            std::memset(a, 0xAA, 16);
            std::memset(b, 0xBB, 16);
            // Checked after b was filled, so a block b that began inside a would show here.
            EXPECT_EQ(a[15], 0xAA);
            EXPECT_EQ(held[0], 0x11);
            EXPECT_EQ(p->free(p, a), 0);
            EXPECT_EQ(p->free(p, b), 0);
        }
        vm_handler* vm = h().memory();
        EXPECT_EQ(vm->alloc(vm, size, 0x2000), nullptr);
    }
    // A refused size is an ordinary null answer and not a misuse, so the ledger stays empty.
    EXPECT_TRUE(h().ledger().faults().empty());
    p->destroy(p);
}

TEST(HostFormat, PrintfSubsetAsTheHostRendersIt) {
    // Most rows follow printf: %hd keeps 16 bits, so 70000 gives 70000 - 65536 = 4464, and an
    // unknown directive stays as written. %12.99f is a case of its own: the number is not padded,
    // loses trailing zeros and takes at most 12 characters. 123456789012 just fits, 1e12 would
    // need 13 and becomes 1E+12, and -1e11 does the same because of its sign.
    struct Case {
        std::string got, want;
    } cases[] = {
        {format("%d|%5d|%-4d|%05d", -3, 42, 7, 12), "-3|   42|7   |00012"},
        {format("%x %X %u %o", 255u, 255u, 4000000000u, 8u), "ff FF 4000000000 10"},
        {format("%s|%.2s|%6s|%-6s|%*s", "abc", "abc", "ab", "ab", 3, "x"), "abc|ab|    ab|ab    |  x"},
        {format("%.*s", 3, "abcdef"), "abc"},
        {format("%hs and %c", "bytes", 'Q'), "bytes and Q"},
        {format("%.3f %e %g", 1.5, 1234.5, 0.0001), "1.500 1.234500e+03 0.0001"},
        {format("%lld %hd", -5000000000LL, 70000), "-5000000000 4464"},
        {format("100%% %q"), "100% %q"},
        {format("%12.99f", 0.0), "0"},
        {format("%12.99f", -0.5), "-0.5"},
        {format("%12.99f", 1e-7), "1E-07"},
        {format("%12.99f", 0.25), "0.25"},
        {format("%12.99f", 123456789012.0), "123456789012"},
        {format("%12.99f", 1e12), "1E+12"},
        {format("%12.99f", -1e11), "-1E+11"},
        {format("%12.99f", 1e300), "1E+300"},
        {format("%12.99f", 3.14159265358979), "3.1415926536"},
        {format("%12.99f", 0.1234567890123), "0.123456789"},
        {format("%12.99f", -123456.789), "-123456.789"},
    };
    for (auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(HostCore, LogLinesRecordFailureDirectives) {
    auto log = (sig::xpslog_t*)h().routine(sig::xpslog_v, sig::xpslog_s);
    log("plain %d", 1);
    // A leading %1z or %z marks the line as a failure and is dropped from the text; it takes no
    // argument, so %s still gets "here".
    log("%1zfailed %s", "here");
    log("%zalso failed");
    ASSERT_EQ(h().log().size(), 3u);
    EXPECT_EQ(h().log()[0].text, "plain 1");
    EXPECT_FALSE(h().log()[0].failure);
    EXPECT_EQ(h().log()[1].text, "failed here");
    EXPECT_TRUE(h().log()[1].failure);
    EXPECT_TRUE(h().log()[2].failure);
    EXPECT_EQ(h().calls(sig::xpslog_v, sig::xpslog_s), 3);
}

TEST_F(HostCore, FormattedTextsLeaveOutTheFailureDirective) {
    auto str = (sig::xpsstr_t*)h().routine(sig::xpsstr_v, sig::xpsstr_s);
    char b[32];
    // Uses the returned length and not a terminator, since a text that fills the buffer may have
    // none.
    auto text = [&](i32 n) { return std::string(b, (size_t)n); };
    EXPECT_EQ(text(str(b, sizeof b, "%1zUnable to find %.*s.", 3, "ABCDEF")), "Unable to find ABC.");
    EXPECT_EQ(text(str(b, sizeof b, "plain %d", 7)), "plain 7");
    EXPECT_EQ(str(b, sizeof b, "%1z"), 0);
    // With room for 6 the answer is 6, the length stored and not the length of the full text.
    EXPECT_EQ(text(str(b, 6, "%1zcut at six")), "cut at");
    EXPECT_EQ(text(str(b, sizeof b, "a %1z inside")), "a %1z inside") << "only a leading one";
}

TEST_F(HostCore, PublishedTableSkipsItsHeaderWords) {
    void* table[46] = {};
    // Four header words come first, so service s sits at index s + 3: service 1 at 4 and service
    // 42 at 45, the last entry. The addresses are made up and only compared, not called.
    for (int s = 1; s <= 42; ++s) table[s + 3] = (void*)(uintptr_t)(0x1000 + s);
    auto exp = (sig::hiexprt_t*)h().routine(sig::hiexprt_v, sig::hiexprt_s);
    auto wd = (sig::wideprt_t*)h().routine(sig::wideprt_v, sig::wideprt_s);
    // The low digits of the id are the vector number: 0x17E is 382.
    EXPECT_EQ(exp(0xE017E, table, nullptr), 0);
    EXPECT_EQ(h().routine(382, 1), (void*)0x1001);
    EXPECT_EQ(h().routine(382, 42), (void*)(0x1000 + 42));
    EXPECT_NE(exp(0xE017E, table, nullptr), 0) << "exported twice";
    EXPECT_EQ(wd(0xE017E), 0);
    EXPECT_FALSE(h().vector_installed(382));
    EXPECT_NE(wd(0xE017E), 0) << "nothing left to withdraw";
}

TEST_F(HostCore, AppendagesLoadTheRiskEngine) {
    auto inst = (sig::wiinstl_t*)h().routine(sig::wiinstl_v, sig::wiinstl_s);
    EXPECT_NE(inst(0xE0123, "NOSUCHAP", 1), 0);
    // The planned answer 5 replaces the work of the routine, so the vector must still be missing
    // afterwards.
    h().fail_routine(sig::wiinstl_v, sig::wiinstl_s, 5);
    EXPECT_EQ(inst(0xE017D, "KORRISKA", 1), 5);
    EXPECT_FALSE(h().vector_installed(381));
    h().clear_routine_failures();

    ASSERT_EQ(inst(0xE017D, "KORRISKA", 1), 0);
    ASSERT_EQ(inst(0xE017F, "KORRISKC", 1), 0);
    EXPECT_EQ(inst(0xE017D, "KORRISKA", 1), 0) << "loading again is no error";
    EXPECT_TRUE(h().vector_installed(381));
    EXPECT_TRUE(h().vector_installed(383));

    void* con = nullptr;
    auto init = (sig::rskinit_t*)h().routine(sig::rskinit_v, sig::rskinit_s);
    auto term = (sig::rskterm_t*)h().routine(sig::rskterm_v, sig::rskterm_s);
    ASSERT_EQ(init(&con, 0, 0, 0), 0);
    ASSERT_NE(con, nullptr);
    // The context returned by init must use the host's own memory handler, so that its allocations
    // are seen by the ledger.
    auto* rc = (RSKCON*)con;
    EXPECT_EQ(rc->memory, h().memory());
    EXPECT_NE(rc->message_alias, nullptr);
    EXPECT_EQ(term(con), 0);
}

// The method editor relies on KORRISKC being loaded: entering its module
// loads it first, and only that module's.
TEST_F(HostCore, EnteringTheEditorLoadsKorriskc) {
    std::string error;
    LoadedModule* m = h().load("kormxops", &error);
    ASSERT_NE(m, nullptr) << error;
    h().enter(m, &error);
    // Entering a module that does not need it must leave vector 383 out; otherwise the check after
    // korsegw would prove nothing.
    EXPECT_FALSE(h().vector_installed(383));
    m = h().load("korsegw", &error);
    ASSERT_NE(m, nullptr) << error;
    h().enter(m, &error);
    EXPECT_TRUE(h().vector_installed(383));
    EXPECT_TRUE(h().appendage_loaded("KORRISKC"));
    EXPECT_FALSE(h().appendage_loaded("KORRISKA")) << "the editor loads that one itself";
}

}  // namespace
