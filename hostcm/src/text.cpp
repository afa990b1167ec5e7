// Blank-padded text routines, min and max.
#include "kor/text.h"

#include <string.h>

#include "kor/frame.h"

namespace {

constexpr u8 kBlank = 0x20;
constexpr u32 kBlanks4 = 0x20202020u;

// Going through memcpy keeps the read legal for any alignment of p and breaks no aliasing rule.
// Four bytes from p on must be readable.
inline u32 load4(const u8* p) {
    u32 w;
    memcpy(&w, p, 4);
    return w;
}

// Index of the first non-blank byte of p[0..n), or n.  Five bytes a step
// while six or more remain.
inline i32 first_nonblank(const u8* p, i32 n) {
    i32 i = 0;
    while (n - i >= 6) {
        if (p[i] != kBlank) return i;
        if (p[i + 1] != kBlank) return i + 1;
        if (p[i + 2] != kBlank) return i + 2;
        if (p[i + 3] != kBlank) return i + 3;
        if (p[i + 4] != kBlank) return i + 4;
        i += 5;
    }
    while (i < n && p[i] == kBlank) ++i;
    return i;
}

}  // namespace

extern "C" {

void vzmp(const void* src, i32 srclen, void* dst, i32 dstlen) {
    u8* d = (u8*)dst;
    if (srclen == 0) {
        if (dstlen > 0) memset(d, kBlank, (size_t)dstlen);
        return;
    }
    if (srclen > dstlen) {
        if (dstlen > 0) memmove(d, src, (size_t)dstlen);
        return;
    }
    // The copy must come before the fill: src and dst may overlap, and blanks written first could
    // destroy source bytes not yet moved.
    memmove(d, src, (size_t)srclen);
    if (dstlen > srclen) memset(d + srclen, kBlank, (size_t)(dstlen - srclen));
}

// Returns the length of the text without its trailing blanks, scanning back from the end. A width
// of zero or less comes back unchanged, so a negative one stays negative.
i32 wzstrip(const void* text, i32 width) {
    if (width <= 0) return width;
    const u8* p = (const u8*)text;
    const u8* end = p + width;
    if (width > 8) {
        // Bytes until the end is 4-aligned, then aligned words that lie
        // wholly inside the field.
        while (((uintptr_t)end & 3u) != 0) {
            if (end[-1] != kBlank) return (i32)(end - p);
            --end;
        }
        while (end - p >= 4 && load4(end - 4) == kBlanks4) end -= 4;
    }
    // Finishes bytewise: the word that stopped the loop above, a rest of under four bytes, or a
    // whole field of eight bytes or fewer.
    while (end > p) {
        if (end[-1] != kBlank) return (i32)(end - p);
        --end;
    }
    return 0;
}

// Justifies the text inside its own field. The shift s is relative to the first non-blank byte.
// For "  abc     " (width 10) lead is 2, n is 8 and len is 3: L gives s = -2 and offset 0, R gives
// 5 and 7, C gives 8 - 7 = 1 and 3, so an odd spare blank falls on the right. Another code leaves
// the text in place.
void wzstjls(void* field, i32 width, char code, i32* length, i32* offset) {
    u8* f = (u8*)field;
    i32 lead = width > 0 ? first_nonblank(f, width) : 0;
    i32 n = width > 0 ? width - lead : 0;
    if (n <= 0) {
        if (length) *length = 0;
        if (offset) *offset = 0;
        return;
    }
    u8* p = f + lead;
    i32 len = wzstrip(p, n);
    i32 s;
    switch (code) {
        case 'L':
        case 'l':
            s = n - width;
            break;
        case 'R':
        case 'r':
            s = n - len;
            break;
        case 'C':
        case 'c':
            s = n - ((len + width + 1) >> 1);
            break;
        default:
            s = 0;
            break;
    }
    if (s != 0) {
        // Old and new positions can overlap, so the text moves first and the bytes it left are
        // blanked afterwards.
        memmove(p + s, p, (size_t)len);
        if (s < 0)
            memset(p + s + len, kBlank, (size_t)(-s));
        else
            memset(p, kBlank, (size_t)s);
    }
    if (length) *length = len;
    if (offset) *offset = lead + s;
}

// Returns the 1-based place of the first difference, negative if a sorts lower: "AB" against "AC"
// gives -2, "AB" against "AB  " gives 0. A null pointer or negative length counts as empty text.
i32 wzstcom(const void* a, i32 alen, const void* b, i32 blen) {
    const u8* x = (const u8*)a;
    const u8* y = (const u8*)b;
    if (!x || alen < 0) alen = 0;
    if (!y || blen < 0) blen = 0;
    i32 common = alen < blen ? alen : blen;
    for (i32 i = 0; i < common; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -(i + 1) : i + 1;
    }
    // The shorter text is padded with blanks.
    if (alen > blen) {
        for (i32 i = common; i < alen; ++i)
            if (x[i] != kBlank) return x[i] < kBlank ? -(i + 1) : i + 1;
    } else {
        for (i32 i = common; i < blen; ++i)
            if (y[i] != kBlank) return kBlank < y[i] ? -(i + 1) : i + 1;
    }
    return 0;
}

// The table is consulted just for bytes that differ. The anchor is read before the loop, so it
// must be set even when n is 0.
i32 wzbcup(const void* a, const void* b, i32 n) {
    const u8* x = (const u8*)a;
    const u8* y = (const u8*)b;
    const u8* up = v_global_gcb_anchor->upcase;
    for (i32 i = 0; i < n; ++i) {
        if (x[i] != y[i]) {
            i32 ux = up[x[i]], uy = up[y[i]];
            if (ux != uy) return ux - uy;
        }
    }
    return 0;
}

i32 wzstlen(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p) ++p;
    return (i32)(p - text);
}

i32 wzstpos(const char* text, i32 n, char c) {
    if (!text || n <= 0) return -1;
    const u8* p = (const u8*)text;
    for (i32 i = 0; i < n; ++i)
        if (p[i] == (u8)c) return i;
    return -1;
}

// Writes no terminator, and the buffer needs up to 11 bytes, as for -2147483648. Digits are
// produced lowest first and copied out backwards; the do loop makes 0 yield one digit.
i32 wzcichr(i32 value, char* buffer) {
    // The magnitude as unsigned, so that the most negative value has one.
    u32 m = value < 0 ? 0u - (u32)value : (u32)value;
    char digits[10];
    i32 n = 0;
    do {
        digits[n++] = (char)('0' + m % 10);
        m /= 10;
    } while (m);
    i32 len = 0;
    if (value < 0) buffer[len++] = '-';
    while (n) buffer[len++] = digits[--n];
    return len;
}

i32 min(i32 a, i32 b) { return a < b ? a : b; }

i32 max(i32 a, i32 b) { return a > b ? a : b; }

}  // extern "C"
