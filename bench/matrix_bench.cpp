// The symmetric matrix kernel (zududec + zuduinv) against reference LAPACK's
// dsptrf + dsptri and OpenBLAS's, on the same packed upper triangle, at
// n = 50, 200, 500 and 1000, single thread; then matedi through the host
// lists at n = 200 against the kernel alone.
//
// Each library is loaded into a link-map namespace of its own (dlmopen), so
// that reference LAPACK runs on reference BLAS and OpenBLAS on its own
// kernels, in one process.  Times are the best of several rounds; ratios
// are ours / theirs (below 1: ours is faster).  The residual is
// max |A·X - I| over the inverse X each one computed.
//
//   matrix_bench [--quick|--glue]   --quick: n = 50 and 200 only
//                                   --glue: only matedi against the kernel
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench.h"
#include "kor/mxops.h"
#include "kor/zmatrix.h"
#include "korsim/langcall.h"
#include "korsim/lists.h"

using korbench::keep;
using korbench::seconds;

namespace {

typedef void (*sptrf_fn)(const char* uplo, const int* n, double* ap, int* ipiv, int* info, size_t);
typedef void (*sptri_fn)(const char* uplo, const int* n, double* ap, const int* ipiv, double* work,
                         int* info, size_t);

struct Lapack {
    std::string name;
    sptrf_fn sptrf = nullptr;
    sptri_fn sptri = nullptr;
};

const char kRefBlas[] = "/usr/lib/i386-linux-gnu/blas/libblas.so.3";
const char kRefLapack[] = "/usr/lib/i386-linux-gnu/lapack/liblapack.so.3";
const char kOpenBlas[] = "/usr/lib/i386-linux-gnu/openblas-pthread/libopenblas.so.0";

bool load_reference(Lapack* out) {
    // The reference BLAS first, in a new namespace, so that the reference
    // LAPACK loaded next into it finds that BLAS by its name.
    void* blas = dlmopen(LM_ID_NEWLM, kRefBlas, RTLD_NOW | RTLD_LOCAL);
    if (!blas) return std::fprintf(stderr, "bench: %s\n", dlerror()), false;
    Lmid_t lm;
    if (dlinfo(blas, RTLD_DI_LMID, &lm) != 0) return false;
    void* lapack = dlmopen(lm, kRefLapack, RTLD_NOW | RTLD_LOCAL);
    if (!lapack) return std::fprintf(stderr, "bench: %s\n", dlerror()), false;
    out->name = "reference LAPACK";
    out->sptrf = (sptrf_fn)dlsym(lapack, "dsptrf_");
    out->sptri = (sptri_fn)dlsym(lapack, "dsptri_");
    return out->sptrf && out->sptri;
}

bool load_openblas(Lapack* out) {
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    void* ob = dlmopen(LM_ID_NEWLM, kOpenBlas, RTLD_NOW | RTLD_LOCAL);
    if (!ob) return std::fprintf(stderr, "bench: %s\n", dlerror()), false;
    if (auto set = (void (*)(int))dlsym(ob, "openblas_set_num_threads")) set(1);
    auto core = (char* (*)())dlsym(ob, "openblas_get_corename");
    out->name = std::string("OpenBLAS (") + (core ? core() : "?") + ")";
    out->sptrf = (sptrf_fn)dlsym(ob, "dsptrf_");
    out->sptri = (sptri_fn)dlsym(ob, "dsptri_");
    return out->sptrf && out->sptri;
}

// A random symmetric indefinite matrix, packed upper by columns.
std::vector<double> random_matrix(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> ap((size_t)n * (n + 1) / 2);
    for (double& x : ap) x = u(rng);
    return ap;
}

inline size_t at(int i, int j) {
    size_t hi = (size_t)std::max(i, j), lo = (size_t)std::min(i, j);
    return lo + hi * (hi + 1) / 2;
}

// max |A·X - I| for packed A and X.
double residual(int n, const std::vector<double>& a, const std::vector<double>& x) {
    std::vector<double> ad((size_t)n * n), xd((size_t)n * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            ad[(size_t)i * n + j] = a[at(i, j)];
            xd[(size_t)i * n + j] = x[at(i, j)];
        }
    double worst = 0;
    std::vector<double> row((size_t)n);
    for (int i = 0; i < n; ++i) {
        std::fill(row.begin(), row.end(), 0.0);
        for (int k = 0; k < n; ++k) {
            const double aik = ad[(size_t)i * n + k];
            const double* xk = &xd[(size_t)k * n];
            for (int j = 0; j < n; ++j) row[(size_t)j] += aik * xk[j];
        }
        for (int j = 0; j < n; ++j) worst = std::max(worst, std::fabs(row[(size_t)j] - (i == j)));
    }
    return worst;
}

struct Timing {
    double factor = 1e30, inverse = 1e30, res = 0;
};

// Best of `rounds` rounds of `reps` factorisations and inversions each.
template <class Factor, class Invert>
Timing measure(int n, const std::vector<double>& a, int reps, int rounds, Factor factor,
               Invert invert) {
    Timing t;
    std::vector<std::vector<double>> copies((size_t)reps, a);
    for (int r = 0; r < rounds; ++r) {
        for (auto& c : copies) c = a;
        t.factor = std::min(t.factor, seconds([&] {
                                for (auto& c : copies) factor(c);
                            }) / reps);
        t.inverse = std::min(t.inverse, seconds([&] {
                                 for (auto& c : copies) invert(c);
                             }) / reps);
    }
    t.res = residual(n, a, copies[0]);
    return t;
}

void kernel_vs_lapack(const std::vector<int>& sizes, const std::vector<Lapack>& libs) {
    std::printf("factorisation and inverse, seconds per matrix; ratio = kernel / library\n");
    std::printf("%5s  %-28s %11s %11s %8s %8s %10s\n", "n", "", "factor", "inverse", "f ratio",
                "i ratio", "residual");
    for (int n : sizes) {
        const std::vector<double> a = random_matrix(n, 1234u + (unsigned)n);
        const int reps = std::max(1, 20000000 / (n * n * n / 3 + 1));
        const int rounds = n >= 1000 ? 2 : 5;
        std::vector<i32> piv((size_t)n);
        std::vector<double> work((size_t)n);
        Timing ours = measure(
            n, a, reps, rounds,
            [&](std::vector<double>& c) {
                if (zududec(n, 1e-12, nullptr, c.data(), piv.data()) != 0) std::abort();
                keep(c[0]);
            },
            // Every copy is the same matrix: one pivot vector serves them all.
            [&](std::vector<double>& c) {
                zuduinv(n, c.data(), piv.data(), work.data());
                keep(c[0]);
            });
        std::printf("%5d  %-28s %11.3e %11.3e %8s %8s %10.2e\n", n, "kernel", ours.factor,
                    ours.inverse, "", "", ours.res);
        for (const Lapack& l : libs) {
            std::vector<int> ipiv((size_t)n);
            int info = 0;
            Timing t = measure(
                n, a, reps, rounds,
                [&](std::vector<double>& c) {
                    l.sptrf("U", &n, c.data(), ipiv.data(), &info, 1);
                    if (info != 0) std::abort();
                },
                [&](std::vector<double>& c) {
                    l.sptri("U", &n, c.data(), ipiv.data(), work.data(), &info, 1);
                    if (info != 0) std::abort();
                });
            std::printf("%5d  %-28s %11.3e %11.3e %8.2f %8.2f %10.2e\n", n, l.name.c_str(), t.factor,
                        t.inverse, ours.factor / t.factor, ours.inverse / t.inverse, t.res);
        }
    }
}

// matedi on an n×n matrix list: the whole call against the kernel alone.
void matedi_vs_kernel(korsim::Host& h, int n) {
    const std::vector<double> ap = random_matrix(n, 99u);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back("V" + std::to_string(i + 1));
    i32 m = korsim::list_new();
    for (int i = 0; i < n; ++i) {
        i32 row = korsim::list_new();
        for (int j = 0; j < n; ++j) korsim::list_add_number(row, names[(size_t)j], ap[at(i, j)]);
        korsim::list_add_list(m, names[(size_t)i], row);
    }
    i32 stats = korsim::list_new();
    const int reps = 4;
    std::vector<double> c = ap;
    std::vector<i32> piv((size_t)n);
    std::vector<double> work((size_t)n);
    // The call and the kernel take turns in many short rounds, so that both
    // see the machine in the same states; the best round of each counts.
    double call = 1e30, kernel = 1e30;
    for (int r = 0; r < 60; ++r) {
        call = std::min(call, seconds([&] {
                            for (int k = 0; k < reps; ++k) {
                                korsim::RoutineCall rc(
                                    {korsim::CallArg::list_arg(m), korsim::CallArg::missing_num(),
                                     korsim::CallArg::integer(stats), korsim::CallArg::num_result()});
                                rc.invoke(&matedi);
                                if (rc.number_result(4) != 0.0) std::abort();
                            }
                        }) / reps);
        kernel = std::min(kernel, seconds([&] {
                              for (int k = 0; k < reps; ++k) {
                                  MatrixFactorStats st;
                                  if (zududec(n, 1e-12, &st, c.data(), piv.data()) != 0) std::abort();
                                  zuduinv(n, c.data(), piv.data(), work.data());
                                  keep(c[0]);
                              }
                          }) / reps);
    }
    const double glue = call - kernel;
    std::printf("\nmatedi through the host lists, n = %d: %.3e s per call, kernel %.3e s, "
                "list glue %.3e s = %.2f of the kernel's cost\n",
                n, call, kernel, glue, glue / kernel);
    korsim::list_free(m, true);
    korsim::list_free(stats, true);
    (void)h;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const bool glue_only = argc > 1 && std::strcmp(argv[1], "--glue") == 0;
    std::vector<Lapack> libs;
    Lapack ref, ob;
    if (load_reference(&ref)) libs.push_back(ref);
    else std::fprintf(stderr, "bench: reference LAPACK not found (liblapack-dev:i386)\n");
    if (load_openblas(&ob)) libs.push_back(ob);
    else std::fprintf(stderr, "bench: OpenBLAS not found (libopenblas-dev:i386)\n");

    korbench::BenchHost bh;
    std::vector<int> sizes = quick ? std::vector<int>{50, 200} : std::vector<int>{50, 200, 500, 1000};
    if (!glue_only) kernel_vs_lapack(sizes, libs);
    matedi_vs_kernel(bh.host(), 200);
    return 0;
}
