// xmemdef (vector 30 slot 30): has an allocation failed since the last check?
//
// The memory handler notes every allocation it cannot serve; xmemdef
// answers 1 when one has failed since its previous call and starts the
// watch anew, so a caller may take several blocks and check them once.
#include <atomic>

#include "korsim/host.h"

namespace korsim {

namespace {

std::atomic<bool> g_failed{false};

i32 sim_xmemdef() {
    Host& h = host();
    h.note_call(sig::xmemdef_v, sig::xmemdef_s);
    const bool failed = g_failed.exchange(false);
    if (auto forced = h.forced(sig::xmemdef_v, sig::xmemdef_s)) return *forced;
    return failed ? 1 : 0;
}

}  // namespace

void note_allocation_failure() { g_failed = true; }

void bind_memcheck_routines(Host& h) {
    g_failed = false;
    KORSIM_BIND(h, xmemdef, &sim_xmemdef);
}

}  // namespace korsim
