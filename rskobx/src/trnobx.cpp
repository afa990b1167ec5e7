// The Methods component's operations and its method XML writer.
//
// Every operation ends in one reply written from the context as it then
// stands; the reply describes the record the context holds, and a record
// kept from an earlier operation is found again by its name before a reply
// shows it (another component given the same context may have deleted it
// meanwhile).  A record update is all or nothing: the new text block and
// line array are had before anything of the record changes, and the blocks
// they replace are left to the engine, which keeps them.
#include "kor/trnobx.h"

#include <string.h>

#include "kor/frame.h"
#include "kor/host.h"
#include "kor/rskmsg.h"
#include "kor/sk.h"
#include "kor/text.h"

namespace {

const char kEndLine[] = ";_q_U_i_T_;";
const char kImproper[] = "Improper XML code: ";  // 19 bytes
const char kUpdating[] = "Updating Method from XML";
const char kCannotAllocate[] = "%1zCannot allocate %li bytes of memory for \"%s\".";
const i32 kMethodKind = 'N';

RSKCON* rskcon_of(const MethodContext* mc) { return mc->context ? mc->context->rskcon : nullptr; }

i32 clamp_length(i32 n) { return n < 0 ? 0 : n > TRNOBX_MESSAGE_AREA ? TRNOBX_MESSAGE_AREA : n; }

// --- the message ------------------------------------------------------------------

// The message area's text, from a format with a counted text (or none).
void say(MethodContext* mc, const char* format, i32 length = 0, const char* text = nullptr) {
    RiskComponentContext* c = mc->context;
    if (!c || !c->message) return;
    i32 n = host::xpsstr(c->message, TRNOBX_MESSAGE_AREA, format, length, text);
    c->message_length = (i16)clamp_length(n);
}

// The engine's memory could not be had: the log line, and the same text as
// the message.
void cannot_allocate(MethodContext* mc, u32 size) {
    host::xpslog(kCannotAllocate, (long)size, kUpdating);
    RiskComponentContext* c = mc->context;
    if (!c || !c->message) return;
    i32 n = host::xpsstr(c->message, TRNOBX_MESSAGE_AREA, kCannotAllocate, (long)size, kUpdating);
    c->message_length = (i16)clamp_length(n);
}

// --- the context's state ----------------------------------------------------------

void reset(MethodContext* mc) {
    mc->kind = (char)kMethodKind;
    mc->name.length = 0;
    mc->description.length = 0;
    mc->parseMessage.length = 0;
    if (RiskComponentContext* c = mc->context) {
        c->message_length = 0;
        c->answer_length = 0;
    }
    mc->editable = 1;
    mc->record = nullptr;
}

// Copies at most max bytes of n into a varstring over its own area, a NUL
// after them.
void copy_into(varstring* vs, i32 max, const char* text, i32 n) {
    if (!text || n < 0) n = 0;
    if (n > max) n = max;
    if (n > 0) memcpy(vs->text, text, (size_t)n);
    vs->text[n] = 0;
    vs->length = (i16)n;
}

void copy_name(MethodContext* mc, const char* name) {
    copy_into(&mc->name, RSK_METHOD_NAME_MAX, name, name ? (i32)skStrLen(name) : 0);
}

// The record of the context's name, or none; no message.
MethodRecord* find_record(MethodContext* mc) {
    RSKCON* con = rskcon_of(mc);
    void* entry = host::rsktrn(con, &mc->name);
    return entry ? (MethodRecord*)host::rssofiq(con, entry, 4) : nullptr;
}

// The lookup: the record of the context's name, or the message.
bool lookup(MethodContext* mc) {
    mc->record = find_record(mc);
    if (mc->record) return true;
    say(mc, "%1zUnable to find method %.*s.", mc->name.length, mc->name.text);
    return false;
}

// A record the context kept from an earlier operation, found again by name.
void refind(MethodContext* mc) {
    if (mc->record) mc->record = find_record(mc);
}

// --- the parse run ----------------------------------------------------------------

bool start_parser(MethodContext* mc) {
    MethodRecord* rec = mc->record;
    rec->parser.con = rskcon_of(mc);
    if (host::rskitrn(&rec->parser) == 0) return true;
    say(mc, "%1zUnable to initialize method parser.");
    return false;
}

// Feeds the record's lines and the end line to the engine's parser and takes
// its verdict: valid only when the last answer that was not 0 is the
// engine's "complete and valid".
void run_parser(MethodContext* mc) {
    MethodRecord* rec = mc->record;
    mc->kind = rec->kind;
    i32 kind = (i32)(u8)rec->kind;
    i32 last = 0;
    for (i32 i = 0; i < rec->line_count; ++i) {
        const char* text = rec->lines ? rec->lines[i].text : nullptr;
        if (!text) continue;
        i32 r = host::rskptrn(&rec->parser, text, kind, 1);
        if (r != 0) last = r;
    }
    i32 r = host::rskptrn(&rec->parser, kEndLine, kind, 1);
    if (r != 0) last = r;
    const RskParserState* st = rec->parser.state;
    i32 n = st && st->message.text ? clamp_length(st->message.length) : 0;
    if (n > 0) memcpy(mc->parseMessage.text, st->message.text, (size_t)n);
    mc->parseMessage.length = (i16)n;
    if (last == RSK_PARSE_VALID) {
        mc->status = 0;
        copy_into(&mc->description, RSK_METHOD_DESC_MAX, rec->description.text, rec->description.length);
        return;
    }
    mc->status = last == 0 ? RSK_PARSE_OPEN : last;
    rec->flag94 = 0;
    rec->flag95 = 0;
}

// --- the request update ------------------------------------------------------------

// Reads a request and brings the method it names up to date; false when
// there was nothing to read (the context keeps every value).
bool update_from_xml(MethodContext* mc, const char* xml, i32 length) {
    if (!xml || length <= 0) return false;
    RiskComponentContext* c = mc->context;
    mc->source_length = 0;
    if (c) c->message_length = 0;
    mc->parseMessage.length = 0;
    mc->record = nullptr;
    MethodXmlReader* r = mc->reader;
    if (trnobx_XMLparse(r, 1, xml, length) != 0) {
        if (c && c->message) {
            const i32 head = (i32)sizeof kImproper - 1;
            memcpy(c->message, kImproper, (size_t)head);
            i32 n = trnobx_XMLerror(r, c->message + head, TRNOBX_MESSAGE_AREA - head);
            c->message_length = (i16)clamp_length(head + n);
        }
        return true;
    }
    if (!lookup(mc)) return true;
    // What the request does not give stays the record's own.
    MethodRecord* rec = mc->record;
    if (!r->kindGiven) mc->kind = rec->kind;
    if (!r->descriptionGiven)
        copy_into(&mc->description, RSK_METHOD_DESC_MAX, rec->description.text, rec->description.length);
    if (!start_parser(mc) || !updateMethodFromXML(mc)) return true;
    run_parser(mc);
    return true;
}

// --- the reply writer ------------------------------------------------------------------

// The answer area of the context, grown through its pool.  Counting, it
// writes nothing and only counts what a reply would take.
struct Answer {
    RiskComponentContext* c;
    bool counting = false;
    bool ok = true;
    u64 counted = 0;

    // Room for n more bytes; a growth at least doubles the area.  When the
    // pool refuses, the old area goes too and nothing more is written.
    bool room(u64 n) {
        if (!ok) return false;
        if (counting) return true;
        u64 cap = (u64)(u32)c->answer_capacity, len = (u64)(u32)c->answer_length;
        if (cap - len >= n) return true;
        u64 want = cap + 2 * n;
        if (want < 2 * cap) want = 2 * cap;
        if (want > 0x7FFFFFFFu) want = len + n;
        return grow(want);
    }
    bool grow(u64 want) {
        QJPool* p = c->pool;
        void* nb = want <= 0x7FFFFFFFu && p ? p->realloc(p, c->answer, (u32)want, 0) : nullptr;
        if (!nb) {
            host::xpslog("%1zMemory error.");
            if (c->answer && p) p->free(p, c->answer);
            c->answer = nullptr;
            c->answer_capacity = 0;
            c->answer_length = 0;
            ok = false;
            return false;
        }
        c->answer = (char*)nb;
        c->answer_capacity = (i32)want;
        return true;
    }
    // Appends bytes the caller made room for.
    void raw(const char* s, u32 n) {
        if (counting) {
            counted += n;
            return;
        }
        memcpy(c->answer + c->answer_length, s, n);
        c->answer_length += (i32)n;
    }
    void put(const char* s, u32 n) {
        if (room(n)) raw(s, n);
    }
    template <size_t N>
    void put(const char (&lit)[N]) {
        put(lit, N - 1);
    }
    // A byte XML 1.0 cannot carry: no reply.
    void refuse() {
        ok = false;
        if (!counting) c->answer_length = 0;
    }
};

inline bool unwritable(u8 c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// The reference of an attribute byte that needs one, or null.
const char* attribute_reference(u8 c, u32* n) {
    switch (c) {
        case '&': *n = 5; return "&amp;";
        case '<': *n = 4; return "&lt;";
        case '>': *n = 4; return "&gt;";
        case '"': *n = 6; return "&quot;";
        case '\t': *n = 4; return "&#9;";
        case '\n': *n = 5; return "&#10;";
        case '\r': *n = 5; return "&#13;";
        default: return nullptr;
    }
}

// One attribute: key="value" and a blank.
void put_attribute(Answer& a, const char* key, u32 key_length, const char* v, i32 n) {
    if (n < 0 || !v) n = 0;
    u64 size = key_length + 4;
    for (i32 i = 0; i < n; ++i) {
        u8 c = (u8)v[i];
        u32 k = 1;
        if (unwritable(c)) return a.refuse();
        attribute_reference(c, &k);
        size += k;
    }
    if (!a.room(size)) return;
    a.raw(key, key_length);
    a.raw("=\"", 2);
    i32 run = 0;
    for (i32 i = 0; i < n; ++i) {
        u32 k;
        const char* ref = attribute_reference((u8)v[i], &k);
        if (!ref) continue;
        if (i > run) a.raw(v + run, (u32)(i - run));
        a.raw(ref, k);
        run = i + 1;
    }
    if (n > run) a.raw(v + run, (u32)(n - run));
    a.raw("\" ", 2);
}

// Text in CDATA sections.  "]]>" closes one section and opens the next
// between "]]" and ">"; a CR goes between two sections as a reference.
// Sections open when a byte needs one, so a text holding neither is one
// section; the line feed after each source line travels inside.
struct Cdata {
    Answer& a;
    bool open = false;

    void text(const char* t, u32 n, bool line_feed) {
        u32 run = 0;
        for (u32 i = 0; i < n; ++i) {
            u8 c = (u8)t[i];
            bool end = c == '>' && i >= 2 && t[i - 1] == ']' && t[i - 2] == ']';
            if (!end && c >= 0x20) continue;
            if (!end && c != '\r') {
                if (!unwritable(c)) continue;
                return a.refuse();
            }
            section(t + run, i - run);
            if (end) {  // "]]" went with the run: the ">" opens the next section
                close();
                run = i;
                continue;
            }
            close();
            a.put("&#13;");
            run = i + 1;
        }
        section(t + run, n - run);
        if (line_feed) section("\n", 1);
    }
    void section(const char* t, u32 n) {
        if (n == 0) return;
        if (!open) a.put("<![CDATA[");
        open = true;
        a.put(t, n);
    }
    void close() {
        if (open) a.put("]]>");
        open = false;
    }
};

// Whether a source line goes as it is: no byte that needs care.
bool plain(const char* t, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        u8 c = (u8)t[i];
        if (c >= 0x20 ? c == '>' && i >= 2 && t[i - 1] == ']' && t[i - 2] == ']' : c != '\t') return false;
    }
    return true;
}

void generateStartAttrs(Answer& a, const MethodContext* mc) {
    a.put("<method ");
    put_attribute(a, "name", 4, mc->name.text, mc->name.length);
    put_attribute(a, "kind", 4, &mc->kind, mc->kind ? 1 : 0);
    put_attribute(a, "description", 11, mc->description.text, mc->description.length);
    if (mc->editable) a.put("isEditable=\"true\">");
    else a.put("isEditable=\"false\">");
}

void generateSourceCode(Answer& a, const RskLine* lines, i32 count) {
    a.put("<korcode>");
    Cdata s{a};
    for (i32 i = 0; lines && i < count && a.ok; ++i) {
        const RskLine& l = lines[i];
        if (!l.text) continue;
        u32 n = l.length > 0 ? (u32)l.length : 0;
        if (s.open && plain(l.text, n)) {
            if (a.room((u64)n + 1)) {
                a.raw(l.text, n);
                a.raw("\n", 1);
            }
            continue;
        }
        s.text(l.text, n, true);
    }
    s.close();
    a.put("</korcode>");
}

// parsemsg and errormsg: the element, and the text in CDATA when there is one.
void put_message(Answer& a, const char* open, u32 open_length, const char* close, u32 close_length,
                 const char* text, i32 n) {
    a.put(open, open_length);
    if (n > 0 && text) {
        Cdata s{a};
        s.text(text, (u32)n, false);
        s.close();
    }
    a.put(close, close_length);
}

void generateParseMsg(Answer& a, const MethodContext* mc) {
    put_message(a, "<parsemsg>", 10, "</parsemsg>", 11, mc->parseMessage.text,
                clamp_length(mc->parseMessage.length));
}

void generateErrorMsg(Answer& a, const MethodContext* mc) {
    const RiskComponentContext* c = mc->context;
    put_message(a, "<errormsg>", 10, "</errormsg>", 11, c->message, clamp_length(c->message_length));
}

// The most a reply of the context can take once its record holds these
// lines and a parse run has given its message; 0 when no reply of them can
// be written.
u64 reply_bound(const MethodContext* mc, const RskLine* lines, i32 count) {
    Answer m{mc->context, true};
    generateStartAttrs(m, mc);
    generateSourceCode(m, lines, count);
    generateErrorMsg(m, mc);
    if (!m.ok) return 0;
    const u64 syntax = sizeof "<syntax valid=\"false\"/>" - 1;
    // A parse message of 1024 bytes, each one a CR between two sections.
    const u64 parse = 21 + 17 * (u64)TRNOBX_MESSAGE_AREA + 12;
    return m.counted + syntax + parse + sizeof "</method>";
}

// Room in the answer area for a reply of up to n bytes; false (the area as
// it was) when the pool refuses.
bool secure_reply(MethodContext* mc, u64 n) {
    RiskComponentContext* c = mc->context;
    u64 cap = (u64)(u32)c->answer_capacity;
    if (n < TRNOBX_ANSWER_RESERVE) n = TRNOBX_ANSWER_RESERVE;
    if (cap >= n) return true;
    u64 want = cap + TRNOBX_ANSWER_STEP > 2 * cap ? cap + TRNOBX_ANSWER_STEP : 2 * cap;
    if (want < n) want = n;
    QJPool* p = c->pool;
    void* nb = want <= 0x7FFFFFFFu && p ? p->realloc(p, c->answer, (u32)want, 0) : nullptr;
    if (!nb) {
        cannot_allocate(mc, (u32)(want <= 0xFFFFFFFFu ? want : 0xFFFFFFFFu));
        return false;
    }
    c->answer = (char*)nb;
    c->answer_capacity = (i32)want;
    return true;
}

// The reply, the operation's length and the hand-back of the nodes.
const char* reply(MethodContext* mc, i32* len, bool hand_back) {
    const char* text = generateXML(mc);
    if (hand_back) unsetfmcomp(mc->context);
    if (len) *len = text ? mc->context->answer_length : 0;
    return text;
}

}  // namespace

extern "C" {

// --- the context ------------------------------------------------------------------

MethodContext* trnobx_init(RiskComponentContext* context) {
    QJHandle* k = Exported_QJHandle;
    if (!context || !k || !k->pool_create) return nullptr;
    QJPoolAttr attr = {0, 0, 0};
    QJPool* pool = k->pool_create(k, &attr, 0, "TRNOBX");
    if (!pool) return nullptr;
    auto* mc = (MethodContext*)pool->alloc(pool, sizeof(MethodContext), POOL_ZERO);
    if (!mc) {
        host::xpslog("%1zUnable to create memory pool for OBX.");
        pool->destroy(pool);
        return nullptr;
    }
    mc->pool = pool;
    mc->context = context;
    mc->engineMemory = context->rskcon ? context->rskcon->memory : nullptr;
    mc->name = {RSK_METHOD_NAME_MAX, 0, mc->name_text};
    mc->description = {RSK_METHOD_DESC_MAX, 0, mc->description_text};
    mc->parseMessage = {TRNOBX_MESSAGE_AREA, 0, mc->parse_text};
    // The module is asked for; the component goes on whatever the answer.
    host::wiinstl(0x201FB, "KORXOMI ", 2);
    mc->reader = trnobx_XMLinit(mc, 0);
    if (!mc->reader) {
        rskmlog(context->rskcon ? context->rskcon->message_alias : nullptr, 167, 6003);
        trnobx_term(mc);
        return nullptr;
    }
    return mc;
}

void trnobx_term(void* method_context) {
    auto* mc = (MethodContext*)method_context;
    if (!mc) return;
    trnobx_XMLfree(mc->reader);
    QJPool* pool = mc->pool;
    pool->destroy(pool);
}

i32 setfmcomp(RiskComponentContext* context) { return setfmcomp_tmp(context); }
i32 unsetfmcomp(RiskComponentContext* context) { return unsetfmcomp_tmp(context); }

// --- the operations -----------------------------------------------------------------

const char* trnobx_getMethod(MethodContext* mc, const char* name, i32* len) {
    if (len) *len = 0;
    setfmcomp(mc->context);
    reset(mc);
    copy_name(mc, name);
    if (lookup(mc) && start_parser(mc)) run_parser(mc);
    return reply(mc, len, true);
}

const char* trnobx_newMethod(MethodContext* mc, const char* name, const char* kind,
                             const char* description, i32* len) {
    if (len) *len = 0;
    setfmcomp(mc->context);
    reset(mc);
    copy_name(mc, name);
    mc->kind = kind ? kind[0] : 0;
    copy_into(&mc->description, RSK_METHOD_DESC_MAX, description,
              description ? (i32)skStrLen(description) : 0);
    void* entry = nullptr;
    if (host::rsktrnd(rskcon_of(mc), &entry, &mc->name, &mc->description, (i32)(u8)mc->kind, 0) == 0 &&
        entry)
        mc->record = ((RskMethodEntry*)entry)->record;
    else
        say(mc, "%1zUnable to create new method %.*s.", mc->name.length, mc->name.text);
    return reply(mc, len, true);
}

const char* trnobx_deleteMethod(MethodContext* mc, const char* name, i32* len) {
    if (len) *len = 0;
    setfmcomp(mc->context);
    reset(mc);
    copy_name(mc, name);
    // An unknown name is no failure: the second reset clears the lookup's message.
    bool refused = lookup(mc) && host::rsktrnf(rskcon_of(mc), mc->record) != 0;
    char named[RSK_METHOD_NAME_MAX + 1];
    i32 n = mc->name.length;
    memcpy(named, mc->name.text, (size_t)n);
    reset(mc);
    if (refused) say(mc, "%1zUnable to delete method %.*s.", n, named);
    return reply(mc, len, true);
}

const char* trnobx_checkMethod(MethodContext* mc, const char* xmlEntry, i32* len) {
    setfmcomp(mc->context);
    if (!update_from_xml(mc, xmlEntry, len ? *len : 0)) refind(mc);
    if (len) *len = 0;
    return reply(mc, len, true);
}

// SaveEntry stores nothing beyond what the request update puts into the
// engine's record.
const char* trnobx_saveMethod(MethodContext* mc, const char* xmlEntry, i32* len) {
    return trnobx_checkMethod(mc, xmlEntry, len);
}

// No hand-over of the "__DPD_ROOT" nodes here.
const char* trnobx_checkMethodVGL(MethodContext* mc, const char* environment, const char* xmlEntry,
                                  i32* len) {
    u32 n = environment ? skStrLen(environment) : 0;
    bool opened = false;
    if (n <= (u32)VARSTRING_MAX_LENGTH) {
        varstring env = {(i16)n, (i16)n, (char*)environment};
        opened = host::rssenvl(rskcon_of(mc), &env, 0, 0, 0, 0, 0, 0, 0, 0, 2) == 0;
    }
    bool updated = false;
    if (opened)
        updated = update_from_xml(mc, xmlEntry, len ? *len : 0);
    else
        say(mc, "%1zFailed to open the environment %.*s.", (i32)(n > 0x7FFFFFFFu ? 0x7FFFFFFF : n),
            environment);
    if (!updated) refind(mc);
    if (len) *len = 0;
    return reply(mc, len, false);
}

// --- pieces ---------------------------------------------------------------------------

bool updateMethodFromXML(MethodContext* mc) {
    MethodRecord* rec = mc->record;
    if (!rec) return false;
    const char* src = mc->source;
    i32 n = src ? mc->source_length : 0;
    if (n <= 0) return true;
    // The lines: split at line feeds; what follows the last one is one more
    // line when it is not empty.
    u32 count = 0;
    for (i32 at = 0; at < n;) {
        i32 k = wzstpos(src + at, n - at, '\n');
        i32 length = k < 0 ? n - at : k;
        ++count;
        if (length > RSK_LINE_MAX) {
            say(mc, "%1zLine %d is longer than 32766 bytes.", (i32)count);
            return false;
        }
        if (k < 0) break;
        at += k + 1;
    }
    vm_handler* h = mc->engineMemory;
    u32 text_size = (u32)n + 1;
    auto* text = (char*)vmalcp_handler(h, text_size, VM_F2000);
    if (!text) {
        cannot_allocate(mc, text_size);
        return false;
    }
    u64 array_size = (u64)count * sizeof(RskLine);
    auto* lines = array_size <= 0x7FFFFFFFu ? (RskLine*)vmalcp_handler(h, (u32)array_size, VM_F2000) : nullptr;
    if (!lines) {
        vmfree_handler(h, text, text_size, VM_FREE_SIZED);
        cannot_allocate(mc, (u32)array_size);
        return false;
    }
    memcpy(text, src, (size_t)n);
    text[n] = 0;
    u32 i = 0;
    for (i32 at = 0; at < n && i < count; ++i) {
        i32 k = wzstpos(text + at, n - at, '\n');
        if (k >= 0) text[at + k] = 0;
        i32 length = wzstlen(text + at);
        lines[i] = {(i16)(length + 1), (i16)length, text + at};
        if (k < 0) break;
        at += k + 1;
    }
    // The reply that shows the new lines is secured first: once the record
    // has changed, writing it takes no memory.
    u64 bound = reply_bound(mc, lines, (i32)count);
    if (bound == 0 || !secure_reply(mc, bound)) {
        vmfree_handler(h, lines, (u32)array_size, VM_FREE_SIZED);
        vmfree_handler(h, text, text_size, VM_FREE_SIZED);
        return false;
    }
    i32 d = min(mc->description.length, RSK_METHOD_DESC_MAX);
    if (d > 0) memcpy(rec->description_text, mc->description.text, (size_t)d);
    rec->description = {(i16)RSK_METHOD_DESC_MAX, (i16)(d > 0 ? d : 0), rec->description_text};
    rec->kind = mc->kind;
    rec->text = text;
    rec->text_length = n;
    rec->lines = lines;
    rec->line_count = (i32)count;
    return true;
}

const char* generateXML(MethodContext* mc) {
    RiskComponentContext* c = mc->context;
    if (!c) return nullptr;
    Answer a{c};
    c->answer_length = 0;
    if (c->answer_capacity - c->answer_length < TRNOBX_ANSWER_RESERVE) {
        u64 cap = (u64)(u32)c->answer_capacity;
        a.grow(cap * 2 > cap + TRNOBX_ANSWER_STEP ? cap * 2 : cap + TRNOBX_ANSWER_STEP);
    }
    generateStartAttrs(a, mc);
    const MethodRecord* rec = mc->record;
    generateSourceCode(a, rec ? rec->lines : nullptr, rec ? rec->line_count : 0);
    if (mc->status == 0) a.put("<syntax valid=\"true\"/>");
    else a.put("<syntax valid=\"false\"/>");
    generateParseMsg(a, mc);
    generateErrorMsg(a, mc);
    if (a.room(10)) {
        a.raw("</method>", 9);
        c->answer[c->answer_length] = 0;
    }
    return a.ok ? c->answer : nullptr;
}

}  // extern "C"
