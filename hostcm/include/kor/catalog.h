// Catalogs, their members and the names that lead to them, as module code
// hands them to the host (vectors 30, 39, 231 and 232).
//
// A catalog member is named by a library (8 characters, blank-padded), a
// catalog and an entry ({int16 length, 32 characters}) and a member type
// (8 characters, blank-padded).  The host reaches it through a catalog
// handle (afzopen) and the member descriptor below.
#pragma once

#include <cstring>

#include "kor/abi.h"

enum : i32 {
    CAT_LIBRARY_MAX = 8,   // library and member type fields
    CAT_NAME_MAX = 32,     // catalog and entry fields
    CAT_DESCRIPTION_MAX = 200,  // a member's description line
};

// A catalog or entry name: int16 length, then 32 characters.
struct CatalogName {
    i16 length;                // +0x00
    char text[CAT_NAME_MAX];   // +0x02 blank-padded past length
};
KOR_OFF(CatalogName, text, 0x02);
KOR_SIZE(CatalogName, 34);

// The name of the first length bytes of text (at most CAT_NAME_MAX; none
// for a negative length), blank-padded.
inline CatalogName catalog_name(const char* text, i32 length) {
    CatalogName n;
    std::memset(n.text, ' ', sizeof n.text);
    if (!text || length < 0) length = 0;
    if (length > CAT_NAME_MAX) length = CAT_NAME_MAX;
    if (length) std::memcpy(n.text, text, (size_t)length);
    n.length = (i16)length;
    return n;
}

// Member open modes.
enum : i32 { CAT_MEMBER_READ = 1, CAT_MEMBER_WRITE = 2 };

// The member descriptor handed to the member routines (384 bytes, zero
// but for the named fields).
struct CatalogMemberDescriptor {
    void* catalog;                   // +0x00 catalog handle (afzopen)
    CatalogName entry;               // +0x04
    char type[CAT_LIBRARY_MAX];      // +0x26 blank-padded
    u8 b2E[0x70 - 0x2E];
    i32 mode;                        // +0x70 CAT_MEMBER_READ or CAT_MEMBER_WRITE
    u8 b74[384 - 0x74];
};
KOR_OFF(CatalogMemberDescriptor, catalog, 0x00);
KOR_OFF(CatalogMemberDescriptor, entry, 0x04);
KOR_OFF(CatalogMemberDescriptor, type, 0x26);
KOR_OFF(CatalogMemberDescriptor, mode, 0x70);
KOR_SIZE(CatalogMemberDescriptor, 384);

// xlminfo items.
enum : i32 { CAT_INFO_SIZE = 2, CAT_INFO_MEMBER = 5 };

// The member information area (xlminfo item 5), 260 bytes.
struct MemberInformation {
    double modified;                 // +0x00 host date-time of the last write
    i32 size;                        // +0x08 bytes
    char library[CAT_LIBRARY_MAX];   // +0x0C blank-padded
    CatalogName catalog;             // +0x14
    CatalogName entry;               // +0x36
    char type[CAT_LIBRARY_MAX];      // +0x58 blank-padded
    u8 b60[260 - 0x60];
};
KOR_OFF(MemberInformation, modified, 0x00);
KOR_OFF(MemberInformation, size, 0x08);
KOR_OFF(MemberInformation, library, 0x0C);
KOR_OFF(MemberInformation, catalog, 0x14);
KOR_OFF(MemberInformation, entry, 0x36);
KOR_OFF(MemberInformation, type, 0x58);
KOR_SIZE(MemberInformation, 260);

// znamdiv modes and znamver kinds.
enum : i32 {
    NAME_SPLIT_MEMBER = 0,    // LIBRARY.CATALOG.ENTRY[.TYPE]
    NAME_SPLIT_DATASET = 4,   // LIBRARY.MEMBER
    NAME_KIND_SHORT = 1,      // library, member type: 1 to 8 characters
    NAME_KIND_LONG = 2,       // catalog, entry, member: 1 to 32 characters
};

// The flag the host sets in a FrameContext (word +0x10) when it could open
// a catalog only for reading.
enum : u32 { FRAME_CATALOG_READ_ONLY = 0x800 };

// xlclose's mode as the editor's start-up passes it.
enum : i32 { CAT_CLOSE = 8 };
