// The string buffer.
#include "kor/sbuff.h"

#include <string.h>

#include "kor/frame.h"
#include "kor/sk.h"

namespace {
// Builds a growable byte buffer whose header and text both come from one pool, either the caller's
// or one made for the buffer. Appends copy bytes to the end and enlarge the text through the pool
// when needed. No terminator is added, so the text goes together with its length.
const u32 kWhole = 0xFFFFFFFFu;

QJPool* make_pool(const char* name, u32 flags) {
    QJHandle* k = Exported_QJHandle;
    if (!k || !k->pool_create) return nullptr;
    QJPoolAttr attr = {flags, 0, 0};
    return k->pool_create(k, &attr, 0, name);
}
}  // namespace

extern "C" {

sbuff* sbuff_init(sbuff_config* config) {
    if (!config) return nullptr;
    bool own = false;
    if (!config->pool) {
        // The new pool is stored in config too; a later init with the same config takes it as a
        // caller's pool.
        config->pool = make_pool("CMPSBUFF", POOL_ZERO);
        if (!config->pool) return nullptr;
        own = true;
    }
    if (config->capacity == 0) config->capacity = 256;
    QJPool* p = config->pool;
    sbuff* sb = (sbuff*)p->alloc(p, sizeof(sbuff), 0);
    char* text = sb ? (char*)p->alloc(p, config->capacity, config->zero ? (u32)POOL_ZERO : 0u) : nullptr;
    if (!text) {
        if (own) {
            // The pool was made for this buffer alone: nothing else is in it.
            p->destroy(p);
            config->pool = nullptr;
        } else if (sb) {
            p->free(p, sb);
        }
        return nullptr;
    }
    sb->pool = p;
    sb->text = text;
    sb->capacity = config->capacity;
    sb->length = 0;
    sb->zero = config->zero;
    sb->owns_pool = own ? 1 : 0;
    sb->failed = 0;
    sb->pad[0] = sb->pad[1] = 0;
    return sb;
}

i32 sbuff_append(sbuff* sb, const void* data, u32 n) {
    if (!sb) return 1;
    // kWhole asks for data to be measured as a zero-terminated string; null data then counts as
    // empty and succeeds.
    if (n == kWhole) n = data ? skStrLen((const char*)data) : 0;
    if (n == 0) return 0;
    if (!data) return 1;
    // Compared by subtraction because length + n could wrap. The failed mark stays until
    // sbuff_reset.
    if (n > 0xFFFFFFFFu - sb->length) {
        sb->failed = 1;
        return 1;
    }
    u32 need = sb->length + n;
    if (need > sb->capacity) {
        u32 grown = sb->capacity > 0x7FFFFFFFu ? 0xFFFFFFFFu : 2 * sb->capacity;
        // Doubling, unless one append needs more: from 256, a need of 260 gives 512 and a need of
        // 1250 gives 1250.
        u32 cap = grown > need ? grown : need;
        char* t = (char*)sb->pool->realloc(sb->pool, sb->text, cap, sb->zero ? (u32)POOL_ZERO : 0u);
        if (!t) {
            sb->failed = 1;
            return 1;
        }
        sb->text = t;
        sb->capacity = cap;
    }
    memcpy(sb->text + sb->length, data, n);
    sb->length = need;
    return 0;
}

u32 sbuff_getLength(const sbuff* sb) { return sb ? sb->length : 0; }

const char* sbuff_getString(const sbuff* sb) { return sb ? sb->text : nullptr; }

void sbuff_reset(sbuff* sb) {
    if (!sb) return;
    sb->length = 0;
    sb->failed = 0;
    if (sb->zero && sb->text) memset(sb->text, 0, sb->capacity);
}

void sbuff_destroy(sbuff* sb) {
    if (!sb || !sb->pool) return;
    QJPool* p = sb->pool;
    if (sb->owns_pool) {
        // The header lives in this pool as well, so sb must not be touched afterwards.
        p->destroy(p);
        return;
    }
    if (sb->text) p->free(p, sb->text);
    p->free(p, sb);
}

}  // extern "C"
