// The entry/exit request runner and the host records it exchanges.
//
// A component destructor hands each teardown notification to a host service
// of the object server.  dtdENCall carries one request across: it hands the
// caller's tracing monitor (and, when the service asks for it, the caller's
// thread identity) along, registers a host event, creates the wait object
// "OBXENCall", starts the request and blocks the calling host task until the
// service reports completion, then gives everything back.
//
// The same unit holds the service-side counterparts (dtdENCallEntry,
// dtdENCallReturn), the task-exit hook dtdENCallExit and the constructor and
// destructor of an entry/exit context on the kernel's "qjobxen" extension.
//
// Also here: how module code finds the current host task, its entry/exit
// cell and the process environment's memory handler; the object-server call
// path uses the same helpers.
#pragma once

#include "kor/abi.h"
#include "kor/gcb.h"
#include "kor/kernel.h"

struct QJJnl;

// --- tasks ---------------------------------------------------------------

// The record a task's word +0x2C points to; its word +0x08 holds the task's
// entry/exit anchor (one word: the cookie of the request the task waits
// for, 0 when none).
struct EnExitRecord {
    u32 w00[2];
    u32* anchor;  // +0x08
    u32 w0C;
};
KOR_OFF(EnExitRecord, anchor, 0x08);

// The current task word: the word held by the current-task cell (gcb
// +0xE0); when that cell is absent or holds 0, the word held by the
// main-task cell (gcb +0x10).
inline u32 kor_task_word(const Gcb* g) {
    if (!g) return 0;
    u32 v = 0;
    if (g->current_task) v = (u32)(uintptr_t)*g->current_task;
    if (!v && g->main_task) v = (u32)(uintptr_t)*g->main_task;
    return v;
}
// The task block a task word names; the word 1 stands for the main-task
// cell itself.
inline HostTask* kor_task_block(const Gcb* g, u32 v) {
    if (v == 1) return (HostTask*)(void*)g->main_task;
    return (HostTask*)(uintptr_t)v;
}
// The current task's entry/exit record, or null.
inline EnExitRecord* kor_task_enexit(const Gcb* g) {
    HostTask* t = kor_task_block(g, kor_task_word(g));
    return t ? (EnExitRecord*)t->enexit_slot : nullptr;
}

// The process environment (gcb +0x60): its word +0x14 is the process name
// table, whose word +0x18 is the process memory handler.
struct KorNameTable {
    u32 w00[6];
    vm_handler* memory;  // +0x18
};
KOR_OFF(KorNameTable, memory, 0x18);
struct KorProcessEnv {
    u32 w00[5];
    KorNameTable* names;  // +0x14
};
KOR_OFF(KorProcessEnv, names, 0x14);

inline KorNameTable* kor_process_names(const Gcb* g) {
    KorProcessEnv* pe = g ? (KorProcessEnv*)g->process_env : nullptr;
    return pe ? pe->names : nullptr;
}
inline vm_handler* kor_process_memory(const Gcb* g) {
    KorNameTable* n = kor_process_names(g);
    return n ? n->memory : nullptr;
}

// --- kernel wait objects -----------------------------------------------------

// A kernel wait object on an event block; posting it posts every event area
// registered with that block.
struct QJWait {
    u32 magic;                               // +0x00
    u32 w04;
    i32 (*destroy)(QJWait* w);               // +0x08
    i32 (*post)(QJWait* w, u32 code);        // +0x0C
};
KOR_OFF(QJWait, destroy, 0x08);
KOR_OFF(QJWait, post, 0x0C);

// Attributes of a wait object: {0, event block, 0, 0}.
struct QJWaitAttr {
    u32 w00;
    void* event_block;
    u32 w08[2];
};
KOR_SIZE(QJWaitAttr, 16);

// qj_create_wait: kernel +0x34 (handle, attributes, byte name or null).
typedef QJWait* (*qj_create_wait_fn)(QJHandle* k, const QJWaitAttr* attr, const char* name);
inline QJWait* qj_create_wait(QJHandle* k, const QJWaitAttr* attr, const char* name) {
    return k && k->create_wait ? ((qj_create_wait_fn)k->create_wait)(k, attr, name) : nullptr;
}

// --- the request and the service ----------------------------------------------

// The service side's completion object: +0x14 (object, 0) when done.
struct EnCompletion {
    u32 w00[5];
    i32 (*done)(EnCompletion* c, u32 zero);  // +0x14
};
KOR_OFF(EnCompletion, done, 0x14);

// An identity object carried with a request: +0x08 releases it.
struct EnIdentity {
    u32 w00[2];
    i32 (*release)(EnIdentity* id);  // +0x08
};
KOR_OFF(EnIdentity, release, 0x08);

// The cookie of a started request: +0x10 releases it.
struct EnCookie {
    u32 w00[4];
    i32 (*release)(EnCookie* c);  // +0x10
};
KOR_OFF(EnCookie, release, 0x10);

// The identity service: +0x28 (service, task slot 1 value, &identity,
// journal) answers 0 on success.
struct EnIdentityService {
    u32 w00[10];
    i32 (*make)(EnIdentityService* s, void* slot_value, EnIdentity** out, QJJnl* journal);  // +0x28
};
KOR_OFF(EnIdentityService, make, 0x28);

// A notification request (60 bytes, built by the caller).
struct en_request {
    u16 kind;                  // +0x00 0, 1 or 2
    u16 sequence;              // +0x02 1 to 7
    u16 three;                 // +0x04 3
    u16 w06;
    u32 w08[2];
    void* ref_word;            // +0x10 address of the word holding the component reference
    u32 caller[2];             // +0x14, +0x18 two words of the caller
    i32 result;                // +0x1C written by the service
    EnCompletion* completion;  // +0x20 the service side's completion object
    EnIdentity* identity;      // +0x24 set by the runner
    u32 monitor;               // +0x28 tracing monitor, set by the runner
    u32 w2C[4];
};
KOR_OFF(en_request, sequence, 0x02);
KOR_OFF(en_request, three, 0x04);
KOR_OFF(en_request, ref_word, 0x10);
KOR_OFF(en_request, caller, 0x14);
KOR_OFF(en_request, result, 0x1C);
KOR_OFF(en_request, completion, 0x20);
KOR_OFF(en_request, identity, 0x24);
KOR_OFF(en_request, monitor, 0x28);
KOR_SIZE(en_request, 60);

// The call record a service lends for one request: word 0 holds the
// address of word 1; words 1 to 5 are the event area.
struct en_call {
    u32* list;     // +0x00 -> area
    u32 area[5];   // +0x04 event area; area[4] is the area's word +0x10
};
KOR_SIZE(en_call, 24);

// The host service record.
struct en_service {
    u32 w00[9];
    void* (*alloc)(en_service* s, u32 size);                                      // +0x24
    i32 (*free)(en_service* s, void* record);                                     // +0x28
    u32 w2C[20];
    i32 (*start)(en_service* s, en_request* rq, QJWait* wait, EnCookie** cookie);  // +0x7C
    u32 w80;
    QJJnl* journal;                                                               // +0x84
    u32 w88[11];
    u32 flags;                                                                    // +0xB4 bit 0: carry identity
    u32 wB8[19];
    EnIdentityService* identity;                                                  // +0x104
};
KOR_OFF(en_service, alloc, 0x24);
KOR_OFF(en_service, free, 0x28);
KOR_OFF(en_service, start, 0x7C);
KOR_OFF(en_service, journal, 0x84);
KOR_OFF(en_service, flags, 0xB4);
KOR_OFF(en_service, identity, 0x104);

// --- tracing ---------------------------------------------------------------

// The kernel's tracing block (QJHandle +0x64).
struct QJTraceBlock {
    u8 w000[0xF4];
    u32 mode;                                            // +0xF4 3: through the hooks
    u8 w0F8[0x518C - 0xF8];
    u8 on;                                               // +0x518C tracing on
    u8 w518D[0xC200 - 0x518D];
    void (*adopt)(QJTraceBlock* t, u32 one, u32 monitor, u32 zero);  // +0xC200
    u32 (*current)(QJTraceBlock* t, u32 one, u32 zero);              // +0xC204
    u32 (*end)(void);                                                // +0xC208
    u32 w0C20C;
    void (*report)(u32 value);                                       // +0xC210
};
KOR_OFF(QJTraceBlock, mode, 0xF4);
KOR_OFF(QJTraceBlock, on, 0x518C);
KOR_OFF(QJTraceBlock, adopt, 0xC200);
KOR_OFF(QJTraceBlock, current, 0xC204);
KOR_OFF(QJTraceBlock, end, 0xC208);
KOR_OFF(QJTraceBlock, report, 0xC210);

// The main task's tracing word, when the tracing mode is not 3: the main
// task's word +0x28, that record's word +0x30, and in that record the word
// at +0x2C.  Null when any step is missing.
inline u32* kor_main_tracing_word(const Gcb* g) {
    HostTask* t = kor_task_block(g, g && g->main_task ? (u32)(uintptr_t)*g->main_task : 0);
    if (!t) return nullptr;
    u8* a = (u8*)(uintptr_t)t->w00[0x28 / 4];
    if (!a) return nullptr;
    u8* b = *(u8**)(a + 0x30);
    return b ? (u32*)(b + 0x2C) : nullptr;
}

// --- the "qjobxen" extension and its context -----------------------------------

// The entry/exit extension: +0x08 releases it, +0x74 initialises it as
// (extension, encoding number, first event block, address of three wait
// objects), +0x58 makes an object-service context object (extension, 0, 0,
// journal).
struct QJObxExtension {
    u32 magic;                                                         // +0x00
    u32 w04;
    i32 (*release)(QJObxExtension* e);                                 // +0x08
    u32 w0C[19];
    void* (*make_context_object)(QJObxExtension* e, u32 a, u32 b, void* journal);  // +0x58
    u32 w5C[6];
    i32 (*init)(QJObxExtension* e, i32 encoding, void* event_block, QJWait** waits);  // +0x74
};
KOR_OFF(QJObxExtension, release, 0x08);
KOR_OFF(QJObxExtension, make_context_object, 0x58);
KOR_OFF(QJObxExtension, init, 0x74);

// An entry/exit context (made by dtdENInit).
struct en_context {
    QJObxExtension* extension;
    void* event_block;
    u32 area[5];
    u32 areas[3][5];
    void* blocks[3];
    QJWait* waits[3];
};

enum : u32 {
    DTDEN_NO_IDENTITY = 0x8000302bu,  // task slot read: no identity to carry
    DTDEN_NO_IDENTITY_MASK = 0x803fffffu,
    DTDEN_IDENTITY_FAILED = 0x803fe063u,
    DTDEN_AREA_BITS = 0xAFFFFFFFu,    // clears bits 28 and 30 of the area's word +0x10
};

extern "C" {
// Runs a request: 0 when it completed with result 0; 1 when the identity,
// the task-exit hook, the event, the wait object or the wait cannot be had,
// or when the task is already waiting for a request; 3 when memory for the
// call record, the anchor or the event block is missing; the service's
// non-zero start code; or the request's non-zero result.
KOR_LOCAL i32 dtdENCall(void* serviceCell, en_request* request);
// Task-exit hook registered once per task: releases a cookie the anchor
// still holds, gives the anchor back and clears the task's slot.
KOR_LOCAL void dtdENCallExit(void);
// Service side, at the start and at the end of serving a request.
KOR_LOCAL void dtdENCallEntry(void* serviceCell, en_request* request);
KOR_LOCAL void dtdENCallReturn(void* serviceCell, en_request* request);
// An entry/exit context on the "qjobxen" extension, and its destructor.
KOR_LOCAL en_context* dtdENInit(void);
KOR_LOCAL void dtdENTerm(en_context* context);
}
