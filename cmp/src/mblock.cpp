// Memory blocks: a bump allocator over equal blocks from a host pool.
#include "kor/mblock.h"

#include <string.h>

#include "kor/frame.h"

namespace {

// The block size for a requested size: rounded up to 8, then held within
// 1000 and 100000.  Large requests are clamped before rounding so that the
// rounding cannot wrap.
u32 clamp_block_size(u32 requested) {
    if (requested >= MBLOCK_MAX_SIZE) return MBLOCK_MAX_SIZE;
    u32 size = (requested + 7u) & ~7u;
    if (size <= MBLOCK_MIN_SIZE) return MBLOCK_MIN_SIZE;
    return size;
}

void* block_alloc(mblock* mb) {
    return mb->pool->alloc(mb->pool, mb->block_size, mb->zero ? (u32)POOL_ZERO : 0u);
}

// Doubles the block array; false when the new array cannot be had (the old
// one then stays as it is).
bool grow_array(mblock* mb) {
    u32 cap = (u32)mb->capacity;
    if (cap > 0x7FFFFFFFu / 2 || cap * 2 > 0xFFFFFFFFu / sizeof(void*)) return false;
    u32 new_cap = cap * 2;
    void** arr = (void**)mb->pool->alloc(mb->pool, new_cap * (u32)sizeof(void*), POOL_ZERO);
    if (!arr) return false;
    memcpy(arr, mb->blocks, cap * sizeof(void*));
    mb->pool->free(mb->pool, mb->blocks);
    mb->blocks = arr;
    mb->capacity = (i32)new_cap;
    return true;
}

}  // namespace

mblock* mblock_init(mblock_config* config) {
    if (!config) return nullptr;
    bool owns = false;
    if (!config->pool) {
        QJHandle* k = Exported_QJHandle;
        if (!k || !k->pool_create) return nullptr;
        QJPoolAttr attr = {POOL_ZERO, 0, 0};
        config->pool = k->pool_create(k, &attr, 0, "CMPMBLOCK");
        if (!config->pool) return nullptr;
        owns = true;
    }
    QJPool* pool = config->pool;
    mblock* mb = (mblock*)pool->alloc(pool, sizeof(mblock), 0);
    if (!mb) return nullptr;
    mb->pool = pool;
    mb->block_size = clamp_block_size(config->block_size);
    mb->capacity = MBLOCK_FIRST_CAPACITY;
    mb->zero = config->zero;
    mb->current = 0;
    mb->free_ptr = nullptr;
    mb->left = 0;
    mb->owns_pool = owns ? 1 : 0;
    memset(mb->pad, 0, sizeof mb->pad);
    mb->blocks = (void**)pool->alloc(pool, MBLOCK_FIRST_CAPACITY * sizeof(void*), POOL_ZERO);
    if (!mb->blocks) return nullptr;
    void* first = block_alloc(mb);
    if (!first) return nullptr;
    mb->blocks[0] = first;
    mb->free_ptr = (u8*)first;
    mb->left = mb->block_size;
    return mb;
}

void* mblock_get(mblock* mb, i32 n) {
    if (!mb || n < 0 || (u32)n > mb->block_size) return nullptr;
    u32 r = ((u32)n + 7u) & ~7u;  // n <= 100000: no wrap
    if (mb->left < r) {
        if (mb->current + 1 >= mb->capacity && !grow_array(mb)) return nullptr;
        i32 next = mb->current + 1;
        void* b = mb->blocks[next];
        if (!b) {
            b = block_alloc(mb);
            if (!b) return nullptr;  // the current block stays current
            mb->blocks[next] = b;
        }
        mb->current = next;
        mb->free_ptr = (u8*)b;
        mb->left = mb->block_size;
    }
    void* p = mb->free_ptr;
    mb->free_ptr += r;
    mb->left -= r;
    return p;
}

void mblock_reset(mblock* mb) {
    if (!mb) return;
    if (mb->zero) {
        for (i32 i = 0; i < mb->capacity; ++i)
            if (mb->blocks[i]) memset(mb->blocks[i], 0, mb->block_size);
    }
    mb->current = 0;
    mb->free_ptr = (u8*)mb->blocks[0];
    mb->left = mb->block_size;
}

void mblock_destroy(mblock* mb) {
    if (!mb || !mb->pool) return;
    QJPool* pool = mb->pool;
    if (mb->owns_pool) {
        pool->destroy(pool);  // takes the record, the array and the blocks with it
        return;
    }
    for (i32 i = 0; i < mb->capacity; ++i)
        if (mb->blocks[i]) pool->free(pool, mb->blocks[i]);
    pool->free(pool, mb->blocks);
    pool->free(pool, mb);
}
