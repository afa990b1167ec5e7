// The appenders and the maplist XML writer.
//
// The form, byte for byte: a 140-byte head, the entries of the top-level
// maplist at depth 1 (two blanks per level), and "</L>" with no line feed.
// Keys go into the n attribute with &, <, > and " written as entities and
// TAB, LF and CR as character references (an attribute would read them back
// as blanks); a text goes into a CDATA section, split where it holds "]]>",
// with each CR written between two sections as a reference (a CDATA section
// would read it back as LF).  So no key or text can change the structure of
// the document, and every one reads back as it was.  The other control
// bytes cannot be carried by XML 1.0 at all: writing one sets the buffer's
// sticky error, and ml_to_xml answers null.  Bytes of 0x80 and above are
// the session's encoding and go as they are, as do ordinary keys and texts.
#include <emmintrin.h>
#include <float.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "kor/host.h"
#include "kor/maplist.h"
#include "kor/mlread.h"
#include "kor/sbuff.h"
#include "kor/sk.h"

namespace {

const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<L xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:noNamespaceSchemaLocation=\"vlist.xsd\">\n";
static_assert(sizeof(kHead) - 1 == 140, "the document head is 140 bytes");
const char kFoot[] = "</L>";
const char kNil[] = " xsi:nil=\"true\" />\n";

// Appends in place while the text has room; only growth goes through
// sbuff_append.
inline void put(sbuff* sb, const char* s, u32 n) {
    if (n <= sb->capacity - sb->length) {
        memcpy(sb->text + sb->length, s, n);
        sb->length += n;
    } else {
        sbuff_append(sb, s, n);
    }
}
template <size_t N>
inline void put(sbuff* sb, const char (&lit)[N]) {
    put(sb, lit, N - 1);
}

void put_spaces(sbuff* sb, i32 depth) {
    static const char blanks[] = "                                                                ";
    u32 n = depth > 0 ? 2u * (u32)depth : 0;
    while (n > 0) {
        u32 k = n < sizeof(blanks) - 1 ? n : (u32)(sizeof(blanks) - 1);
        put(sb, blanks, k);
        n -= k;
    }
}

// The bytes XML 1.0 cannot carry at all, in a text or in an attribute: the
// control bytes other than TAB, LF and CR.  Writing one sets the buffer's
// sticky error: the document would not read back.
inline bool unwritable(u8 c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// Whether a key byte needs care: the four structural characters, and the
// control bytes (an attribute's TAB, LF and CR would read back as blanks).
inline bool key_care(u8 c) { return c <= '>' && (c < 0x20 || c == '&' || c == '<' || c == '>' || c == '"'); }

// Whether a text byte needs care in a CDATA section: CR (the parser reads it
// as LF) and the bytes XML cannot carry.
inline bool text_care(u8 c) { return c < 0x20 && c != '\t' && c != '\n'; }

// The key's bytes with the structural characters and TAB, LF and CR as
// references.
void put_escaped_key(sbuff* sb, const char* k, i32 n) {
    i32 run = 0;
    i32 i = 0;
    // Most keys hold none of them: find the first quickly.
    while (i < n && !key_care((u8)k[i])) ++i;
    if (i == n) {
        put(sb, k, (u32)n);
        return;
    }
    for (; i < n; ++i) {
        const char* ent = nullptr;
        u32 len = 0;
        switch (k[i]) {
            case '&': ent = "&amp;"; len = 5; break;
            case '<': ent = "&lt;"; len = 4; break;
            case '>': ent = "&gt;"; len = 4; break;
            case '"': ent = "&quot;"; len = 6; break;
            case '\t': ent = "&#9;"; len = 4; break;
            case '\n': ent = "&#10;"; len = 5; break;
            case '\r': ent = "&#13;"; len = 5; break;
            default:
                if (!unwritable((u8)k[i])) continue;
                sb->failed = 1;
                break;
        }
        if (i > run) put(sb, k + run, (u32)(i - run));
        if (ent) put(sb, ent, len);
        run = i + 1;
    }
    if (n > run) put(sb, k + run, (u32)(n - run));
}

void put_key_attr(sbuff* sb, const varstring& key, bool always) {
    bool has = key.length > 0 && key.text;
    if (!has && !always) return;
    put(sb, " n=\"");
    if (has) put_escaped_key(sb, key.text, key.length);
    put(sb, "\"");
}

// The text in CDATA sections: "]]>" inside it closes one section and opens
// the next between "]]" and ">", and a CR goes between two sections as a
// reference.  A text without either is one section.
void put_cdata(sbuff* sb, const char* t, u32 n) {
    static const char kOpen[] = "<![CDATA[";
    static const char kClose[] = "]]>";
    bool open = false;
    u32 run = 0;  // start of the bytes not written yet
    for (u32 i = 0; i < n; ++i) {
        u8 c = (u8)t[i];
        bool end = c == '>' && i >= 2 && t[i - 1] == ']' && t[i - 2] == ']';
        if (!end && !text_care(c)) continue;
        if (i > run) {
            if (!open) put(sb, kOpen);
            put(sb, t + run, i - run);
            open = true;
        }
        if (end) {  // "]]" came with the run, in the open section
            put(sb, kClose);
            open = false;
            run = i;  // the ">" opens the next section
            continue;
        }
        if (open) put(sb, kClose);
        open = false;
        if (c == '\r') put(sb, "&#13;");
        else sb->failed = 1;
        run = i + 1;
    }
    if (n > run) {
        if (!open) put(sb, kOpen);
        put(sb, t + run, n - run);
        open = true;
    }
    if (open) put(sb, kClose);
}

// ---------------------------------------------------------- whole elements
//
// Most elements hold nothing that needs care (a key without the structural
// characters and control bytes, a text without "]]>" and control bytes
// other than TAB and LF) and fit in the room the buffer has left: those are
// written in one go straight into the text.  Everything else goes piece by
// piece through put(), which grows the buffer exactly as single appends do
// and writes the same bytes for what needs no care.

const u32 kNilLen = sizeof(kNil) - 1;
const i32 kFastDepth = 32;  // indents of up to 64 blanks are written in one go

// Whether no byte of a key needs care.
bool plain_key(const char* k, i32 n) {
    for (i32 i = 0; i < n; ++i)
        if (key_care((u8)k[i])) return false;
    return true;
}

// Whether a byte of the first n of t needs care: "]]>" or a control byte.
bool text_needs_care(const char* t, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        u8 c = (u8)t[i];
        if (c > '>') continue;
        if (text_care(c) || (c == '>' && i >= 2 && t[i - 1] == ']' && t[i - 2] == ']')) return true;
    }
    return false;
}

// The zero-terminated length of t, and whether a byte of it needs care
// ("]]>", or a control byte other than TAB and LF).  Reads the text in
// aligned groups of 16 bytes: a group never crosses a page, so the bytes
// after the terminator that share its group are read too, and never looked
// at.  One mask per group marks the bytes that may matter, the control
// bytes (the terminator among them) and ">"; only those are looked at.
__attribute__((no_sanitize_address)) u32 scan_text(const char* t, bool* care) {
    const __m128i gt = _mm_set1_epi8('>');
    const __m128i last_control = _mm_set1_epi8(0x1F);
    const __m128i zero = _mm_setzero_si128();
    auto marked = [&](__m128i v) {
        __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, last_control), v);
        return (u32)_mm_movemask_epi8(_mm_or_si128(control, _mm_cmpeq_epi8(v, gt)));
    };
    const char* g = (const char*)((uintptr_t)t & ~(uintptr_t)15);
    u32 skip = (u32)(t - g);
    __m128i v = _mm_load_si128((const __m128i*)g);
    u32 m = (marked(v) >> skip) << skip;
    bool found = false;
    for (;;) {
        while (m) {
            const char* q = g + __builtin_ctz(m);
            m &= m - 1;
            u8 c = (u8)*q;
            if (c == 0) {
                *care = found;
                return (u32)(q - t);
            }
            if (c == '>' ? q - t >= 2 && q[-1] == ']' && q[-2] == ']' : text_care(c)) {
                found = true;
                m &= (u32)_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero));  // only the terminator matters now
            }
        }
        g += 16;
        v = _mm_load_si128((const __m128i*)g);
        m = found ? (u32)_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) : marked(v);
    }
}

// Room for n more bytes without growing.
inline char* room(sbuff* sb, u32 n) {
    return n <= sb->capacity - sb->length ? sb->text + sb->length : nullptr;
}

// Indent(depth) at o, depth 1..kFastDepth, followed by rest more bytes of
// the element.  When the rest is 16 bytes or more the blanks go in whole
// groups of 16, whose excess the rest overwrites; nothing is ever written
// past the element.
inline char* put_indent(char* o, i32 depth, u32 rest) {
    u32 n = 2u * (u32)depth;
    if (rest >= 16) {
        static const char blanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
        for (u32 i = 0; i < n; i += 16) memcpy(o + i, blanks, 16);
    } else {
        memset(o, ' ', n);
    }
    return o + n;
}

// n bytes from s at o.
inline char* copy_in(char* o, const char* s, u32 n) {
    memcpy(o, s, n);
    return o + n;
}

template <size_t N>
inline char* lit(char* o, const char (&s)[N]) {
    memcpy(o, s, N - 1);
    return o + N - 1;
}

// The key attribute of a plain key (nothing for a keyless entry unless
// always), and its length.
inline u32 key_attr_len(const varstring& key, bool always) {
    return key.length > 0 && key.text ? 5u + (u32)key.length : (always ? 5u : 0u);
}
inline char* put_plain_key_attr(char* o, const varstring& key, bool always) {
    bool has = key.length > 0 && key.text;
    if (!has && !always) return o;
    o = lit(o, " n=\"");
    if (has) o = copy_in(o, key.text, (u32)key.length);
    *o++ = '"';
    return o;
}

// Starts an element written whole: its indent, "<", the tag and the key
// attribute (for a keyless entry only when always), with room taken for
// body more bytes, which the caller writes at the answer.  Null when the
// element must go piece by piece: a key that needs entities, an indent
// deeper than kFastDepth, or no room left.
[[gnu::always_inline]] inline char* start_whole(sbuff* sb, const varstring& key, bool always, i32 depth, const char (&tag)[3], u32 body) {
    if (depth < 1 || depth > kFastDepth) return nullptr;
    if (key.length > 0 && key.text && !plain_key(key.text, key.length)) return nullptr;
    u32 indent = 2u * (u32)depth;
    u32 size = indent + 2u + key_attr_len(key, always) + body;
    char* o = room(sb, size);
    if (!o) return nullptr;
    sb->length += size;
    o = put_indent(o, depth, size - indent);
    o = lit(o, tag);
    return put_plain_key_attr(o, key, always);
}

void put_text_element_slow(sbuff* sb, const entry* e, const char* text, u32 n, i32 depth) {
    put_spaces(sb, depth);
    put(sb, "<S");
    put_key_attr(sb, e->key, false);
    if (!text || n == 0) {
        put(sb, kNil);
        return;
    }
    put(sb, ">");
    put_cdata(sb, text, n);
    put(sb, "</S>\n");
}

// An S element; care tells whether a byte of the text needs care.
void put_text_element(sbuff* sb, const entry* e, const char* text, u32 n, bool care, i32 depth) {
    bool nil = !text || n == 0;
    // After the head, either the nil ending or "><![CDATA[" text "]]></S>" LF.
    if (!care && (nil || n <= 0x7FFFFFFFu)) {
        if (char* o = start_whole(sb, e->key, false, depth, "<S", nil ? kNilLen : 18u + n)) {
            if (nil) {
                lit(o, kNil);
            } else {
                o = lit(o, "><![CDATA[");
                o = copy_in(o, text, n);
                lit(o, "]]></S>\n");
            }
            return;
        }
    }
    put_text_element_slow(sb, e, text, n, depth);
}

// The host's best fit of d in 12 characters.
u32 best_fit(double d, char (&num)[16]) {
    i32 w = host::xpsstr(num, 12, "%12.99f", d);
    if (w < 0) w = 0;
    if (w > 12) w = 12;
    num[w] = 0;
    return skStrLen(num);
}

// A text of 12 characters keeps at least five significant digits, so only
// a number this close to the largest can be rounded past it.
const double kRoundsPastTheLargest = DBL_MAX * (1 - 1e-4);

// The text of a number that is not missing, one the reader reads back: for
// an infinity the text the reader takes for one (the host's number input
// takes finite numbers only); else the host's best fit, and where that
// rounds past the largest number, the best fit of the number moved toward
// zero just far enough that its text reads back.
u32 number_text(double d, char (&num)[16]) {
    if (isinf(d)) {
        memcpy(num, d < 0 ? "-INF" : "INF", d < 0 ? 5 : 4);
        return d < 0 ? 4u : 3u;
    }
    u32 n = best_fit(d, num);
    if (fabs(d) < kRoundsPastTheLargest) return n;
    void* format = nullptr;
    u8 conv[40];
    double back;
    for (int i = 0; i < 16 && (mlread_number(&format, conv, num, (i32)n, &back) != 0 || isinf(back)); ++i)
        n = best_fit(d -= d * 1e-5, num);
    return n;
}

void put_number_element(sbuff* sb, const entry* e, i32 depth) {
    double d = e->value.number;
    bool nil = isnan(d);
    char num[16];
    u32 n = nil ? 0 : number_text(d, num);
    const varstring& key = e->key;
    if (char* o = start_whole(sb, key, false, depth, "<N", nil ? kNilLen : 1u + n + 5u)) {
        if (nil) {
            lit(o, kNil);
        } else {
            *o++ = '>';
            o = copy_in(o, num, n);
            lit(o, "</N>\n");
        }
        return;
    }
    put_spaces(sb, depth);
    put(sb, "<N");
    put_key_attr(sb, key, false);
    if (nil) {
        put(sb, kNil);
        return;
    }
    put(sb, ">");
    put(sb, num, n);
    put(sb, "</N>\n");
}

// The start of an L element: indent, "<L", the key attribute (always), and
// the nil ending when empty, else ">" LF.
void put_list_start(sbuff* sb, const varstring& key, bool nil, i32 depth) {
    if (char* o = start_whole(sb, key, true, depth, "<L", nil ? kNilLen : 2u)) {
        if (nil) lit(o, kNil);
        else lit(o, ">\n");
        return;
    }
    put_spaces(sb, depth);
    put(sb, "<L");
    put_key_attr(sb, key, true);
    if (nil) put(sb, kNil);
    else put(sb, ">\n");
}

void put_list_end(sbuff* sb, i32 depth) {
    if (depth >= 1 && depth <= kFastDepth) {
        u32 size = 2u * (u32)depth + 5u;
        if (char* o = room(sb, size)) {
            lit(put_indent(o, depth, 5u), "</L>\n");
            sb->length += size;
            return;
        }
    }
    put_spaces(sb, depth);
    put(sb, "</L>\n");
}

// ------------------------------------------------------------ the walk
//
// The entries of a large maplist, their texts and their nested lists lie
// apart in memory, so the walk asks for them ahead of the writing in
// stages: the entry a few places ahead is asked for, the next closer one
// has its text or nested list record asked for, the next its entry list,
// and so on down, each stage reading only what the stage before it asked
// for one entry earlier.  Nested lists are looked into up to kWarmWidth
// entries; a longer one asks ahead for the rest itself while it is written.

const i32 kWarmLevels = 10;  // two levels of nesting below an entry
const i32 kWarmWidth = 16;
const i32 kWarmGap = 4;  // entries between two stages of one entry

inline void ask(const void* p) { kor_prefetch(p); }

// Stage 1 of an entry: its key, and its text or nested list record.
inline void warm_value(const entry* e) {
    if (e->key.text) ask(e->key.text);
    switch (e->datatype) {
        case E_STRING:
        case E_MAPLIST:
            if (e->value.ptr) ask(e->value.ptr);
            break;
        case E_VARSTRING:
            if (e->value.vs.text) ask(e->value.vs.text);
            break;
        default: break;
    }
}

// Asks for the part of what e leads to at the given stage: 0 the entry, 1
// its key and its text or nested list record, 2 that list's entry list, 3
// its slot array, then the stages of the nested entries, from 4 on.
void warm(const entry* e, i32 stage) {
    if (!e) return;
    if (stage == 0) {
        ask(e);
        return;
    }
    if (stage == 1) {
        warm_value(e);
        return;
    }
    if (e->datatype != E_MAPLIST) return;
    const maplist* m = (const maplist*)e->value.ptr;
    const entrylist* l = m ? m->list : nullptr;
    if (!l) return;
    if (stage == 2) {
        ask(l);
        return;
    }
    i32 n = l->size < kWarmWidth ? l->size : kWarmWidth;
    if (n <= 0) return;
    entry* const* slots = l->slots;
    if (stage == 3) {
        ask(slots);
        ask(slots + n - 1);
        return;
    }
    stage -= 4;
    if (stage == 0) {
        for (i32 k = 0; k < n; ++k)
            if (slots[k]) ask(slots[k]);
    } else if (stage == 1) {
        for (i32 k = 0; k < n; ++k)
            if (slots[k]) warm_value(slots[k]);
    } else {
        for (i32 k = 0; k < n; ++k)
            if (slots[k] && slots[k]->datatype == E_MAPLIST) warm(slots[k], stage);
    }
}

void write_entries(const maplist* ml, i32 depth, sbuff* sb, i32 level);

void write_entry(const entry* e, i32 depth, sbuff* sb, i32 level) {
    switch (e->datatype) {
        case E_STRING: sb_push_string(sb, e, depth); break;
        case E_VARSTRING: sb_push_varstring(sb, e, depth); break;
        case E_NUMBER: sb_push_number(sb, e, depth); break;
        case E_MAPLIST: {
            const maplist* sub = (const maplist*)e->value.ptr;
            bool nil = !sub || ml_get_size(sub) <= 0;
            put_list_start(sb, e->key, nil, depth);
            if (nil) break;
            if (level + 1 >= ML_MAX_DEPTH) {
                // Too deep (or a list holding itself): the document cannot be whole.
                sb->failed = 1;
                break;
            }
            write_entries(sub, depth + 1, sb, level + 1);
            put_list_end(sb, depth);
            break;
        }
        default: break;  // missing, pools, blocks, buffers: nothing
    }
}

void write_entries(const maplist* ml, i32 depth, sbuff* sb, i32 level) {
    const entrylist* l = ml->list;
    i32 n = l ? l->size : 0;
    entry* const* slots = n > 0 ? l->slots : nullptr;
    if (n <= kWarmWidth) {
        // Short: its parent asked for it ahead, or it is small enough not to matter.
        for (i32 i = 0; i < n && !sb->failed; ++i)
            if (const entry* e = slots[i]) write_entry(e, depth, sb, level);
        return;
    }
    // Before entry i is written, entry i + 1 + s * kWarmGap reaches stage
    // kWarmLevels - 1 - s: an entry goes from one stage to the next every
    // kWarmGap entries, which gives what a stage asked for the time of
    // that many entries to arrive, even when each one is a short text.
    // The entries the loop starts too late for go through their stages at
    // once, stage by stage.
    for (i32 t = 0; t < kWarmLevels; ++t) {
        i32 upto = (kWarmLevels - 1 - t) * kWarmGap;  // entries 0 ... upto had stage t before entry 0
        for (i32 j = 0; j <= upto && j < n; ++j) warm(slots[j], t);
    }
    for (i32 i = 0; i < n && !sb->failed; ++i) {
        for (i32 s = 0; s < kWarmLevels; ++s) {
            i32 j = i + 1 + s * kWarmGap;
            if (j >= n) break;
            warm(slots[j], kWarmLevels - 1 - s);
        }
        if (const entry* e = slots[i]) write_entry(e, depth, sb, level);
    }
}

}  // namespace

extern "C" {

sbuff* sb_create(QJPool* pool, i32 capacity) {
    sbuff_config c = {pool, capacity > 0 ? (u32)capacity : 200u, 0};
    sbuff* sb = sbuff_init(&c);
    if (!sb) host::xpslog("%1zMemory error.");
    return sb;
}

void sb_free(sbuff*) {}

sbuff* sb_concat_nstring(sbuff* sb, const char* data, i32 n) {
    if (sb && data && n != 0) sbuff_append(sb, data, (u32)n);
    return sb;
}

sbuff* sb_concat_string(sbuff* sb, const char* text) {
    if (sb && text) sbuff_append(sb, text, skStrLen(text));
    return sb;
}

sbuff* sb_concat_varstring(sbuff* sb, const varstring* vs) {
    if (sb && vs && vs->text && vs->length > 0) sbuff_append(sb, vs->text, (u32)vs->length);
    return sb;
}

sbuff* sb_concat_sb(sbuff* dst, const sbuff* src) {
    if (dst && src && src->length) sbuff_append(dst, src->text, src->length);
    return dst;
}

sbuff* sb_push_spaces(sbuff* sb, i32 depth) {
    if (sb) put_spaces(sb, depth);
    return sb;
}

sbuff* sb_create_XML_header(sbuff* sb) {
    if (sb) put(sb, kHead);
    return sb;
}

sbuff* sb_create_XML_footer(sbuff* sb) {
    if (sb) put(sb, kFoot);
    return sb;
}

sbuff* sb_push_string(sbuff* sb, const entry* e, i32 depth) {
    if (!sb || !e) return sb;
    const char* t = (const char*)e->value.ptr;
    bool care = false;
    u32 n = t ? scan_text(t, &care) : 0;
    put_text_element(sb, e, t, n, care, depth);
    return sb;
}

sbuff* sb_push_varstring(sbuff* sb, const entry* e, i32 depth) {
    if (!sb || !e) return sb;
    const varstring& v = e->value.vs;
    u32 n = v.length > 0 ? (u32)v.length : 0;
    put_text_element(sb, e, v.text, n, v.text && text_needs_care(v.text, n), depth);
    return sb;
}

sbuff* sb_push_number(sbuff* sb, const entry* e, i32 depth) {
    if (!sb || !e) return sb;
    put_number_element(sb, e, depth);
    return sb;
}

char* sb_pool_get_string(QJPool* pool, u32 n) {
    if (!pool || n == 0xFFFFFFFFu) return nullptr;
    char* s = (char*)pool->alloc(pool, n + 1, POOL_ZERO);
    if (s) s[0] = 0;
    return s;
}

sbuff* ml_to_sb(const maplist* ml, i32 depth, sbuff* sb) {
    if (!ml || !sb) return nullptr;
    if (depth == 0) put(sb, kHead);
    write_entries(ml, depth + 1, sb, depth);
    if (depth == 0) put(sb, kFoot);
    return sb;
}

sbuff* ml_to_xml(const maplist* ml, const char* trailer, sbuff* sb) {
    if (!ml || !sb) return nullptr;
    ml_to_sb(ml, 0, sb);
    if (trailer) sbuff_append(sb, trailer, skStrLen(trailer));
    return sb->failed ? nullptr : sb;
}

}  // extern "C"
