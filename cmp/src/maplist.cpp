// Maplists: entries in insertion order with a hash index on their keys.
#include <string.h>

#include "kor/host.h"
#include "kor/maplist.h"
#include "kor/text.h"

namespace {

// The key every keyless entry is indexed under, and every lookup of the
// empty text asks for: no text, so no compare ever reads a terminator.
const varstring kEmptyKey = {0, 0, nullptr};

const varstring* index_key(const entry* e) {
    return e->key.length > 0 && e->key.text ? &e->key : &kEmptyKey;
}

bool same_key(const entry* e, const varstring* key) {
    const varstring* k = index_key(e);
    return k->length == key->length && (k->length == 0 || memcmp(k->text, key->text, (size_t)k->length) == 0);
}

// The index node of a key, or null.
shash_node* index_node(shash* t, const varstring* key) {
    if (!t || !t->buckets || t->num_buckets == 0) return nullptr;
    u32 b = t->hash(key, t->num_buckets, t->user);
    if (b >= t->num_buckets) b %= t->num_buckets;
    for (shash_node* n = t->buckets[b]; n; n = n->next)
        if (t->compare(key, n->key, t->user) == 0) return n;
    return nullptr;
}

entry* lookup(maplist* ml, const varstring* key) {
    entry* e = (entry*)shash_query_item(ml->index, key);
    return e ? e : e_default(ml->pool, E_MISSING);
}

entry* add_new(maplist* ml, const char* key, const void* value, i32 datatype) {
    if (!ml) return nullptr;
    entry* e = e_create(ml->pool, key, -1, value, datatype);
    return e ? ml_add_entry(ml, e) : nullptr;
}

entry* add_new_v(maplist* ml, const varstring* key, const void* value, i32 datatype) {
    if (!ml) return nullptr;
    entry* e = e_create_v(ml->pool, key, -1, value, datatype);
    return e ? ml_add_entry(ml, e) : nullptr;
}

// Formats the keys of ml and its nested maplists; `path` holds the
// maplists being walked, so a maplist inside itself ends the walk.
void print_keys(maplist* ml, const maplist** path, i32 depth) {
    if (!ml || depth >= ML_MAX_DEPTH) return;
    for (i32 d = 0; d < depth; ++d)
        if (path[d] == ml) return;
    path[depth] = ml;
    char scratch[512];
    for (i32 i = 0; i < ml_get_size(ml); ++i) {
        entry* e = ml->list->slots[i];
        if (!e) continue;
        if (e->key.length > 0 && e->key.text)
            host::xpsstr(scratch, (i32)sizeof scratch, "%.*s", (int)e->key.length, e->key.text);
        if (e->datatype == E_MAPLIST) print_keys((maplist*)e->value.ptr, path, depth + 1);
    }
}

}  // namespace

maplist* ml_create(QJPool* pool) {
    if (!pool) return nullptr;
    maplist* ml = (maplist*)pool->alloc(pool, sizeof(maplist), POOL_ZERO);
    if (!ml) return nullptr;
    ml->pool = pool;
    ml->list = l_create(pool, 1);
    if (ml->list) {
        hash_config c = {pool, 0, 0, 0, &varstringHash, &varstringComp, 0};  // 29 buckets
        ml->index = shash_create_table(&c);
    }
    if (!ml->list || !ml->index) {
        if (ml->list) pool->free(pool, ml->list);
        pool->free(pool, ml);
        return nullptr;
    }
    return ml;
}

entry* ml_add_entry(maplist* ml, entry* e) {
    if (!ml || !l_add_entry(ml->list, e)) return nullptr;
    shash_insert_item(ml->index, index_key(e), e);  // without a node: listed, not findable
    return e;
}

// Keyless varstring entries at the end, as ml_add_varstring(ml, null, vs)
// would add them one by one, for lists of many names.  Entries live as long
// as their pool and are never freed one by one, so they are taken from the
// pool a run at a time (one entry at a time when a run cannot be had).  The
// index is told once, at the end: it points the empty key at the newest
// keyless entry, which is where the single adds leave it too.  The
// varstrings lie in their owners' records, spread over memory, so they are
// asked for some entries ahead.
bool ml_append_varstrings(maplist* ml, varstring* const* array, i32 n) {
    constexpr i32 kAhead = 32;
    constexpr i32 kRun = 256;
    entrylist* l = ml->list;
    QJPool* pool = ml->pool;
    entry* last = nullptr;
    entry* run = nullptr;  // entries taken and not used yet
    i32 run_left = 0;
    bool ok = true;
    for (i32 i = 0; i < n; ++i) {
        if (i + kAhead < n) kor_prefetch(array[i + kAhead]);
        const varstring* vs = array[i];
        if (!vs || !vs->text) continue;
        if (vs->length < 0) {  // not storable
            ok = false;
            break;
        }
        if (run_left == 0) {
            i32 want = n - i < kRun ? n - i : kRun;
            run = want > 1 ? (entry*)pool->alloc(pool, (u32)want * (u32)sizeof(entry), POOL_ZERO) : nullptr;
            run_left = run ? want : 0;
        }
        entry* e;
        if (run_left > 0) {
            e = run++;
            --run_left;
        } else {
            e = (entry*)pool->alloc(pool, sizeof(entry), POOL_ZERO);
            if (!e) {
                ok = false;
                break;
            }
        }
        e->datatype = E_VARSTRING;
        e->key = kEmptyKey;
        e->value.vs = *vs;
        i32 size = l->size;
        if (size < l->capacity) {
            e->index = size;
            l->slots[size] = e;
            l->size = size + 1;
        } else {
            e->index = -1;
            if (!l_add_entry(l, e)) {
                ok = false;
                break;
            }
        }
        last = e;
    }
    if (last) shash_insert_item(ml->index, &kEmptyKey, last);  // without a node: listed, not findable
    return ok;
}

entry* ml_add_number(maplist* ml, const char* key, double d) { return add_new(ml, key, &d, E_NUMBER); }
entry* ml_add_string(maplist* ml, const char* key, const char* text) { return add_new(ml, key, text, E_STRING); }
entry* ml_add_varstring(maplist* ml, const char* key, const varstring* vs) {
    return add_new(ml, key, vs, E_VARSTRING);
}
entry* ml_add_maplist(maplist* ml, const char* key, maplist* sub) { return add_new(ml, key, sub, E_MAPLIST); }
entry* ml_add_number_v(maplist* ml, const varstring* key, double d) { return add_new_v(ml, key, &d, E_NUMBER); }
entry* ml_add_string_v(maplist* ml, const varstring* key, const char* text) {
    return add_new_v(ml, key, text, E_STRING);
}
entry* ml_add_varstring_v(maplist* ml, const varstring* key, const varstring* vs) {
    return add_new_v(ml, key, vs, E_VARSTRING);
}
entry* ml_add_maplist_v(maplist* ml, const varstring* key, maplist* sub) {
    return add_new_v(ml, key, sub, E_MAPLIST);
}

entry* ml_get_entry_by_vkey(maplist* ml, const varstring* vkey) {
    if (!ml || !vkey) return nullptr;
    if (!vkey->text || vkey->length == 0) return lookup(ml, &kEmptyKey);
    if (vkey->length < 0) return e_default(ml->pool, E_MISSING);  // no entry has such a key
    return lookup(ml, vkey);
}

entry* ml_get_entry_by_key(maplist* ml, const char* key) {
    if (!ml) return nullptr;
    i32 n = wzstlen(key);
    if (n == 0) return lookup(ml, &kEmptyKey);
    if (n > VARSTRING_MAX_LENGTH) return e_default(ml->pool, E_MISSING);
    varstring vk = {(i16)n, (i16)n, (char*)key};
    return lookup(ml, &vk);
}

entry* ml_get_entry_by_index(maplist* ml, i32 i) {
    if (!ml || i < 0) return nullptr;
    if (i < ml->list->size) return ml->list->slots[i];
    return e_default(ml->pool, E_MISSING);
}

i32 ml_get_size(const maplist* ml) { return ml ? l_get_size(ml->list) : -1; }

QJPool* ml_get_poolh(const maplist* ml) { return ml ? ml->pool : nullptr; }

entry* ml_remove_entry(maplist* ml, entry* e) {
    if (!ml || !l_remove_entry(ml->list, e)) return nullptr;
    const varstring* key = index_key(e);
    shash_node* node = index_node(ml->index, key);
    if (!node) return e;
    if (node->item == e) {
        // Index the newest remaining entry of the key instead, if any.
        entry* newest = nullptr;
        for (i32 i = ml->list->size - 1; i >= 0 && !newest; --i) {
            entry* s = ml->list->slots[i];
            if (s && same_key(s, key)) newest = s;
        }
        if (!newest) {
            shash_remove_item(ml->index, key);
            return e;
        }
        node->item = newest;
    }
    // The node may still carry the key of the removed entry (a replaced
    // item keeps its node): give it the key of the entry it points to.
    node->key = index_key((entry*)node->item);
    return e;
}

void ml_free(maplist* ml) {
    if (!ml || !ml->pool) return;
    l_free(ml->list);
    shash_delete_table(ml->index);
    ml->pool->free(ml->pool, ml);
}

void ml_print(maplist* ml) {
    const maplist* path[ML_MAX_DEPTH];
    print_keys(ml, path, 0);
}
