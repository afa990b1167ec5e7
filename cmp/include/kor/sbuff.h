// The string buffer sbuff and the maplist XML writer.
//
// An sbuff is a growable byte buffer in a host pool; the text carries no
// terminator and is read with its length.  The writer turns a maplist into
// maplist XML in an sbuff.
#pragma once

#include "kor/abi.h"
#include "kor/kernel.h"

struct varstring;
struct entry;
struct maplist;

struct sbuff {
    QJPool* pool;   // +0x00
    char* text;     // +0x04
    u32 capacity;   // +0x08
    u32 length;     // +0x0C bytes held
    i32 zero;       // +0x10 text allocated and grown zero-filled; cleared on reset
    u8 owns_pool;   // +0x14
    u8 failed;      // +0x15 since the last reset a growth failed or a byte XML cannot carry
                    //       came: the text is incomplete
    u8 pad[2];
};
KOR_OFF(sbuff, text, 0x04);
KOR_OFF(sbuff, capacity, 0x08);
KOR_OFF(sbuff, length, 0x0C);
KOR_OFF(sbuff, zero, 0x10);
KOR_OFF(sbuff, owns_pool, 0x14);
KOR_SIZE(sbuff, 24);

// Creation record.  A null pool makes sbuff_init create the host pool
// "CMPSBUFF", owned by the new buffer, and write it back here; capacity 0
// becomes 256 and is written back.
struct sbuff_config {
    QJPool* pool;
    u32 capacity;
    i32 zero;
};
KOR_SIZE(sbuff_config, 12);

extern "C" {

sbuff* sbuff_init(sbuff_config* config);
// Appends n bytes (n = 0xFFFFFFFF: the zero-terminated length of data).
// 0 when done, 1 when the pool cannot grow the text (nothing appended).
i32 sbuff_append(sbuff* sb, const void* data, u32 n);
u32 sbuff_getLength(const sbuff* sb);
const char* sbuff_getString(const sbuff* sb);
void sbuff_reset(sbuff* sb);
void sbuff_destroy(sbuff* sb);

sbuff* sb_create(QJPool* pool, i32 capacity);
void sb_free(sbuff* sb);
sbuff* sb_concat_nstring(sbuff* sb, const char* data, i32 n);
sbuff* sb_concat_string(sbuff* sb, const char* text);
sbuff* sb_concat_varstring(sbuff* sb, const varstring* vs);
sbuff* sb_concat_sb(sbuff* dst, const sbuff* src);
sbuff* sb_push_spaces(sbuff* sb, i32 depth);
sbuff* sb_create_XML_header(sbuff* sb);
sbuff* sb_create_XML_footer(sbuff* sb);
sbuff* sb_push_string(sbuff* sb, const entry* e, i32 depth);
sbuff* sb_push_varstring(sbuff* sb, const entry* e, i32 depth);
sbuff* sb_push_number(sbuff* sb, const entry* e, i32 depth);
// n + 1 zero-filled bytes from the pool; null for a null pool or no memory.
char* sb_pool_get_string(QJPool* pool, u32 n);

// Writes the entries of ml at depth + 1; at depth 0 the document head first
// and the closing root tag last.  Null when ml or sb is null.
sbuff* ml_to_sb(const maplist* ml, i32 depth, sbuff* sb);
// The whole document, then the trailer when not null.  Null when ml or sb is
// null, when the buffer could not hold the whole document, or when a key or
// text holds a control byte XML 1.0 cannot carry (any but TAB, LF and CR).
sbuff* ml_to_xml(const maplist* ml, const char* trailer, sbuff* sb);

}  // extern "C"
