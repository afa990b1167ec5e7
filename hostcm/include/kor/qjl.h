// Kernel journals (QJJnl) and loggers (QJLogger), and the thin
// forwarders the modules reach them through.
//
// Journals and loggers are objects of the host kernel.  A journal carries its
// operations in its own words; a logger carries them in a table at its word
// 2.  An insert list travels as a va_list, unchanged from the forwarder's
// variable arguments; which inserts a status or event takes is the kernel's
// (its message catalogue).  Wide texts are made of 4-byte characters (u32).
//
// Wide formats (qjlMessageToBuf, LoggerRender, the journal's message
// operation) follow the kernel's printf convention: "%s" is a wide text,
// "%hs" and "%S" / "%hS" a byte text, "%ls" / "%lS" a wide text; "%.*s"
// takes its length first.  The rest is printf's (d i u x X o c p f e g, the
// flags, width and precision, "*", length modifiers h hh l ll).
#pragma once

#include <stdarg.h>

#include "kor/abi.h"

struct QJHandle;
struct QJJnl;
struct QJLogger;

// --- journals ------------------------------------------------------------

// The writer record a journal's listing operation (+0x2C) writes through
// (the risk API's journal text writer builds it as JnlToBufWriter).  The listing operation calls
// writeline once for every message the journal holds, in the order they were
// recorded, with the message's text (no line end); words the kernel does not
// call are the writer's own.
struct QJJnlWriter {
    u32 tag;                                                          // +0x00
    u32 w04;
    i32 (*destroy)(QJJnlWriter* w);                                   // +0x08
    i32 (*flush)(QJJnlWriter* w);                                     // +0x0C
    u32 w10[2];
    i32 (*write)(QJJnlWriter* w, const char* bytes, i32 n);           // +0x18
    i32 (*writeline)(QJJnlWriter* w, const u32* line, i32 count);     // +0x1C
};
KOR_OFF(QJJnlWriter, destroy, 0x08);
KOR_OFF(QJJnlWriter, flush, 0x0C);
KOR_OFF(QJJnlWriter, write, 0x18);
KOR_OFF(QJJnlWriter, writeline, 0x1C);

// Listing mode the system passes (its meaning is the kernel's).
enum : u32 { QJJNL_LIST_MODE = 0x20000 };

// A kernel journal.  Every operation answers 0 for success unless said
// otherwise.
struct QJJnl {
    u32 magic;                                                        // +0x00
    const char* name;                                                 // +0x04
    i32 (*destroy)(QJJnl* j);                                         // +0x08
    i32 (*clear)(QJJnl* j);                                           // +0x0C empties the journal
    // Renders a wide format with its inserts into the caller's wide buffer of
    // capacity characters; the characters written (without terminator) go
    // through length.
    i32 (*message_to_buf)(QJJnl* j, const u32* format, i32 format_length, u32* buffer,
                          i32 capacity, i32* length, va_list inserts);  // +0x10
    // Records a formatted message: (journal, kind, wide format, format
    // length in characters, inserts) as the system's one use passes them.
    i32 (*message_to_jnl)(QJJnl* j, u32 kind, const u32* format, i32 format_length,
                          va_list inserts);                           // +0x14
    // Renders the text of a status word with its inserts into the caller's
    // wide buffer.
    i32 (*status_to_buf)(QJJnl* j, u32 status, u32* buffer, i32 capacity, i32* length,
                         va_list inserts);                            // +0x18
    // Records a status word with its severity and inserts.
    i32 (*status_to_jnl)(QJJnl* j, i32 severity, u32 status, va_list inserts);  // +0x1C
    u32 w20[2];
    // Has-messages test: the answer's LOW BYTE is nonzero when the journal
    // holds a message (the other bytes mean nothing).
    u32 (*has_messages)(QJJnl* j);                                    // +0x28
    // Lists the journal's messages through the writer (may be 0: lists to
    // nowhere); mode QJJNL_LIST_MODE, the other words 0.
    i32 (*list)(QJJnl* j, u32 mode, u32 w2, QJJnlWriter* writer, u32 w4, u32 w5, u32 w6,
                u32 w7, u32 w8);                                      // +0x2C
};
KOR_OFF(QJJnl, destroy, 0x08);
KOR_OFF(QJJnl, clear, 0x0C);
KOR_OFF(QJJnl, message_to_buf, 0x10);
KOR_OFF(QJJnl, message_to_jnl, 0x14);
KOR_OFF(QJJnl, status_to_buf, 0x18);
KOR_OFF(QJJnl, status_to_jnl, 0x1C);
KOR_OFF(QJJnl, has_messages, 0x28);
KOR_OFF(QJJnl, list, 0x2C);
KOR_SIZE(QJJnl, 0x30);

// Severities the system records.
enum : i32 { QJJNL_WARNING = 3, QJJNL_ERROR = 4 };

// --- loggers -------------------------------------------------------------

// A logger's operation table (logger word 2).
struct QJLoggerOps {
    u32 w00[3];
    // Captures an event (a status word) with its inserts; answers the event
    // to emit, or 0.
    void* (*capture)(QJLogger* l, u32 event, va_list inserts);        // +0x0C
    u32 w10;
    // Level test: nonzero low byte when level is enabled.
    u8 (*enabled)(QJLogger* l, u32 level);                            // +0x14
    u32 w18[5];
    // Renders a wide format with its inserts; answers the line to emit, or 0.
    void* (*render)(QJLogger* l, u32 zero, const u32* format, i32 format_length,
                    va_list inserts);                                 // +0x2C
    u32 w30;
    // Emits a rendered line or a captured event: (logger, level, 0, 0, 0,
    // line-number text, source-file text (byte texts), 27, line or 0,
    // event or 0).
    i32 (*emit)(QJLogger* l, u32 level, u32 w2, u32 w3, u32 w4, const char* line_number,
                const char* source_file, u32 w7, void* line, void* event);  // +0x34
};
KOR_OFF(QJLoggerOps, capture, 0x0C);
KOR_OFF(QJLoggerOps, enabled, 0x14);
KOR_OFF(QJLoggerOps, render, 0x2C);
KOR_OFF(QJLoggerOps, emit, 0x34);

// A kernel logger.
struct QJLogger {
    u32 id;                    // +0x00 passed as the first insert of performance events
    const char* name;          // +0x04
    const QJLoggerOps* ops;    // +0x08
    u32 level;                 // +0x0C own level, 0 when not set
    u32 inherited_level;       // +0x10 inherited level, 0 when not set
};
KOR_OFF(QJLogger, ops, 0x08);
KOR_OFF(QJLogger, level, 0x0C);
KOR_OFF(QJLogger, inherited_level, 0x10);

// The kernel's logging service (QJHandle word +0x7C): operation +0x48 finds
// a logger by its wide name (length in characters), or answers 0.
struct QJLogService {
    u32 w00[18];
    QJLogger* (*get_logger)(QJLogService* s, const u32* name, u32 length);  // +0x48
};
KOR_OFF(QJLogService, get_logger, 0x48);

// --- forwarders ----------------------------------------------------------
// Each passes its arguments and insert list unchanged to the operation and
// answers its result.  A null journal answers -1, a null logger 0.
extern "C" {
KOR_LOCAL i32 qjlMessageToBuf(QJJnl* journal, const u32* format, i32 format_length, u32* buffer,
                              i32 capacity, i32* length, ...);                 // +0x10
KOR_LOCAL i32 qjlMessageToJnl(QJJnl* journal, u32 kind, const u32* format, i32 format_length,
                              ...);                                            // +0x14
KOR_LOCAL i32 qjlStatusToBuf(QJJnl* journal, u32 status, u32* buffer, i32 capacity,
                             i32* length, ...);                                // +0x18
KOR_LOCAL i32 qjlStatusToJnl(QJJnl* journal, i32 severity, u32 status, ...);  // +0x1C

// Table operation +0x0C as (logger, event, insert list): the event or 0.
KOR_LOCAL void* LoggerCapture(QJLogger* logger, u32 event, ...);
// Table operation +0x2C as (logger, 0, format, length, insert list): the
// rendered line or 0, for the logger's emit operation.
KOR_LOCAL void* LoggerRender(QJLogger* logger, const u32* format, i32 format_length, ...);
}  // extern "C"
