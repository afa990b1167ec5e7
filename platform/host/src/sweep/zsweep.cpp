// Vector 11 of the stand-in host: the sweep operator on packed storage.
#include "korsim/sweep.h"

#include <cmath>

#include "korsim/host.h"

namespace korsim {

namespace {

// Sweeps a symmetric matrix, stored as one packed triangle, in place on pivot k and marks that
// pivot's status '1', so a second sweep on it is refused.
SweepMode g_mode = SweepMode::Sweep;

// Either order of the indices finds the same element: (1,2) and (2,1) both give 1 + 2*3/2 = 4.
inline size_t at(i32 i, i32 j) {
    size_t hi = (size_t)(i > j ? i : j), lo = (size_t)(i > j ? j : i);
    return lo + hi * (hi + 1) / 2;
}

i32 sim_zsweep(double* a, i32 k, i32 n, char* status, double*, double threshold) {
    Host& h = host();
    h.note_call(sig::zsweep_v, sig::zsweep_s);
    if (auto forced = h.forced(sig::zsweep_v, sig::zsweep_s)) return *forced;
    if (g_mode == SweepMode::Refuse || !a || !status || n < 1 || k < 0 || k >= n ||
        status[k] != '0')
        return 1;
    const double d = a[at(k, k)];
    // Written as a negated "greater", so a NaN threshold also refuses; a zero pivot fails even
    // with threshold 0.
    if (!std::isfinite(d) || !(std::fabs(d) > std::fabs(threshold))) return 1;
    // The other elements need the pivot's row and column undivided, so those are scaled only
    // afterwards.
    for (i32 j = 0; j < n; ++j) {
        if (j == k) continue;
        const double akj = a[at(k, j)];
        for (i32 i = 0; i <= j; ++i) {
            if (i == k) continue;
            a[at(i, j)] -= a[at(i, k)] * akj / d;
        }
    }
    for (i32 i = 0; i < n; ++i)
        if (i != k) a[at(i, k)] /= d;
    a[at(k, k)] = -1.0 / d;
    status[k] = '1';
    return 0;
}

}  // namespace

void set_sweep_mode(SweepMode m) { g_mode = m; }

void bind_sweep_routines(Host& h) {
    g_mode = SweepMode::Sweep;
    KORSIM_BIND(h, zsweep, &sim_zsweep);
}

}  // namespace korsim
