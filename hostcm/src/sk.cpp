// The kernel-style string and memory family.
#include "kor/sk.h"

#include <string.h>

#include "kor/kernel.h"

extern "C" {

u32 skStrLen(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p) ++p;
    return (u32)(p - text);
}

// Counts u32 elements before the zero, not bytes.
u32 skStrTLen(const u32* text) {
    if (!text) return 0;
    const u32* p = text;
    while (*p) ++p;
    return (u32)(p - text);
}

// The source comes first, unlike strcpy. A null source makes dst empty; dst must have room for the
// text and its zero, as no size is checked.
void skStrCpy(const char* src, char* dst) {
    if (!dst) return;
    if (!src) {
        dst[0] = 0;
        return;
    }
    while ((*dst++ = *src++) != 0) {
    }
}

void skStrTCpy(const u32* src, u32* dst) {
    if (!dst) return;
    if (!src) {
        dst[0] = 0;
        return;
    }
    while ((*dst++ = *src++) != 0) {
    }
}

// Changes just the letters a to z and does not stop at a zero byte; n <= 0 changes nothing.
void skStrUp(char* text, i32 n) {
    for (i32 i = 0; i < n; ++i)
        if (text[i] >= 'a' && text[i] <= 'z') text[i] = (char)(text[i] - 'a' + 'A');
}

void skStrLow(char* text, i32 n) {
    for (i32 i = 0; i < n; ++i)
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = (char)(text[i] - 'A' + 'a');
}

void skMemSet(void* buffer, u8 byte, u32 n) {
    if (n) memset(buffer, byte, n);
}

void skMemTSet(u32* words, u32 value, u32 n) {
    for (u32 i = 0; i < n; ++i) words[i] = value;
}

// The ranges must not overlap; skMemSCpy is the one for that. With n 0 neither pointer is used.
void skMemCpy(const void* src, void* dst, u32 n) {
    if (n) memcpy(dst, src, n);
}

void skMemSCpy(const void* src, void* dst, u32 n) {
    if (n) memmove(dst, src, n);
}

// The copy belongs to pool. With n 0 the pool is still asked for a block and nothing is copied.
void* skMemDup(const void* src, u32 n, QJPool* pool) {
    if (!pool || !src) return nullptr;
    void* p = pool->alloc(pool, n, 0);
    if (!p) return nullptr;
    if (n) memcpy(p, src, n);
    return p;
}

i32 skMemCmp(const void* a, const void* b, u32 n) {
    const u8* x = (const u8*)a;
    const u8* y = (const u8*)b;
    for (u32 i = 0; i < n; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

i32 skWMemCmp(const u32* a, const u32* b, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            // The sign of the wrapped difference decides, which is not unsigned order: 0 against
            // 0xFFFFFFFF gives a difference of 1 and so the answer 1.
            i32 d = (i32)(a[i] - b[i]);  // wrapping difference
            return d < 0 ? -1 : 1;
        }
    }
    return 0;
}

// Scans: five elements a step while six or more remain; the same answers as
// an element-by-element scan.
#define KOR_SCAN5(p, n, HIT)                      \
    u32 i = 0;                                    \
    while (n - i >= 6) {                          \
        if (HIT(p[i])) return (i32)i;             \
        if (HIT(p[i + 1])) return (i32)(i + 1);   \
        if (HIT(p[i + 2])) return (i32)(i + 2);   \
        if (HIT(p[i + 3])) return (i32)(i + 3);   \
        if (HIT(p[i + 4])) return (i32)(i + 4);   \
        i += 5;                                   \
    }                                             \
    for (; i < n; ++i)                            \
        if (HIT(p[i])) return (i32)i;             \
    return -1

i32 skMemScan(const void* data, u32 n, u8 byte) {
    if (!data || n == 0) return -1;
    const u8* p = (const u8*)data;
#define HIT(x) ((x) == byte)
    // i never passes n, so n - i cannot wrap. With n = 11 the unrolled loop runs at i = 0 and i =
    // 5, and the tail checks element 10.
    KOR_SCAN5(p, n, HIT);
#undef HIT
}

i32 skMemNScan(const void* data, u32 n, u8 byte) {
    if (!data || n == 0) return -1;
    const u8* p = (const u8*)data;
#define HIT(x) ((x) != byte)
    KOR_SCAN5(p, n, HIT);
#undef HIT
}

i32 skMemTNScan(const u32* words, u32 n, u32 value) {
    if (!words || n == 0) return -1;
    const u32* p = words;
#define HIT(x) ((x) != value)
    KOR_SCAN5(p, n, HIT);
#undef HIT
}

#undef KOR_SCAN5

i32 skMemNot(u8 byte, const void* data, u32 n) {
    if (n == 0) return 1;
    // No differing byte found means the whole range holds byte.
    return skMemNScan(data, n, byte) < 0 ? 1 : 0;
}

i32 skMemTNot(u32 value, const u32* words, u32 n) {
    if (n == 0) return 1;
    return skMemTNScan(words, n, value) < 0 ? 1 : 0;
}

i32 skMissArray(const double* values, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        u64 bits;
        memcpy(&bits, &values[i], 8);
        // Tests for a NaN by its bits: exponent all ones and a non-zero fraction.
        // 0x7FF8000000000000 counts, while infinity, 0x7FF0000000000000, does not; the sign bit is
        // ignored.
        if ((bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull &&
            (bits & 0x000FFFFFFFFFFFFFull) != 0)
            return 1;
    }
    return 0;
}

u32 skUnsup(void) { return KOR_UNSUPPORTED; }

}  // extern "C"
