// The host memory handler and its ledger.
//
// Blocks taken with flags 2, 0x2000 or 0x2002 must come back with their size
// and flags 0; those taken with 0x2004, 0x2006 or 0x3006 with size 0 and
// flags 4.  Blocks taken with a flag 2 arrive zero-filled, the others filled
// with a pattern so that code relying on zeroed memory shows.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "korsim/host.h"

namespace korsim {

namespace {
bool known_flags(u32 f) {
    return f == 2 || f == 0x2000 || f == 0x2002 || f == 0x2004 || f == 0x2006 || f == 0x3006;
}
bool unsized(u32 f) { return f == 0x2004 || f == 0x2006 || f == 0x3006; }
std::string hex(u32 v) {
    // The longest result, "0x" with eight digits and the terminator, takes 11 bytes.
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", v);
    return b;
}
}  // namespace

void* Ledger::alloc(u32 size, u32 flags) {
    std::lock_guard<std::mutex> l(mu_);
    if (!known_flags(flags)) {
        // Pushed directly because mu_ is already held; note_fault would lock it a second time.
        faults_.push_back("allocation with unknown flags " + hex(flags));
        return nullptr;
    }
    // An oversized request fails without being recorded as a fault.
    if (size > kLargestBlock) return nullptr;
    // A request for 0 bytes still takes one, so it gets a non-null address of its own as key.
    void* p = std::malloc(size ? size : 1);
    if (!p) return nullptr;
    // The test is on the bit: 0x2006 contains it and is zeroed, 0x2004 does not and gets the
    // pattern.
    std::memset(p, (flags & 2) ? 0 : 0xA5, size);
    blocks_[p] = {size, flags, ++seq_};
    return p;
}

// A block not in the ledger is left untouched. One returned with the wrong size or flags is
// recorded as a fault and still released, but the answer is 1.
int Ledger::free(void* block, u32 size, u32 flags) {
    std::lock_guard<std::mutex> l(mu_);
    auto it = blocks_.find(block);
    if (it == blocks_.end()) {
        faults_.push_back(block ? "free of a block not out (double or foreign free)"
                                : "free of a null block");
        return 1;
    }
    const LedgerBlock& b = it->second;
    bool ok = unsized(b.flags) ? (size == 0 && flags == 4) : (size == b.size && flags == 0);
    if (!ok) {
        faults_.push_back("block of " + std::to_string(b.size) + " bytes taken with flags " +
                          hex(b.flags) + " freed with size " + std::to_string(size) +
                          " and flags " + hex(flags));
    }
    // The recorded size is used, since the caller's is 0 for unsized blocks. As b refers into the
    // map, this must come before the erase.
    std::memset(block, 0xDD, b.size);
    blocks_.erase(it);
    // Otherwise a later block at the same address would count as adopted and its leak would go
    // unreported.
    adopted_.erase(block);
    std::free(block);
    return ok ? 0 : 1;
}

void Ledger::note_fault(const std::string& what) {
    std::lock_guard<std::mutex> l(mu_);
    faults_.push_back(what);
}

size_t Ledger::outstanding() const {
    std::lock_guard<std::mutex> l(mu_);
    // The subtraction holds because adopted_ contains only blocks still out: adopt checks that,
    // and free removes them from both.
    return blocks_.size() - adopted_.size();
}

bool Ledger::owns(const void* p) const {
    std::lock_guard<std::mutex> l(mu_);
    // Matches only the start address of a block, not a pointer into it.
    return blocks_.count(const_cast<void*>(p)) != 0;
}

// An adopted block stays in the ledger and can be freed as usual, but is no longer reported as a
// leak.
void Ledger::adopt(void* block) {
    std::lock_guard<std::mutex> l(mu_);
    if (blocks_.count(block)) adopted_.insert(block);
}

std::vector<std::string> Ledger::problems() const {
    std::lock_guard<std::mutex> l(mu_);
    std::vector<std::string> out = faults_;
    for (auto& [p, b] : blocks_) {
        if (adopted_.count(p)) continue;
        out.push_back("leak: block of " + std::to_string(b.size) + " bytes, flags " + hex(b.flags) +
                      ", allocation #" + std::to_string(b.seq));
    }
    return out;
}

void note_allocation_failure();  // memcheck.cpp

namespace {
struct SimVm {
    // Must stay the first member, because free_memory_handler casts its address back to the SimVm.
    vm_handler ops;
};

void* vm_alloc(vm_handler*, u32 size, u32 flags) {
    Host& h = host();
    // When check() answers true the ledger is not asked, so no fault is recorded there.
    void* p = h.fail().check() ? nullptr : h.ledger().alloc(size, flags);
    // Covers refusals by the ledger too, such as unknown flags or an oversized block.
    if (!p) note_allocation_failure();  // memcheck.cpp: what xmemdef answers
    return p;
}

int vm_free(vm_handler*, void* block, u32 size, u32 flags) {
    return host().ledger().free(block, size, flags);
}
}  // namespace

// The caller owns the handler and gives it back through free_memory_handler, which deletes it as
// the SimVm it was allocated as.
vm_handler* make_memory_handler() {
    auto* vm = new SimVm{{&vm_alloc, &vm_free}};
    return &vm->ops;
}

void free_memory_handler(vm_handler* h) { delete reinterpret_cast<SimVm*>(h); }

}  // namespace korsim
