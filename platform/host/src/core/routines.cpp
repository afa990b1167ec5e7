// Vector 0, 30 and 197 routines of the stand-in host.
#include <cstdio>
#include <cstring>

#include "korsim/host.h"

namespace korsim {

std::string take_log_start();  // logs.cpp: what xps began

namespace {

// Declares h and may return from the enclosing routine, so it has to come first: a forced result
// skips the argument checks and the work, though the call is still noted.
#define SIM_ENTER(name)                                                  \
    Host& h = host();                                                    \
    h.note_call(sig::name##_v, sig::name##_s);                           \
    if (auto forced_ = h.forced(sig::name##_v, sig::name##_s)) return *forced_

i32 sim_virv2g(void* table, void* block, i32 count, void* task_env, void* pidb) {
    SIM_ENTER(virv2g);
    // A count of 0 is accepted and registers an empty table; a negative one would make the range
    // copied below run backwards.
    if (!table || !block || count < 0) return 1;
    Registration r;
    r.routines.assign((void**)table, (void**)table + count);
    r.block = block;
    r.count = count;
    r.task_env = task_env;
    r.pidb = pidb;
    // The host keeps one word per routine in the block it is handed.
    for (i32 i = 0; i < count; ++i) ((u32*)block)[i] = (u32)(h.registrations().size() << 16 | i);
    // Added after the words are written, so their upper half is the number of registrations made
    // before this one: with two already there, routine 3 gets 2 << 16 | 3 = 0x20003.
    h.add_registration(std::move(r));
    return 0;
}

i32 sim_hiexprt(u32 vector_id, void* table, void* pidb) {
    SIM_ENTER(hiexprt);
    // The low 16 bits select the vector, so 0x0001001E means vector 30; the export record keeps
    // the full word.
    int v = (int)(vector_id & 0xFFFF);
    if (!table || v <= 0 || v >= kVectors) return 1;
    if (h.is_exported(v)) return 2;  // exported again without being withdrawn
    // The installed pointer skips the table's header words, while add_export below gets the
    // table's start.
    h.install_vector(v, (void**)table + published_header_words(v));
    h.set_exported(v, true);
    h.add_export({vector_id, (void**)table, pidb});
    return 0;
}

i32 sim_wideprt(u32 vector_id) {
    SIM_ENTER(wideprt);
    int v = (int)(vector_id & 0xFFFF);
    if (v <= 0 || v >= kVectors || !h.is_exported(v)) return 1;
    h.withdraw_vector(v);
    // Clearing the flag lets sim_hiexprt accept this vector again; while it is set, another export
    // answers 2.
    h.set_exported(v, false);
    return 0;
}

i32 sim_wiinstl(u32 code, const char* name8, i32 mode) {
    SIM_ENTER(wiinstl);
    if (!name8) return 1;
    // The name field holds at most 8 bytes, blank-padded, and needs no terminating null when all 8
    // are used.
    std::string name(name8, strnlen(name8, 8));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return h.load_appendage(code, name, mode);
}

void sim_xexit(i32 code, i32 flags) {
    // Spelled out instead of SIM_ENTER because a void routine has no forced result to return.
    // Control comes back to the caller once the exit is recorded.
    Host& h = host();
    h.note_call(sig::xexit_v, sig::xexit_s);
    h.add_exit(code, flags);
}

// "%W.99f", the best-fit number text, alone in a format: rendered directly.
int best_fit_width(const char* f) {
    if (!f || f[0] != '%') return 0;
    int w = 0, i = 1;
    while (f[i] >= '0' && f[i] <= '9') w = w * 10 + (f[i++] - '0');
    // The whole format must match: "%12.99f" gives 12, while "%.99f", "%8.2f" and "%12.99f " give
    // 0 and go through vformat. The bound of 63 keeps the width below the 64 bytes of tmp in
    // sim_xpsstr.
    return (w > 0 && w < 64 && std::strcmp(f + i, ".99f") == 0) ? w : 0;
}

// A leading "%1z" marks a failure line: it writes nothing of its own.
i32 sim_xpsstr(char* buffer, i32 size, const char* format, ...) {
    SIM_ENTER(xpsstr);
    if (format && std::strncmp(format, "%1z", 3) == 0) format += 3;
    if (int w = best_fit_width(format); w > 0 && buffer && size > 0) {
        va_list ap;
        va_start(ap, format);
        double d = va_arg(ap, double);
        va_end(ap);
        char tmp[64];
        int n = best_fit_number(tmp, w, d);
        // Clipped to the caller's size and copied without a terminating null; the returned count
        // is the text's length.
        if (n > size) n = size;
        std::memcpy(buffer, tmp, (size_t)n);
        return n;
    }
    va_list ap;
    va_start(ap, format);
    std::string s = vformat(format, ap);
    va_end(ap);
    i32 n = (i32)s.size();
    if (size < 0) size = 0;
    if (n > size) n = size;
    // As above, no terminator: "abcdefgh" with size 5 stores "abcde" and returns 5. A null buffer
    // still gets the clipped length as its answer.
    if (buffer && n > 0) std::memcpy(buffer, s.data(), (size_t)n);
    return n;
}

i32 sim_xpslog(const char* format, ...) {
    SIM_ENTER(xpslog);
    if (!format) return 1;
    bool failure = false;
    // Both spellings mark a failure and are cut off before formatting, so the marker does not
    // reach the log text.
    if (std::strncmp(format, "%1z", 3) == 0) {
        failure = true;
        format += 3;
    } else if (std::strncmp(format, "%z", 2) == 0) {
        failure = true;
        format += 2;
    }
    va_list ap;
    va_start(ap, format);
    // Text begun earlier goes in front of this line. The null check above returns before taking
    // it, so a null format leaves it waiting.
    std::string s = take_log_start() + vformat_log(format, ap);
    va_end(ap);
    h.add_log(s, failure);
    return 0;
}

// Writes the host's message for a return code as a failure line.
i32 sim_xprrlog(i32, u32 code) {
    SIM_ENTER(xprrlog);
    // The code is shown signed and in hex, so 0xFFFFFFFF reads as -1 (0xffffffff).
    h.add_log(format("return code %d (0x%x)", (i32)code, code), true);
    return 0;
}

i32 sim_xebug(const char* text) {
    SIM_ENTER(xebug);
    h.add_debug(text ? text : "");
    return 0;
}

}  // namespace

// These are declared by hand, so a parameter list changed in the named file shows up when linking,
// not when compiling this file.
void bind_list_routines(Host& h);  // lists.cpp
void bind_mbtext_routines(Host& h);  // mbtext.cpp
void bind_numfmt_routines(Host& h);  // numfmt.cpp
void bind_print_routines(Host& h);  // print.cpp
void bind_obx_routines(Host& h);    // objserver.cpp
void bind_message_routines(Host& h);  // messages.cpp
void bind_langcall_routines(Host& h);  // langcall.cpp
void bind_sweep_routines(Host& h);     // zsweep.cpp
void bind_memcheck_routines(Host& h);  // memcheck.cpp
void register_matrix_messages();       // matrixmsgs.cpp
void bind_frame_routines(Host& h);     // frames.cpp: frames, catalogs, editor buffers, dialogs, input
void register_editor_messages();       // editormsgs.cpp
void register_editor_window_messages();  // windowmsgs.cpp
void register_method_messages();       // methodmsgs.cpp
void bind_compiler_routines(Host& h);  // cmpinf.cpp
void bind_log_routines(Host& h);       // logs.cpp: xps, xpmlog
void bind_dataset_routines(Host& h);   // datasets.cpp
void bind_method_call_routines(Host& h);  // methodcall.cpp: the status of class methods
void bind_display_routines(Host& h);   // displays.cpp: the yield-curve display
void register_curve_messages();        // curvemsgs.cpp

void bind_core_routines(Host& h) {
    bind_list_routines(h);
    bind_mbtext_routines(h);
    bind_numfmt_routines(h);
    bind_print_routines(h);
    bind_obx_routines(h);
    bind_message_routines(h);
    bind_langcall_routines(h);
    bind_sweep_routines(h);
    bind_memcheck_routines(h);
    register_matrix_messages();
    bind_frame_routines(h);
    register_editor_messages();
    register_editor_window_messages();
    register_method_messages();
    bind_compiler_routines(h);
    bind_log_routines(h);
    // Also empties the data set state, so binding again drops open and defined data sets.
    bind_dataset_routines(h);
    bind_method_call_routines(h);
    bind_display_routines(h);
    register_curve_messages();
    KORSIM_BIND(h, hiexprt, &sim_hiexprt);
    KORSIM_BIND(h, virv2g, &sim_virv2g);
    KORSIM_BIND(h, wideprt, &sim_wideprt);
    KORSIM_BIND(h, wiinstl, &sim_wiinstl);
    KORSIM_BIND(h, xexit, &sim_xexit);
    KORSIM_BIND(h, xpsstr, &sim_xpsstr);
    KORSIM_BIND(h, xpslog, &sim_xpslog);
    KORSIM_BIND(h, xebug, &sim_xebug);
    KORSIM_BIND(h, xprrlog, &sim_xprrlog);
}

}  // namespace korsim
