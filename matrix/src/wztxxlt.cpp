// Translation of a text through one of the host's translation tables.
//
// In a multi-byte session only single-byte characters are translated; the
// bytes of multi-byte characters pass unchanged, as classified by the
// host's wzsxoff.  Upper-casing (table 2) in the session encoding 20 is left
// to the host's own multi-byte upper-caser wzsxupr.
#include "kor/host.h"
#include "kor/zmatrix.h"

namespace {
constexpr i32 kUpcaseTable = 2;
constexpr i32 kEncodingOwnUpcase = 20;
}  // namespace

extern "C" u32 wztxxlt(i32 index, const char* src, char* dst, i32 len) {
    if (index < 0 || index > 4) return ZM_BAD_TABLE;
    if (len <= 0) return 0;

    const Gcb* g = v_global_gcb_anchor;
    const u8* table = g->xlate_tables[index + 3];
    const HostSession* session = g->session;
    const void* descriptor = session ? session->encoding_descriptor : nullptr;

    if (descriptor && session->encoding == kEncodingOwnUpcase && index == kUpcaseTable) {
        memmove(dst, src, (size_t)len);
        host::wzsxupr(dst, len);
        return 0;
    }
    if (!descriptor || !session->multibyte) {
        for (i32 i = 0; i < len; ++i) dst[i] = (char)table[(u8)src[i]];
        return 0;
    }

    MbScanRecord rec;
    rec.length = (i16)len;
    rec.limit = (i16)len;
    rec.text = src;
    rec.last = 0;
    rec.last_class = 0;
    rec.w12 = 0;
    rec.w16 = 0;
    host::wzsxoff(&rec, 0);
    for (i32 i = 0; i < len; ++i) {
        const u8 c = (u8)src[i];
        if (i > rec.limit || rec.limit == 0) {
            dst[i] = (char)c;
            continue;
        }
        const i32 cls = rec.last == i && rec.last_class != 0 ? rec.last_class : host::wzsxoff(&rec, i);
        dst[i] = (char)(cls == MB_SINGLE ? table[c] : c);
    }
    return 0;
}
