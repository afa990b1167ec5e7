// The appenders and the maplist XML writer.
//
// The form, byte for byte: a 140-byte head, the entries of the top-level
// maplist at depth 1 (two blanks per level), and "</L>" with no line feed.
// Keys go into the n attribute with &, <, > and " written as entities, and a
// text holding "]]>" is split across two CDATA sections, so no key or text
// can change the structure of the document; ordinary keys and texts are
// written as they are.
#include <math.h>
#include <string.h>

#include "kor/host.h"
#include "kor/maplist.h"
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

// The key's bytes with the four structural characters as entities.
void put_escaped_key(sbuff* sb, const char* k, i32 n) {
    i32 run = 0;
    i32 i = 0;
    // Most keys hold none of them: find the first quickly.
    while (i < n && k[i] != '&' && k[i] != '<' && k[i] != '>' && k[i] != '"') ++i;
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
            default: continue;
        }
        if (i > run) put(sb, k + run, (u32)(i - run));
        put(sb, ent, len);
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

// A CDATA section holding the text; "]]>" inside it closes one section and
// opens the next between "]]" and ">".
void put_cdata(sbuff* sb, const char* t, u32 n) {
    put(sb, "<![CDATA[");
    u32 run = 0;
    u32 from = 2;
    while (from < n) {
        u32 i = from;
        while (i < n && t[i] != '>') ++i;
        if (i == n) break;
        if (t[i - 1] == ']' && t[i - 2] == ']') {
            put(sb, t + run, i - run);
            put(sb, "]]><![CDATA[");
            run = i;
        }
        from = i + 1;
    }
    put(sb, t + run, n - run);
    put(sb, "]]>");
}

void put_text_element(sbuff* sb, const entry* e, const char* text, u32 n, i32 depth) {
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

void write_entries(const maplist* ml, i32 depth, sbuff* sb, i32 level);

void write_entry(const entry* e, i32 depth, sbuff* sb, i32 level) {
    switch (e->datatype) {
        case E_STRING: sb_push_string(sb, e, depth); break;
        case E_VARSTRING: sb_push_varstring(sb, e, depth); break;
        case E_NUMBER: sb_push_number(sb, e, depth); break;
        case E_MAPLIST: {
            const maplist* sub = (const maplist*)e->value.ptr;
            put_spaces(sb, depth);
            put(sb, "<L");
            put_key_attr(sb, e->key, true);
            if (!sub || ml_get_size(sub) <= 0) {
                put(sb, kNil);
                break;
            }
            if (level + 1 >= ML_MAX_DEPTH) {
                // Too deep (or a list holding itself): the document cannot be whole.
                sb->failed = 1;
                break;
            }
            put(sb, ">\n");
            write_entries(sub, depth + 1, sb, level + 1);
            put_spaces(sb, depth);
            put(sb, "</L>\n");
            break;
        }
        default: break;  // missing, pools, blocks, buffers: nothing
    }
}

void write_entries(const maplist* ml, i32 depth, sbuff* sb, i32 level) {
    const entrylist* l = ml->list;
    i32 n = l ? l->size : 0;
    for (i32 i = 0; i < n && !sb->failed; ++i) {
        // Entries of a large list and their texts lie apart in memory: ask
        // for the entries eight ahead and the texts four ahead while this
        // one is written.
        if (i + 8 < n && l->slots[i + 8]) __builtin_prefetch(l->slots[i + 8]);
        if (i + 4 < n && l->slots[i + 4]) {
            // A text, or the record of a nested list.
            const entry* a = l->slots[i + 4];
            const void* text = a->datatype == E_VARSTRING ? (const void*)a->value.vs.text : a->value.ptr;
            if (text && a->datatype != E_NUMBER) __builtin_prefetch(text);
        }
        if (i + 2 < n && l->slots[i + 2] && l->slots[i + 2]->datatype == E_MAPLIST) {
            // A nested list two ahead: its entry list, then its slots.
            const maplist* sub = (const maplist*)l->slots[i + 2]->value.ptr;
            if (sub && sub->list) {
                __builtin_prefetch(sub->list->slots);
                for (i32 k = 0; k < 4 && k < sub->list->size; ++k) __builtin_prefetch(sub->list->slots[k]);
            }
        }
        const entry* e = l->slots[i];
        if (e) write_entry(e, depth, sb, level);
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
    put_text_element(sb, e, t, t ? skStrLen(t) : 0, depth);
    return sb;
}

sbuff* sb_push_varstring(sbuff* sb, const entry* e, i32 depth) {
    if (!sb || !e) return sb;
    const varstring& v = e->value.vs;
    put_text_element(sb, e, v.text, v.length > 0 ? (u32)v.length : 0, depth);
    return sb;
}

sbuff* sb_push_number(sbuff* sb, const entry* e, i32 depth) {
    if (!sb || !e) return sb;
    double d = e->value.number;
    put_spaces(sb, depth);
    put(sb, "<N");
    put_key_attr(sb, e->key, false);
    if (isnan(d)) {
        put(sb, kNil);
        return sb;
    }
    char num[16];
    i32 n = host::xpsstr(num, 12, "%12.99f", d);
    if (n < 0) n = 0;
    if (n > 12) n = 12;
    num[n] = 0;
    put(sb, ">");
    put(sb, num, skStrLen(num));
    put(sb, "</N>\n");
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
