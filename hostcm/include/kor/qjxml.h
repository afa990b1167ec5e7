// The kernel's event-based XML parser, extension "qjexml" (QJXmlParser).
//
// A reader hands the parser a callback block; the parser passes the block's
// address as the first argument of every callback.  An empty element
// (written "<X/>") is reported as an element start with the empty flag set
// and no element end; character data may arrive in several pieces.
#pragma once

#include "kor/abi.h"

struct QJHandle;
struct QJXmlParser;
struct QJExtension;

// One attribute as the parser reports it; the attributes of an element come
// as one contiguous array of these.  Names are qualified ("xmlns:xsi",
// "xsi:nil", "n"), texts are not terminated.
struct QJXmlAttr {
    const char* prefix;      // +0x00
    i32 prefix_len;          // +0x04
    const char* uri;         // +0x08
    i32 uri_len;             // +0x0C
    const char* name;        // +0x10
    i32 name_len;            // +0x14
    const char* value;       // +0x18
    i32 value_len;           // +0x1C
};
KOR_OFF(QJXmlAttr, name, 0x10);
KOR_OFF(QJXmlAttr, name_len, 0x14);
KOR_OFF(QJXmlAttr, value, 0x18);
KOR_OFF(QJXmlAttr, value_len, 0x1C);
KOR_SIZE(QJXmlAttr, 0x20);

// Callbacks; each answers 0 to go on, anything else stops the parse with
// that status.
typedef i32 (*qjxml_char_data_fn)(void* block, const char* text, u64 length);
typedef i32 (*qjxml_elem_end_fn)(void* block, const char* prefix, i32 prefix_len, const char* uri,
                                 i32 uri_len, const char* local, i32 local_len);
typedef i32 (*qjxml_elem_start_fn)(void* block, const char* prefix, i32 prefix_len,
                                   const char* uri, i32 uri_len, const char* local, i32 local_len,
                                   u32 empty, u32 ns_count, void* ns, i32 attr_count,
                                   QJXmlAttr* attrs);

// The callback block: 11 words; the parser calls words 0, 4 and 5.
struct QJXmlCallbacks {
    qjxml_char_data_fn char_data;    // +0x00
    u32 w04[3];
    qjxml_elem_end_fn elem_end;      // +0x10
    qjxml_elem_start_fn elem_start;  // +0x14
    u32 w18[5];
};
KOR_OFF(QJXmlCallbacks, elem_end, 0x10);
KOR_OFF(QJXmlCallbacks, elem_start, 0x14);
KOR_SIZE(QJXmlCallbacks, 44);

// Parser attributes: 13 words; words 0 and 2 the session's encoding number,
// word 8 the callback block.
struct QJXmlAttributes {
    i32 encoding;              // +0x00
    u32 w04;
    i32 encoding2;             // +0x08
    u32 w0C[5];
    QJXmlCallbacks* callbacks; // +0x20
    u32 w24[4];
};
KOR_OFF(QJXmlAttributes, encoding2, 0x08);
KOR_OFF(QJXmlAttributes, callbacks, 0x20);
KOR_SIZE(QJXmlAttributes, 52);

// A parser instance.
struct QJXmlParser {
    u32 magic;                                                           // +0x00
    u32 w04;
    i32 (*destroy)(QJXmlParser* p);                                      // +0x08
    i32 (*reset)(QJXmlParser* p, QJXmlAttributes* attrs);                // +0x0C
    i32 (*parse)(QJXmlParser* p, const char* text, u64 length, i32 final); // +0x10
};
KOR_OFF(QJXmlParser, destroy, 0x08);
KOR_OFF(QJXmlParser, reset, 0x0C);
KOR_OFF(QJXmlParser, parse, 0x10);

// A loaded kernel extension.  Every extension is released with +0x08; the
// "qjexml" extension makes parsers with +0x24.
struct QJExtension {
    u32 magic;                                                          // +0x00
    u32 w04;
    i32 (*release)(QJExtension* e);                                     // +0x08
    u32 w0C[6];
    QJXmlParser* (*create_parser)(QJExtension* e, QJXmlAttributes* attrs, void* journal,
                                  const char* name);                    // +0x24
};
KOR_OFF(QJExtension, release, 0x08);
KOR_OFF(QJExtension, create_parser, 0x24);

// qj_load_extension: kernel handle +0x30 (handle, name in 4-byte
// characters, its length in characters, journal or 0) -> extension or 0.
typedef QJExtension* (*qj_load_extension_fn)(QJHandle* k, const u32* name, i32 length,
                                             void* journal);
