// The counted string: names, messages and attribute values travel between
// the support library, the risk API base and the components as varstrings.
//
// size is the capacity of the text (length + 1 when the text carries a
// terminating zero, the length itself for keys); the text need not be
// zero-terminated and is always read by its length.  Both counts are 16-bit:
// nothing here makes a varstring longer than VARSTRING_MAX_LENGTH.
#pragma once

#include "kor/abi.h"
#include "kor/kernel.h"

struct varstring {
    i16 size;    // +0x00 capacity of the text
    i16 length;  // +0x02
    char* text;  // +0x04 not necessarily terminated; the owner's
};
KOR_OFF(varstring, size, 0x00);
KOR_OFF(varstring, length, 0x02);
KOR_OFF(varstring, text, 0x04);
KOR_SIZE(varstring, 8);

enum : i32 { VARSTRING_MAX_LENGTH = 32767 };

extern "C" {

// Points vs at length bytes of text, size = length (a key-style varstring).
// 0 when done; 1 when vs is null, length is negative or over
// VARSTRING_MAX_LENGTH, or text is null with a length above 0 (vs is then
// unchanged).
i32 varstring_set(varstring* vs, const char* text, i32 length);

// Points vs at a zero-terminated text: length = its zero-terminated length,
// size = length + 1 (the length itself for a text of VARSTRING_MAX_LENGTH
// bytes); a null text gives the empty varstring.  1 (vs unchanged) when the
// text is longer than VARSTRING_MAX_LENGTH.
i32 varstring_set_cstr(varstring* vs, const char* text);

// 1 when both hold the same bytes over the same length (case and trailing
// blanks count), else 0.  A null varstring, or one without text, is the
// empty text.
i32 varstring_equal(const varstring* a, const varstring* b);

// A zero-terminated copy of vs in the pool: a new varstring and text, size
// = length + 1 (the length itself for a text of VARSTRING_MAX_LENGTH bytes,
// whose size cannot count the terminator).  Null when the pool is null or has no memory; a null vs
// copies as the empty text.
varstring* varstring_dup(QJPool* pool, const varstring* vs);

}  // extern "C"
