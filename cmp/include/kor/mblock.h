// Memory blocks: a bump allocator over equal blocks taken from a host pool.
//
// Pieces are handed out from the current block, rounded up to 8 bytes; when
// a block runs short the next one is taken (kept from before a reset, or
// allocated).  Single pieces are never freed: an mblock is rewound as a whole
// with mblock_reset or given back with mblock_destroy.  The risk engine's
// hash tables carry their node blocks in this form, so the record is binary.
#pragma once

#include "kor/abi.h"
#include "kor/kernel.h"

// Block sizes: the requested size rounded up to 8, kept within these bounds.
enum : u32 {
    MBLOCK_MIN_SIZE = 1000,
    MBLOCK_MAX_SIZE = 100000,
    MBLOCK_FIRST_CAPACITY = 100,  // block-array slots at first, doubled when full
};

struct mblock {
    QJPool* pool;       // +0x00
    u32 block_size;     // +0x04
    i32 capacity;       // +0x08 slots of the block array
    i32 zero;           // +0x0C blocks zero-filled, and cleared again on reset
    void** blocks;      // +0x10 capacity pointers; null = no block yet
    i32 current;        // +0x14 index of the current block
    u8* free_ptr;       // +0x18 next free byte in the current block
    u32 left;           // +0x1C bytes left in the current block
    u8 owns_pool;       // +0x20 1 when the mblock created its pool itself
    u8 pad[3];
};
KOR_OFF(mblock, pool, 0x00);
KOR_OFF(mblock, block_size, 0x04);
KOR_OFF(mblock, capacity, 0x08);
KOR_OFF(mblock, zero, 0x0C);
KOR_OFF(mblock, blocks, 0x10);
KOR_OFF(mblock, current, 0x14);
KOR_OFF(mblock, free_ptr, 0x18);
KOR_OFF(mblock, left, 0x1C);
KOR_OFF(mblock, owns_pool, 0x20);
KOR_SIZE(mblock, 36);

// Creation record.  A null pool makes mblock_init create the host pool
// "CMPMBLOCK", owned by the new mblock, and write it back here.
struct mblock_config {
    QJPool* pool;      // +0x00
    u32 block_size;    // +0x04 requested size of each block
    i32 zero;          // +0x08 zero flag
};
KOR_OFF(mblock_config, pool, 0x00);
KOR_OFF(mblock_config, block_size, 0x04);
KOR_OFF(mblock_config, zero, 0x08);
KOR_SIZE(mblock_config, 12);

extern "C" {

// A new mblock with its first block allocated; null when the config is null
// or memory (or the pool) cannot be had.  Whatever was taken before a failure
// stays in the pool.
mblock* mblock_init(mblock_config* config);
// n bytes (rounded up to 8) from the current block; null for a null mblock,
// a negative n, an n larger than the block size, or when memory runs out.
void* mblock_get(mblock* mb, i32 n);
// Rewinds to the first block; the blocks stay and are handed out again in
// the same order (cleared first when the zero flag is set).  Null ignored.
void mblock_reset(mblock* mb);
// Gives everything back: the own pool when the mblock made it, else every
// block, the array and the record through the pool.  Null, or an mblock
// without a pool, is ignored.
void mblock_destroy(mblock* mb);

}  // extern "C"
