// Atomics, the atomic stack and the 64-bit counter.
//
// GCC's __atomic builtins, sequentially consistent: on i386 every
// read-modify-write is one lock-prefixed instruction (lock xadd, lock
// cmpxchg), and the 8-byte compare-and-exchange is lock cmpxchg8b, inline,
// so the module needs no libatomic.
#include "kor/sk.h"

namespace {

constexpr uintptr_t kLockBit = 1;

inline void** link_of(void* node, u32 off) { return (void**)((char*)node + off); }

inline void* untagged(void* p) { return (void*)((uintptr_t)p & ~kLockBit); }

inline void* tagged(void* p) { return (void*)((uintptr_t)p | kLockBit); }

}  // namespace

extern "C" {

i32 qjAtomicInit(i32* word, i32 value) {
    *word = value;
    return 0;
}

i32 qjAtomicDestroy(i32* word) {
    *word = 0;
    return 0;
}

i32 qjAtomicSet(i32* word, i32 expected, i32 value) {
    return __atomic_compare_exchange_n(word, &expected, value, false, __ATOMIC_SEQ_CST,
                                       __ATOMIC_SEQ_CST)
               ? 1
               : 0;
}

i32 qjAtomicAdd(i32* word, i32 n) { return __atomic_add_fetch(word, n, __ATOMIC_SEQ_CST); }

i32 qjAtomicAnd(i32* word, i32 mask) {
    i32 old = __atomic_load_n(word, __ATOMIC_RELAXED);
    i32 now;
    do {
        now = old & mask;
    } while (!__atomic_compare_exchange_n(word, &old, now, false, __ATOMIC_SEQ_CST,
                                          __ATOMIC_RELAXED));
    return now;
}

i32 qjAtomicOr(i32* word, i32 mask) {
    i32 old = __atomic_load_n(word, __ATOMIC_RELAXED);
    i32 now;
    do {
        now = old | mask;
    } while (!__atomic_compare_exchange_n(word, &old, now, false, __ATOMIC_SEQ_CST,
                                          __ATOMIC_RELAXED));
    return now;
}

void* qjAStackPush(void** head, void* node, u32 linkOffset) {
    void** link = link_of(node, linkOffset);
    for (;;) {
        // The compare expects the head with bit 0 clear: while a pop holds
        // the lock bit it fails and the push retries.
        void* t = untagged(__atomic_load_n(head, __ATOMIC_RELAXED));
        __atomic_store_n(link, t, __ATOMIC_RELAXED);
        if (__atomic_compare_exchange_n(head, &t, node, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_RELAXED))
            return t;
    }
}

void* qjAStackPop(void** head, u32 linkOffset) {
    for (;;) {
        void* t = untagged(__atomic_load_n(head, __ATOMIC_RELAXED));
        if (!t) return nullptr;
        if (__atomic_compare_exchange_n(head, &t, tagged(t), false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_RELAXED)) {
            // The lock bit is ours: nobody else changes head until this
            // store, which also clears it.
            void* next = __atomic_load_n(link_of(t, linkOffset), __ATOMIC_RELAXED);
            __atomic_store_n(head, next, __ATOMIC_SEQ_CST);
            return t;
        }
    }
}

u64 bkIncMax_t(u64* counter) {
    // A torn first read only costs one more round: the failed compare hands
    // back the value the counter holds.
    u64 old = *(volatile u64*)counter;
    u64 now;
    do {
        now = old + 1;
    } while (!__atomic_compare_exchange_n(counter, &old, now, false, __ATOMIC_SEQ_CST,
                                          __ATOMIC_SEQ_CST));
    return now;
}

}  // extern "C"
