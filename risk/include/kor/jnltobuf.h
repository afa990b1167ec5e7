// The journal text writer: turns everything a kernel journal holds into
// plain text, in a fixed buffer of the caller's or through a write function
// of the caller's, and empties the journal.
#pragma once

#include "kor/abi.h"
#include "kor/kernel.h"
#include "kor/qjl.h"

// The caller's write function: n bytes of text that did not go into the
// fixed buffer.  Its answer is not read.
typedef i32 (*jnltobuf_write_fn)(void* context, const char* bytes, i32 n);

// The writer record the journal's listing operation calls (binary: built on
// the stack for one listing, read by the kernel).
struct JnlToBufWriter {
    QJJnlWriter base;          // +0x00 tag, callbacks at +0x08 +0x0C +0x18 +0x1C
    u32 w20[5];                // +0x20 not set
    jnltobuf_write_fn write_fn;  // +0x34 the caller's write function (may be 0)
    char* buffer;              // +0x38 the caller's fixed buffer, or 0
    i32 capacity;              // +0x3C bytes of the fixed buffer
    i32 used;                  // +0x40 bytes placed in it
    void* context;             // +0x44 first argument of write_fn
    QJConverter* converter;    // +0x48 converter of the kernel's 4-byte characters, or 0
    u32 zero;                  // +0x4C
};
KOR_OFF(JnlToBufWriter, base, 0x00);
KOR_OFF(JnlToBufWriter, write_fn, 0x34);
KOR_OFF(JnlToBufWriter, buffer, 0x38);
KOR_OFF(JnlToBufWriter, capacity, 0x3C);
KOR_OFF(JnlToBufWriter, used, 0x40);
KOR_OFF(JnlToBufWriter, context, 0x44);
KOR_OFF(JnlToBufWriter, converter, 0x48);
KOR_OFF(JnlToBufWriter, zero, 0x4C);
KOR_SIZE(JnlToBufWriter, 0x50);

enum : u32 {
    JNLTOBUF_TAG = 0x6f76656eu,
    JNLTOBUF_CONVERTER = 62,     // converter selector passed to the journal services
    JNLTOBUF_LINE = 1000,        // local line buffer of a line that goes to write_fn
};

extern "C" {
// Lists the journal into buffer (capacity *size, when given) and write_fn,
// then empties it.  0: listed and emptied (*size receives the bytes placed in
// the buffer); 1: listing failed (the journal keeps its messages, *size is
// not written).
KOR_LOCAL i32 qjjnltobuf(QJJnl* journal, char* buffer, i32* size, jnltobuf_write_fn write_fn,
                         void* context, u32 unused);

// The writer's callbacks.
KOR_LOCAL i32 jnltobuf_writeline(QJJnlWriter* writer, const u32* line, i32 count);
KOR_LOCAL i32 jnltobuf_write(QJJnlWriter* writer, const char* bytes, i32 n);
KOR_LOCAL i32 jnltobuf_destroy(QJJnlWriter* writer);
KOR_LOCAL i32 jnltobuf_flush(QJJnlWriter* writer);
}
