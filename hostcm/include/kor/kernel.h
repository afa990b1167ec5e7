// The host kernel handle (QJHandle) and the kernel objects a module uses.
//
// Each operation is a word of the object it belongs to, called with the
// object as its first argument; loggers are the exception and carry their
// operations in a table at word 2.  Words the modules never read are the
// kernel's own.
#pragma once

#include "kor/abi.h"

struct QJHandle;
struct QJPool;
struct QJJnl;

struct QJPoolAttr {
    u32 flags;
    u32 w1;
    u32 w2;
};

typedef QJPool* (*qj_pool_create_fn)(QJHandle* k, QJPoolAttr* attr, u32 zero, const char* name);

// A kernel memory pool.  Everything allocated from it goes back when it is
// reset or destroyed.
struct QJPool {
    u32 magic;                                                     // +0x00
    const char* name;                                              // +0x04
    int (*destroy)(QJPool* p);                                     // +0x08
    void* (*alloc)(QJPool* p, u32 size, u32 flags);                // +0x0C flags POOL_ZERO zero-fills
    int (*free)(QJPool* p, void* block);                           // +0x10
    void* (*realloc)(QJPool* p, void* block, u32 size, u32 flags); // +0x14
    u32 w18[2];
    int (*reset)(QJPool* p);                                       // +0x20 frees all, keeps the pool
};
KOR_OFF(QJPool, destroy, 0x08);
KOR_OFF(QJPool, alloc, 0x0C);
KOR_OFF(QJPool, free, 0x10);
KOR_OFF(QJPool, realloc, 0x14);
KOR_OFF(QJPool, reset, 0x20);
KOR_SIZE(QJPool, 0x24);

// Journal creation (kernel +0x1C, a slot chosen here): (handle, attribute
// record of seven words, byte name) -> journal (kor/qjl.h) or 0.  Word 2 of
// the attributes is the buffer size (0x10000 for the risk API's work
// records); the readers pass seven zero words.
struct QJJnlAttr {
    u32 w[7];
};
KOR_SIZE(QJJnlAttr, 28);
typedef QJJnl* (*qj_journal_create_fn)(QJHandle* k, const QJJnlAttr* attr, const char* name);

// The time-zone block: word 0 is the zone offset in seconds, word +0x58 a
// hook that refreshes it.
struct qj_timezone {
    i32 offset;        // +0x00
    u32 w04[21];
    void (*refresh)(); // +0x58
};
KOR_OFF(qj_timezone, refresh, 0x58);

// A character converter of the kernel.  convert turns src_bytes bytes of
// src into at most dst_capacity bytes of dst, writing the length made
// through dst_length when it is given; 0 when every character converted.
struct QJConverter {
    u32 magic;                                                    // +0x00
    u32 w04;
    i32 (*destroy)(QJConverter* c);                               // +0x08
    u32 w0C;
    i32 (*convert)(QJConverter* c, const void* src, i32 src_bytes, void* dst,
                   i32 dst_capacity, i32* dst_length, u32 flags);  // +0x10
};
KOR_OFF(QJConverter, destroy, 0x08);
KOR_OFF(QJConverter, convert, 0x10);

// The kernel's journal services (kernel +0x6C, chosen): operation +0x40
// makes a converter for journal texts, (services, selector, 0, 0) -> the
// converter or 0; selector 62 converts the kernel's 4-byte characters to
// the session's bytes.
struct QJJnlServices {
    u32 w00[16];
    QJConverter* (*converter)(QJJnlServices* s, u32 selector, u32 w2, u32 w3);  // +0x40
};
KOR_OFF(QJJnlServices, converter, 0x40);

// The kernel handle.  Slots the host does not publish are chosen here:
// +0x1C journal creation, +0x30 extension loading, +0x34 wait objects,
// +0x6C journal services.
struct QJHandle {
    u32 w00[6];
    qj_pool_create_fn pool_create;  // +0x18
    qj_journal_create_fn journal_create;  // +0x1C (chosen) creates a QJJnl
    u32 w20[4];
    void* load_extension;           // +0x30 (chosen) qj_load_extension
    void* create_wait;              // +0x34 (chosen) qj_create_wait (kor/dtden.h)
    u32 w38[11];
    void* trace;                    // +0x64 tracing block
    void* journal;                  // +0x68 default journal
    QJJnlServices* journal_services;  // +0x6C (chosen) journal services
    u32 w70[3];
    void* logging;                  // +0x7C logging service
    u32 w80[24];
    qj_timezone* timezone;          // +0xE0
    u32 wE4[7];
};
KOR_OFF(QJHandle, pool_create, 0x18);
KOR_OFF(QJHandle, journal_create, 0x1C);
KOR_OFF(QJHandle, load_extension, 0x30);
KOR_OFF(QJHandle, create_wait, 0x34);
KOR_OFF(QJHandle, trace, 0x64);
KOR_OFF(QJHandle, journal, 0x68);
KOR_OFF(QJHandle, journal_services, 0x6C);
KOR_OFF(QJHandle, logging, 0x7C);
KOR_OFF(QJHandle, timezone, 0xE0);
KOR_SIZE(QJHandle, 0x100);

// qj_create_journal: the kernel's create-journal operation (+0x1C).
inline QJJnl* qj_create_journal(QJHandle* k, const QJJnlAttr* attr, const char* name) {
    return k && k->journal_create ? k->journal_create(k, attr, name) : nullptr;
}
