// The XML-to-maplist reader and the typed lookups.
//
// xml_to_ml reads a maplist XML text into a maplist with the kernel's XML
// parser ("qjexml").  Everything the result holds (keys, texts, nested
// maplists) comes from the target maplist's pool, so the reader is released
// as soon as the text is read and a request leaks nothing.
//
// Each read keeps to a budget of pool bytes and entries (below), so that no
// text, however it is made, takes more memory or time than that: a read
// past it fails with MLREAD_BUDGET and gives back all it took.  The root
// element, which declares the "xmlns:xsi" namespace, stands for the target;
// any other element declaring it is skipped with everything inside it.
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
    MLREAD_BUDGET = 0x803fc003u,   // the read would pass its budget
};

// The budget a reader starts with: what one read may take of the target's
// pool, and how many entries (texts, numbers and lists, at any depth) it
// may make.  The entries bound the time a read takes too: the keys of one
// list share an index of 29 buckets, so n distinct keys cost n * n / 58
// key compares.
enum : u32 {
    MLREAD_BUDGET_BYTES = 8u << 20,
    MLREAD_BUDGET_ENTRIES = 10000u,
};

extern "C" {

// Reads text (length < 1: zero-terminated) into ml with plain string
// entries, with the default budget; answers ml, or null when text or ml is
// null, the reader cannot be made or the text cannot be read whole (ml is
// then as it was).
maplist* xml_to_ml(const char* text, i32 length, maplist* ml);
// The same, with texts stored as varstring entries.
maplist* xml_to_ml_v(const char* text, i32 length, maplist* ml);

xml_parser* init_xml_parser(QJPool* pool, i32 varstring_mode);
// Runs a prepared reader; a null ml becomes a new maplist from the reader's
// own pool.  Answers ml with the entries of the text added, or null when
// the text cannot be read whole: ml is then as it was, and everything the
// read took of its pool is given back.
maplist* xml2ml(const char* text, i32 length, maplist* ml, xml_parser* parser);
// Sets the budget of each later read of the reader.  A read past either
// part fails with MLREAD_BUDGET.
void xml_parser_set_budget(xml_parser* parser, u32 pool_bytes, u32 entries);
// Why the last xml2ml of the reader answered null, 0 when it read its text:
// the status a callback stopped the parse with (MLREAD_NOMEM,
// MLREAD_BADTEXT), else the parser's own answer.  MLREAD_NOMEM for a null
// reader (one that could not be made).
u32 xml_parser_status(const xml_parser* parser);
void reset_xml_parser(xml_parser* parser);
QJPool* get_xml_parser_pool(xml_parser* parser);
void delete_xml_parser(xml_parser* parser);

// Converts length bytes of text with the host's numeric input format
// "BEST", which *format holds once looked up (0 before: it is looked up and
// the 40-byte conversion block conv prepared).  0 with *out set; else the
// host's code (the lookup's, or the conversion's negative answer).
KOR_LOCAL i32 mlread_number(void** format, u8* conv, const char* text, i32 length, double* out);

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
