// Conversions between maplists and varstring arrays, other maplists and
// host lists.
#include <string.h>

#include "kor/host.h"
#include "kor/maplist.h"
#include "kor/text.h"

namespace {

// The lists a recursive conversion is inside, outermost first.  A list met
// again on its own path is a cycle; more than ML_MAX_DEPTH is too deep.
struct Path {
    // Only the first depth elements are ever read, so a new Path needs nothing but depth set to 0.
    const void* at[ML_MAX_DEPTH];
    i32 depth;

    bool enter(const void* list) {
        if (depth >= ML_MAX_DEPTH) return false;
        // Only lists still open are compared: a list that appears twice side by side is accepted,
        // because leave has dropped it before the second visit.
        for (i32 i = 0; i < depth; ++i)
            if (at[i] == list) return false;
        at[depth++] = list;
        return true;
    }
    void leave() { --depth; }
};

// A zero-terminated copy of n bytes in the pool; null when memory fails.
char* pool_text(QJPool* pool, const char* text, i32 n) {
    // The extra zeroed byte is the terminator, so n = 0 gives an empty text and null is left to
    // mean that memory failed.
    char* copy = (char*)pool->alloc(pool, (u32)n + 1, POOL_ZERO);
    if (copy && n > 0) memcpy(copy, text, (size_t)n);
    return copy;
}

// ------------------------------------------------------------------- ml_to_ml

bool copy_ml(maplist* src, maplist* dst, Path* path) {
    // A failure returns without leave at every level; that is harmless because the whole
    // conversion stops and its Path is dropped.
    if (!path->enter(src)) return false;
    QJPool* pool = dst->pool;
    i32 n = ml_get_size(src);
    for (i32 i = 0; i < n; ++i) {
        entry* s = src->list->slots[i];
        entry* e;
        if (!s) {
            // An empty slot becomes a missing entry so that later entries keep their positions: in
            // A, empty, C the last one stays at index 2.
            e = e_default(pool, E_MISSING);
            if (e) e->index = i;
        } else if (s->datatype == E_MAPLIST && s->value.ptr) {
            maplist* sub = ml_create(pool);
            if (!sub || !copy_ml((maplist*)s->value.ptr, sub, path)) return false;
            // Index i is a position in dst, so copies go in front of what dst already held: A and
            // B copied into X, Y give A, B, X, Y.
            e = e_create_v(pool, &s->key, i, sub, E_MAPLIST);
        } else {
            // The entry is made without a value and the raw value copied over it, which works for
            // any type without knowing how e_set_value would read it. Texts stay shared with src.
            e = e_create_v(pool, &s->key, i, nullptr, s->datatype);
            if (e) memcpy(&e->value, &s->value, sizeof e->value);
        }
        if (!e || !ml_add_entry(dst, e)) return false;
    }
    path->leave();
    return true;
}

// ------------------------------------------------------------------- sl_to_ml

bool item_key(QJPool* pool, const vlist_item* item, const char** key) {
    *key = nullptr;
    // True with a null key means the item has no name; false is kept for a name that is too long
    // or cannot be copied.
    if (!item->name || !item->name->text) return true;
    i32 n = wzstlen(item->name->text);
    if (n == 0) return true;
    if (n > VARSTRING_MAX_LENGTH) return false;
    // The list's names go when the list does: the maplist keeps copies.
    *key = pool_text(pool, item->name->text, n);
    return *key != nullptr;
}

bool item_number(const vlist_item* item, double* d) {
    // The value bytes are untyped and each kind uses only the leading bytes it needs. 'B' is
    // unsigned, so a byte of 200 gives 200.0.
    switch (item->type) {
        case 'N': memcpy(d, item->value, sizeof *d); return true;
        case 'I': { i32 v; memcpy(&v, item->value, sizeof v); *d = v; return true; }
        case 'S': { i16 v; memcpy(&v, item->value, sizeof v); *d = v; return true; }
        case 'B': *d = item->value[0]; return true;
        case '#': *d = host::slgetnv(item, 0); return true;
    }
    // This is no failure to the caller: list_to_ml skips the item and goes on.
    return false;
}

bool list_to_ml(VLIST* handle, maplist* ml, Path* path) {
    // A null or empty list succeeds and adds nothing, so an empty sublist becomes an empty nested
    // maplist.
    if (!handle || handle->count <= 0) return true;
    if (!path->enter(handle)) return false;
    QJPool* pool = ml->pool;
    i32 index = 0;
    for (vlist_item* item = handle->first; item; item = item->next) {
        handle->cursor = item;
        // Skipped items are counted too, so this index follows the host list and can run ahead of
        // the positions in the maplist.
        handle->cursor_index = ++index;
        u8 t = item->type;
        bool text = t == 'C' || t == 'P' || t == '$' || t == 'T';
        bool list = t == 'L' || t == 'O';
        double d;
        bool number = !text && !list && item_number(item, &d);
        if (!text && !list && !number) continue;  // a kind a maplist does not hold
        const char* key;
        if (!item_key(pool, item, &key)) return false;
        entry* added;
        if (text) {
            u64 a = host::slstrng(item);
            // The answer packs a VlistText into 64 bits, address in the low half and length in the
            // next 16: 0x0000000512345678 is 5 bytes at 0x12345678.
            const char* s = (const char*)(uintptr_t)(u32)a;
            i16 n = (i16)(u16)(a >> 32);
            if (n < 0 || (n > 0 && !s)) return false;
            // ml_add_string keeps just the pointer and the text belongs to the host, so the
            // maplist needs its own copy.
            char* copy = pool_text(pool, s, n);
            if (!copy) return false;
            added = ml_add_string(ml, key, copy);
        } else if (number) {
            added = ml_add_number(ml, key, d);
        } else {
            i32 id;
            // The item holds the sublist's id, which vlistp turns into the handle that the
            // recursion walks.
            memcpy(&id, item->value, sizeof id);
            maplist* sub = ml_create(pool);
            if (!sub || !list_to_ml((VLIST*)host::vlistp(id, nullptr), sub, path)) return false;
            added = ml_add_maplist(ml, key, sub);
        }
        if (!added) return false;
    }
    path->leave();
    return true;
}

// ------------------------------------------------------------------- ml_to_sl

// The first failure of a conversion logs once; the callers above it only
// unwind.
bool fail_log(const char* line) {
    host::xpslog(line);
    return false;
}

bool ml_into_list(maplist* ml, VLIST* handle, void* context, Path* path) {
    if (!path->enter(ml)) return fail_log("%1zMaplist nested too deeply or inside itself.");
    i32 n = ml_get_size(ml);
    for (i32 i = 0; i < n; ++i) {
        entry* e = ml->list->slots[i];
        if (!e) continue;
        // Without a usable text the length is forced to 0 as well, so the insert routines get a
        // matching pair.
        const char* key = e->key.length > 0 ? e->key.text : nullptr;
        i32 keylen = key ? e->key.length : 0;
        // Strings, numbers and maplists are the types passed on; an entry of another type,
        // E_VARSTRING included, puts nothing in the host list.
        if (e->datatype == E_STRING) {
            const char* text = (const char*)e->value.ptr;
            i32 len = wzstlen(text);
            if (len > VARSTRING_MAX_LENGTH ||
                host::slinsc(handle, text ? text : "", len, VLIST_APPEND, key, keylen) != 0)
                return fail_log("%1zAttempt to insert STRING failed.");
        } else if (e->datatype == E_NUMBER) {
            if (host::slinsd(handle, e->value.number, VLIST_APPEND, key, keylen) != 0)
                return fail_log("%1zAttempt to insert NUMBER failed.");
        } else if (e->datatype == E_MAPLIST) {
            void* sub = nullptr;
            // Two names for the new list come back: the handle is used to fill it, the id to place
            // or free it.
            i32 id = host::slnewl(&sub, context, VLIST_CODE_LIST);
            if (id == 0 || !sub) return fail_log("%1zOut of memory.");
            maplist* nested = (maplist*)e->value.ptr;
            // The sublist is filled before it is placed, and a null nested maplist gives an empty
            // one. When filling fails the insert is skipped, and the failure has already been
            // logged further down.
            bool ok = !nested || ml_into_list(nested, (VLIST*)sub, context, path);
            if (ok && host::slinsl(handle, id, VLIST_APPEND, key, keylen) != 0)
                ok = fail_log("%1zAttempt to insert VLIST failed.");
            if (!ok) {
                host::slfree(id, 1, context);  // not placed: nobody else would free it
                return false;
            }
        }
    }
    path->leave();
    return true;
}

}  // namespace

maplist* varstring_to_ml(varstring* const* array, i32 n, maplist* ml) {
    if (!array || !ml || n <= 0) return ml;
    // On failure null is returned, but the entries appended up to then stay in ml.
    return ml_append_varstrings(ml, array, n) ? ml : nullptr;
}

varstring** ml_to_varstringlist_ref(maplist* ml, QJPool* pool) {
    if (!ml || !pool) return nullptr;
    i32 n = ml_get_size(ml);
    if ((u32)n > 0x7FFFFFFFu / sizeof(varstring*)) return nullptr;
    u32 slots = n > 0 ? (u32)n : 1u;  // an empty maplist still answers an array
    varstring** out = (varstring**)pool->alloc(pool, slots * (u32)sizeof(varstring*), POOL_ZERO);
    if (!out) return nullptr;
    // Each slot first gets an empty varstring of its own, so null slots, numbers and maplists
    // still answer a valid pointer to the empty text.
    for (i32 i = 0; i < n; ++i) {
        out[i] = (varstring*)pool->alloc(pool, sizeof(varstring), POOL_ZERO);
        if (!out[i]) return nullptr;
    }
    for (i32 i = 0; i < n; ++i) {
        entry* e = ml->list->slots[i];
        if (!e) continue;
        if (e->datatype == E_VARSTRING) {
            // This points into the entry itself: a change made through the array changes the
            // maplist, and the pointer is good only as long as the entry is.
            out[i] = &e->value.vs;
        } else if (e->datatype == E_STRING) {
            const char* text = (const char*)e->value.ptr;
            // The new varstring borrows the entry's text, with size equal to length and the
            // terminator not counted.
            if (varstring_set(out[i], text, wzstlen(text))) return nullptr;  // too long
        }
    }
    return out;
}

maplist* ml_to_ml(maplist* src, maplist* dst) {
    if (!src || !dst) return dst;
    if (src == dst) return nullptr;  // a copy into itself would copy its own copies
    Path path;
    path.depth = 0;
    return copy_ml(src, dst, &path) ? dst : nullptr;
}

maplist* sl_to_ml(VLIST* handle, maplist* ml) {
    if (!ml) return nullptr;
    Path path;
    path.depth = 0;
    return list_to_ml(handle, ml, &path) ? ml : nullptr;
}

VLIST* ml_to_sl(maplist* ml, VLIST* handle, void* context) {
    if (!handle || !ml) return handle;
    Path path;
    path.depth = 0;
    // Null reports the failure only; items inserted before it remain in the caller's list.
    return ml_into_list(ml, handle, context, &path) ? handle : nullptr;
}
