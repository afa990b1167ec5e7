// The risk API handle and its work records.
//
// A handle keeps two doubly linked lists of work records: those lent out
// (newest first) and those given back.  A record is made once and reused;
// its call pool is reset when it comes back, so everything a call handed out
// goes at once.  All records and the handle live in the working pool and go
// with it at riskapi_term.
#include <string.h>

#include "kor/frame.h"
#include "kor/host.h"
#include "kor/jnltobuf.h"
#include "kor/qjl.h"
#include "kor/rskmsg.h"
#include "kor/sk.h"
#include "kor/text.h"
#include "riskapi_internal.h"

namespace {

const char kWorkingPool[] = "RISK API WORKING POOL";
const char kThreadPool[] = "RISK API Thread POOL";
const char kJournal[] = "journal";

enum : i32 { kMaxVarstring = 32767 };

inline i32 clamp16(i32 n) { return n < 0 ? 0 : (n > kMaxVarstring ? kMaxVarstring : n); }

QJPool* create_pool(const char* name) {
    QJHandle* k = Exported_QJHandle;
    if (!k || !k->pool_create) return nullptr;
    QJPoolAttr attr = {0, 0, 0};
    return k->pool_create(k, &attr, 0, name);
}

// Renders the out-of-memory text into the handle once, through the new
// record's journal and the session's character converter.  A failure leaves
// the length 0 so that the next new record tries again.
void render_nomem_text(RiskApiHandle* h, QJJnl* journal) {
    u32 wide[RISKAPI_NOMEM_TEXT];
    i32 count = 0;
    // A text too long for the buffer still gives its beginning (the answer
    // then says it did not fit): at most 31 characters are kept.
    qjlStatusToBuf(journal, RISKAPI_NOMEM, wide, RISKAPI_NOMEM_TEXT, &count);
    if (count <= 0) return;
    if (count > (i32)RISKAPI_NOMEM_TEXT - 1) count = RISKAPI_NOMEM_TEXT - 1;
    QJConverter* conv = gcb_session_converter(v_global_gcb_anchor);
    if (!conv || !conv->convert) return;
    i32 length = 0;
    if (conv->convert(conv, wide, count * 4, h->nomem_text, RISKAPI_NOMEM_TEXT - 1, &length, 0) != 0)
        return;
    if (length < 0) length = 0;
    if (length > (i32)RISKAPI_NOMEM_TEXT - 1) length = RISKAPI_NOMEM_TEXT - 1;
    h->nomem_text[length] = 0;
    h->nomem_length = length;
}

void unlink_from(RiskApiThread** head, RiskApiThread* t) {
    if (t->next) t->next->prev = t->prev;
    if (t->prev) t->prev->next = t->next;
    if (*head == t) *head = t->next;
    t->prev = t->next = nullptr;
}

void push_on(RiskApiThread** head, RiskApiThread* t) {
    t->prev = nullptr;
    t->next = *head;
    if (*head) (*head)->prev = t;
    *head = t;
}

// Makes the message of the return block mirror the record's buffer.
void mirror_message(RiskApiThread* t) {
    t->ret.message.text = t->buffer;
    t->ret.message.length = (i16)clamp16(t->used);
    t->ret.message.size = (i16)clamp16(t->capacity);
}

// Answered for a null handle: a refusal that no record owns.
RiskApiReturn g_no_handle = {RISKAPI_ERROR, {0, 0, nullptr}, nullptr};

}  // namespace

QJJnl* createJournal() {
    QJJnlAttr attr = {{0, 0, 0x10000, 0, 0, 0, 0}};
    return qj_create_journal(Exported_QJHandle, &attr, kJournal);
}

RiskApiThread* getThread(RiskApiHandle* h) {
    if (!h || !h->pool) return nullptr;
    if (!h->free_list) {
        auto* t = (RiskApiThread*)h->pool->alloc(h->pool, sizeof(RiskApiThread), POOL_ZERO);
        if (!t) return nullptr;
        t->handle = h;
        t->ret.owner = t;
        t->pool = create_pool(kThreadPool);
        t->journal = t->pool ? createJournal() : nullptr;
        if (!t->pool || !t->journal) {
            if (t->pool) t->pool->destroy(t->pool);
            h->pool->free(h->pool, t);
            return nullptr;
        }
        if (h->nomem_length == 0) render_nomem_text(h, t->journal);
        push_on(&h->free_list, t);
    }
    RiskApiThread* t = h->free_list;
    unlink_from(&h->free_list, t);
    push_on(&h->in_use, t);
    t->lent = 1;
    return t;
}

RiskApiReturn* noThread(RiskApiHandle* h) {
    if (!h) return &g_no_handle;
    // No record was ever made: render the text through the kernel's own
    // journal, which needs no memory.
    if (h->nomem_length == 0 && Exported_QJHandle)
        render_nomem_text(h, (QJJnl*)Exported_QJHandle->journal);
    h->fallback.status = RISKAPI_NOMEM;
    h->fallback.message.text = h->nomem_text;
    h->fallback.message.length = (i16)clamp16(h->nomem_length);
    h->fallback.message.size = 0;
    h->fallback.owner = nullptr;
    return &h->fallback;
}

void** getNPtrs(RiskApiThread* t, i32 n) {
    if (n < 1) n = 1;  // an empty range still gets a usable block
    return (void**)t->pool->alloc(t->pool, 4u * (u32)n, POOL_ZERO);
}

i32 extendBuffer(void* record, const char* bytes, i32 n) {
    auto* t = (RiskApiThread*)record;
    if (!t || n < 0 || (n > 0 && !bytes)) return 0;
    if (t->capacity - t->used <= n) {
        u32 want = (u32)t->used + (u32)n + 1;
        auto* nb = (char*)t->pool->alloc(t->pool, want, 0);
        if (!nb) return (i32)RISKAPI_NOMEM;
        if (t->used > 0 && t->buffer) memcpy(nb, t->buffer, (size_t)t->used);
        // A buffer of capacity 0 is the handle's out-of-memory text: not ours.
        if (t->buffer && t->capacity > 0) t->pool->free(t->pool, t->buffer);
        t->buffer = nb;
        t->capacity = (i32)want;
    }
    if (n > 0) memcpy(t->buffer + t->used, bytes, (size_t)n);
    t->used += n;
    t->buffer[t->used] = 0;
    mirror_message(t);
    return 0;
}

namespace {
// The journal writer's context in setupReturn: notes a line that could not
// be appended.
struct Collector {
    RiskApiThread* t;
    bool dropped;
};
i32 collect(void* context, const char* bytes, i32 n) {
    auto* c = (Collector*)context;
    i32 rc = extendBuffer(c->t, bytes, n);
    if (rc != 0) c->dropped = true;
    return rc;
}
}  // namespace

RiskApiReturn* setupReturn(RiskApiThread* t, u32 code) {
    if (code > t->ret.status) t->ret.status = code;
    if (code == RISKAPI_NOMEM) {
        RiskApiHandle* h = t->handle;
        if (t->buffer && t->capacity > 0) t->pool->free(t->pool, t->buffer);
        t->buffer = h->nomem_text;
        t->used = h->nomem_length;
        t->capacity = 0;
        mirror_message(t);
        return &t->ret;
    }
    QJJnl* j = t->journal;
    if (j && j->has_messages && (j->has_messages(j) & 0xFF) != 0) {
        Collector c = {t, false};
        qjjnltobuf(j, nullptr, nullptr, &collect, &c, 0);
        // A failure whose reason could not be kept for lack of memory is
        // reported as the exhaustion it is.
        if (c.dropped && t->ret.status == RISKAPI_ERROR) return setupReturn(t, RISKAPI_NOMEM);
    }
    return &t->ret;
}

i32 returnThread(RiskApiHandle* h, RiskApiThread* t) {
    if (!h || !t) return 0;
    // Only a record this handle has lent out comes back; a second hand-back
    // or a stray pointer must not touch the lists.
    RiskApiThread* p = h->in_use;
    while (p && p != t) p = p->next;
    if (!p || !t->lent) return 0;
    unlink_from(&h->in_use, t);
    t->pool->reset(t->pool);
    // Anything still journalled (a warning before exhaustion) must not reach
    // the next call's message.
    if (t->journal && t->journal->clear) t->journal->clear(t->journal);
    memset(t->result, 0, sizeof t->result);
    t->buffer = nullptr;
    t->used = 0;
    t->capacity = 0;
    t->ret.status = RISKAPI_OK;
    t->ret.message.size = 0;
    t->ret.message.length = 0;
    t->ret.message.text = nullptr;
    t->lent = 0;
    push_on(&h->free_list, t);
    return 0;
}

i32 destroyJournals(RiskApiHandle* h) {
    RiskApiThread* lists[2] = {h->in_use, h->free_list};
    for (RiskApiThread* t : lists) {
        for (; t; t = t->next) {
            if (t->journal) t->journal->destroy(t->journal);
            if (t->pool) t->pool->destroy(t->pool);
            t->journal = nullptr;
            t->pool = nullptr;
        }
    }
    return 0;
}

void rsk_journal(RiskApiThread* t, i32 severity, u32 status, ...) {
    QJJnl* j = t->journal;
    if (!j || !j->status_to_jnl) return;
    va_list ap;
    va_start(ap, status);
    j->status_to_jnl(j, severity, status, ap);
    va_end(ap);
}

RiskApiReturn* rsk_refuse(RiskApiThread* t, const char* routine) {
    rsk_journal(t, QJJNL_ERROR, RSKST_BAD_ARGUMENTS, 2, routine);
    return setupReturn(t, RISKAPI_ERROR);
}

RiskApiReturn* rsk_fail(RiskApiThread* t, u32 status, const char* text) {
    rsk_journal(t, QJJNL_ERROR, status, text);
    return setupReturn(t, RISKAPI_ERROR);
}

bool rsk_valid_name(const varstring* v) { return v && v->text && v->length > 0; }

i32 mungeVarstring(RiskApiThread* t, varstring** v) {
    varstring* s = *v;
    if (!s || !s->text || s->length <= 0) {
        *v = nullptr;
        return 1;
    }
    if (s->size > s->length && s->text[s->length] == 0) return 1;
    auto* block = (u8*)t->pool->alloc(t->pool, (u32)s->length + 9, 0);
    if (!block) {
        *v = nullptr;
        return 0;
    }
    auto* copy = (varstring*)block;
    char* text = (char*)block + 8;
    memcpy(text, s->text, (size_t)s->length);
    text[s->length] = 0;
    copy->size = (i16)(s->length + 1 > kMaxVarstring ? kMaxVarstring : s->length + 1);
    copy->length = s->length;
    copy->text = text;
    *v = copy;
    return 1;
}

varstring* rsk_new_varstring(RiskApiThread* t, const char* text, i32 length) {
    auto* v = (varstring*)t->pool->alloc(t->pool, sizeof(varstring), POOL_ZERO);
    if (!v) return nullptr;
    v->size = 0;
    v->length = (i16)clamp16(length);
    v->text = (char*)text;
    return v;
}

char* rsk_engine_copy(RSKCON* con, const char* text, i32 n) {
    if (n < 0 || !text) n = 0;
    // Cut at an inner NUL: the engine gives such a copy back by its
    // NUL-terminated length.
    i32 nul = n > 0 ? skMemScan(text, (u32)n, 0) : -1;
    if (nul >= 0) n = nul;
    auto* copy = (char*)vmalloc_handler(con->memory, (u32)n + 1, VM_F2000);
    if (!copy) return nullptr;
    if (n > 0) memcpy(copy, text, (size_t)n);
    copy[n] = 0;
    return copy;
}

void rsk_engine_free_copy(RSKCON* con, char* copy) {
    if (copy) vmfree_handler(con->memory, copy, (u32)wzstlen(copy) + 1, VM_FREE_SIZED);
}

RskRange rsk_range(i32 start, i32 end, i32 n) {
    RskRange r;
    r.end = (end < 0 || end > n) ? n : end;
    r.start = (start < 0 || start > r.end) ? 0 : start;
    return r;
}

namespace {
// A text's length bounded to its field: a negative length means the text is
// NUL-terminated within the field.
i32 field_length(const char* text, i32 length, i32 field) {
    if (length < 0) {
        i32 nul = skMemScan(text, (u32)field, 0);
        return nul >= 0 ? nul : field;
    }
    return length > field ? field : length;
}
}  // namespace

bool rsk_env_fields(RiskApiThread* t, RSKCON* con, void* env_record, RskEnvRule rule,
                    const RskEnvFields& out) {
    auto* env = (RskEnvironment*)env_record;
    if (con && env && env == con->base_env) {
        if (rule == RSK_ENV_TYPE && con->default_env) env = con->default_env;
        else if (rule == RSK_ENV_DATASOURCE && !con->default_env) env = nullptr;
    }
    if (!env) return true;
    *out.name = rsk_new_varstring(t, env->name,
                                  field_length(env->name, env->name_length, RSK_ENV_NAME_MAX));
    *out.description = rsk_new_varstring(
        t, env->description,
        field_length(env->description, env->description_length, RSK_ENV_DESC_MAX));
    *out.library = rsk_new_varstring(t, env->library, wzstrip(env->library, RSK_ENV_LIBRARY));
    *out.path = (varstring*)&env->path;
    return *out.name && *out.description && *out.library;
}

void* rsk_set_environment(RSKCON* con, const varstring* library, const varstring* name) {
    if (rsk_valid_name(library) && rsk_valid_name(name)) {
        // The engine reads the library as an 8-byte blank-padded field.
        char lib8[RSK_ENV_LIBRARY];
        vzmp(library->text, library->length, lib8, RSK_ENV_LIBRARY);
        void* env = host::rssenvs(con, lib8, name->text, name->length);
        if (env) return env;
    }
    return con->default_env;
}

void rsk_properties(u8 block[RSK_PROPERTIES_SIZE], double modified) {
    memset(block, 0, RSK_PROPERTIES_SIZE);
    block[0x08] = 2;
    if (modified == 0.0) modified = host::wzdttme();
    memcpy(block + 0x0C, &modified, sizeof modified);
}

// --- frame operations --------------------------------------------------------

extern "C" {

i32 riskapi_init(RiskApiHandle** out, u32 a, u32 b, u32 c) {
    // Nobody to hand a handle to: start nothing.
    if (!out) return 3;
    static const char kLoadA[] = "RISK cannot load KORRISKA appendage.";
    static const char kLoadC[] = "RISK cannot load KORRISKC appendage.";
    if (host::wiinstl(0xE017Du, "KORRISKA", 1) != 0) {
        host::xebug(kLoadA);
        host::xexit(9999, 0);
        return 3;
    }
    if (host::wiinstl(0xE017Fu, "KORRISKC", 1) != 0) {
        host::xebug(kLoadC);
        host::xexit(9999, 0);
        return 3;
    }
    QJPool* pool = create_pool(kWorkingPool);
    if (!pool) return 1;
    auto* h = (RiskApiHandle*)pool->alloc(pool, sizeof(RiskApiHandle), POOL_ZERO);
    if (!h) {
        rskmlog(nullptr, 667, 3334, 4, "Risk control structure");
        pool->destroy(pool);
        return 2;
    }
    h->pool = pool;
    if (host::rskinit((void**)&h->rskcon, a, b, c) != 0) {
        h->rskcon = nullptr;
        pool->destroy(pool);
        return 3;
    }
    *out = h;
    return 0;
}

i32 riskapi_term(RiskApiHandle* h) {
    if (!h) return 0;
    if (h->rskcon) host::rskterm(h->rskcon);
    destroyJournals(h);
    QJPool* pool = h->pool;
    if (pool) pool->destroy(pool);
    return 0;
}

i32 riskapi_returnThread(RiskApiHandle* h, RiskApiReturn* ret) {
    if (!h || !ret || !ret->owner) return 0;
    returnThread(h, ret->owner);
    return 0;
}

RSKCON* riskapi_getRSKCON(RiskApiHandle* h) { return h ? h->rskcon : nullptr; }

}  // extern "C"
