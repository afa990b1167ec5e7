// Bench support: a stand-in host with the module anchors set and a kernel
// pool, a timer, and the report of shash-style timings against a standard
// container.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kor/frame.h"
#include "korsim/host.h"

namespace korbench {

// The stand-in host, the anchors pointing at it, and one pool for the run.
class BenchHost {
public:
    explicit BenchHost(const char* pool_name = "BENCH") {
        mcn_main(host_.gcb(), nullptr);
        QJPoolAttr attr = {POOL_ZERO, 0, 0};
        pool_ = host_.kernel()->pool_create(host_.kernel(), &attr, 0, pool_name);
        if (!pool_) {
            std::fprintf(stderr, "bench: no pool\n");
            std::abort();
        }
    }
    ~BenchHost() { pool_->destroy(pool_); }
    korsim::Host& host() { return host_; }
    QJPool* pool() { return pool_; }

private:
    korsim::Host host_;
    QJPool* pool_ = nullptr;
};

// Where the built modules are: $KOR_MODULE_DIR, else ../modules beside
// the bench's own executable.
inline std::string module_dir(const char* argv0) {
    if (const char* e = std::getenv("KOR_MODULE_DIR"); e && *e) return e;
    std::string self = argv0;
    auto slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/../modules";
}

// Seconds taken by f().
template <class F>
double seconds(F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One line of a comparison: nanoseconds per operation on each side and the
// ratio ours / theirs (below 1: ours is faster).
inline void report(const char* what, long n, const char* op, double ours, double theirs, long ops) {
    std::printf("%-22s %9ld  %-8s %10.1f %10.1f %8.2f\n", what, n, op, ours * 1e9 / (double)ops,
                theirs * 1e9 / (double)ops, theirs > 0 ? ours / theirs : 0.0);
}

inline void report_header(const char* ours, const char* theirs) {
    std::printf("%-22s %9s  %-8s %10s %10s %8s\n", "table", "keys", "op", ours, theirs, "ratio");
}

// Keeps a value alive so the measured work is not optimised away.
template <class T>
void keep(const T& v) {
    asm volatile("" : : "g"(&v) : "memory");
}

}  // namespace korbench
