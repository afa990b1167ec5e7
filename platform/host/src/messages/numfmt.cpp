// Numeric input formats: xfrname looks a format up by name, xffmt converts
// a text with it.  The one format the modules use, "BEST", reads any number
// text; an all-blank text (or ".") is the missing value.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "korsim/host.h"

namespace korsim {

namespace {

struct InputFormat {
    char name[8];
};
InputFormat g_best = {"BEST"};

// The conversion block of xffmt.
struct ConvBlock {
    i32 width;        // +0x00
    u32 w04;
    const char* text; // +0x08
    i32 length;       // +0x0C
    double* result;   // +0x10
    i32 result_size;  // +0x14
    u32 w18[2];
    void* task_env;   // +0x20
    u32 w24;
};
static_assert(sizeof(ConvBlock) == 40);

i32 sim_xfrname(void*, const char* name, i32 length, i32, i32, void** out) {
    Host& h = host();
    h.note_call(sig::xfrname_v, sig::xfrname_s);
    if (auto f = h.forced(sig::xfrname_v, sig::xfrname_s)) return *f;
    if (!name || !out || length != 4 || std::strncmp(name, "BEST", 4) != 0) return 0x7A0;
    *out = &g_best;
    return 0;
}

i32 sim_xffmt(void* block, void* format) {
    Host& h = host();
    h.note_call(sig::xffmt_v, sig::xffmt_s);
    if (auto f = h.forced(sig::xffmt_v, sig::xffmt_s)) return *f;
    auto* b = (ConvBlock*)block;
    if (!b || format != &g_best || !b->result || b->result_size != 8 || b->length < 0) return -1;
    const char* p = b->text ? b->text : "";
    i32 n = b->text ? b->length : 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (n > 0 && blank(*p)) ++p, --n;
    while (n > 0 && blank(p[n - 1])) --n;
    if (n == 0 || (n == 1 && *p == '.')) {
        *b->result = h.missing();
        return 0;
    }
    if (n > 63) return -2;
    char t[64];
    std::memcpy(t, p, (size_t)n);
    t[n] = 0;
    char* end = nullptr;
    double d = std::strtod(t, &end);
    if (end != t + n || std::isnan(d) || std::isinf(d)) return -2;
    *b->result = d;
    return 0;
}

}  // namespace

void bind_numfmt_routines(Host& h) {
    KORSIM_BIND(h, xfrname, &sim_xfrname);
    KORSIM_BIND(h, xffmt, &sim_xffmt);
}

}  // namespace korsim
