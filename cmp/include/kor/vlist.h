// Host lists (VLIST) as module code reads them.
//
// A host list is reached by its integer id (vlistp gives its handle) and
// changed only through the vector-232 routines; module code reads the
// handle's item count and id and walks the item chain directly.  Only the
// words read here are named; the rest belong to the host.
#pragma once

#include "kor/abi.h"

// An item's name record: word +0x04 is the zero-terminated name.
struct vlist_name {
    u32 w00;
    const char* text;  // +0x04
};
KOR_OFF(vlist_name, text, 0x04);

struct vlist_item {
    vlist_item* next;  // +0x00 null after the last item
    u32 w04;
    u8 type;           // +0x08 type letter
    u8 b09[3];
    vlist_name* name;  // +0x0C null for an unnamed item
    u8 value[8];       // +0x10 double 'N', int32 'I', int16 'S', byte 'B', list id 'L' 'O'
};
KOR_OFF(vlist_item, next, 0x00);
KOR_OFF(vlist_item, type, 0x08);
KOR_OFF(vlist_item, name, 0x0C);
KOR_OFF(vlist_item, value, 0x10);

struct VLIST {
    u32 w00;
    vlist_item* first;   // +0x04
    i32 count;           // +0x08 item count
    u32 flags;           // +0x0C
    vlist_item* cursor;  // +0x10 cursor item (a walk may set it)
    i32 cursor_index;    // +0x14 its index, from 1
    i32 id;              // +0x18
};
KOR_OFF(VLIST, first, 0x04);
KOR_OFF(VLIST, count, 0x08);
KOR_OFF(VLIST, flags, 0x0C);
KOR_OFF(VLIST, cursor, 0x10);
KOR_OFF(VLIST, cursor_index, 0x14);
KOR_OFF(VLIST, id, 0x18);

// Code of an ordinary new list (slnewl), and slclear's "free the sublists
// too".
enum : i32 {
    VLIST_CODE_LIST = 84,
    VLIST_CLEAR_SUBLISTS = 128,
    VLIST_APPEND = -1,
};

// A text as the text reads answer it (slitmc, slgnc): pointer and length;
// the text stays the host's.
struct VlistText {
    const char* text;  // +0x00
    i16 length;        // +0x04
    i16 w06;
};
KOR_OFF(VlistText, text, 0x00);
KOR_OFF(VlistText, length, 0x04);
KOR_SIZE(VlistText, 8);
