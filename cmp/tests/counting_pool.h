// A pool that forwards to a kernel pool and counts what is out, so a test can
// see that everything taken was given back.
#pragma once

#include "kor/kernel.h"

struct CountingPool {
    QJPool api;
    QJPool* inner;
    long live;
    long allocs;

    explicit CountingPool(QJPool* in) : api(*in), inner(in), live(0), allocs(0) {
        api.alloc = &alloc;
        api.free = &free;
    }
    static CountingPool* of(QJPool* p) { return reinterpret_cast<CountingPool*>(p); }
    static void* alloc(QJPool* p, u32 n, u32 flags) {
        CountingPool* c = of(p);
        void* b = c->inner->alloc(c->inner, n, flags);
        if (b) ++c->live, ++c->allocs;
        return b;
    }
    static int free(QJPool* p, void* b) {
        CountingPool* c = of(p);
        int rc = c->inner->free(c->inner, b);
        if (rc == 0 && b) --c->live;
        return rc;
    }
};
