// The method XML reader: callbacks on the kernel's XML parser that take a
// request's method element and korcode text into the MethodContext, and
// echo the element tree to the log while they read.
//
// Elements are matched by their local name, whatever their prefix.  The
// source is the character data of the korcode element: every piece the
// parser delivers is appended, in order, to a text emptied at each korcode
// start (whitespace between pieces counts; the writer writes none).  A
// parse that fails leaves the parser reset, ready for the next request.
#include <string.h>

#include "kor/frame.h"
#include "kor/gcb.h"
#include "kor/host.h"
#include "kor/qjl.h"
#include "kor/rskmsg.h"
#include "kor/trnobx.h"

namespace {

const char kBlanks[] = "                              ";  // the echo's deepest indent: 30
const i32 kMaxIndent = 30;
const i32 kEchoAttributeValue = 32;  // value bytes an echo shows
const i32 kEchoLine = 256;

MethodXmlReader* reader_of(void* block) { return (MethodXmlReader*)block; }

i32 indent_of(const MethodXmlReader* r) {
    return r->depth < 0 ? 0 : r->depth > kMaxIndent ? kMaxIndent : r->depth;
}

const i32* alias_of(const MethodContext* mc) {
    const RiskComponentContext* c = mc->context;
    return c && c->rskcon ? c->rskcon->message_alias : nullptr;
}

bool named(const char* s, i32 n, const char* word, i32 length) {
    return n == length && memcmp(s, word, (size_t)n) == 0;
}

i32 session_encoding() {
    Gcb* g = v_global_gcb_anchor;
    if (!g || !g->encoding) return 0;
    i32 enc;
    memcpy(&enc, g->encoding + 0x2C, 4);
    return enc;
}

// Takes at most max bytes of a value into a varstring of the context.
void take(varstring* vs, i32 max, const char* v, i32 n) {
    if (n > max) n = max;
    memcpy(vs->text, v, (size_t)n);
    vs->text[n] = 0;
    vs->length = (i16)n;
}

// The method element's attributes; an empty value keeps the context's.
void parseMethod(MethodXmlReader* r, i32 count, const QJXmlAttr* attrs) {
    MethodContext* mc = r->methodContext;
    for (i32 i = 0; i < count; ++i) {
        const QJXmlAttr& a = attrs[i];
        if (a.value_len <= 0 || !a.value) continue;
        if (named(a.name, a.name_len, "kind", 4)) {
            mc->kind = a.value[0];
            r->kindGiven = 1;
        } else if (named(a.name, a.name_len, "description", 11)) {
            take(&mc->description, RSK_METHOD_DESC_MAX, a.value, a.value_len);
            r->descriptionGiven = 1;
        } else if (named(a.name, a.name_len, "name", 4)) {
            take(&mc->name, RSK_METHOD_NAME_MAX, a.value, a.value_len);
        }
    }
}

// Appends a piece of the source; 1 when it cannot be stored.  The source
// grows geometrically in the context's pool.
i32 parseKorcode(MethodXmlReader* r, const char* text, u64 length) {
    MethodContext* mc = r->methodContext;
    if (r->outOfMemory) return 1;
    u64 need = (u64)(u32)mc->source_length + length + 1;
    if (need > 0x7FFFFFFFu) {
        r->outOfMemory = 1;
        return 1;
    }
    if ((u64)(u32)mc->source_capacity < need) {
        u64 cap = 2 * (u64)(u32)mc->source_capacity;
        if (cap < need) cap = need;
        if (cap > 0x7FFFFFFFu) cap = need;
        QJPool* p = mc->pool;
        auto* grown = (char*)p->realloc(p, mc->source, (u32)cap, 0);
        if (!grown) {
            r->outOfMemory = 1;
            return 1;
        }
        mc->source = grown;
        mc->source_capacity = (i32)cap;
    }
    memcpy(mc->source + mc->source_length, text, (size_t)length);
    mc->source_length += (i32)length;
    mc->source[mc->source_length] = 0;
    return 0;
}

// The echo of an element start: one log line, written as an insert.
void printElement(MethodXmlReader* r, const char* prefix, i32 prefix_len, const char* uri, i32 uri_len,
                  const char* local, i32 local_len, i32 count, const QJXmlAttr* attrs) {
    char* line = r->echoLine;
    i32 indent = indent_of(r);
    i32 n = uri_len > 0 ? host::xpsstr(line, kEchoLine, "%.*s<%.*s:%.*s(namespace %.*s)", indent, kBlanks,
                                       prefix_len, prefix, local_len, local, uri_len, uri)
                        : host::xpsstr(line, kEchoLine, "%.*s<%.*s", indent, kBlanks, local_len, local);
    if (n < 0) n = 0;
    for (i32 i = 0; i < count && n < kEchoLine; ++i) {
        const QJXmlAttr& a = attrs[i];
        i32 shown = a.value_len < kEchoAttributeValue ? a.value_len : kEchoAttributeValue;
        i32 m = host::xpsstr(line + n, kEchoLine - n, " %.*s='%.*s'", a.name_len, a.name, shown, a.value);
        if (m > 0) n += m;
    }
    if (n > kEchoLine) n = kEchoLine;
    line[n] = '>';
    line[n + 1] = 0;
    host::xpslog("%s", line);
}

i32 cbElemStart(void* block, const char* prefix, i32 prefix_len, const char* uri, i32 uri_len,
                const char* local, i32 local_len, u32 empty, u32, void*, i32 count, QJXmlAttr* attrs) {
    MethodXmlReader* r = reader_of(block);
    if (r->trace) printElement(r, prefix, prefix_len, uri, uri_len, local, local_len, count, attrs);
    ++r->depth;
    if (named(local, local_len, "method", 6)) {
        parseMethod(r, count, attrs);
    } else if (named(local, local_len, "korcode", 7)) {
        // An empty korcode has no text: the source is empty, nothing captured.
        r->methodContext->source_length = 0;
        r->inKorcode = empty ? 0 : 1;
    }
    if (empty) --r->depth;
    return 0;
}

i32 cbElemEnd(void* block, const char* prefix, i32 prefix_len, const char* uri, i32 uri_len,
              const char* local, i32 local_len) {
    MethodXmlReader* r = reader_of(block);
    --r->depth;
    if (named(local, local_len, "korcode", 7)) r->inKorcode = 0;
    if (!r->trace) return 0;
    i32 indent = indent_of(r);
    if (uri_len > 0)
        host::xpslog("%.*s</%.*s:%.*s(namespace %.*s)>", indent, kBlanks, prefix_len, prefix, local_len, local,
                     uri_len, uri);
    else
        host::xpslog("%.*s</%.*s>", indent, kBlanks, local_len, local);
    return 0;
}

i32 cbCharData(void* block, const char* text, u64 length) {
    MethodXmlReader* r = reader_of(block);
    if (r->inKorcode) parseKorcode(r, text, length);
    if (r->trace) host::xpslog("%.*s%.*s", indent_of(r), kBlanks, (i32)length, text);
    return 0;
}

// Destroys what the reader holds of the kernel's: the parser first.
void release(MethodXmlReader* r) {
    if (r->parser) r->parser->destroy(r->parser);
    if (r->journal) r->journal->destroy(r->journal);
    if (r->extension) r->extension->release(r->extension);
    r->parser = nullptr;
    r->journal = nullptr;
    r->extension = nullptr;
}

// A reader that could not be made whole goes again.
MethodXmlReader* give_up(MethodXmlReader* r) {
    QJPool* p = r->methodContext->pool;
    release(r);
    p->free(p, r);
    return nullptr;
}

}  // namespace

extern "C" {

MethodXmlReader* trnobx_XMLinit(MethodContext* mc, i32 trace) {
    if (!mc || !mc->pool) return nullptr;
    const i32* alias = alias_of(mc);
    QJPool* p = mc->pool;
    auto* r = (MethodXmlReader*)p->alloc(p, sizeof(MethodXmlReader), POOL_ZERO);
    if (!r) {
        rskmlog(alias, 167, 6015);
        return nullptr;
    }
    r->methodContext = mc;
    QJHandle* k = Exported_QJHandle;
    auto load = k ? (qj_load_extension_fn)k->load_extension : nullptr;
    static const u32 kExtension[] = {'q', 'j', 'e', 'x', 'm', 'l'};
    r->extension = load ? load(k, kExtension, 6, nullptr) : nullptr;
    if (!r->extension) {
        rskmlog(alias, 167, 6016);
        return give_up(r);
    }
    r->callbacks.char_data = &cbCharData;
    r->callbacks.elem_end = &cbElemEnd;
    r->callbacks.elem_start = &cbElemStart;
    r->trace = trace;
    QJJnlAttr ja = {};
    r->journal = qj_create_journal(k, &ja, "TRNOBXXMLJRN");
    if (!r->journal) {
        host::xpslog("%1zUnable to create QJJnl.");
        return give_up(r);
    }
    r->attributes.encoding = session_encoding();
    r->attributes.encoding2 = r->attributes.encoding;
    r->attributes.callbacks = &r->callbacks;
    r->parser = r->extension->create_parser(r->extension, &r->attributes, r->journal, "CMPXML Parser");
    if (!r->parser) {
        rskmlog(alias, 167, 6017);
        return give_up(r);
    }
    return r;
}

i32 trnobx_XMLparse(MethodXmlReader* r, i32 trace, const char* text, i32 length) {
    if (!r || !r->parser) return 1;
    r->trace = trace;
    r->outOfMemory = 0;
    r->inKorcode = 0;
    r->depth = 0;
    r->kindGiven = 0;
    r->descriptionGiven = 0;
    i32 rc = r->parser->parse(r->parser, text, (u64)(u32)(length > 0 ? length : 0), 1);
    if (rc != 0) {
        r->errorLength = 0;
        qjlStatusToBuf(r->journal, (u32)rc, r->errorText, 256, &r->errorLength);
        // A parser stopped midway takes no further text until it is reset.
        r->parser->reset(r->parser, &r->attributes);
        return 1;
    }
    if (r->outOfMemory) {
        static const u32 kFormat[] = {'%', '.', '*', 'h', 'S'};
        r->errorLength = 0;
        qjlMessageToBuf(r->journal, kFormat, 5, r->errorText, 256, &r->errorLength, 13, "Out of memory");
        return 1;
    }
    return 0;
}

i32 trnobx_XMLerror(MethodXmlReader* r, char* target, i32 capacity) {
    if (!r || r->errorLength <= 0 || !target || capacity <= 0) return 0;
    QJConverter* conv = gcb_session_converter(v_global_gcb_anchor);
    if (!conv || !conv->convert) return 0;
    i32 n = r->errorLength < 256 ? r->errorLength : 256;
    i32 made = 0;
    if (conv->convert(conv, r->errorText, n * 4, target, capacity, &made, 0) != 0) return 0;
    return made < 0 ? 0 : made > capacity ? capacity : made;
}

void trnobx_XMLfree(MethodXmlReader* r) {
    if (!r) return;
    release(r);
    memset(r, 0, sizeof *r);
}

}  // extern "C"
