// The host object server's records that the components read and write.
//
// Every record here belongs to the host; the components use it at fixed
// offsets.  Where an operation is named "at +X" of a record, the reading is
// fixed once here: either a word of the record itself or a word of the
// table the record points to, and every caller uses that reading.
//
//   callContext +0x04  -> ObxContextOps  (end the context, place a reply block)
//   callContext +0x08  -> ObxCallOps     (metadata, usage count, references,
//                                         destroy, trace, trace-line append)
//   callContext +0x0C  -> ObxStatusOps   (set status)
//   serverSession +0x28 -> ObxSessionOps (leave, enter)
//   serverSession +0x84 -> ObxTextService (status text, format)
//   moduleMetadata +0x00 -> ObxMetadataOps (release)
//   notifyService +0xC0: a word of the record itself (kind-0 requests)
//   interface record, text allocator, lock object, reply blocks: words of
//   the object itself.
#pragma once

#include <stdarg.h>

#include "kor/abi.h"
#include "kor/gcb.h"

struct QJLogger;
struct QJJnl;
struct CallContext;
struct CompRef;
struct ServerSession;
struct ObxModuleMetadata;
struct ObxTextHolder;
struct ObxInterfaceRecord;

// --- locks ---------------------------------------------------------------

// A host lock-wait record (free list at gcb +0x120, link at word 0).
struct ObxLockWait {
    ObxLockWait* link;  // +0x00
    u32 w04;
    ObxLockWait* self;  // +0x08
    u32 owner;          // +0x0C owner task word
    void* lock;         // +0x10 the lock it is attached to
    u32 busy;           // +0x14 0 allows the inline release (nonzero: tasks wait)
    u32 w18;
    u32 state;          // +0x1C
    i32 hold;           // +0x20 hold count
    u32 w24;
};
KOR_OFF(ObxLockWait, self, 0x08);
KOR_OFF(ObxLockWait, owner, 0x0C);
KOR_OFF(ObxLockWait, lock, 0x10);
KOR_OFF(ObxLockWait, busy, 0x14);
KOR_OFF(ObxLockWait, state, 0x1C);
KOR_OFF(ObxLockWait, hold, 0x20);
KOR_SIZE(ObxLockWait, 40);

// A host task lock as a component reference holds it.
struct ObxCallLock {
    u32 state;              // +0x00 OBX_LOCK_READY: may be taken inline
    u32 status;             // +0x04 the answer of an inline take
    ObxLockWait* attached;  // +0x08
};
KOR_SIZE(ObxCallLock, 12);

enum : u32 {
    OBX_LOCK_READY = 0x4239256u,
    OBX_LOCK_AGAIN = 0x3010u,  // the holding task took the lock again
    OBX_LOCKWAIT_STATE = 2,
};

// --- component reference and interface record ----------------------------

struct CompRef {
    u32 w00;
    void* class_object;  // +0x04
    u32 w08[2];
    u32 notify[7];       // +0x10 .. +0x28 notification words
    u32 w2C[3];
    i32 count;           // +0x38
    u32 w3C;
    ObxCallLock lock;    // +0x40
    u32 w4C[9];
    void* comp;          // +0x70 the component record
    u32 call_word;       // +0x74 per-call word
    u32 w78[2];
};
KOR_OFF(CompRef, class_object, 0x04);
KOR_OFF(CompRef, notify, 0x10);
KOR_OFF(CompRef, count, 0x38);
KOR_OFF(CompRef, lock, 0x40);
KOR_OFF(CompRef, comp, 0x70);
KOR_OFF(CompRef, call_word, 0x74);
KOR_SIZE(CompRef, 0x80);

// The interface record given to the interface operations; word 0 is the
// interface table.
struct ObxInterfaceRecord {
    void* const* table;  // +0x00
    u32 w04[5];
    CompRef* ref;        // +0x18
    i32 count;           // +0x1C
};
KOR_OFF(ObxInterfaceRecord, ref, 0x18);
KOR_OFF(ObxInterfaceRecord, count, 0x1C);

// --- metadata --------------------------------------------------------------

// A method descriptor (16 bytes).
struct ObxMethodDescriptor {
    u32 w[4];
};
KOR_SIZE(ObxMethodDescriptor, 16);

// An interface's metadata: +0x9C its method descriptor array.
struct ObxIfaceMetadata {
    u32 w00[39];
    ObxMethodDescriptor* methods;  // +0x9C
};
KOR_OFF(ObxIfaceMetadata, methods, 0x9C);

struct ObxIfaceEntry {
    ObxIfaceMetadata* iface;
    u32 w04;
};
KOR_SIZE(ObxIfaceEntry, 8);

// A class entry of kind 10.
struct ObxComponentMetadata {
    u32 w00[6];
    i32 major;                     // +0x18
    i32 minor;                     // +0x1C
    u32 w20;
    u8 clsid[16];                  // +0x24
    char minor_uuid[56];           // +0x34 zero-terminated
    char major_uuid[60];           // +0x6C zero-terminated
    ObxMethodDescriptor* methods;  // +0xA8 class-level method descriptors
    u32 wAC;
    ObxIfaceEntry* interfaces;     // +0xB0
};
KOR_OFF(ObxComponentMetadata, major, 0x18);
KOR_OFF(ObxComponentMetadata, minor, 0x1C);
KOR_OFF(ObxComponentMetadata, clsid, 0x24);
KOR_OFF(ObxComponentMetadata, minor_uuid, 0x34);
KOR_OFF(ObxComponentMetadata, major_uuid, 0x6C);
KOR_OFF(ObxComponentMetadata, methods, 0xA8);
KOR_OFF(ObxComponentMetadata, interfaces, 0xB0);

enum : i32 { OBX_CLASS_ENTRY_KIND = 10 };

struct ObxClassEntry {
    i32 kind;
    void* record;
    u32 w08[2];
};
KOR_SIZE(ObxClassEntry, 16);

// The class table: int16 count at +0xA4; at +0xA8 an address 8 bytes
// before the first entry.
struct ObxClassTable {
    u32 w00[41];
    i16 count;       // +0xA4
    i16 wA6;
    u8* entries;     // +0xA8 entry i at entries + 8 + 16 i
};
KOR_OFF(ObxClassTable, count, 0xA4);
KOR_OFF(ObxClassTable, entries, 0xA8);

struct ObxModuleInfo {
    u32 w00[37];
    ObxClassTable* classes;  // +0x94
};
KOR_OFF(ObxModuleInfo, classes, 0x94);

struct ObxMetadataOps {
    u32 w00;
    i32 (*release)(ObxModuleMetadata* m, CallContext* ctx, u32 zero);  // +0x04
};
KOR_OFF(ObxMetadataOps, release, 0x04);

struct ObxModuleMetadata {
    const ObxMetadataOps* ops;  // +0x00
    u32 w04[7];
    ObxModuleInfo* info;        // +0x20
};
KOR_OFF(ObxModuleMetadata, info, 0x20);

// --- sessions and texts ------------------------------------------------------

struct ObxSessionOps {
    u32 w00[11];
    void (*leave)(ServerSession* s, CallContext* ctx);  // +0x2C
    u8 (*enter)(ServerSession* s, CallContext* ctx);    // +0x30 1 when entered
};
KOR_OFF(ObxSessionOps, leave, 0x2C);
KOR_OFF(ObxSessionOps, enter, 0x30);

// Two words, both zero before the format operation fills them; word 1 is
// the line to emit.
struct ObxTextHolder {
    void* text;
    void* line;
};
KOR_SIZE(ObxTextHolder, 8);

// The session's text service.  The status text is a wide text of length
// characters, freed through the call context's text allocator.
struct ObxTextService {
    const u32* (*status_text)(CallContext* ctx, ServerSession* s, u32 zero, void* status_object,
                              i32* length);                                       // +0x00
    u32 w04;
    i32 (*format)(CallContext* ctx, ServerSession* s, ObxTextHolder* holder, const u32* format,
                  i32 format_length, CompRef* ref);                               // +0x08 0: done
};
KOR_OFF(ObxTextService, format, 0x08);

struct ObxCallStatistics {
    u32 w00[2];
    double stamp;    // +0x08 last marshalled call's start or end
    double seconds;  // +0x10 accumulated
    i32 count;       // +0x18 marshalled calls (atomic)
};
KOR_OFF(ObxCallStatistics, stamp, 0x08);
KOR_OFF(ObxCallStatistics, seconds, 0x10);
KOR_OFF(ObxCallStatistics, count, 0x18);

struct ServerSession {
    u32 w00[10];
    const ObxSessionOps* ops;   // +0x28
    u32 w2C[19];
    ObxCallStatistics* stats;   // +0x78
    u32 w7C[2];
    const ObxTextService* text; // +0x84
};
KOR_OFF(ServerSession, ops, 0x28);
KOR_OFF(ServerSession, stats, 0x78);
KOR_OFF(ServerSession, text, 0x84);

struct ObxSessionHolder {
    u32 w00;
    ServerSession* session;  // +0x04
};

// --- call context ------------------------------------------------------------

// callContext +0x04: word 0 ends a context made with
// woiContextInitializeHVX; word 3 places a reply block of length bytes in
// *reply and answers a word for callContext +0x30.
struct ObxContextOps {
    void (*end)(CallContext* ctx);                                          // +0x00
    u32 w04[2];
    u32 (*alloc_reply)(CallContext* ctx, u32 zero, i32 length, char** reply);  // +0x0C
};
KOR_OFF(ObxContextOps, alloc_reply, 0x0C);

// callContext +0x08.
struct ObxCallOps {
    u32 w00;
    i32 (*module_metadata)(CallContext* ctx, const u8* clsid, ObxModuleMetadata** out);  // +0x04
    i32 (*usage)(CallContext* ctx, i32 delta);                                       // +0x08
    u32 w0C;
    i32 (*new_ref)(void* class_object, CallContext* ctx, CompRef** out);             // +0x10
    i32 (*release_ref)(CallContext* ctx, CompRef* ref);                              // +0x14
    i32 (*destroy)(CompRef* ref, CallContext* ctx, void* dtor, i32 flag);            // +0x18
    i32 (*release_iface)(CallContext* ctx, ObxInterfaceRecord* rec);                 // +0x1C
    u32 w20[2];
    i32 (*trace)(CallContext* ctx, const u32* format, u32 word, va_list inserts);    // +0x28
    u32 w2C[12];
    i32 (*append)(CallContext* ctx, ObxTextHolder* holder, const u32* label, i32 label_length,
                  const char* const* value);                                         // +0x5C
};
KOR_OFF(ObxCallOps, module_metadata, 0x04);
KOR_OFF(ObxCallOps, usage, 0x08);
KOR_OFF(ObxCallOps, new_ref, 0x10);
KOR_OFF(ObxCallOps, release_ref, 0x14);
KOR_OFF(ObxCallOps, destroy, 0x18);
KOR_OFF(ObxCallOps, release_iface, 0x1C);
KOR_OFF(ObxCallOps, trace, 0x28);
KOR_OFF(ObxCallOps, append, 0x5C);

// callContext +0x0C: set status answers the status to return.
struct ObxStatusOps {
    u32 w00[2];
    u32 (*set_status)(CallContext* ctx, u32 status);  // +0x08
};
KOR_OFF(ObxStatusOps, set_status, 0x08);

// callContext +0x28: +0x10 frees a text it handed out.
struct ObxTextAllocator {
    u32 w00[4];
    i32 (*free)(ObxTextAllocator* a, const void* text);  // +0x10
};
KOR_OFF(ObxTextAllocator, free, 0x10);

// callContext +0x2C: +0x0C (lock, 1, 1) takes it, +0x10 releases it.
struct ObxLockObject {
    u32 w00[3];
    i32 (*take)(ObxLockObject* l, u32 a, u32 b);  // +0x0C
    i32 (*release)(ObxLockObject* l);            // +0x10
};
KOR_OFF(ObxLockObject, take, 0x0C);
KOR_OFF(ObxLockObject, release, 0x10);

// callContext +0x60: the notification service.  Word 1 is the service cell
// for dtdENCall; +0xC0 serves a kind-0 request as (handle, request, 0).
struct ObxNotifyService {
    void* handle;        // +0x00
    void* service_cell;  // +0x04
    u32 w08[46];
    i32 (*kind0)(void* handle, void* request, u32 zero);  // +0xC0
};
KOR_OFF(ObxNotifyService, service_cell, 0x04);
KOR_OFF(ObxNotifyService, kind0, 0xC0);

// callContext +0x64 and component record word 7: +0x18 its memory handler.
struct ObxPoolHolder {
    u32 w00[6];
    vm_handler* memory;  // +0x18
};
KOR_OFF(ObxPoolHolder, memory, 0x18);

struct CallContext {
    u32 w00;
    const ObxContextOps* ctx_ops;       // +0x04
    const ObxCallOps* ops;              // +0x08
    const ObxStatusOps* status_ops;     // +0x0C
    u32 w10[3];
    ObxSessionHolder* session;          // +0x1C
    void* iface_descriptor;             // +0x20
    void* class_descriptor;             // +0x24
    ObxTextAllocator* text_allocator;   // +0x28
    ObxLockObject* lock;                // +0x2C
    u32 alloc_result;                   // +0x30
    u32 flags;                          // +0x34
    u32 call_word;                      // +0x38
    u32 w3C[4];
    QJLogger* app;                      // +0x4C current App logger
    QJLogger* perf;                     // +0x50 current Perf logger
    u32 w54;
    void* status_object;                // +0x58
    u32 result;                         // +0x5C
    ObxNotifyService* notify;           // +0x60
    ObxPoolHolder* pool_holder;         // +0x64
};
KOR_OFF(CallContext, ctx_ops, 0x04);
KOR_OFF(CallContext, ops, 0x08);
KOR_OFF(CallContext, status_ops, 0x0C);
KOR_OFF(CallContext, session, 0x1C);
KOR_OFF(CallContext, iface_descriptor, 0x20);
KOR_OFF(CallContext, class_descriptor, 0x24);
KOR_OFF(CallContext, text_allocator, 0x28);
KOR_OFF(CallContext, lock, 0x2C);
KOR_OFF(CallContext, alloc_result, 0x30);
KOR_OFF(CallContext, flags, 0x34);
KOR_OFF(CallContext, call_word, 0x38);
KOR_OFF(CallContext, app, 0x4C);
KOR_OFF(CallContext, perf, 0x50);
KOR_OFF(CallContext, w54, 0x54);
KOR_OFF(CallContext, status_object, 0x58);
KOR_OFF(CallContext, result, 0x5C);
KOR_OFF(CallContext, notify, 0x60);
KOR_OFF(CallContext, pool_holder, 0x64);
KOR_SIZE(CallContext, 104);

enum : u32 { OBX_CTX_REPLY_LOCKED = 0x1000000u };  // callContext +0x34 while the lock is held

// --- the object service ------------------------------------------------------

// The object where the service's default text allocator comes from: +0x68
// (object) answers it.
struct ObxTextAllocatorSource {
    u32 w00[26];
    ObxTextAllocator* (*text_allocator)(ObxTextAllocatorSource* self);  // +0x68
};
KOR_OFF(ObxTextAllocatorSource, text_allocator, 0x68);

// The object service record, found by the named host anchor
// "__ZOSL_SERVICE".
struct ObxService {
    u32 w00;
    ObxTextAllocatorSource** source;  // +0x04
    u32 w08;
    u8 context_template[104];         // +0x0C .. +0x73
    u32 w74[7];
    u32 w90;                          // +0x90 -> context +0x64
};
KOR_OFF(ObxService, source, 0x04);
KOR_OFF(ObxService, context_template, 0x0C);
KOR_OFF(ObxService, w90, 0x90);

// Options of woiContextInitializeHVX.
struct ObxContextOptions {
    ObxService* service;
    ObxTextAllocator* text_allocator;
    u32 word;
};

// --- marshalled requests ---------------------------------------------------------

// A marshalled call: argument slot i's value word at slots + 12 + 28 i.
struct ObxCallRequest {
    CompRef* ref;       // +0x00
    i16 iface_index;    // +0x04
    i16 method_index;   // +0x06
    u32 w08[2];
    u8* slots;          // +0x10
    i32 result;         // +0x14
};
KOR_OFF(ObxCallRequest, iface_index, 0x04);
KOR_OFF(ObxCallRequest, method_index, 0x06);
KOR_OFF(ObxCallRequest, slots, 0x10);
KOR_OFF(ObxCallRequest, result, 0x14);

enum : u32 { OBX_SLOT_SIZE = 28, OBX_SLOT_VALUE = 12 };

inline void* obx_slot_value(const ObxCallRequest* r, int i) {
    return *(void**)(r->slots + OBX_SLOT_VALUE + OBX_SLOT_SIZE * i);
}

// --- the monitor given to a component's entry function ------------------------------

struct ObxMonitorClassMemory {
    u32 w00[6];
    vm_handler* memory;  // +0x18 class objects
};
KOR_OFF(ObxMonitorClassMemory, memory, 0x18);

struct ObxMonitorJournal {
    u32 w00[29];
    QJJnl** journal;  // +0x74 -> the word holding the journal
};
KOR_OFF(ObxMonitorJournal, journal, 0x74);

struct ObxMonitor {
    vm_handler* memory;                  // +0x00 class data
    u32 w04;
    ObxMonitorClassMemory* class_memory; // +0x08
    ObxMonitorJournal* journal;          // +0x0C
};
KOR_OFF(ObxMonitor, class_memory, 0x08);
KOR_OFF(ObxMonitor, journal, 0x0C);

// --- status words --------------------------------------------------------------

enum : u32 {
    OBX_CALL_START = 0x807fc109u,    // performance event at a call's start
    OBX_CALL_END = 0x807fc10au,      // and at its end
    OBX_SERVICE_DOWN = 0x8003c839u,
    OBX_SERVICE_UNSTARTABLE = 0xc003c841u,
    OBX_EXT_MISSING = 0x803fe002u,
    OBX_CONTEXT_FAILED = 0x803fe069u,
};

// Interface method answers.
enum : i32 { OBX_DONE = 0, OBX_FAILED = 1, OBX_NO_LOGGER = 2, OBX_REFUSED = 8 };
