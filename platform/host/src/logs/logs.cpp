// Log lines built in pieces (xps) and catalogue messages to the log
// (xpmlog), vector 30.
//
// xps formats its text with the log directives and keeps it as the start of
// the next log line; the next xpslog (routines.cpp) writes it in front of
// its own text.  xpmlog fetches a catalogue message and writes it with its
// inserts as one log line.
#include <cstdarg>
#include <mutex>
#include <string>

#include "korsim/host.h"
#include "korsim/messages.h"

namespace korsim {

namespace {

std::mutex g_mu;
std::string g_start;  // the start of the next log line

#define LOG_ENTER(name)                                                  \
    Host& h = host();                                                    \
    h.note_call(sig::name##_v, sig::name##_s);                           \
    if (auto forced_ = h.forced(sig::name##_v, sig::name##_s)) return *forced_

i32 sim_xps(const char* format, ...) {
    LOG_ENTER(xps);
    if (!format) return 1;
    va_list ap;
    va_start(ap, format);
    std::string s = vformat_log(format, ap);
    va_end(ap);
    std::lock_guard<std::mutex> l(g_mu);
    g_start += s;
    return 0;
}

i32 sim_xpmlog(i32 group, i32 number, ...) {
    LOG_ENTER(xpmlog);
    std::string tmpl;
    if (!message_template(group, number, &tmpl)) return 1;
    va_list ap;
    va_start(ap, number);
    std::string s = vformat(tmpl.c_str(), ap);
    va_end(ap);
    h.add_log(s, false);
    return 0;
}

}  // namespace

std::string take_log_start() {
    std::lock_guard<std::mutex> l(g_mu);
    std::string s;
    s.swap(g_start);
    return s;
}

// A new host starts with no line begun.
void bind_log_routines(Host& h) {
    take_log_start();
    KORSIM_BIND(h, xps, &sim_xps);
    KORSIM_BIND(h, xpmlog, &sim_xpmlog);
}

}  // namespace korsim
