// Chained hash tables over a fixed prime table, their iterators and the
// hash and compare functions stored in them.
#include "kor/shash.h"

#include <string.h>

#include "kor/frame.h"
#include "kor/host.h"
#include "kor/text.h"

// Maps keys to items through an array of buckets, each a singly linked chain of nodes. The hash
// function picks the bucket and the compare function finds the key in its chain; both are fixed at
// creation and receive the table's user value, which the text functions read as a key length. Keys
// and items are kept as pointers, so a key's memory must stay valid and unchanged while its node
// is linked. An iterator is a cursor over the buckets that relies on the table's item count. The
// bucket count never changes after creation.
const i32 rskprimes[RSKPRIMES_COUNT] = {
    29,       37,       47,       59,        67,        79,        89,        97,        103,
    127,      137,      149,      157,       167,       179,       197,       211,       223,
    251,      277,      307,      331,       353,       373,       401,       449,       503,
    557,      601,      653,      701,       751,       809,       853,       907,       953,
    1009,     1109,     1201,     1301,      1409,      1511,      1753,      2003,      2251,
    2505,     2753,     3001,     3511,      4001,      4507,      5003,      5501,      6007,
    6521,     7001,     7507,     8009,      12007,     16001,     24001,     32003,     48017,
    64007,    96001,    128021,   192007,    256019,    364001,    512009,    768013,    1024021,
    2048063,  4096129,  8192267,  16384541,  32769083,  65538167,  131076349, 262152701, 524305421,
    1048610851, 2097221723,
};

namespace {

// A varstring as the key functions read it: int16 capacity, int16 length,
// text pointer.
struct vkey {
    i16 size;
    i16 length;
    const char* text;
};
KOR_SIZE(vkey, 8);

// Read through the global anchor at each call, so the anchor must be set before any case-blind
// hashing.
const u8* upcase_table() { return v_global_gcb_anchor->upcase; }

// The length a text key is compared over: the fixed length, or the text's
// zero-terminated length when the fixed length is 0.  A negative fixed
// length is no length at all, so such keys are compared by their
// zero-terminated texts too.
i32 key_length(const char* text, i32 length) {
    if (length > 0) return text ? length : 0;
    return (i32)wzstlen(text);
}

// The bucket of a key.  The stored hash function may come from whoever made
// the table; an index it answers outside the table is brought back inside.
u32 bucket_of(const shash* t, const void* key) {
    // Example: with 29 buckets, an answer of 30 becomes bucket 1. The count is never 0 here, as
    // the smallest size is 29.
    u32 i = t->hash(key, t->num_buckets, t->user);
    return i < t->num_buckets ? i : i % t->num_buckets;
}

shash_node* take_node(shash* t) { return (shash_node*)mblock_get(t->nodes, (i32)sizeof(shash_node)); }

// Advances the walk by one node; null at the end.
shash_node* walk_next(shashi* it) {
    if (!it || !it->table) return nullptr;
    shash* t = it->table;
    if (it->visited >= t->num_items || !t->buckets) return nullptr;
    shash_node* n = nullptr;
    u32 b = it->bucket;
    if (it->current) {
        n = it->current->next;
        // The chain is used up, so the search resumes one bucket further; otherwise b still names
        // the bucket of n.
        if (!n) ++b;
    }
    if (!n) {
        while (b < t->num_buckets && !t->buckets[b]) ++b;
        if (b >= t->num_buckets) {
            it->bucket = t->num_buckets;
            return nullptr;
        }
        n = t->buckets[b];
    }
    it->bucket = b;
    it->current = n;
    ++it->visited;
    return n;
}

void walk_restart(shashi* it) {
    it->visited = 0;
    it->bucket = 0;
    it->current = nullptr;
}

}  // namespace

// Picks the first entry strictly above hint, so the table must stay in ascending order: 28 gives
// 29, but 29 gives 37. A hint at or beyond the last entry gets that last entry and a return of 1.
i32 get_larger_prime(i32 hint, u32* count) {
    for (i32 i = 0; i < RSKPRIMES_COUNT; ++i) {
        if (rskprimes[i] > hint) {
            if (count) *count = (u32)rskprimes[i];
            return 0;
        }
    }
    if (count) *count = (u32)rskprimes[RSKPRIMES_COUNT - 1];
    return 1;
}

// ---------------------------------------------------------------- tables

shash* shash_create_table(hash_config* config) {
    if (!config || !config->pool) return nullptr;
    QJPool* pool = config->pool;
    shash* t = (shash*)pool->alloc(pool, sizeof(shash), POOL_ZERO);
    if (!t) return nullptr;
    get_larger_prime(config->size_hint, &t->num_buckets);
    t->empty_buckets = (i32)t->num_buckets;
    t->num_items = 0;
    t->pool = pool;
    t->user = config->user;
    t->case_blind = config->case_blind;
    // Both functions must be given; one alone is ignored and a built-in pair is used, because hash
    // and compare have to agree on which keys are equal.
    if (config->hash && config->compare) {
        t->hash = config->hash;
        t->compare = config->compare;
    } else if (config->case_blind) {
        t->hash = &charHashU;
        t->compare = &charCompU;
    } else {
        t->hash = &charHash;
        t->compare = &charComp;
    }
    // Keeps the byte count below from wrapping. With 4-byte pointers 1048610851 buckets still fit
    // in 32 bits, while 2097221723 do not.
    if (t->num_buckets > 0xFFFFFFFFu / sizeof(shash_node*)) return nullptr;
    // Buckets must start out null, since insertion, lookup and walks all read null as an empty
    // chain.
    t->buckets = (shash_node**)pool->alloc(pool, t->num_buckets * (u32)sizeof(shash_node*), POOL_ZERO);
    if (!t->buckets) return nullptr;
    // The raised minimum is written back into the caller's config.
    if (config->nodes_per_block < 10) config->nodes_per_block = 10;
    // Past 100000 bytes the mblock clamps anyway; a product that would not
    // fit in 32 bits asks for the most.
    u64 bytes = (u64)(u32)config->nodes_per_block * sizeof(shash_node);
    mblock_config mc = {pool, bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)bytes, 1};
    t->nodes = mblock_init(&mc);
    if (!t->nodes) return nullptr;
    return t;
}

shash* shash_init_table(QJPool* pool, i32 expected, i32 user) {
    // No functions are passed, so the case-blind text pair is chosen. A negative user becomes 0,
    // which makes keys zero-terminated.
    hash_config c = {pool, user > 0 ? user : 0, expected / 20, expected, nullptr, nullptr, 1};
    return shash_create_table(&c);
}

shash* shash_init_varU_table(QJPool* pool, i32 expected) {
    // Here each key carries its own length, so user stays 0 and is ignored by both functions.
    hash_config c = {pool, 0, expected / 20, expected, &varstringHashU, &varstringCompU, 0};
    return shash_create_table(&c);
}

// Frees the table's own storage only; items and keys remain the caller's. The header goes last
// because the other pointers are read from it. Delete iterators first, as shash_delete_iterator
// reaches the pool through the table.
void shash_delete_table(shash* table) {
    if (!table) return;
    QJPool* pool = table->pool;
    if (table->buckets) pool->free(pool, table->buckets);
    mblock_destroy(table->nodes);
    pool->free(pool, table);
}

// Returns 0 when stored, 1 for a missing argument and 2 when no node could be had. A null item is
// refused because lookups use null for "not found". For a key already present the item is replaced
// without returning the old one, and the new key pointer is not kept, so the first key's memory
// must live on.
i32 shash_insert_item(shash* table, const void* key, void* item) {
    if (!table || !table->buckets || !key || !item) return 1;
    u32 b = bucket_of(table, key);
    shash_node* n = table->buckets[b];
    if (!n) {
        shash_node* fresh = take_node(table);
        if (!fresh) return 2;
        fresh->item = item;
        fresh->key = key;
        fresh->next = nullptr;
        table->buckets[b] = fresh;
        ++table->num_items;
        --table->empty_buckets;
        if (table->max_depth < 1) table->max_depth = 1;
        return 0;
    }
    i32 depth = 1;
    for (;;) {
        if (table->compare(n->key, key, table->user) == 0) {
            n->item = item;  // the node keeps its key and its place
            return 0;
        }
        // Stops with n on the last node, where the new one is linked; depth is then the chain's
        // length, so a chain of 3 becomes 4.
        if (!n->next) break;
        n = n->next;
        ++depth;
    }
    shash_node* fresh = take_node(table);
    if (!fresh) return 2;
    fresh->item = item;
    fresh->key = key;
    fresh->next = nullptr;
    n->next = fresh;
    ++table->num_items;
    // A high-water mark: removal does not lower it.
    if (depth + 1 > table->max_depth) table->max_depth = depth + 1;
    return 0;
}

void* shash_remove_item(shash* table, const void* key) {
    if (!table || !table->buckets || !key) return nullptr;
    u32 b = bucket_of(table, key);
    shash_node* prev = nullptr;
    for (shash_node* n = table->buckets[b]; n; prev = n, n = n->next) {
        if (table->compare(n->key, key, table->user) != 0) continue;
        // Without a predecessor the node was the chain's head, so the bucket itself must be
        // redirected.
        if (prev)
            prev->next = n->next;
        else
            table->buckets[b] = n->next;
        void* item = n->item;
        // An iterator standing on this node now reads a null item and key, and with next cleared
        // its walk moves on to the following bucket.
        n->item = nullptr;
        n->key = nullptr;
        n->next = nullptr;
        --table->num_items;
        if (!table->buckets[b]) ++table->empty_buckets;
        return item;
    }
    return nullptr;
}

void* shash_query_item(shash* table, const void* key) {
    if (!table || !table->buckets || !key) return nullptr;
    for (shash_node* n = table->buckets[bucket_of(table, key)]; n; n = n->next)
        if (table->compare(key, n->key, table->user) == 0) return n->item;
    return nullptr;
}

u32 shash_get_num_items(const shash* table) { return table ? table->num_items : 0; }

u32 shash_get_num_buckets(const shash* table) { return table ? table->num_buckets : 0; }

// ------------------------------------------------------------- iterators

shashi* shash_create_iterator(shash* table) {
    if (!table || !table->pool) return nullptr;
    shashi* it = (shashi*)table->pool->alloc(table->pool, sizeof(shashi), POOL_ZERO);
    if (!it) return nullptr;
    // The walk fields start zeroed, so a first call to shashi_next_item or shashi_next_key begins
    // at the first node.
    it->table = table;
    return it;
}

void shash_delete_iterator(shashi* it) {
    if (!it || !it->table || !it->table->pool) return;
    it->table->pool->free(it->table->pool, it);
}

void* shashi_first_item(shashi* it) {
    if (!it) return nullptr;
    walk_restart(it);
    shash_node* n = walk_next(it);
    return n ? n->item : nullptr;
}

void* shashi_next_item(shashi* it) {
    shash_node* n = walk_next(it);
    return n ? n->item : nullptr;
}

const void* shashi_first_key(shashi* it) {
    if (!it) return nullptr;
    walk_restart(it);
    shash_node* n = walk_next(it);
    return n ? n->key : nullptr;
}

// Item and key calls share one cursor: following shashi_next_item with this moves on another node.
// To get the key of the same node, use shashi_current_key.
const void* shashi_next_key(shashi* it) {
    shash_node* n = walk_next(it);
    return n ? n->key : nullptr;
}

void* shashi_current_item(const shashi* it) { return it && it->current ? it->current->item : nullptr; }

const void* shashi_current_key(const shashi* it) { return it && it->current ? it->current->key : nullptr; }

// ----------------------------------------------------------- diagnostics

void shash_print_summary_diagnostics(const shash* table) {
    if (!table) return;
    host::xpsout("Printing hashtable diagnostics");
    host::xpsout("No. of elements: %i", (i32)table->num_items);
    host::xpsout("No. of hash keys/buckets: %i", (i32)table->num_buckets);
    host::xpsout("Maximum depth of any bucket: %i", table->max_depth);
    host::xpsout("No. of empty buckets: %i", table->empty_buckets);
}

void shash_print_detailed_diagnostics(const shash* table) {
    if (!table) return;
    shash_print_summary_diagnostics(table);
    if (!table->buckets) return;
    host::xpsout("Bucket No.\tDepth");
    for (u32 b = 0; b < table->num_buckets; ++b) {
        i32 depth = 0;
        // Counts the nodes linked now, so every depth listed may be below the maximum in the
        // summary.
        for (const shash_node* n = table->buckets[b]; n; n = n->next) ++depth;
        host::xpsout("%i\t%i", (i32)b, depth);
    }
}

// ---------------------------------------------- hash and compare functions

u32 zhash(const void* data, u32 buckets, i32 length) {
    if (length <= 0 || !data || buckets == 0) return 0;
    const u8* p = (const u8*)data;
    u32 x = 0;
    i32 i = 0;
    for (; i + 4 <= length; i += 4)
        x ^= (u32)p[i] << 24 | (u32)p[i + 1] << 16 | (u32)p[i + 2] << 8 | (u32)p[i + 3];
    if (i < length) {
        u32 tail = 0;
        for (; i < length; ++i) tail = tail << 8 | p[i];
        x ^= tail;
    }
    return x % buckets;
}

u32 charHash(const void* text, u32 buckets, i32 length) {
    // Length 0 means zero-terminated, matching key_length on the compare side; the two must
    // measure keys alike or equal keys could land in different buckets.
    if (length == 0) length = (i32)wzstlen((const char*)text);
    return zhash(text, buckets, length);
}

u32 varstringHash(const void* vs, u32 buckets, i32 user) {
    if (!vs) return 0;
    const vkey* v = (const vkey*)vs;
    return charHash(v->text, buckets, v->length);
}

i32 charComp(const void* a, const void* b, i32 length) {
    const char* ta = (const char*)a;
    const char* tb = (const char*)b;
    return wzstcom(ta, key_length(ta, length), tb, key_length(tb, length));
}

i32 varstringComp(const void* a, const void* b, i32 user) {
    const vkey* va = (const vkey*)a;
    const vkey* vb = (const vkey*)b;
    // A null key sorts before any other, and two nulls are equal.
    if (!va || !vb) return va == vb ? 0 : (va ? 1 : -1);
    // Differing lengths settle the result without reading the texts. Equal lengths of 0 fall
    // through to a comparison of the zero-terminated texts.
    if (va->length != vb->length) return va->length < vb->length ? -1 : 1;
    return charComp(va->text, vb->text, va->length);
}

u32 charHashU(const void* text, u32 buckets, i32 length) {
    if (!text || buckets == 0) return 0;
    i32 len = length == 0 ? (i32)wzstlen((const char*)text) : length;
    if (len <= 0) return 0;
    const u8* up = upcase_table();
    const u8* p = (const u8*)text;
    u32 sum = 0;
    // Each byte is upcased so that spellings differing only in case share a bucket, then weighted
    // by its distance from the end XOR 31. Two bytes upcased to 65 and 66 give 65*30 + 66*31 =
    // 3996, bucket 23 of 29.
    for (i32 j = 0; j < len; ++j) sum += (u32)up[p[j]] * ((u32)(len - 1 - j) ^ 31u);
    // An unsigned remainder: a long key whose sum passes 2^31 still lands
    // inside the table.
    return sum % buckets;
}

u32 varstringHashU(const void* vs, u32 buckets, i32 user) {
    if (!vs) return 0;
    const vkey* v = (const vkey*)vs;
    return charHashU(v->text, buckets, v->length);
}

i32 charCompU(const void* a, const void* b, i32 length) {
    const char* ta = (const char*)a;
    const char* tb = (const char*)b;
    i32 la = key_length(ta, length);
    i32 lb = key_length(tb, length);
    // Length decides before content, so the order is not alphabetical; past this point la holds
    // for both texts.
    if (la != lb) return la < lb ? -1 : 1;
    return wzbcup(ta, tb, la);
}

i32 varstringCompU(const void* a, const void* b, i32 user) {
    const vkey* va = (const vkey*)a;
    const vkey* vb = (const vkey*)b;
    if (!va || !vb) return va == vb ? 0 : (va ? 1 : -1);
    if (va->length != vb->length) return va->length < vb->length ? -1 : 1;
    return charCompU(va->text, vb->text, va->length);
}

u32 intHash(const void* key, u32 buckets, i32 user) {
    if (!key || buckets == 0) return 0;
    i32 v;
    // The key points to an i32 and is copied out, so it need not be aligned. A key of -1 is taken
    // as 4294967295, bucket 15 of 29.
    memcpy(&v, key, sizeof v);
    // An unsigned remainder: a negative key still lands inside the table.
    return (u32)v % buckets;
}

// Tells only equal from unequal, which is all the table asks; the result gives no order to sort
// by.
i32 intComp(const void* a, const void* b, i32 user) {
    if (!a || !b) return a == b ? 0 : 1;
    i32 x, y;
    memcpy(&x, a, sizeof x);
    memcpy(&y, b, sizeof y);
    return x == y ? 0 : 1;
}
