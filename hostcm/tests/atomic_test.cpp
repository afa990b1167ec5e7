// Atomics, the atomic stack and the 64-bit counter.
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kor/sk.h"

namespace {

// The set is a compare-and-swap that answers 1 on success and 0 on a mismatch, which leaves the
// word alone. Add, and, or answer the new value: -2 & 0x0F is 0x0E, and 0x0E | 0x30 is 0x3E.
TEST(Atomics, InitDestroySetAddAndOr) {
    i32 word = 99;
    EXPECT_EQ(qjAtomicInit(&word, 5), 0);
    EXPECT_EQ(word, 5);
    EXPECT_EQ(qjAtomicSet(&word, 4, 7), 0);  // expected 4, holds 5
    EXPECT_EQ(word, 5);
    EXPECT_EQ(qjAtomicSet(&word, 5, 7), 1);
    EXPECT_EQ(word, 7);
    EXPECT_EQ(qjAtomicAdd(&word, 3), 10);
    EXPECT_EQ(qjAtomicAdd(&word, -12), -2);
    EXPECT_EQ(qjAtomicAnd(&word, 0x0F), 0x0E);
    EXPECT_EQ(qjAtomicOr(&word, 0x30), 0x3E);
    EXPECT_EQ(word, 0x3E);
    EXPECT_EQ(qjAtomicDestroy(&word), 0);
    EXPECT_EQ(word, 0);
}

TEST(Atomics, ConcurrentAddsAndBitsLoseNothing) {
    i32 counter = 0, bits = 0;
    constexpr int kThreads = 4, kRounds = 50000;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop variable changes while the threads run.
        ts.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                qjAtomicAdd(&counter, 1);
                i32 now = qjAtomicOr(&bits, 1 << t);
                // Each thread flips a bit of its own, so the answer must show that bit as this
                // thread just left it, whatever the others do to the word.
                EXPECT_NE(now & (1 << t), 0);
                now = qjAtomicAnd(&bits, ~(1 << t));
                EXPECT_EQ(now & (1 << t), 0);
            }
            qjAtomicOr(&bits, 0x100 << t);
        });
    }
    for (auto& th : ts) th.join();
    EXPECT_EQ(counter, kThreads * kRounds);
    // The low bits end cleared; the four final ors leave 0x100 + 0x200 + 0x400 + 0x800 = 0xF00.
    EXPECT_EQ(bits, 0xF00);
}

// The stack touches just the word at the offset it is given. held belongs to the stress test and
// is 1 while a thread owns the node.
struct Node {
    u32 payload[2];
    Node* link;  // at offset 8
    std::atomic<int> held{0};
};
constexpr u32 kLink = 8;
static_assert(offsetof(Node, link) == kLink, "link offset");

TEST(AtomicStack, LifoAndEmpty) {
    void* head = nullptr;
    Node a, b;
    EXPECT_EQ(qjAStackPop(&head, kLink), nullptr);
    EXPECT_EQ(qjAStackPush(&head, &a, kLink), nullptr);
    EXPECT_EQ(qjAStackPush(&head, &b, kLink), &a);  // the previous top
    EXPECT_EQ(b.link, &a);
    EXPECT_EQ(qjAStackPop(&head, kLink), &b);
    EXPECT_EQ(qjAStackPop(&head, kLink), &a);
    EXPECT_EQ(qjAStackPop(&head, kLink), nullptr);
    EXPECT_EQ(head, nullptr);
}

// With offset 0 the link occupies the node's first word, so any pointer-sized, aligned block can
// be a node.
TEST(AtomicStack, LinkOffsetZero) {
    void* head = nullptr;
    void* nodes[3][2] = {};
    for (auto& n : nodes) qjAStackPush(&head, n, 0);
    EXPECT_EQ(qjAStackPop(&head, 0), nodes[2]);
    EXPECT_EQ(qjAStackPop(&head, 0), nodes[1]);
    EXPECT_EQ(qjAStackPop(&head, 0), nodes[0]);
    EXPECT_EQ(qjAStackPop(&head, 0), nullptr);
}

// While the lock bit is set (a pop reading the top's link), pushes and pops
// wait; they go on once it is cleared.
TEST(AtomicStack, LockBitHoldsPushAndPop) {
    Node a, b;
    void* head = nullptr;
    qjAStackPush(&head, &a, kLink);
    // Node addresses are aligned, which leaves bit 0 of the head free to serve as the lock. The
    // test sets it by hand to play a pop in progress.
    __atomic_store_n(&head, (void*)((uintptr_t)&a | 1), __ATOMIC_SEQ_CST);
    std::atomic<bool> pushed{false}, popped{false};
    void* pop_answer = nullptr;
    std::thread pusher([&] {
        qjAStackPush(&head, &b, kLink);
        pushed = true;
    });
    // Gives the pusher time to reach its wait. A thread that starts later than this would pass the
    // next check without having tried.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(pushed.load());
    EXPECT_EQ(head, (void*)((uintptr_t)&a | 1));
    // The same top must be stored back without the bit; otherwise the pusher keeps waiting and the
    // join does not return.
    __atomic_store_n(&head, (void*)&a, __ATOMIC_SEQ_CST);  // the "pop" lets go
    pusher.join();
    EXPECT_TRUE(pushed.load());
    EXPECT_EQ(head, &b);
    EXPECT_EQ(b.link, &a);

    __atomic_store_n(&head, (void*)((uintptr_t)&b | 1), __ATOMIC_SEQ_CST);
    std::thread popper([&] {
        pop_answer = qjAStackPop(&head, kLink);
        popped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(popped.load());
    __atomic_store_n(&head, (void*)&b, __ATOMIC_SEQ_CST);
    popper.join();
    EXPECT_EQ(pop_answer, &b);
    // Popping b exposes a, the node pushed before it.
    EXPECT_EQ(head, &a);
}

// Threads pop nodes and push them back: no node is ever held by two threads
// at once, and at the end every node is on the stack exactly once.
TEST(AtomicStack, ConcurrentPushAndPopStress) {
    constexpr int kNodes = 32, kThreads = 4, kRounds = 40000;
    std::vector<Node> nodes(kNodes);
    void* head = nullptr;
    for (auto& n : nodes) qjAStackPush(&head, &n, kLink);
    std::atomic<int> doubles{0};
    std::atomic<long> pops{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) {
        ts.emplace_back([&] {
            std::vector<Node*> mine;
            for (int i = 0; i < kRounds; ++i) {
                // Take one or two, give them back in another order.
                for (int k = 0; k < 1 + (i & 1); ++k) {
                    Node* n = (Node*)qjAStackPop(&head, kLink);
                    if (!n) continue;
                    EXPECT_EQ((uintptr_t)n & 1, 0u);
                    // The exchange answers the old value, so a 1 means that another thread still
                    // owns this node.
                    if (n->held.exchange(1) != 0) ++doubles;
                    ++pops;
                    mine.push_back(n);
                }
                while (!mine.empty()) {
                    Node* n = mine.front();
                    // Nodes go back in the order they were popped, so a pair returns with its two
                    // nodes swapped. The same address can thus become top again with a different
                    // link, the case a careless compare-and-swap gets wrong.
                    mine.erase(mine.begin());
                    // Must be cleared before the push: once the node is on the stack another
                    // thread may pop it at once and would count a false double.
                    n->held = 0;
                    void* prev = qjAStackPush(&head, n, kLink);
                    EXPECT_EQ((uintptr_t)prev & 1, 0u);
                }
            }
        });
    }
    for (auto& th : ts) th.join();
    EXPECT_EQ(doubles.load(), 0);
    // At most 8 of the 32 nodes are out at a time, so pops should not run dry: about 60000 per
    // thread, well above this bound.
    EXPECT_GT(pops.load(), kRounds);
    std::set<void*> seen;
    while (void* n = qjAStackPop(&head, kLink)) EXPECT_TRUE(seen.insert(n).second);
    EXPECT_EQ(seen.size(), (size_t)kNodes);
}

// A carry out of the low word must reach the high word, and the full 64-bit value wraps to zero.
// The answer is the new value.
TEST(Counter64, IncrementsAcrossTheWordBoundary) {
    u64 c = 0xFFFFFFFFull;
    EXPECT_EQ(bkIncMax_t(&c), 0x100000000ull);
    EXPECT_EQ(c, 0x100000000ull);
    c = 0xFFFFFFFFFFFFFFFFull;
    EXPECT_EQ(bkIncMax_t(&c), 0ull);
}

TEST(Counter64, ConcurrentIncrementsOnAFourAlignedCounter) {
    // On i386 a u64 in a struct is 4-aligned: cmpxchg8b takes it as it is.
    struct {
        u32 pad;
        u64 counter;
    } rec{0, 0xFFFFFFF0ull};
    // Holds where u64 has 4-byte alignment inside a struct; on a target that aligns it to 8 the
    // build stops here.
    static_assert(offsetof(decltype(rec), counter) == 4, "i386 layout");
    constexpr int kThreads = 4, kRounds = 50000;
    std::vector<std::thread> ts;
    std::atomic<int> non_increasing{0};
    for (int t = 0; t < kThreads; ++t) {
        ts.emplace_back([&] {
            u64 last = 0;
            for (int i = 0; i < kRounds; ++i) {
                u64 now = bkIncMax_t(&rec.counter);
                // Answers seen by one thread must strictly rise, even across the low word's
                // overflow, which comes after 16 increments from 0xFFFFFFF0. A torn read of the
                // two halves would show up here.
                if (now <= last) ++non_increasing;
                last = now;
            }
        });
    }
    for (auto& th : ts) th.join();
    EXPECT_EQ(rec.counter, 0xFFFFFFF0ull + (u64)kThreads * kRounds);
    EXPECT_EQ(non_increasing.load(), 0);
}

}  // namespace
