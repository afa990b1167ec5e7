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
// +4 names the calling frame's environment (29 words), whose word +0x70 is
// the list context (FrameContext) that every list routine of the call
// takes and whose word +4 is the frame object a display is opened on.  A
// class method's call record names the call status block at +8 (null for
// a routine's).
struct HostCallEnv {
    u32 w00;
    void* frame_object;   // +0x04
    u32 w08[26];
    void* frame_context;  // +0x70
};
KOR_OFF(HostCallEnv, frame_object, 0x04);
KOR_OFF(HostCallEnv, frame_context, 0x70);
KOR_SIZE(HostCallEnv, 0x74);

struct HostCallStatus;

struct HostCall {
    u32 w00;
    HostCallEnv* env;        // +0x04
    HostCallStatus* status;  // +0x08
};
KOR_OFF(HostCall, env, 0x04);
KOR_OFF(HostCall, status, 0x08);
KOR_SIZE(HostCall, 12);

// The status block of a class method's call: the calling object's number
// and the two status areas the method sets with pscpsnd and pscpscd (the
// host hands them to the program's return-code and message arguments).
struct HostCallStatus {
    u32 w00[5];
    const double* object_number;  // +0x14 the calling object's number, or null
    u32 w18[6];
    u8 numeric_area[24];          // +0x30
    u8 text_area[24];             // +0x48
};
KOR_OFF(HostCallStatus, object_number, 0x14);
KOR_OFF(HostCallStatus, numeric_area, 0x30);
KOR_OFF(HostCallStatus, text_area, 0x48);
KOR_SIZE(HostCallStatus, 0x60);

// A class method's record (third argument of a method routine): its name,
// for messages, and the argument vector posargs reads.
struct HostMethodRecord {
    u32 w00;
    const char* name;  // +0x04 not terminated
    i32 length;        // +0x08
    void* arguments;   // +0x0C
};
KOR_OFF(HostMethodRecord, name, 0x04);
KOR_OFF(HostMethodRecord, length, 0x08);
KOR_OFF(HostMethodRecord, arguments, 0x0C);
KOR_SIZE(HostMethodRecord, 16);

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

// --- data sets (vectors 39 and 203) ------------------------------------------

// The host's record of one open data set, zeroed and filled by the caller
// for xoopen (1112 bytes).
struct DataSetMember {
    i16 length;     // +0x00
    char text[32];  // +0x02 blank-padded past length
};
KOR_SIZE(DataSetMember, 34);

struct DataSetLabel {
    i16 length;      // +0x00
    char text[256];  // +0x02
};
KOR_SIZE(DataSetLabel, 258);

struct DataSetControlBlock {
    char library[8];         // +0   blank-padded
    u8 b008[12];
    DataSetMember member;    // +20
    u8 b036[10];
    i32 w064;                // +64  1
    u32 w068[2];
    i32 w076;                // +76  -1
    i32 w080;                // +80  -1
    i32 w084;                // +84  1
    u8 b088[724 - 88];
    void* handle;            // +724 written by xoopen
    u32 w728[2];
    u32 position;            // +736 the host's position after a read
    u32 w740[3];
    u32 read_flags;          // +752 DS_READ_NEXT for a read step
    i32 read_code;           // +756 DS_READ_CODE for a read step
    u8 b760[832 - 760];
    DataSetLabel label;      // +832 xoinfo item 14
    u8 b1090[1112 - 1090];
};
KOR_OFF(DataSetControlBlock, member, 20);
KOR_OFF(DataSetControlBlock, w064, 64);
KOR_OFF(DataSetControlBlock, w076, 76);
KOR_OFF(DataSetControlBlock, w080, 80);
KOR_OFF(DataSetControlBlock, w084, 84);
KOR_OFF(DataSetControlBlock, handle, 724);
KOR_OFF(DataSetControlBlock, position, 736);
KOR_OFF(DataSetControlBlock, read_flags, 752);
KOR_OFF(DataSetControlBlock, read_code, 756);
KOR_OFF(DataSetControlBlock, label, 832);
KOR_SIZE(DataSetControlBlock, 1112);

enum : u32 {
    DS_READ_NEXT = 0x40,     // read_flags: the next observation
    DS_HANDLE_DAMAGED = 0x4, // DataSetHandle state (bit 2): the observation read is damaged
    DS_CLOSE_FAILED = 0x10000,  // xoclose after a failed read
};
enum : i32 {
    DS_READ_CODE = 11,        // read_code of a read step
    DS_INFO_DECLARED = 3,     // xoinfo: the observations the data set declares (i64)
    DS_INFO_LABEL = 14,       // xoinfo: the label into the dcb
    DS_INFO_HELD = 24,        // xoinfo: the observations it holds (i64)
    DS_INFO_VARIABLES = 95,   // xoinfo: the number of variables (i32)
};

// The handle xoopen writes at +724.  A read step calls word 0 of the
// table at +0x0C with the address of the dcb's handle word; it reads the
// observation the counter at +0x28 names (from 0).
struct DataSetHandle;
typedef i32 (*ds_read_fn)(DataSetHandle** handle_word);
struct DataSetReadTable {
    ds_read_fn read;  // +0x00
};
struct DataSetHandle {
    u32 w00[3];
    const DataSetReadTable* table;  // +0x0C
    u32 position;                   // +0x10 the dcb's position after the last good read
    i32 result;                     // +0x14 the last read's result
    u32 w18[3];
    u32 state;                      // +0x24 DS_HANDLE_DAMAGED
    u64 next;                       // +0x28 the observation the next read reads
};
KOR_OFF(DataSetHandle, table, 0x0C);
KOR_OFF(DataSetHandle, position, 0x10);
KOR_OFF(DataSetHandle, result, 0x14);
KOR_OFF(DataSetHandle, state, 0x24);
KOR_OFF(DataSetHandle, next, 0x28);

// The host's record of one variable of an open data set (xvname), 156
// bytes.
enum : u8 { DS_NUMERIC = 1, DS_CHARACTER = 2 };
enum : i32 { DS_LABEL_WIDTH = 256 };
struct HostVariableRecord {
    u8 b00[44];
    i16 name_length;   // +44
    u16 w2E;
    u8 type;           // +48 DS_NUMERIC, DS_CHARACTER
    u8 b31[68 - 49];
    const char* name;  // +68
    const char* label; // +72 DS_LABEL_WIDTH characters, blank-padded
    u8 b4C[156 - 76];
};
KOR_OFF(HostVariableRecord, name_length, 44);
KOR_OFF(HostVariableRecord, type, 48);
KOR_OFF(HostVariableRecord, name, 68);
KOR_OFF(HostVariableRecord, label, 72);
KOR_SIZE(HostVariableRecord, 156);
