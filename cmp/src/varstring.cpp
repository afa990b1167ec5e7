// Counted strings.
#include "kor/varstring.h"

#include <string.h>

#include "kor/text.h"

namespace {
// The bytes a varstring holds: none for a null one, one without text or
// one with a negative length.
i32 held(const varstring* vs) { return vs && vs->text && vs->length > 0 ? vs->length : 0; }
}  // namespace

i32 varstring_set(varstring* vs, const char* text, i32 length) {
    if (!vs || length < 0 || length > VARSTRING_MAX_LENGTH || (length > 0 && !text)) return 1;
    vs->size = (i16)length;
    vs->length = (i16)length;
    vs->text = (char*)text;
    return 0;
}

i32 varstring_set_cstr(varstring* vs, const char* text) {
    if (!vs) return 1;
    i32 n = wzstlen(text);
    if (n > VARSTRING_MAX_LENGTH) return 1;
    // The size counts the terminator where 16 bits can: a text of the
    // longest length has a size of that length, as varstring_dup gives it.
    vs->size = (i16)(!text ? 0 : n < VARSTRING_MAX_LENGTH ? n + 1 : n);
    vs->length = (i16)n;
    vs->text = (char*)text;
    return 0;
}

i32 varstring_equal(const varstring* a, const varstring* b) {
    i32 n = held(a);
    if (n != held(b)) return 0;
    return n == 0 || memcmp(a->text, b->text, (size_t)n) == 0;
}

varstring* varstring_dup(QJPool* pool, const varstring* vs) {
    if (!pool) return nullptr;
    i32 n = held(vs);
    // One piece: the record, then the text and its terminator.
    varstring* copy = (varstring*)pool->alloc(pool, (u32)(sizeof(varstring) + (u32)n + 1), POOL_ZERO);
    if (!copy) return nullptr;
    char* text = (char*)(copy + 1);
    if (n) memcpy(text, vs->text, (size_t)n);
    text[n] = 0;
    copy->size = (i16)(n + 1 > VARSTRING_MAX_LENGTH ? VARSTRING_MAX_LENGTH : n + 1);
    copy->length = (i16)n;
    copy->text = text;
    return copy;
}
