// A pool that forwards to a kernel pool and counts what is out, so a test can
// see that everything taken was given back.
#pragma once

#include <map>
#include <memory>

#include "kor/frame.h"
#include "kor/kernel.h"
#include "korsim/testing.h"

struct CountingPool {
    QJPool api;
    QJPool* inner;
    long live;    // blocks out
    long allocs;  // blocks ever taken
    std::map<void*, u32> sizes;  // the blocks out and their sizes

    explicit CountingPool(QJPool* in) : api(*in), inner(in), live(0), allocs(0) {
        api.alloc = &alloc;
        api.free = &free;
        api.realloc = &realloc;
    }
    static CountingPool* of(QJPool* p) { return reinterpret_cast<CountingPool*>(p); }
    // Bytes out.
    u64 bytes() const {
        u64 n = 0;
        for (auto& [b, size] : sizes) n += size;
        return n;
    }
    static void* alloc(QJPool* p, u32 n, u32 flags) {
        CountingPool* c = of(p);
        void* b = c->inner->alloc(c->inner, n, flags);
        if (b) ++c->live, ++c->allocs, c->sizes[b] = n;
        return b;
    }
    static int free(QJPool* p, void* b) {
        CountingPool* c = of(p);
        int rc = c->inner->free(c->inner, b);
        if (rc == 0 && b) --c->live, c->sizes.erase(b);
        return rc;
    }
    static void* realloc(QJPool* p, void* b, u32 n, u32 flags) {
        CountingPool* c = of(p);
        void* nb = c->inner->realloc(c->inner, b, n, flags);
        if (!nb) return nullptr;
        if (b) c->sizes.erase(b);
        else ++c->live, ++c->allocs;
        c->sizes[nb] = n;
        return nb;
    }
};

// A test on the stand-in host with a counting pool over a kernel pool.
class CountingPoolTest : public korsim::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        mcn_main(h().gcb(), nullptr);
        QJPoolAttr attr = {POOL_ZERO, 0, 0};
        raw_ = h().kernel()->pool_create(h().kernel(), &attr, 0, "COUNTEDPOOL");
        ASSERT_NE(raw_, nullptr);
        pool_ = std::make_unique<CountingPool>(raw_);
    }
    void TearDown() override {
        if (raw_) raw_->destroy(raw_);
        HostTest::TearDown();
    }
    QJPool* pool() { return &pool_->api; }
    QJPool* raw_ = nullptr;
    std::unique_ptr<CountingPool> pool_;
};
