// The stand-in kernel: the handle and its memory pools.
//
// A pool keeps every block it handed out so that reset and destroy can give
// them all back.  Reallocation always moves the block, so a caller that keeps
// a stale pointer is caught, and freed memory is overwritten.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "korsim/host.h"

namespace korsim {

// Implements memory pools that a kernel handle creates and callers use through the function
// pointers in the pool's public struct. Each call casts that struct back to its SimPool, takes the
// pool's mutex and keeps the map of block addresses to requested sizes in step with the heap. That
// map decides which pointers free and realloc accept. A pool lives from pool_create to
// pool_destroy, and the host is told at both ends.
struct SimPool {
    QJPool api;
    std::string name;
    std::unordered_map<void*, u32> blocks;
    std::mutex mu;
};

namespace {
constexpr u32 kPoolMagic = 0x504F4F4Cu;  // "POOL"

// The cast holds because api is the first member of SimPool; it must stay first.
SimPool* sim(QJPool* p) { return reinterpret_cast<SimPool*>(p); }

void release_all(SimPool* sp) {
    for (auto& [b, size] : sp->blocks) {
        std::memset(b, 0xDD, size);
        std::free(b);
    }
    sp->blocks.clear();
}

void* raw_alloc(SimPool* sp, u32 size, u32 flags) {
    // A zero-size request still gets one byte, so that null means failure alone; it is recorded as
    // size 0 and nothing is filled.
    void* b = std::malloc(size ? size : 1);
    if (!b) return nullptr;
    std::memset(b, (flags & POOL_ZERO) ? 0 : 0xA5, size);
    sp->blocks[b] = size;
    return b;
}

int pool_destroy(QJPool* p) {
    if (!p) return 1;
    SimPool* sp = sim(p);
    host().pool_closed(sp);
    {
        // The guard's scope ends before the delete, since the mutex it unlocks is part of sp.
        std::lock_guard<std::mutex> l(sp->mu);
        release_all(sp);
    }
    sp->api.magic = 0;
    delete sp;
    return 0;
}

void* pool_alloc(QJPool* p, u32 size, u32 flags) {
    if (!p) return nullptr;
    if (host().fail().check()) return nullptr;
    SimPool* sp = sim(p);
    std::lock_guard<std::mutex> l(sp->mu);
    return raw_alloc(sp, size, flags);
}

int pool_free(QJPool* p, void* block) {
    if (!p) return 1;
    if (!block) return 0;
    SimPool* sp = sim(p);
    std::lock_guard<std::mutex> l(sp->mu);
    auto it = sp->blocks.find(block);
    if (it == sp->blocks.end()) {
        host().ledger().note_fault("pool " + sp->name + ": free of a block it does not hold");
        return 1;
    }
    std::memset(block, 0xDD, it->second);
    std::free(block);
    sp->blocks.erase(it);
    return 0;
}

void* pool_realloc(QJPool* p, void* block, u32 size, u32 flags) {
    if (!p) return nullptr;
    if (host().fail().check()) return nullptr;
    SimPool* sp = sim(p);
    std::lock_guard<std::mutex> l(sp->mu);
    u32 old = 0;
    if (block) {
        auto it = sp->blocks.find(block);
        if (it == sp->blocks.end()) {
            host().ledger().note_fault("pool " + sp->name + ": realloc of a block it does not hold");
            return nullptr;
        }
        old = it->second;
    }
    // The old block is still allocated here, so the new address must differ. The insert may rehash
    // the map and invalidate iterators, which is why the size was copied to old and the erase
    // below goes by key.
    void* nb = raw_alloc(sp, size, flags);
    if (!nb) return nullptr;
    if (block) {
        std::memcpy(nb, block, old < size ? old : size);
        if (size > old && (flags & POOL_ZERO)) std::memset((char*)nb + old, 0, size - old);
        std::memset(block, 0xDD, old);
        std::free(block);
        sp->blocks.erase(block);
    }
    return nb;
}

int pool_reset(QJPool* p) {
    if (!p) return 1;
    SimPool* sp = sim(p);
    std::lock_guard<std::mutex> l(sp->mu);
    release_all(sp);
    return 0;
}

QJPool* pool_create(QJHandle*, QJPoolAttr*, u32, const char* name) {
    Host& h = host();
    if (h.fail().check()) return nullptr;
    auto* sp = new SimPool;
    sp->api = {};
    sp->api.magic = kPoolMagic;
    sp->name = name ? name : "";
    // Points into the pool's own copy, so the caller's text may go; sp->name must not change
    // afterwards.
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

// Undoes the cast in make_kernel, which relies on api being the first member.
void free_kernel(QJHandle* k) { delete reinterpret_cast<SimKernel*>(k); }

}  // namespace korsim
