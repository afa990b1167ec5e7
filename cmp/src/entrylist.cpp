// Entry lists: growable arrays of entries that keep each entry's position.
#include <string.h>

#include "kor/maplist.h"
#include "kor/text.h"

namespace {

const u32 kMaxSlots = 0x7FFFFFFFu / sizeof(entry*);  // slots x 4 stays a valid byte count

// Makes the slot array hold n slots: grows to the smallest multiple of the
// current capacity that is at least n (so single appends double it).
// Capacities never shrink.  False when the product would overflow or the
// pool cannot reallocate (the old slots then stay as they were).
bool ensure_capacity(entrylist* l, i32 n) {
    if (n <= l->capacity) return true;
    u32 cap = l->capacity > 0 ? (u32)l->capacity : 1u;
    // An append asks one slot more than the capacity: twice it, without
    // a 64-bit division.
    u64 new_cap = (u64)(u32)n <= 2 * (u64)cap ? 2 * (u64)cap : ((u64)(u32)n + cap - 1) / cap * cap;
    if (new_cap > kMaxSlots) return false;
    u32 bytes = (u32)new_cap * (u32)sizeof(entry*);
    entry** slots = (entry**)l->pool->realloc(l->pool, l->slots, bytes, POOL_ZERO);
    if (!slots) return false;
    l->slots = slots;
    l->capacity = (i32)new_cap;
    return true;
}

// Sets the size; slots between the old and the new end become null.
bool set_size(entrylist* l, i32 n) {
    if (n == l->size) return true;
    if (n < 0 || !ensure_capacity(l, n)) return false;
    i32 lo = n < l->size ? n : l->size;
    i32 hi = n < l->size ? l->size : n;
    if (hi - lo == 1)
        l->slots[lo] = nullptr;  // an append or a removal at the end
    else
        memset(l->slots + lo, 0, (size_t)(hi - lo) * sizeof(entry*));
    l->size = n;
    return true;
}

bool holds(const entrylist* l, const entry* e) {
    return e->index >= 0 && e->index < l->size && l->slots[e->index] == e;
}

const char* string_of(const entry* e) { return (const char*)e->value.ptr; }

}  // namespace

entrylist* l_create(QJPool* pool, i32 n) {
    if (!pool) return nullptr;
    if (n < 1) n = 1;
    if ((u32)n > kMaxSlots) return nullptr;
    entrylist* l = (entrylist*)pool->alloc(pool, sizeof(entrylist), POOL_ZERO);
    if (!l) return nullptr;
    l->slots = (entry**)pool->alloc(pool, (u32)n * (u32)sizeof(entry*), POOL_ZERO);
    if (!l->slots) {
        pool->free(pool, l);
        return nullptr;
    }
    l->capacity = n;
    l->pool = pool;
    return l;
}

entry* l_add_entry(entrylist* list, entry* e) { return l_add_entry_by_index(list, e, e_get_index(e)); }

entry* l_add_entry_by_index(entrylist* list, entry* e, i32 index) {
    if (!list || !e || holds(list, e)) return nullptr;
    i32 size = list->size;
    if (index < 0) index = size;
    if (index == 0x7FFFFFFF) return nullptr;  // index + 1 slots cannot be counted
    if (!set_size(list, index > size ? index + 1 : size + 1)) return nullptr;
    for (i32 j = size; j > index; --j) {
        entry* moved = list->slots[j - 1];
        list->slots[j] = moved;
        if (moved) moved->index = j;
    }
    e->index = index;
    list->slots[index] = e;
    return e;
}

entry* l_remove_entry(entrylist* list, entry* e) {
    if (!list || !e) return nullptr;
    i32 p = e->index;
    if (!holds(list, e)) {
        p = l_index_of(list, e);
        if (p < 0 || list->slots[p] != e) return nullptr;
    }
    i32 size = list->size;
    for (i32 j = p; j + 1 < size; ++j) {
        entry* moved = list->slots[j + 1];
        list->slots[j] = moved;
        if (moved) moved->index = j;
    }
    list->slots[size - 1] = nullptr;
    set_size(list, size - 1);  // shrinking needs no memory
    return e;
}

i32 l_index_of(const entrylist* list, entry* e) {
    if (!list || !e) return -1;
    if (e->datatype == E_STRING) {
        const char* t = string_of(e);
        i32 n = wzstlen(t);
        for (i32 i = 0; i < list->size; ++i) {
            const entry* s = list->slots[i];
            if (!s || s->datatype != E_STRING) continue;
            const char* st = string_of(s);
            if (wzstcom(st, wzstlen(st), t, n) == 0) return i;
        }
        return -1;
    }
    void* v = e_get_value(e);
    for (i32 i = 0; i < list->size; ++i) {
        entry* s = list->slots[i];
        if (s && s->datatype == E_STRING) continue;
        if (e_get_value(s) == v) return i;
    }
    return -1;
}

entry* l_get_entry(const entrylist* list, entry* e) {
    if (!list || !e) return nullptr;
    if (e->index >= 0 && e->index < list->size) return list->slots[e->index];
    i32 p = l_index_of(list, e);
    return p < 0 ? nullptr : list->slots[p];
}

entry* l_get_entry_by_index(const entrylist* list, i32 i) {
    if (!list || i < 0 || i >= list->size) return nullptr;
    return list->slots[i];
}

i32 l_get_size(const entrylist* list) { return list ? list->size : 0; }

bool l_reserve(entrylist* list, i32 n) { return list && n >= 0 && ensure_capacity(list, n); }

void l_free(entrylist* list) {
    if (!list || !list->pool) return;
    QJPool* pool = list->pool;
    if (list->slots) pool->free(pool, list->slots);
    pool->free(pool, list);
}
