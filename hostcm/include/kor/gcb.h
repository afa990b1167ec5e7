// The host's global control block and the host records a module reads through it.
//
// The host hands `gcb` to mcn_main; every host routine stub and every routine
// that reads host tables (upper-case table, missing value, memory handler)
// goes through it.  Only the words a module reads are named; the rest belong
// to the host.
#pragma once

#include "kor/abi.h"

struct QJHandle;

// Host memory handler: word 0 allocates, word 1 frees.
struct vm_handler;
typedef void* (*vm_alloc_fn)(vm_handler* h, u32 size, u32 flags);
typedef int (*vm_free_fn)(vm_handler* h, void* block, u32 size, u32 flags);
struct vm_handler {
    vm_alloc_fn alloc;  // +0x00
    vm_free_fn free;    // +0x04
};
KOR_SIZE(vm_handler, 8);

// A host task record.  The word at +0x90 is the task's environment
// (task_env), handed to the host when routine tables are registered.
struct HostTask {
    u32 w00[11];
    void* enexit_slot;  // +0x2C entry/exit slot of the task
    u32 w30[24];
    void* task_env;     // +0x90
    u32 w94[27];
};
KOR_OFF(HostTask, enexit_slot, 0x2C);
KOR_OFF(HostTask, task_env, 0x90);
KOR_SIZE(HostTask, 0x100);

// The session record (gcb +0x34).
struct HostSession {
    u32 w00[3];
    void* encoding_descriptor;  // +0x0C
    u32 w10[5];
    u8 multibyte;               // +0x24
    u8 b25[3];
    i32 encoding;               // +0x28
    u32 w2C[5];
};
KOR_OFF(HostSession, encoding_descriptor, 0x0C);
KOR_OFF(HostSession, multibyte, 0x24);
KOR_OFF(HostSession, encoding, 0x28);
KOR_SIZE(HostSession, 0x40);

// The global control block.
struct Gcb {
    void*** vectors;          // +0x00 routine table of each host vector, by vector number
    u8* marks;                // +0x04 vector-mark bytes, one per vector
    u32 w08[2];
    HostTask** main_task;     // +0x10 main-task cell
    vm_handler* memory;       // +0x14 gcb_memory
    const u8* upcase;         // +0x18 256-byte upper-case table
    u32 w1C[2];
    const u8* constants;      // +0x24 host constants; the missing value is the double at +0x170
    u32 w28[3];
    HostSession* session;     // +0x34
    u32 w38[10];
    void* process_env;        // +0x60
    u32 w64[2];
    const u8** xlate_tables;  // +0x6C translation tables (table 2 is the upper-case table)
    u32 w70[5];
    u8* encoding;             // +0x84 encoding record (+0x23104 character converter)
    u32 w88[22];
    HostTask** current_task;  // +0xE0 current-task cell
    u32 wE4[15];
    void* lockwait_free;      // +0x120 free list of lock-wait records
    u32 w124[9];
    QJHandle* kernel;         // +0x148 host kernel handle
    u32 w14C[45];
};
KOR_OFF(Gcb, vectors, 0x00);
KOR_OFF(Gcb, marks, 0x04);
KOR_OFF(Gcb, main_task, 0x10);
KOR_OFF(Gcb, memory, 0x14);
KOR_OFF(Gcb, upcase, 0x18);
KOR_OFF(Gcb, constants, 0x24);
KOR_OFF(Gcb, session, 0x34);
KOR_OFF(Gcb, process_env, 0x60);
KOR_OFF(Gcb, xlate_tables, 0x6C);
KOR_OFF(Gcb, encoding, 0x84);
KOR_OFF(Gcb, current_task, 0xE0);
KOR_OFF(Gcb, lockwait_free, 0x120);
KOR_OFF(Gcb, kernel, 0x148);
KOR_SIZE(Gcb, 0x200);

enum : u32 { GCB_MISSING_OFFSET = 0x170 };

// The host's missing value (a NaN).
inline double gcb_missing_value(const Gcb* g) {
    double d;
    __builtin_memcpy(&d, g->constants + GCB_MISSING_OFFSET, sizeof d);
    return d;
}

// The encoding record (gcb +0x84): its word +0x23104 is the session's
// character converter, a QJConverter (kor/kernel.h) from the kernel's 4-byte
// characters into the session's bytes.
enum : u32 { GCB_SESSION_CONVERTER_OFFSET = 0x23104 };

struct QJConverter;

// The session's character converter; null when the host has no encoding
// record.
inline QJConverter* gcb_session_converter(const Gcb* g) {
    if (!g || !g->encoding) return nullptr;
    QJConverter* c;
    __builtin_memcpy(&c, g->encoding + GCB_SESSION_CONVERTER_OFFSET, sizeof c);
    return c;
}

// The current output line of the print vector (xpoutl, 30/118).  Positions
// are 1-based: position p is buffer[p - 1]; column characters are written.
struct HostOutLine {
    i32 width;      // +0x00 line width
    u32 w04[4];
    i32 column;     // +0x14 current column
    u32 w18[9];
    char* buffer;   // +0x3C width bytes, no terminator
};
KOR_OFF(HostOutLine, width, 0x00);
KOR_OFF(HostOutLine, column, 0x14);
KOR_OFF(HostOutLine, buffer, 0x3C);

// The call record of a component-language routine f(call, arguments): word
// +4 names the calling frame's environment, whose word +0x70 is the list
// context (FrameContext) that every list routine of the call takes.
struct HostCallEnv {
    u32 w00[28];
    void* frame_context;  // +0x70
};
KOR_OFF(HostCallEnv, frame_context, 0x70);
KOR_SIZE(HostCallEnv, 0x74);

struct HostCall {
    u32 w00;
    HostCallEnv* env;  // +0x04
};
KOR_OFF(HostCall, env, 0x04);

// The list context of a call; null when the record names none.
inline void* host_call_context(const HostCall* c) {
    return c && c->env ? c->env->frame_context : nullptr;
}

// The task that runs now: the current-task cell, or the main task when no
// task is current.
inline HostTask* gcb_current_task(const Gcb* g) {
    HostTask* t = g->current_task ? *g->current_task : nullptr;
    if (!t && g->main_task) t = *g->main_task;
    return t;
}
