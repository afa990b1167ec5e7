// Entries: one typed item of a maplist with its position and optional key.
#include <string.h>

#include "kor/frame.h"
#include "kor/maplist.h"
#include "kor/text.h"

namespace {

// The host's missing number is read from its constants block on each call, and memcpy copies the
// eight bytes without relying on their alignment.
double host_missing() {
    double d;
    memcpy(&d, v_global_gcb_anchor->constants + GCB_MISSING_OFFSET, sizeof d);
    return d;
}

// A varstring value may be stored: its length is not negative and a
// non-empty one has a text.
bool storable(const varstring* vs) { return vs->length >= 0 && (vs->length == 0 || vs->text); }

// Gives e the key text (length bytes, not copied) with its size, or no key
// for length 0.
void set_key(entry* e, const char* text, i32 length, i32 size) {
    if (length > 0 && text) {
        // Both counts narrow to 16 bits here, so callers must already have held length to
        // VARSTRING_MAX_LENGTH: 32768 would be stored as -32768.
        e->key.size = (i16)(size >= 0 ? size : length);
        e->key.length = (i16)length;
        e->key.text = (char*)text;
    } else {
        e->key.size = 0;
        e->key.length = 0;
        e->key.text = nullptr;
    }
}

// A varstring key as (text, length, size): a null one, one without text or
// of length 0 is no key; false for a negative length.
bool vkey_parts(const varstring* vkey, const char** text, i32* length, i32* size) {
    *text = nullptr;
    *length = 0;
    *size = 0;
    // A missing text is tested before the length, so a varstring with no text counts as no key
    // even when its length is negative.
    if (!vkey || !vkey->text) return true;
    if (vkey->length < 0) return false;
    *text = vkey->text;
    *length = vkey->length;
    *size = vkey->size;
    return true;
}

// A new entry; with copy_key the key's bytes and a terminator follow the
// entry in its block and the entry's key is that copy.
entry* make(QJPool* pool, const char* key, i32 keylen, i32 keysize, i32 index, const void* value,
            i32 datatype, bool copy_key = false) {
    if (!pool) return nullptr;
    // The value is checked before anything is allocated because the result of e_set_value below is
    // ignored.
    if (datatype == E_VARSTRING && value && !storable((const varstring*)value)) return nullptr;
    // Room for the copied key and its terminator: a key of 5 bytes asks for 6 more.
    u32 extra = copy_key && keylen > 0 ? (u32)keylen + 1 : 0;
    // The block must start zeroed: e_set_value leaves a number or varstring untouched for a null
    // value, which then reads as 0.0 or the empty text.
    entry* e = (entry*)pool->alloc(pool, (u32)sizeof(entry) + extra, POOL_ZERO);
    if (!e) return nullptr;
    if (extra) {
        char* copy = (char*)(e + 1);
        memcpy(copy, key, (size_t)keylen);
        copy[keylen] = 0;
        key = copy;
    }
    set_key(e, key, keylen, keysize);
    e->index = index;
    // The type has to be in place before e_set_value, which chooses by it how to read value.
    e->datatype = datatype;
    e_set_value(e, value);
    return e;
}

}  // namespace

entry* e_create(QJPool* pool, const char* key, i32 index, const void* value, i32 datatype) {
    i32 n = wzstlen(key);
    if (n > VARSTRING_MAX_LENGTH) return nullptr;
    return make(pool, key, n, n, index, value, datatype);
}

entry* e_create_v(QJPool* pool, const varstring* vkey, i32 index, const void* value, i32 datatype) {
    const char* text;
    i32 length, size;
    if (!vkey_parts(vkey, &text, &length, &size)) return nullptr;
    return make(pool, text, length, size, index, value, datatype);
}

entry* e_create_copy(QJPool* pool, const char* key, i32 length, i32 index, const void* value, i32 datatype) {
    if (length < 0 || length > VARSTRING_MAX_LENGTH || (length > 0 && !key)) return nullptr;
    return make(pool, key, length, length, index, value, datatype, true);
}

// Index -1 marks an entry that sits in no list; maplist lookups hand out such an entry when
// nothing matches.
entry* e_default(QJPool* pool, i32 datatype) { return make(pool, nullptr, 0, 0, -1, nullptr, datatype); }

// What value points at depends on the entry's type: a double, a varstring whose text stays shared,
// or, for the other types, the thing itself, whose pointer is stored. A null therefore keeps an
// old number or varstring but clears a stored pointer.
entry* e_set_value(entry* e, const void* value) {
    if (!e) return nullptr;
    switch (e->datatype) {
        case E_NUMBER:
            if (value) memcpy(&e->value.number, value, sizeof(double));
            break;
        case E_VARSTRING:
            if (value) {
                if (!storable((const varstring*)value)) return nullptr;
                memcpy(&e->value.vs, value, sizeof(varstring));
            }
            break;
        default:
            e->value.ptr = (void*)value;
            break;
    }
    return e;
}

// The copy is shallow: key text, value text and nested maplists stay shared with src, so their
// memory must outlive dst as well.
entry* e_copy(entry* dst, const entry* src) {
    if (!dst || !src) return dst;
    dst->datatype = src->datatype;
    memcpy(&dst->value, &src->value, sizeof dst->value);
    const char* text;
    i32 length, size;
    if (vkey_parts(&src->key, &text, &length, &size))
        set_key(dst, text, length, size);
    else
        set_key(dst, nullptr, 0, 0);
    dst->index = src->index;
    return dst;
}

// Only the stored number changes; an entry already in a list is not moved to that slot.
entry* e_set_index(entry* e, i32 index) {
    if (e) e->index = index;
    return e;
}

i32 e_get_index(const entry* e) { return e ? e->index : -1; }

i32* e_get_index_addr(entry* e) { return e ? &e->index : nullptr; }

i32 e_get_datatype(const entry* e) { return e ? e->datatype : E_MISSING; }

varstring* e_get_key(entry* e) { return e ? &e->key : nullptr; }

// Numbers and varstrings answer an address inside the entry, so l_index_of, which compares these
// pointers, matches them by identity and not by content.
void* e_get_value(entry* e) {
    if (!e) return nullptr;
    if (e->datatype == E_NUMBER) return &e->value.number;
    if (e->datatype == E_VARSTRING) return &e->value.vs;
    return e->value.ptr;
}

double e_get_dvalue(const entry* e) {
    return e && e->datatype == E_NUMBER ? e->value.number : host_missing();
}

entry* e_set_dvalue(entry* e, double d) {
    if (!e || e->datatype != E_NUMBER) return nullptr;
    e->value.number = d;
    return e;
}

varstring* e_get_vvalue(entry* e) { return e && e->datatype == E_VARSTRING ? &e->value.vs : nullptr; }

entry* e_set_vvalue(entry* e, const varstring* vs) {
    if (!e || !vs || e->datatype != E_VARSTRING || !storable(vs)) return nullptr;
    e->value.vs = *vs;
    return e;
}

entry* e_set_vvalue2(entry* e, const char* text) {
    if (!e || e->datatype != E_VARSTRING) return nullptr;
    // For "abc" this sets length 3 and size 4; a text that is too long leaves the old value in
    // place.
    if (varstring_set_cstr(&e->value.vs, text)) return nullptr;
    return e;
}

// A null entry counts as missing, so this answers 1 for it and the other type tests answer 0.
i32 e_is_missing(const entry* e) { return e_get_datatype(e) == E_MISSING; }
i32 e_is_number(const entry* e) { return e_get_datatype(e) == E_NUMBER; }
i32 e_is_string(const entry* e) { return e_get_datatype(e) == E_STRING; }
i32 e_is_maplist(const entry* e) { return e_get_datatype(e) == E_MAPLIST; }
i32 e_is_varstring(const entry* e) { return e_get_datatype(e) == E_VARSTRING; }
i32 e_is_qjpool(const entry* e) { return e_get_datatype(e) == E_QJPOOL; }
