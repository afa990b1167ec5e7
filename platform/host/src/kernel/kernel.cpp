// The stand-in kernel: the handle and its memory pools.
//
// A pool keeps every block it handed out so that reset and destroy can give
// them all back.  Reallocation always moves the block, so a caller that keeps
// a stale pointer is caught, and freed memory is overwritten.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <algorithm>
#include <atomic>
#include <sys/single_threaded.h>
#include <unordered_map>
#include <vector>

#include "korsim/host.h"

namespace korsim {

// Two ways to keep a pool's blocks.  In the sanitizer build every block is
// a heap block of its own, filled with a pattern unless asked zeroed and
// overwritten when freed, so an overrun, a use after reset and a reliance on
// unasked zeroing are caught.  Otherwise blocks are carved from chunks that
// grow as the pool does, as a kernel pool does, so pool memory costs what it
// costs in the host; each block carries a header with its size and a mark,
// which free and realloc check.
#if defined(__SANITIZE_ADDRESS__)  // gcc
#define KORSIM_POOL_BLOCKS_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)  // clang (the fuzz build)
#define KORSIM_POOL_BLOCKS_ON_HEAP 1
#endif
#endif
#ifndef KORSIM_POOL_BLOCKS_ON_HEAP
#define KORSIM_POOL_BLOCKS_ON_HEAP 0
#endif

// A pool's lock: held for a few instructions at a time, so a spin lock.
// While the process has one thread nobody can contend and it is not taken:
// a request makes a few pool calls for every element it reads.  No thread
// starts inside a pool call, so none can find it held unmarked.
class PoolLock {
public:
    void lock() {
        if (__libc_single_threaded) return;
        while (flag_.test_and_set(std::memory_order_acquire)) {
        }
    }
    void unlock() { flag_.clear(std::memory_order_release); }

private:
    std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

struct SimPool {
    QJPool api;
    std::string name;
    PoolLock mu;
#if KORSIM_POOL_BLOCKS_ON_HEAP
    std::unordered_map<void*, u32> blocks;
#else
    struct Chunk {
        char* base;
        size_t size;
    };
    std::vector<Chunk> chunks;
    size_t current = 0;     // chunk being carved
    char* next = nullptr;   // its first byte not carved yet
    char* end = nullptr;    // its end (null while there is no chunk)
#endif
};

namespace {
constexpr u32 kPoolMagic = 0x504F4F4Cu;  // "POOL"

SimPool* sim(QJPool* p) { return reinterpret_cast<SimPool*>(p); }

#if KORSIM_POOL_BLOCKS_ON_HEAP
void release_all(SimPool* sp) {
    for (auto& [b, size] : sp->blocks) {
        std::memset(b, 0xDD, size);
        std::free(b);
    }
    sp->blocks.clear();
}

void* raw_alloc(SimPool* sp, u32 size, u32 flags) {
    void* b = std::malloc(size ? size : 1);
    if (!b) return nullptr;
    std::memset(b, (flags & POOL_ZERO) ? 0 : 0xA5, size);
    sp->blocks[b] = size;
    return b;
}

// The size of a block the pool holds, or false.
bool held(SimPool* sp, void* block, u32* size) {
    auto it = sp->blocks.find(block);
    if (it == sp->blocks.end()) return false;
    *size = it->second;
    return true;
}

void raw_free(SimPool* sp, void* block) {
    auto it = sp->blocks.find(block);
    std::memset(block, 0xDD, it->second);
    std::free(block);
    sp->blocks.erase(it);
}
#else
struct BlockHeader {
    u32 size;
    u32 mark;  // kLive or kFreed
};
constexpr u32 kLive = 0x4C495645u;
constexpr u32 kFreed = 0x46524545u;
constexpr size_t kFirstChunk = 16 * 1024;

// Makes chunk i (which exists) the one being carved, from its start.
void carve_from(SimPool* sp, size_t i) {
    sp->current = i;
    sp->next = sp->chunks[i].base;
    sp->end = sp->chunks[i].base + sp->chunks[i].size;
}

void release_all(SimPool* sp) {
    for (auto& c : sp->chunks) std::free(c.base);
    sp->chunks.clear();
    sp->current = 0;
    sp->next = sp->end = nullptr;
}

// Clears a small block a word at a time (its size rounded up to 8 lies
// inside the block's carved space).
inline void zero_small(void* b, u32 size) {
    u64* w = (u64*)b;
    for (u32 i = 0, n = (size + 7) / 8; i < n; ++i) w[i] = 0;
}

// Carves a block of need bytes (header included) for size bytes from the
// current chunk, which has the room.
inline void* carve(SimPool* sp, size_t need, u32 size, u32 flags) {
    auto* h = (BlockHeader*)sp->next;
    sp->next += need;
    h->size = size;
    h->mark = kLive;
    void* b = h + 1;
    // Only asked-for zeroing: the sanitizer build fills and checks the rest.
    if (flags & POOL_ZERO) {
        if (size <= 64) zero_small(b, size);
        else std::memset(b, 0, size);
    }
    return b;
}

void* raw_alloc_slow(SimPool* sp, size_t need, u32 size, u32 flags);

// Most requests fit in the chunk being carved: that case inline.  The size
// is at most kLargestBlock, so the header and the round-up cannot wrap.
inline __attribute__((always_inline)) void* raw_alloc(SimPool* sp, u32 size, u32 flags) {
    size_t need = sizeof(BlockHeader) + ((size_t(size) + 7) & ~size_t(7));
    if ((size_t)(sp->end - sp->next) >= need) return carve(sp, need, size, flags);
    return raw_alloc_slow(sp, need, size, flags);
}

// The next chunk with room, or a new one.
void* raw_alloc_slow(SimPool* sp, size_t need, u32 size, u32 flags) {
    // Later chunks are kept from before a reset.
    while ((size_t)(sp->end - sp->next) < need && sp->current + 1 < sp->chunks.size())
        carve_from(sp, sp->current + 1);
    if ((size_t)(sp->end - sp->next) < need) {
        size_t last = sp->chunks.empty() ? kFirstChunk / 2 : sp->chunks.back().size;
        size_t csize = std::max(need, std::min(last * 2, size_t(8) << 20));
        char* base = (char*)std::malloc(csize);
        if (!base) return nullptr;
        sp->chunks.push_back({base, csize});
        carve_from(sp, sp->chunks.size() - 1);
    }
    return carve(sp, need, size, flags);
}

// The size of a live block carved from chunk c, or false.
bool held_in(const SimPool::Chunk& c, char* p, u32* size) {
    if (p < c.base + sizeof(BlockHeader) || p >= c.base + c.size) return false;
    auto* h = (BlockHeader*)p - 1;
    if (h->mark != kLive) return false;
    *size = h->size;
    return true;
}

bool held(SimPool* sp, void* block, u32* size) {
    char* p = (char*)block;
    // A block is most often one carved lately, from the current chunk.
    if (sp->current < sp->chunks.size() && held_in(sp->chunks[sp->current], p, size)) return true;
    for (auto& c : sp->chunks)
        if (p >= c.base && p < c.base + c.size) return held_in(c, p, size);
    return false;
}

void raw_free(SimPool*, void* block) {
    auto* h = (BlockHeader*)block - 1;
    std::memset(block, 0xDD, h->size);
    h->mark = kFreed;
}
#endif

int pool_destroy(QJPool* p) {
    if (!p) return 1;
    SimPool* sp = sim(p);
    host().pool_closed(sp);
    {
        std::lock_guard<PoolLock> l(sp->mu);
        release_all(sp);
    }
    sp->api.magic = 0;
    delete sp;
    return 0;
}

void* pool_alloc(QJPool* p, u32 size, u32 flags) {
    if (!p) return nullptr;
    if (host().fail().check() || size > kLargestBlock) return nullptr;
    SimPool* sp = sim(p);
    std::lock_guard<PoolLock> l(sp->mu);
    return raw_alloc(sp, size, flags);
}

int pool_free(QJPool* p, void* block) {
    if (!p) return 1;
    if (!block) return 0;
    SimPool* sp = sim(p);
    std::lock_guard<PoolLock> l(sp->mu);
    u32 size;
    if (!held(sp, block, &size)) {
        host().ledger().note_fault("pool " + sp->name + ": free of a block it does not hold");
        return 1;
    }
    raw_free(sp, block);
    return 0;
}

void* pool_realloc(QJPool* p, void* block, u32 size, u32 flags) {
    if (!p) return nullptr;
    if (host().fail().check() || size > kLargestBlock) return nullptr;
    SimPool* sp = sim(p);
    std::lock_guard<PoolLock> l(sp->mu);
    u32 old = 0;
    if (block && !held(sp, block, &old)) {
        host().ledger().note_fault("pool " + sp->name + ": realloc of a block it does not hold");
        return nullptr;
    }
    // Always a new place, so a caller that keeps the old pointer is caught.
    void* nb = raw_alloc(sp, size, flags);
    if (!nb) return nullptr;
    if (block) {
        std::memcpy(nb, block, old < size ? old : size);
        if (size > old && (flags & POOL_ZERO)) std::memset((char*)nb + old, 0, size - old);
        raw_free(sp, block);
    }
    return nb;
}

int pool_reset(QJPool* p) {
    if (!p) return 1;
    SimPool* sp = sim(p);
    std::lock_guard<PoolLock> l(sp->mu);
#if KORSIM_POOL_BLOCKS_ON_HEAP
    release_all(sp);
#else
    // Keep the chunks for the pool's next use, as a kernel pool does.
    if (!sp->chunks.empty()) carve_from(sp, 0);
#endif
    return 0;
}

QJPool* pool_create(QJHandle*, QJPoolAttr*, u32, const char* name) {
    Host& h = host();
    if (h.fail().check()) return nullptr;
    auto* sp = new SimPool;
    sp->api = {};
    sp->api.magic = kPoolMagic;
    sp->name = name ? name : "";
    sp->api.name = sp->name.c_str();
    sp->api.destroy = &pool_destroy;
    sp->api.alloc = &pool_alloc;
    sp->api.free = &pool_free;
    sp->api.realloc = &pool_realloc;
    sp->api.reset = &pool_reset;
    h.pool_opened(sp);
    return &sp->api;
}
}  // namespace

std::vector<std::string> Host::open_pool_names() const {
    std::lock_guard<std::recursive_mutex> l(mu_);
    std::vector<std::string> out;
    for (auto* p : pools_) out.push_back(p->name);
    return out;
}

struct SimKernel {
    QJHandle api;
};

QJHandle* make_kernel(qj_timezone* tz) {
    auto* k = new SimKernel{};
    k->api.pool_create = &pool_create;
    k->api.timezone = tz;
    return &k->api;
}

void free_kernel(QJHandle* k) { delete reinterpret_cast<SimKernel*>(k); }

}  // namespace korsim
