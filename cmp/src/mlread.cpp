// The XML-to-maplist reader.
//
// The reader follows the document with a stack of the lists open below the
// target, so every event costs the same whatever the depth.  The character
// data of an S or N element is collected over all its pieces (a parser may
// deliver a text in several) and stored or converted when the element ends;
// an element written empty has no text.  Keys, texts and nested maplists
// come from the target maplist's pool; the reader's own pool "MLUtils" holds
// only its working memory and goes with the reader.
//
// A read builds its entries in a stage list of its own, through a pool that
// counts what it takes, and hands them to the target only once the whole
// text is read.  Its budget is checked between its steps, so every list and
// entry of the stage is whole when a read stops: a read that fails leaves
// the target as it was and gives the stage back with all it holds.  A
// request that cannot be read costs no more than its budget, and only until
// the read fails.  (When the pool itself runs out, what the maplist
// routines could not finish stays in the pool until it is reset.)
#include "kor/mlread.h"

#include <math.h>
#include <string.h>

#include "kor/frame.h"
#include "kor/sk.h"
#include "kor/host.h"
#include "kor/sbuff.h"
#include "kor/text.h"

struct xml_parser_state;

// The pool a read makes its results in: a record of the kernel's pool
// layout, taken from the target's pool, that hands every request on to that
// pool.  While the read runs it also counts the bytes the read asks for
// (a reallocation at its new size) and notes a request the pool refused;
// afterwards it only hands requests on, for the nested lists of the result,
// which keep it as their pool.
struct ResultPool {
    QJPool api;                // first: the record is used as a QJPool
    QJPool* target;            // the target maplist's pool
    xml_parser_state* read;    // the running read, null once it is over
};

struct xml_parser_state {
    i32 depth;          // lists open below the target; -1 once the root element ended
    maplist* target;
    i32 expected;       // 0 none, 1 string, 2 number
    i32 empty;          // empty flag of the last element start
    u32 spare[2];
    void* format;       // the numeric input format "BEST", looked up on first use
    u8 conv[40];        // conversion block for xffmt
    i32 varstring_mode;
    // Working state.
    u32 status;         // why the last read failed (xml_parser_status), 0 when it did not
    u32 broken;         // why the last reset failed: the reader refuses to parse
    // The budget of a read and what is left of it.
    u32 budget_bytes;
    u32 budget_entries;
    u32 bytes_used;     // what the read asked of the pool (a reallocation at its new size),
                        // at most 0xFFFFFFFF
    u32 entries_left;
    i32 over;           // the read went past its budget
    i32 refused;        // the pool refused a request of the read
    ResultPool* results;  // the pool the read makes its results in
    i32 started;        // an element has started: the next one is not the root
    i32 skip;           // elements open inside one that is skipped with all it holds
    maplist** stack;    // stack[0] is the stage, stack[depth] the current list
    i32 stack_cap;
    entry* pending;     // the S or N entry whose text is being collected
    char* text;         // collected character data
    u32 text_len;
    u32 text_cap;
};

namespace {

enum { EXPECT_NONE = 0, EXPECT_STRING = 1, EXPECT_NUMBER = 2 };

const u32 kJournalName[] = {0};

xml_parser* reader_of(void* block) { return (xml_parser*)block; }

QJPool* results_pool(xml_parser_state* st) { return st->results ? &st->results->api : nullptr; }

// --- the results' pool

ResultPool* result_pool_of(QJPool* p) { return (ResultPool*)p; }

// Counts what the running read asks for; past the budget the read stops at
// its next step (see over_budget), so every list and entry it made is whole
// and can be given back.
void* counted(xml_parser_state* st, void* b, u32 size) {
    if (!b) st->refused = 1;
    else st->bytes_used = size < 0xFFFFFFFFu - st->bytes_used ? st->bytes_used + size : 0xFFFFFFFFu;
    return b;
}

void* rp_alloc(QJPool* p, u32 size, u32 flags) {
    ResultPool* rp = result_pool_of(p);
    void* b = rp->target->alloc(rp->target, size, flags);
    return rp->read ? counted(rp->read, b, size) : b;
}

int rp_free(QJPool* p, void* b) {
    QJPool* t = result_pool_of(p)->target;
    return t->free(t, b);
}

void* rp_realloc(QJPool* p, void* b, u32 size, u32 flags) {
    ResultPool* rp = result_pool_of(p);
    void* nb = rp->target->realloc(rp->target, b, size, flags);
    return rp->read ? counted(rp->read, nb, size) : nb;
}

int rp_reset(QJPool* p) {
    QJPool* t = result_pool_of(p)->target;
    return t->reset(t);
}

int rp_destroy(QJPool* p) {
    QJPool* t = result_pool_of(p)->target;
    return t->destroy(t);
}

// A results' pool over the target's pool, for a read starting now.
ResultPool* open_results(xml_parser_state* st, QJPool* target) {
    st->bytes_used = 0;
    st->entries_left = st->budget_entries;
    st->over = st->refused = 0;
    st->results = nullptr;
    auto* rp = (ResultPool*)target->alloc(target, sizeof(ResultPool), POOL_ZERO);
    if (!rp) return nullptr;
    rp->api = *target;
    rp->api.destroy = &rp_destroy;
    rp->api.alloc = &rp_alloc;
    rp->api.free = &rp_free;
    rp->api.realloc = &rp_realloc;
    rp->api.reset = &rp_reset;
    rp->target = target;
    rp->read = st;
    st->results = rp;
    return rp;
}

// Gives back a list the read made and everything in it: the text copies,
// the nested lists, the entries with their keys, the list itself.
void give_back(maplist* ml, i32 level) {
    QJPool* p = ml->pool;
    entrylist* l = ml->list;
    for (i32 i = 0; i < l->size; ++i) {
        entry* e = l->slots[i];
        if (!e) continue;
        if (e->datatype == E_STRING && e->value.ptr) p->free(p, e->value.ptr);
        if (e->datatype == E_VARSTRING && e->value.vs.text) p->free(p, e->value.vs.text);
        if (e->datatype == E_MAPLIST && e->value.ptr && level < ML_MAX_DEPTH)
            give_back((maplist*)e->value.ptr, level + 1);
        p->free(p, e);
    }
    ml_free(ml);
}

// Ends a read: a read that failed gives back the stage with everything in
// it, and the results' pool; one that succeeded leaves its results and
// their pool, which from now on only hands requests on.
void close_results(xml_parser_state* st, maplist* stage, bool keep) {
    ResultPool* rp = st->results;
    if (!rp) return;
    rp->read = nullptr;
    st->results = nullptr;
    if (keep) return;
    if (stage) give_back(stage, 0);
    rp->target->free(rp->target, rp);
}

// The status an allocation the read was refused stops it with.
i32 refusal(xml_parser_state* st) { return st->over ? (i32)MLREAD_BUDGET : (i32)MLREAD_NOMEM; }

// Whether the read has gone past its budget of bytes, or more bytes would
// take it there.
bool over_budget(xml_parser_state* st, u32 more = 0) {
    if (more <= st->budget_bytes && st->bytes_used <= st->budget_bytes - more) return false;
    st->over = 1;
    return true;
}

maplist* current_list(xml_parser_state* st) {
    i32 d = st->depth < 0 ? 0 : st->depth;
    return st->stack[d];
}

bool push_list(xml_parser* r, maplist* ml) {
    xml_parser_state* st = r->state;
    if (st->depth + 1 >= ML_MAX_DEPTH) return false;
    if (st->depth + 1 >= st->stack_cap) {
        i32 cap = st->stack_cap * 2;
        if (cap > ML_MAX_DEPTH) cap = ML_MAX_DEPTH;
        QJPool* p = r->own_pool;
        auto** s = (maplist**)p->realloc(p, st->stack, (u32)cap * sizeof(maplist*), 0);
        if (!s) return false;
        st->stack = s;
        st->stack_cap = cap;
    }
    st->stack[++st->depth] = ml;
    return true;
}

i32 collect(xml_parser* r, const char* t, u32 n) {
    xml_parser_state* st = r->state;
    if (n == 0) return 0;
    if (n > 0x7FFFFFFFu - st->text_len) return (i32)MLREAD_BADTEXT;
    u32 need = st->text_len + n;
    if (over_budget(st, need + 1)) return (i32)MLREAD_BUDGET;  // what its copy will take
    if (need > st->text_cap) {
        u32 cap = st->text_cap ? st->text_cap : 64;
        while (cap < need) cap = cap > 0x3FFFFFFFu ? need : cap * 2;
        QJPool* p = r->own_pool;
        char* nt = (char*)p->realloc(p, st->text, cap, 0);
        if (!nt) return (i32)MLREAD_NOMEM;
        st->text = nt;
        st->text_cap = cap;
    }
    memcpy(st->text + st->text_len, t, n);
    st->text_len = need;
    return 0;
}

// A terminated copy of n bytes in the pool; every byte is written, so the
// copy is not asked zero-filled.
char* pool_copy(QJPool* pool, const char* t, u32 n) {
    if (!pool) return nullptr;
    char* c = (char*)pool->alloc(pool, n + 1, 0);
    if (!c) return nullptr;
    if (n) memcpy(c, t, n);
    c[n] = 0;
    return c;
}

// Stores the collected text of the pending S entry.
i32 finish_string(xml_parser* r) {
    xml_parser_state* st = r->state;
    entry* e = st->pending;
    if (!e || st->text_len == 0) return 0;
    if (st->varstring_mode && st->text_len > (u32)VARSTRING_MAX_LENGTH) return (i32)MLREAD_BADTEXT;
    char* copy = pool_copy(results_pool(st), st->text, st->text_len);
    if (!copy) return refusal(st);
    if (st->varstring_mode) {
        if (!e_set_vvalue2(e, copy)) return (i32)MLREAD_BADTEXT;
    } else {
        e->value.ptr = copy;
    }
    return 0;
}

// Whether t is an infinity as the writer writes it ("INF", "-INF"), also
// with "+", in any case, spelt "INFINITY" and between blanks; the host's
// number input takes finite numbers only.
bool infinity_of(const char* t, u32 n, double* out) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (n > 0 && blank(*t)) ++t, --n;
    while (n > 0 && blank(t[n - 1])) --n;
    bool negative = n > 0 && *t == '-';
    if (n > 0 && (*t == '-' || *t == '+')) ++t, --n;
    if ((n != 3 && n != 8) || wzbcup(t, n == 3 ? "INF" : "INFINITY", (i32)n) != 0) return false;
    *out = negative ? -HUGE_VAL : HUGE_VAL;
    return true;
}

// Converts the collected text of the pending N entry with the host's
// numeric input format "BEST".
i32 finish_number(xml_parser* r) {
    xml_parser_state* st = r->state;
    entry* e = st->pending;
    if (!e || st->text_len == 0) return 0;
    if (infinity_of(st->text, st->text_len, &e->value.number)) return 0;
    double d = 0;
    i32 rc = mlread_number(&st->format, st->conv, st->text, (i32)st->text_len, &d);
    if (rc != 0) {
        host::xprrlog(0, (u32)rc);
        return (i32)MLREAD_BADTEXT;
    }
    e->value.number = d;
    return 0;
}

i32 char_data(void* block, const char* text, u64 length) {
    xml_parser* r = reader_of(block);
    xml_parser_state* st = r->state;
    if (st->skip || st->expected == EXPECT_NONE || !st->pending) return 0;
    if (length > 0x7FFFFFFFu) return (i32)MLREAD_BADTEXT;
    return collect(r, text, (u32)length);
}

i32 elem_end(void* block, const char* local, i32 local_len) {
    xml_parser* r = reader_of(block);
    xml_parser_state* st = r->state;
    if (st->skip) {
        --st->skip;
        return 0;
    }
    char kind = local && local_len > 0 ? local[0] : 0;
    i32 rc = 0;
    if (kind == 'S' || kind == 'N') {
        if (st->expected == EXPECT_STRING) rc = finish_string(r);
        else if (st->expected == EXPECT_NUMBER) rc = finish_number(r);
    } else if (kind == 'L') {
        if (st->depth >= 0) --st->depth;
    }
    st->expected = EXPECT_NONE;
    st->pending = nullptr;
    st->text_len = 0;
    return rc;
}

i32 elem_start(void* block, const char* local, i32 local_len, u32 empty, i32 attr_count,
               QJXmlAttr* attrs) {
    xml_parser* r = reader_of(block);
    xml_parser_state* st = r->state;
    bool is_empty = (empty & 0xFF) != 0;
    if (st->skip) {
        if (!is_empty) ++st->skip;
        return 0;
    }
    st->empty = is_empty ? 1 : 0;
    bool root = !st->started;
    st->started = 1;

    const char* key = nullptr;
    i32 key_len = 0;
    bool declares = false;
    for (i32 i = 0; i < attr_count; ++i) {
        const QJXmlAttr& a = attrs[i];
        if (a.name_len == 9 && memcmp(a.name, "xmlns:xsi", 9) == 0) declares = true;
        else if (a.name_len > 0 && a.name[0] == 'n') {
            key = a.value;
            key_len = a.value_len;
        }
    }
    st->expected = EXPECT_NONE;
    st->pending = nullptr;
    st->text_len = 0;
    // The root element that declares the namespace stands for the target
    // itself.  Any other element declaring it adds nothing, and neither does
    // anything inside it: its end must not close a list it never opened.
    if (declares) {
        if (!root && !is_empty) st->skip = 1;
        return 0;
    }
    if (key_len < 0 || key_len > VARSTRING_MAX_LENGTH) return (i32)MLREAD_BADTEXT;
    char kind = local && local_len > 0 ? local[0] : 0;
    if (kind != 'S' && kind != 'N' && kind != 'L') return 0;
    if (kind == 'L' && st->depth < 0) {
        st->depth = 0;  // a new root after the last one ended: the target again
        return 0;
    }
    // Every entry counts against the budget, whatever its kind.
    if (st->entries_left == 0) {
        st->over = 1;
        return (i32)MLREAD_BUDGET;
    }
    --st->entries_left;
    // Each entry is one block with the copy of its key.
    QJPool* pool = results_pool(st);
    maplist* cur = current_list(st);
    entry* e;
    maplist* sub = nullptr;
    if (kind == 'S') {
        varstring none = {0, 0, nullptr};
        e = st->varstring_mode ? e_create_copy(pool, key, key_len, -1, &none, E_VARSTRING)
                               : e_create_copy(pool, key, key_len, -1, nullptr, E_STRING);
    } else if (kind == 'N') {
        double missing = gcb_missing_value(v_global_gcb_anchor);
        e = e_create_copy(pool, key, key_len, -1, &missing, E_NUMBER);
    } else {
        sub = ml_create(pool);
        e = sub ? e_create_copy(pool, key, key_len, -1, sub, E_MAPLIST) : nullptr;
    }
    if (!e || !ml_add_entry(cur, e)) {
        // Not in the stage, so it would not be given back with it.
        if (e) pool->free(pool, e);
        if (sub) ml_free(sub);
        return refusal(st);
    }
    if (sub) {
        if (!is_empty && !push_list(r, sub)) return (i32)MLREAD_BADTEXT;
    } else if (!is_empty) {
        st->pending = e;
        st->expected = kind == 'S' ? EXPECT_STRING : EXPECT_NUMBER;
    }
    // An add can succeed without its index node: the entry would be there
    // but not findable by its key.
    if (st->refused) return refusal(st);
    return over_budget(st) ? (i32)MLREAD_BUDGET : 0;
}

// The callbacks the parser calls.  The first status that stops a parse is
// kept in the reader's own state: the callback block holds the callbacks
// and nothing else, and what the parser answers is the parser's.
i32 stopped(void* block, i32 rc) {
    xml_parser_state* st = reader_of(block)->state;
    if (rc != 0 && st->status == 0) st->status = (u32)rc;
    return rc;
}

i32 cb_char_data(void* block, const char* text, u64 length) {
    return stopped(block, char_data(block, text, length));
}

i32 cb_elem_end(void* block, const char*, i32, const char*, i32, const char* local, i32 local_len) {
    return stopped(block, elem_end(block, local, local_len));
}

i32 cb_elem_start(void* block, const char*, i32, const char*, i32, const char* local, i32 local_len,
                  u32 empty, u32, void*, i32 attr_count, QJXmlAttr* attrs) {
    return stopped(block, elem_start(block, local, local_len, empty, attr_count, attrs));
}

QJPool* new_pool(const char* name, u32 flags) {
    QJHandle* k = Exported_QJHandle;
    if (!k || !k->pool_create) return nullptr;
    QJPoolAttr a = {flags, 0, 0};
    return k->pool_create(k, &a, 0, name);
}

i32 session_encoding() {
    Gcb* g = v_global_gcb_anchor;
    if (!g || !g->encoding) return 0;
    i32 enc;
    memcpy(&enc, g->encoding + 0x2C, 4);
    return enc;
}

// Hands the entries read into the stage to the target.  Into an empty
// target the stage's list and index go whole; otherwise room for all of
// them is made first, so that either every entry moves or none does.
// Answers 0, or the status when the room cannot be had.  The stage is left
// for the caller to free.
i32 deliver(maplist* stage, maplist* target) {
    entrylist* tl = target->list;
    if (tl->size == 0 && shash_get_num_items(target->index) == 0) {
        entrylist* l = target->list;
        shash* x = target->index;
        target->list = stage->list;
        target->index = stage->index;
        stage->list = l;
        stage->index = x;
    } else {
        i32 n = stage->list->size;
        if (n > 0x7FFFFFFF - tl->size || !l_reserve(tl, tl->size + n)) return (i32)MLREAD_NOMEM;
        for (i32 i = 0; i < n; ++i) {
            entry* e = stage->list->slots[i];
            e->index = -1;
            ml_add_entry(target, e);  // room is made: only its index node can be missing
        }
    }
    return 0;
}

maplist* read_into(const char* text, i32 length, maplist* ml, i32 varstring_mode) {
    if (!text || !ml || !ml->pool) return nullptr;
    xml_parser* r = init_xml_parser(ml->pool, varstring_mode);
    if (!r) return nullptr;
    maplist* out = xml2ml(text, length, ml, r);
    delete_xml_parser(r);
    return out;
}

}  // namespace

extern "C" {

i32 mlread_number(void** format, u8* conv, const char* text, i32 length, double* out) {
    if (!*format) {
        Gcb* g = v_global_gcb_anchor;
        HostTask* main = g && g->main_task ? *g->main_task : nullptr;
        void* env = main ? main->task_env : nullptr;
        i32 rc = host::xfrname(env, "BEST", 4, 73, 0, format);
        if (rc != 0) {
            *format = nullptr;
            return rc;
        }
        memset(conv, 0, 40);
        i32 width = 32, size = 8;
        memcpy(conv + 0x00, &width, 4);
        memcpy(conv + 0x14, &size, 4);
        memcpy(conv + 0x20, &env, 4);
    }
    double d = 0;
    double* dp = &d;
    memcpy(conv + 0x08, &text, 4);
    memcpy(conv + 0x0C, &length, 4);
    memcpy(conv + 0x10, &dp, 4);
    i32 rc = host::xffmt(conv, *format);
    if (rc < 0) return rc;
    *out = d;
    return 0;
}

xml_parser* init_xml_parser(QJPool* pool, i32 varstring_mode) {
    if (!pool) return nullptr;
    auto* r = (xml_parser*)pool->alloc(pool, sizeof(xml_parser), POOL_ZERO);
    if (!r) return nullptr;
    r->caller_pool = pool;
    r->own_pool = new_pool("MLUtils", 0);
    auto* st = r->own_pool ? (xml_parser_state*)pool->alloc(pool, sizeof(xml_parser_state), POOL_ZERO)
                           : nullptr;
    r->state = st;
    if (!st) {
        delete_xml_parser(r);
        return nullptr;
    }
    st->varstring_mode = varstring_mode;
    st->budget_bytes = MLREAD_BUDGET_BYTES;
    st->budget_entries = MLREAD_BUDGET_ENTRIES;
    st->stack_cap = 8;
    st->stack = (maplist**)r->own_pool->alloc(r->own_pool, 8 * sizeof(maplist*), POOL_ZERO);
    QJHandle* k = Exported_QJHandle;
    auto load = k ? (qj_load_extension_fn)k->load_extension : nullptr;
    static const u32 name[] = {'q', 'j', 'e', 'x', 'm', 'l'};
    r->extension = st->stack && load ? load(k, name, 6, nullptr) : nullptr;
    if (!r->extension) {
        delete_xml_parser(r);
        return nullptr;
    }
    r->callbacks.char_data = &cb_char_data;
    r->callbacks.elem_end = &cb_elem_end;
    r->callbacks.elem_start = &cb_elem_start;
    QJJnlAttr ja = {};
    r->journal = qj_create_journal(k, &ja, "TRNOBXXMLJRN");
    if (!r->journal) {
        delete_xml_parser(r);
        return nullptr;
    }
    r->attributes.encoding = session_encoding();
    r->attributes.encoding2 = r->attributes.encoding;
    r->attributes.callbacks = &r->callbacks;
    r->parser = r->extension->create_parser(r->extension, &r->attributes, r->journal, "XML2MLParser");
    if (!r->parser) {
        delete_xml_parser(r);
        return nullptr;
    }
    return r;
}

maplist* xml2ml(const char* text, i32 length, maplist* ml, xml_parser* r) {
    if (!r) return nullptr;
    xml_parser_state* st = r->state;
    st->status = 0;
    if (st->broken) {
        st->status = st->broken;
        return nullptr;
    }
    if (!text) {
        st->status = MLREAD_BADTEXT;
        return nullptr;
    }
    if (length < 1) length = (i32)skStrLen(text);
    if (!ml) ml = ml_create(r->own_pool);
    if (!ml) {
        st->status = MLREAD_NOMEM;
        return nullptr;
    }
    // The read builds its entries in a stage list of its own and hands them
    // to the target only when the whole text was read: a read that fails
    // leaves the target as it was and gives back everything it took.
    maplist* stage = open_results(st, ml->pool) ? ml_create(results_pool(st)) : nullptr;
    if (!stage) {
        st->status = (u32)refusal(st);
        close_results(st, nullptr, false);
        return nullptr;
    }
    st->target = ml;
    st->stack[0] = stage;
    st->depth = 0;
    st->expected = EXPECT_NONE;
    st->pending = nullptr;
    st->text_len = 0;
    st->started = 0;
    st->skip = 0;
    i32 rc = r->parser->parse(r->parser, text, (u64)(u32)length, 1);
    // A callback's stop status says why; else the parser's own answer does.
    if (rc != 0 && st->status == 0) st->status = (u32)rc;
    if (st->status == 0 && st->refused) st->status = (u32)refusal(st);
    if (st->status == 0) st->status = (u32)deliver(stage, ml);
    close_results(st, stage, st->status == 0);
    if (st->status == 0) ml_free(stage);  // what is left of it: an empty list and index
    st->pending = nullptr;
    return st->status == 0 ? ml : nullptr;
}

void xml_parser_set_budget(xml_parser* r, u32 pool_bytes, u32 entries) {
    if (!r || !r->state) return;
    r->state->budget_bytes = pool_bytes;
    r->state->budget_entries = entries;
}

u32 xml_parser_status(const xml_parser* r) { return r && r->state ? r->state->status : MLREAD_NOMEM; }

void reset_xml_parser(xml_parser* r) {
    if (!r || !r->state) return;
    xml_parser_state* st = r->state;
    st->depth = 0;
    st->target = nullptr;
    st->expected = EXPECT_NONE;
    st->empty = 0;
    st->spare[0] = st->spare[1] = 0;
    st->pending = nullptr;
    st->text = nullptr;
    st->text_len = st->text_cap = 0;
    r->own_pool->reset(r->own_pool);
    st->stack_cap = 8;
    st->stack = (maplist**)r->own_pool->alloc(r->own_pool, 8 * sizeof(maplist*), POOL_ZERO);
    // A reader whose reset failed refuses to parse until a reset succeeds.
    i32 rc = r->parser ? r->parser->reset(r->parser, &r->attributes) : (i32)MLREAD_NOMEM;
    st->broken = !st->stack ? (u32)MLREAD_NOMEM : (u32)rc;
}

QJPool* get_xml_parser_pool(xml_parser* r) { return r ? r->own_pool : nullptr; }

void delete_xml_parser(xml_parser* r) {
    if (!r) return;
    QJPool* pool = r->caller_pool;
    if (r->state) pool->free(pool, r->state);
    if (r->journal) r->journal->destroy(r->journal);
    if (r->parser) r->parser->destroy(r->parser);
    if (r->extension) r->extension->release(r->extension);
    if (r->own_pool) r->own_pool->destroy(r->own_pool);
    pool->free(pool, r);
}

maplist* xml_to_ml(const char* text, i32 length, maplist* ml) { return read_into(text, length, ml, 0); }

maplist* xml_to_ml_v(const char* text, i32 length, maplist* ml) {
    return read_into(text, length, ml, 1);
}

}  // extern "C"

// ------------------------------------------------------------ typed lookups

namespace {
bool number_of(maplist* ml, const char* key, double* x) {
    entry* e = ml_get_entry_by_key(ml, key);
    if (!e || e->datatype != E_NUMBER || isnan(e->value.number)) return false;
    *x = e->value.number;
    return true;
}

template <class T>
void read_ranged(maplist* ml, const char* key, T* out, T deflt, double lo, double hi) {
    if (!out) return;
    double x;
    *out = (number_of(ml, key, &x) && x > lo && x < hi) ? (T)(i64)trunc(x) : deflt;
}

const char* text_of(maplist* ml, const char* key) {
    entry* e = ml_get_entry_by_key(ml, key);
    if (!e || e->datatype != E_STRING) return nullptr;
    const char* t = (const char*)e->value.ptr;
    return t && t[0] ? t : nullptr;
}
}  // namespace

extern "C" {

void mlread_ulong(maplist* ml, const char* key, u32* out, u32 d) {
    read_ranged<u32>(ml, key, out, d, 0.0, 4294967295.0);
}
void mlread_uint(maplist* ml, const char* key, u32* out, u32 d) {
    read_ranged<u32>(ml, key, out, d, 0.0, 4294967295.0);
}
void mlread_long(maplist* ml, const char* key, i32* out, i32 d) {
    read_ranged<i32>(ml, key, out, d, -2147483648.0, 2147483647.0);
}
void mlread_int(maplist* ml, const char* key, i32* out, i32 d) {
    read_ranged<i32>(ml, key, out, d, -2147483648.0, 2147483647.0);
}
void mlread_ushort(maplist* ml, const char* key, u16* out, u16 d) {
    read_ranged<u16>(ml, key, out, d, 0.0, 65535.0);
}
void mlread_short(maplist* ml, const char* key, i16* out, i16 d) {
    read_ranged<i16>(ml, key, out, d, -32768.0, 32767.0);
}
void mlread_flag(maplist* ml, const char* key, u8* out, u8 d) {
    read_ranged<u8>(ml, key, out, d, 0.0, 256.0);
}
void mlread_double(maplist* ml, const char* key, double* out, double d) {
    if (!out) return;
    double x;
    *out = number_of(ml, key, &x) ? x : d;
}
void mlread_boolean(maplist* ml, const char* key, i32* out, i32 d) {
    if (!out) return;
    double x;
    *out = number_of(ml, key, &x) ? (x != 0 ? 1 : 0) : (d != 0 ? 1 : 0);
}
void mlread_string(maplist* ml, const char* key, const char** out, const char* d) {
    if (!out) return;
    const char* t = text_of(ml, key);
    *out = t ? t : d;
}
void mlread_char(maplist* ml, const char* key, char* out, char d) {
    if (!out) return;
    const char* t = text_of(ml, key);
    *out = t ? t[0] : d;
}

}  // extern "C"
