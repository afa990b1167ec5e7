// The XML-to-maplist reader and the typed lookups.
//
// xml_to_ml reads a maplist XML text into a maplist with the kernel's XML
// parser ("qjexml").  Everything the result holds (keys, texts, nested
// maplists) comes from the target maplist's pool, so the reader is released
// as soon as the text is read and a request leaks nothing.
#pragma once

#include "kor/abi.h"
#include "kor/kernel.h"
#include "kor/maplist.h"
#include "kor/qjl.h"
#include "kor/qjxml.h"

struct xml_parser_state;

// A reader.  The callback block comes first: the parser hands its address to
// every callback, and the callbacks reach the rest of the record from it.
struct xml_parser {
    QJXmlCallbacks callbacks;
    QJXmlParser* parser;
    QJExtension* extension;
    QJJnl* journal;          // "TRNOBXXMLJRN"
    QJPool* own_pool;        // "MLUtils": the reader's working memory
    QJPool* caller_pool;     // the pool the reader was made in
    xml_parser_state* state;
    QJXmlAttributes attributes;
};

// Statuses a callback stops a parse with.
enum : u32 {
    MLREAD_NOMEM = 0x803fc002u,    // out of memory
    MLREAD_BADTEXT = 0x803fc003u,  // a number text that does not convert, a key or text too
                                   // long, or lists nested too deep
};

extern "C" {

// Reads text (length < 1: zero-terminated) into ml with plain string
// entries; answers ml, or null when text or ml is null, the reader cannot be
// made or the text cannot be read (ml then keeps what was added).
maplist* xml_to_ml(const char* text, i32 length, maplist* ml);
// The same, with texts stored as varstring entries.
maplist* xml_to_ml_v(const char* text, i32 length, maplist* ml);

xml_parser* init_xml_parser(QJPool* pool, i32 varstring_mode);
// Runs a prepared reader; a null ml becomes a new maplist from the reader's
// own pool.  Answers ml, or null when the parse fails.
maplist* xml2ml(const char* text, i32 length, maplist* ml, xml_parser* parser);
void reset_xml_parser(xml_parser* parser);
QJPool* get_xml_parser_pool(xml_parser* parser);
void delete_xml_parser(xml_parser* parser);

// Typed lookups: (ml, key, address of the result, default).  The value of a
// number entry is stored when it lies strictly inside the result's range
// (truncated toward zero), else the default.
void mlread_ulong(maplist* ml, const char* key, u32* out, u32 deflt);
void mlread_uint(maplist* ml, const char* key, u32* out, u32 deflt);
void mlread_long(maplist* ml, const char* key, i32* out, i32 deflt);
void mlread_int(maplist* ml, const char* key, i32* out, i32 deflt);
void mlread_ushort(maplist* ml, const char* key, u16* out, u16 deflt);
void mlread_short(maplist* ml, const char* key, i16* out, i16 deflt);
void mlread_flag(maplist* ml, const char* key, u8* out, u8 deflt);
void mlread_double(maplist* ml, const char* key, double* out, double deflt);
void mlread_boolean(maplist* ml, const char* key, i32* out, i32 deflt);
void mlread_string(maplist* ml, const char* key, const char** out, const char* deflt);
void mlread_char(maplist* ml, const char* key, char* out, char deflt);

}  // extern "C"
