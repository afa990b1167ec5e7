// Chained hash tables over a fixed prime table.
//
// The bucket count is the first rskprimes value above a size hint and never
// changes (no rehash).  Hash and compare functions are pluggable and get the
// table's user data as their last argument; text keys come case-sensitive
// and case-blind.  Keys and items are the caller's pointers, never copied.
// Chain nodes come from the table's own mblock and are not freed one by one.
//
// The risk engine creates and reads tables of the same form, so the table
// record and its chain node are binary, and every stored function is called
// with the argument orders declared here, whoever made the table.
#pragma once

#include "kor/abi.h"
#include "kor/kernel.h"
#include "kor/mblock.h"

// hash(key, bucket count, user data): the bucket index, below the count.
typedef u32 (*shash_hash_fn)(const void* key, u32 buckets, i32 user);
// compare(key a, key b, user data): 0 when the keys are equal.
typedef i32 (*shash_comp_fn)(const void* a, const void* b, i32 user);

struct shash_node {
    void* item;          // +0x00
    const void* key;     // +0x04
    shash_node* next;    // +0x08
};
KOR_OFF(shash_node, item, 0x00);
KOR_OFF(shash_node, key, 0x04);
KOR_OFF(shash_node, next, 0x08);
KOR_SIZE(shash_node, 12);

struct shash {
    shash_node** buckets;   // +0x00 chain heads, null = empty bucket
    u32 num_buckets;        // +0x04 fixed at creation
    i32 max_depth;          // +0x08 deepest chain seen (diagnostic, never lowered)
    i32 case_blind;         // +0x0C as configured
    i32 empty_buckets;      // +0x10 diagnostic
    QJPool* pool;           // +0x14 holds the table, its buckets and its iterators
    i32 user;               // +0x18 third argument of every hash and compare call
    u32 reserved;           // +0x1C 0
    u32 num_items;          // +0x20
    shash_hash_fn hash;     // +0x24
    shash_comp_fn compare;  // +0x28
    mblock* nodes;          // +0x2C supplies the chain nodes
};
KOR_OFF(shash, buckets, 0x00);
KOR_OFF(shash, num_buckets, 0x04);
KOR_OFF(shash, max_depth, 0x08);
KOR_OFF(shash, case_blind, 0x0C);
KOR_OFF(shash, empty_buckets, 0x10);
KOR_OFF(shash, pool, 0x14);
KOR_OFF(shash, user, 0x18);
KOR_OFF(shash, reserved, 0x1C);
KOR_OFF(shash, num_items, 0x20);
KOR_OFF(shash, hash, 0x24);
KOR_OFF(shash, compare, 0x28);
KOR_OFF(shash, nodes, 0x2C);
KOR_SIZE(shash, 48);

// Creation record, filled by the caller.
struct hash_config {
    QJPool* pool;            // +0x00
    i32 user;                // +0x04 user data of the table
    i32 size_hint;           // +0x08 buckets: first rskprimes value above it
    i32 nodes_per_block;     // +0x0C raised to at least 10, written back
    shash_hash_fn hash;      // +0x10
    shash_comp_fn compare;   // +0x14
    i32 case_blind;          // +0x18 when a function is missing: 1 charHashU/charCompU, 0 charHash/charComp
};
KOR_OFF(hash_config, pool, 0x00);
KOR_OFF(hash_config, user, 0x04);
KOR_OFF(hash_config, size_hint, 0x08);
KOR_OFF(hash_config, nodes_per_block, 0x0C);
KOR_OFF(hash_config, hash, 0x10);
KOR_OFF(hash_config, compare, 0x14);
KOR_OFF(hash_config, case_blind, 0x18);
KOR_SIZE(hash_config, 28);

// Iterator over the items or keys of a table, bucket by bucket in ascending
// index and, within a bucket, in chain order.
struct shashi {
    shash* table;          // +0x00
    u32 visited;           // +0x04 nodes answered so far
    u32 bucket;            // +0x08 bucket of the current node
    shash_node* current;   // +0x0C node last answered, null before the first
};
KOR_OFF(shashi, table, 0x00);
KOR_OFF(shashi, visited, 0x04);
KOR_OFF(shashi, bucket, 0x08);
KOR_OFF(shashi, current, 0x0C);
KOR_SIZE(shashi, 16);

// The bucket counts, ascending.  Two are not prime (2505 and 364001); the
// risk engine uses the same values, so they stay as they are.
enum : i32 { RSKPRIMES_COUNT = 83 };
extern "C" {

extern const i32 rskprimes[RSKPRIMES_COUNT];

// Stores the first rskprimes value greater than hint (signed) in *count and
// answers 0; when none is greater, stores the last value and answers 1.
i32 get_larger_prime(i32 hint, u32* count);

// Tables.
shash* shash_create_table(hash_config* config);
// Case-blind table for zero-terminated text keys (charHashU, charCompU):
// size hint expected / 20, expected nodes per block, user data = user when
// positive (a fixed key length), else 0.
shash* shash_init_table(QJPool* pool, i32 expected, i32 user);
// Table with varstring keys compared case-blind.
shash* shash_init_varU_table(QJPool* pool, i32 expected);
void shash_delete_table(shash* table);

// 0 inserted or replaced (an equal key keeps its node and place and gets the
// new item), 1 null table, buckets, key or item, 2 no node could be had.
i32 shash_insert_item(shash* table, const void* key, void* item);
// Unlinks the key's node and answers its item; null when absent.
void* shash_remove_item(shash* table, const void* key);
void* shash_query_item(shash* table, const void* key);
u32 shash_get_num_items(const shash* table);
u32 shash_get_num_buckets(const shash* table);

// Iterators, from the table's pool.
shashi* shash_create_iterator(shash* table);
void shash_delete_iterator(shashi* it);
void* shashi_first_item(shashi* it);
void* shashi_next_item(shashi* it);
const void* shashi_first_key(shashi* it);
const void* shashi_next_key(shashi* it);
void* shashi_current_item(const shashi* it);
const void* shashi_current_key(const shashi* it);

// Diagnostics through the host's print output, one line per call.
void shash_print_summary_diagnostics(const shash* table);
void shash_print_detailed_diagnostics(const shash* table);

// Hash and compare functions.  For the text variants the user data is a
// fixed key length; 0 means each text's zero-terminated length.
u32 zhash(const void* data, u32 buckets, i32 length);
u32 charHash(const void* text, u32 buckets, i32 length);
u32 varstringHash(const void* vs, u32 buckets, i32 user);
i32 charComp(const void* a, const void* b, i32 length);
i32 varstringComp(const void* a, const void* b, i32 user);
u32 charHashU(const void* text, u32 buckets, i32 length);
u32 varstringHashU(const void* vs, u32 buckets, i32 user);
i32 charCompU(const void* a, const void* b, i32 length);
i32 varstringCompU(const void* a, const void* b, i32 user);
u32 intHash(const void* key, u32 buckets, i32 user);
i32 intComp(const void* a, const void* b, i32 user);

}  // extern "C"
