// Vector 30 print output of the stand-in host: xpsout formats one line per
// call and keeps it in the host's print record.
#include <cstdarg>
#include <cstdio>

#include "korsim/host.h"

namespace korsim {

namespace {

i32 sim_xpsout(const char* format, ...) {
    Host& h = host();
    h.note_call(sig::xpsout_v, sig::xpsout_s);
    if (auto forced = h.forced(sig::xpsout_v, sig::xpsout_s)) return *forced;
    if (!format) return 1;
    va_list ap;
    va_start(ap, format);
    std::string s = vformat(format, ap);
    va_end(ap);
    h.add_print(s);
    if (h.options().echo_log) std::fprintf(stderr, "PRINT: %s\n", s.c_str());
    return 0;
}

}  // namespace

void bind_print_routines(Host& h) { KORSIM_BIND(h, xpsout, &sim_xpsout); }

}  // namespace korsim
