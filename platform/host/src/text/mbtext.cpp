// Vector 4 routines of the stand-in host: multi-byte text helpers, and the
// translation tables of the control block (gcb +0x6C).
//
// The session is single-byte unless its encoding descriptor (session +0x0C)
// is set and its multi-byte flag (session +0x24) is on.  Two multi-byte
// encodings are served, by the session's encoding number (session +0x28):
//   20         UTF-8: 0xC2-0xDF, 0xE0-0xEF, 0xF0-0xF4 lead 2-, 3- and
//              4-byte characters of continuation bytes 0x80-0xBF;
//   any other  a double-byte encoding: 0x81-0x9F and 0xE0-0xFC lead a
//              character of two bytes, the second byte any value.
// Bytes that start no character (a stray continuation byte, an unknown
// lead) and the bytes of a character cut off by the end of the text are
// invalid (class 0).
#include <cstring>

#include "korsim/host.h"

namespace korsim {

namespace {

// The scan record of wzsxoff, as the modules fill it.
struct ScanRecord {
    i16 length;       // +0
    i16 limit;        // +2 lowered to the start of a character cut off by the end
    const u8* text;   // +4
    i16 last;         // +8 offset of the last classified byte
    i16 last_class;   // +10 its class
    i16 char_start;   // +12 start of the character holding it (0 at first)
    u8 b14[2];        // +14
    i32 checked;      // +16 0 until the text's end has been checked
};
static_assert(offsetof(ScanRecord, limit) == 2);
static_assert(offsetof(ScanRecord, text) == 4);
static_assert(offsetof(ScanRecord, last) == 8);
static_assert(offsetof(ScanRecord, last_class) == 10);
static_assert(offsetof(ScanRecord, char_start) == 12);
static_assert(offsetof(ScanRecord, checked) == 16);
static_assert(sizeof(ScanRecord) == 20);

enum : i32 { kInvalid = 0, kSingle = 1, kLead = 2, kTrail = 3 };
constexpr i32 kUtf8 = 20;

bool multibyte_session(const Gcb* g) {
    return g->session && g->session->encoding_descriptor && g->session->multibyte;
}

// Bytes of the character that starts at text[at]: 1 for a single byte,
// 2 to 4 for a multi-byte character (counted even when the text ends
// first), 0 for a byte that starts no character.
int char_length(i32 encoding, const u8* text, int at, int length) {
    u8 b = text[at];
    if (encoding == kUtf8) {
        int n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3
                                                      : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        for (int i = 1; i < n && at + i < length; ++i)
            if ((text[at + i] & 0xC0) != 0x80) return 0;
        return n;
    }
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? 2 : 1;
}

i32 sim_wzsxoff(void* record, i32 offset) {
    Host& h = host();
    h.note_call(sig::wzsxoff_v, sig::wzsxoff_s);
    if (auto forced = h.forced(sig::wzsxoff_v, sig::wzsxoff_s)) return *forced;
    auto* r = (ScanRecord*)record;
    if (!r || !r->text || offset < 0 || offset >= r->length) return kInvalid;
    const i32 encoding = h.gcb()->session->encoding;
    const int length = r->length;

    if (!r->checked) {
        int q = 0;
        while (q < length) {
            int n = char_length(encoding, r->text, q, length);
            if (n == 0) n = 1;
            if (q + n > length) {
                r->limit = (i16)q;
                break;
            }
            q += n;
        }
        r->checked = 1;
    }

    // Walk the characters from the last known character start (or from the
    // beginning when asked about an earlier byte) up to the one holding offset.
    int q = r->char_start >= 0 && r->char_start <= offset ? r->char_start : 0;
    int n;
    for (;;) {
        n = char_length(encoding, r->text, q, length);
        int step = n == 0 ? 1 : n;
        if (q + step > offset) break;
        q += step;
    }
    i32 cls;
    if (n == 0 || q + n > length)
        cls = kInvalid;
    else if (n == 1)
        cls = kSingle;
    else
        cls = offset == q ? kLead : kTrail;
    r->char_start = (i16)q;
    r->last = (i16)offset;
    r->last_class = (i16)cls;
    return cls;
}

i32 sim_wzsxupr(char* text, i32 length) {
    Host& h = host();
    h.note_call(sig::wzsxupr_v, sig::wzsxupr_s);
    if (auto forced = h.forced(sig::wzsxupr_v, sig::wzsxupr_s)) return *forced;
    if (!text || length <= 0) return 0;
    const Gcb* g = h.gcb();
    auto* t = (u8*)text;
    if (!multibyte_session(g)) {
        for (i32 i = 0; i < length; ++i) t[i] = g->upcase[t[i]];
        return 0;
    }
    const i32 encoding = g->session->encoding;
    for (i32 i = 0; i < length;) {
        int n = char_length(encoding, t, i, length);
        if (n == 1) {
            if (t[i] >= 'a' && t[i] <= 'z') t[i] = (u8)(t[i] - 32);
        } else if (encoding == kUtf8 && n == 2 && i + 1 < length && t[i] == 0xC3 && t[i + 1] >= 0xA0 &&
                   t[i + 1] <= 0xBE && t[i + 1] != 0xB7) {
            t[i + 1] = (u8)(t[i + 1] - 0x20);  // à ... þ to À ... Þ, but ÷
        }
        i += n == 0 ? 1 : n;
    }
    return 0;
}

// Translation tables: entry index + 3 is table index 0 to 4.  Table 0 is
// the identity, 1 lower-cases, 2 is the control block's upper-case table,
// 3 turns control characters into blanks, 4 swaps the case of letters.
// Entries 0 to 2 are identities.
u8 g_identity[256], g_lower[256], g_blank_controls[256], g_swap_case[256];
const u8* g_tables[8];

void fill_tables() {
    for (int c = 0; c < 256; ++c) {
        g_identity[c] = (u8)c;
        g_lower[c] = (u8)(c >= 'A' && c <= 'Z' ? c + 32 : c);
        g_blank_controls[c] = (u8)(c < 0x20 || c == 0x7F ? ' ' : c);
        g_swap_case[c] = (u8)(c >= 'A' && c <= 'Z' ? c + 32 : c >= 'a' && c <= 'z' ? c - 32 : c);
    }
}

}  // namespace

void bind_mbtext_routines(Host& h) {
    fill_tables();
    Gcb* g = h.gcb();
    g_tables[0] = g_tables[1] = g_tables[2] = g_identity;
    g_tables[3] = g_identity;
    g_tables[4] = g_lower;
    g_tables[5] = g->upcase;
    g_tables[6] = g_blank_controls;
    g_tables[7] = g_swap_case;
    g->xlate_tables = g_tables;
    KORSIM_BIND(h, wzsxoff, &sim_wzsxoff);
    KORSIM_BIND(h, wzsxupr, &sim_wzsxupr);
}

}  // namespace korsim
