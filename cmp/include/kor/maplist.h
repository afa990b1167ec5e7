// Maplists, entries and entry lists.
//
// The maplist is the in-memory form of every maplist XML request and reply:
// an ordered list of typed entries, each with an optional key, and a hash
// index on the keys.  An entry list (entrylist) is the growable array under
// it and keeps every entry's position up to date on insert and remove.
// Everything lives in a QJPool and goes back when the pool is reset or
// destroyed; texts, keys and nested maplists are the caller's and are not
// copied unless said.
//
// Every routine accepts a null object and then answers null, -1, 0 or
// nothing.  Keys and varstring values hold at most VARSTRING_MAX_LENGTH
// bytes: longer ones are refused, never wrapped.
#pragma once

#include "kor/abi.h"
#include "kor/kernel.h"
#include "kor/shash.h"
#include "kor/varstring.h"
#include "kor/vlist.h"

// Entry datatypes.  Pools, mblocks and sbuffs are held only by the pool
// manager.
enum : i32 {
    E_MISSING = 0,
    E_NUMBER = 1,
    E_STRING = 2,
    E_MAPLIST = 3,
    E_VARSTRING = 4,
    E_QJPOOL = 5,
    E_MBLOCK = 6,
    E_SBUFF = 7,
};

struct maplist;

// One typed item.  A keyless entry (and one whose key has length 0) has
// size 0, length 0 and no key text.
struct entry {
    i32 datatype;   // +0x00
    i32 index;      // +0x04 position in its entry list, -1 when not placed
    varstring key;  // +0x08 the text is the caller's
    union {
        double number;  // E_NUMBER
        varstring vs;   // E_VARSTRING (its text is the caller's)
        void* ptr;      // every other datatype: the text or the object
    } value;        // +0x10
};
KOR_OFF(entry, datatype, 0x00);
KOR_OFF(entry, index, 0x04);
KOR_OFF(entry, key, 0x08);
KOR_OFF(entry, value, 0x10);
KOR_SIZE(entry, 24);

// Growable array of entries.  Every non-null slot s holds an entry whose
// index is s; a null slot inside the size is a gap.
struct entrylist {
    entry** slots;  // +0x00 capacity pointers
    i32 size;       // +0x04 slots in use
    i32 capacity;   // +0x08 never shrinks
    QJPool* pool;   // +0x0C
};
KOR_OFF(entrylist, slots, 0x00);
KOR_OFF(entrylist, size, 0x04);
KOR_OFF(entrylist, capacity, 0x08);
KOR_OFF(entrylist, pool, 0x0C);
KOR_SIZE(entrylist, 16);

// Entries in insertion order, indexed by key (29 buckets, varstringHash and
// varstringComp: case and trailing blanks count).  Of entries with equal
// keys the index finds the newest; a keyless entry is indexed under the
// empty key.
struct maplist {
    entrylist* list;  // +0x00
    shash* index;     // +0x04
    QJPool* pool;     // +0x08
};
KOR_OFF(maplist, list, 0x00);
KOR_OFF(maplist, index, 0x04);
KOR_OFF(maplist, pool, 0x08);
KOR_SIZE(maplist, 12);

// How deep maplists and host lists may nest in a conversion (the top list
// counts as one level).  Deeper nesting, and a list that contains itself,
// fail the conversion.
enum : i32 { ML_MAX_DEPTH = 256 };

extern "C" {

// ------------------------------------------------------------------ entries

// A new entry, zero-filled from the pool, with a zero-terminated key (not
// copied; null or "" is keyless), the index, the datatype, and the value
// stored by e_set_value's rule.  Null when the pool is null or has no
// memory, or the key or a varstring value is too long.
entry* e_create(QJPool* pool, const char* key, i32 index, const void* value, i32 datatype);
// The same with a varstring key (its text not copied); a null vkey, or one
// without text or of length 0, is keyless; a negative length is refused.
entry* e_create_v(QJPool* pool, const varstring* vkey, i32 index, const void* value, i32 datatype);
// The same with a copy of length bytes of key, and a terminator, in the
// entry's own block right after it (size = length); keyless for length 0.
// Null also for a negative length, one over VARSTRING_MAX_LENGTH, or a null
// key of a length above 0.  Freeing the entry frees its key.
entry* e_create_copy(QJPool* pool, const char* key, i32 length, i32 index, const void* value, i32 datatype);
// A keyless entry of the datatype with index -1 and an empty value; E_MISSING
// gives the missing entry that failed lookups answer.
entry* e_default(QJPool* pool, i32 datatype);

// Stores a value by the entry's datatype: a number copies the double value
// points to, a varstring the 8-byte varstring (refused, entry unchanged,
// when its length is negative); both do nothing for a null value.  Every
// other datatype stores the pointer itself.  Answers the entry, null when
// refused.
entry* e_set_value(entry* e, const void* value);
// Gives dst the datatype, value, key (by e_create_v's rule) and index of
// src; answers dst.
entry* e_copy(entry* dst, const entry* src);

entry* e_set_index(entry* e, i32 index);
i32 e_get_index(const entry* e);         // -1 for null
i32* e_get_index_addr(entry* e);         // null for null
i32 e_get_datatype(const entry* e);      // E_MISSING for null
// The key varstring; null only for a null entry.
varstring* e_get_key(entry* e);
// Numbers and varstrings: the address of the value inside the entry; else
// the stored pointer.
void* e_get_value(entry* e);
// The double of a number entry, else (also for null) the host missing value.
double e_get_dvalue(const entry* e);
entry* e_set_dvalue(entry* e, double d);  // number entries only
// The varstring of a varstring entry, else null.
varstring* e_get_vvalue(entry* e);
// Copies a varstring into a varstring entry (refused for a negative length).
entry* e_set_vvalue(entry* e, const varstring* vs);
// Points a varstring entry at a zero-terminated text: length = its length,
// size = length + 1 (varstring_set_cstr); refused (null, entry unchanged)
// for a text longer than VARSTRING_MAX_LENGTH.
entry* e_set_vvalue2(entry* e, const char* text);

// 1 when the datatype is missing, number, ... ; a null entry is missing.
i32 e_is_missing(const entry* e);
i32 e_is_number(const entry* e);
i32 e_is_string(const entry* e);
i32 e_is_maplist(const entry* e);
i32 e_is_varstring(const entry* e);
i32 e_is_qjpool(const entry* e);

// ------------------------------------------------------------- entry lists

// A list of capacity max(n, 1), size 0; null when memory fails.
entrylist* l_create(QJPool* pool, i32 n);
// Places e at its own index (-1: at the end).
entry* l_add_entry(entrylist* list, entry* e);
// Places e at index (negative: at the end), moving later entries up and
// renumbering them; an index past the end leaves null gaps between.  Answers
// e; null for a null list or entry, an entry the list holds already, or
// when the list cannot grow (nothing is placed then).
entry* l_add_entry_by_index(entrylist* list, entry* e, i32 index);
// Removes e when the list holds it (at its index, else where l_index_of
// finds it), moving later entries down and renumbering them; e keeps its
// index value.  Answers e, or null when e is not in the list.
entry* l_remove_entry(entrylist* list, entry* e);
// Position of e, or -1: a string entry by its text (wzstcom, trailing blanks
// do not count), any other entry by the identity of its value.
i32 l_index_of(const entrylist* list, entry* e);
// The slot at e's index when inside the size, else at l_index_of.
entry* l_get_entry(const entrylist* list, entry* e);
// The slot (possibly a gap), null outside 0 .. size-1.
entry* l_get_entry_by_index(const entrylist* list, i32 i);
i32 l_get_size(const entrylist* list);  // 0 for null
// Makes room for n slots without changing the size, so that appends up to
// n slots cannot fail; false when the room cannot be had (the list is then
// as it was).
bool l_reserve(entrylist* list, i32 n);
void l_free(entrylist* list);

// ----------------------------------------------------------------- maplists

maplist* ml_create(QJPool* pool);
// Places e at its own index (-1: at the end) and indexes it under its key.
// Null for a null maplist or when the list cannot grow.  When no index node
// can be had the entry stays in the list, not findable by key.
entry* ml_add_entry(maplist* ml, entry* e);
// New entries at the end: a number, a zero-terminated text (by pointer), a
// varstring (copied, its text by pointer), a nested maplist (by pointer).
entry* ml_add_number(maplist* ml, const char* key, double d);
entry* ml_add_string(maplist* ml, const char* key, const char* text);
entry* ml_add_varstring(maplist* ml, const char* key, const varstring* vs);
entry* ml_add_maplist(maplist* ml, const char* key, maplist* sub);
entry* ml_add_number_v(maplist* ml, const varstring* key, double d);
entry* ml_add_string_v(maplist* ml, const varstring* key, const char* text);
entry* ml_add_varstring_v(maplist* ml, const varstring* key, const varstring* vs);
entry* ml_add_maplist_v(maplist* ml, const varstring* key, maplist* sub);
// Appends a keyless varstring entry for each of the n that is not null and
// has a text, as ml_add_varstring(ml, null, array[i]) one after the other
// would; false at the first that cannot be added (those before it stay).
// The entries are taken from the pool many at a time.  ml must be a
// maplist.
bool ml_append_varstrings(maplist* ml, varstring* const* array, i32 n);

// The newest entry of the key; on a miss a fresh missing entry from the
// maplist's pool, not added.  Null for a null maplist or vkey, or when the
// pool has no memory.  A vkey of length 0 or without text is the empty key.
entry* ml_get_entry_by_vkey(maplist* ml, const varstring* vkey);
// The same with a zero-terminated key; a null key is the empty key.
entry* ml_get_entry_by_key(maplist* ml, const char* key);
// Null for a negative i; the slot below the size (possibly a gap); a fresh
// missing entry at or past the end.
entry* ml_get_entry_by_index(maplist* ml, i32 i);
i32 ml_get_size(const maplist* ml);  // -1 for null
QJPool* ml_get_poolh(const maplist* ml);
// Removes e from the list and keeps the index true: when the index pointed
// to e, it now points to the newest remaining entry of the key (or the key
// is dropped).  Answers e, null when e is not in the maplist.
entry* ml_remove_entry(maplist* ml, entry* e);
void ml_free(maplist* ml);
// Walks every entry, nested maplists included, formatting each key into a
// scratch buffer; writes nothing anywhere.
void ml_print(maplist* ml);

// ------------------------------------------------------------- conversions

// Appends a keyless varstring entry for each non-null varstring with text
// among the n.  Answers ml; null when an entry cannot be added.
maplist* varstring_to_ml(varstring* const* array, i32 n, maplist* ml);
// An array of ml_get_size(ml) varstring pointers from the pool: a varstring
// entry's slot points at the varstring inside the entry, a string entry's at
// a new varstring over its text (size = length), any other slot at a new
// empty varstring.  Null for a null maplist or pool, when memory fails or a
// text is too long.
varstring** ml_to_varstringlist_ref(maplist* ml, QJPool* pool);
// Deep copy of src into dst's pool (texts and keys shared): slot i becomes
// a new entry at position i of dst, nested maplists new maplists.  Answers
// dst (unchanged when src is null); null when src is dst, memory fails, or
// src nests too deep or contains itself.
maplist* ml_to_ml(maplist* src, maplist* dst);
// Appends the items of a host list, named by their names (copied into the
// pool): texts (copied) as strings, numbers, sublists as nested maplists
// from the same pool; other item types are skipped.  Sets the handle's
// cursor as it walks.  Answers ml (also for a null or empty handle); null
// when ml is null, memory fails, or the list nests too deep or contains
// itself.
maplist* sl_to_ml(VLIST* handle, maplist* ml);
// Appends the entries of a maplist to a host list, named by their keys:
// strings, numbers and nested maplists (as new lists); other datatypes are
// skipped.  The first failure writes one log line and stops (a new sublist
// that could not be placed is freed).  Answers the handle (also for a null
// or empty maplist); null when the handle is null or a failure stopped it.
VLIST* ml_to_sl(maplist* ml, VLIST* handle, void* context);

}  // extern "C"
