// Doubles shared by the object-server component tests: a vector's routine
// table swapped for a copy whose slots a test replaces, and the call
// context's reply allocator watched.
#pragma once

#include <vector>

#include "korsim/host.h"
#include "korsim/obxtesting.h"

namespace obxtest {

// A copy of a vector's routine table installed in its place, so single
// slots can be replaced by test doubles; the original is back when it goes.
class TableSwap {
public:
    TableSwap(korsim::Host& h, int vector, int slots) : h_(h), v_(vector) {
        original_ = h.table(vector);
        copy_.assign(original_, original_ + slots);
        h.install_vector(vector, copy_.data());
    }
    ~TableSwap() { h_.install_vector(v_, original_); }
    void* original(int slot) const { return original_[slot]; }
    void set(int slot, void* fn) { copy_[(size_t)slot] = fn; }

private:
    korsim::Host& h_;
    int v_;
    void** original_;
    std::vector<void*> copy_;
};

// The call context's reply allocator, watched: how often it was asked and
// whether it refused, the one allocation of a call that nothing can secure
// ahead (the block is the caller's, of the reply's exact length).
struct ReplyWatch {
    static inline ObxContextOps ops{};
    static inline const ObxContextOps* host_ops = nullptr;
    static inline int asked = 0;
    static inline bool refused = false;
    static u32 alloc(CallContext* c, u32 zero, i32 n, char** out) {
        ++asked;
        u32 r = host_ops->alloc_reply(c, zero, n, out);
        if (!out || !*out) refused = true;
        return r;
    }
    // Puts the watch on a call context until it goes.
    explicit ReplyWatch(CallContext* cc) : cc_(cc), saved_(cc->ctx_ops) {
        host_ops = saved_;
        ops = *saved_;
        ops.alloc_reply = &alloc;
        asked = 0;
        refused = false;
        cc->ctx_ops = &ops;
    }
    ~ReplyWatch() { cc_->ctx_ops = saved_; }

private:
    CallContext* cc_;
    const ObxContextOps* saved_;
};

}  // namespace obxtest
