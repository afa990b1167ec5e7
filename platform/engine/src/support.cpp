// Memory, texts, tables, environments, the catalog and instrument classes.
#include <cctype>

#include "engine.h"

namespace rsk {

Gcb* g_gcb = nullptr;
const korsim::AppendageServices* g_services = nullptr;

// The call is noted before the failure lookup, so a routine told to fail still counts as called.
// With no services installed nothing is noted, the answer is false and code is left untouched.
bool forced(int v, int s, i32* code) {
    if (!g_services) return false;
    g_services->note_call(v, s);
    return g_services->forced(v, s, code) != 0;
}

// --- memory --------------------------------------------------------------------

void* alloc_record(vm_handler* h, u32 size) {
    // A null handler and a failed allocation both give null, so callers need one check. The block
    // is zeroed, so its pointers start null and a half-built record can be torn down.
    if (!h) return nullptr;
    void* p = h->alloc(h, size, VM_F2002);
    if (p) std::memset(p, 0, size);
    return p;
}

// The size must be the one the block was allocated with, because the free is a sized one. A null
// handler or block is ignored.
void release(vm_handler* h, void* p, u32 size) {
    if (h && p) h->free(h, p, size, VM_FREE_SIZED);
}

// A negative n means s is NUL-terminated; otherwise copying stops at n bytes or the first NUL, so
// "BONDS" with n = 4 gives "BOND" in 5 bytes. A null s gives an empty one-byte text, not null.
char* copy_text(vm_handler* h, const char* s, i32 n) {
    if (!h) return nullptr;
    if (!s) n = 0;
    else if (n < 0) n = (i32)std::strlen(s);
    else n = (i32)strnlen(s, (size_t)n);
    char* p = static_cast<char*>(h->alloc(h, (u32)n + 1, VM_F2000));
    if (!p) return nullptr;
    if (n) std::memcpy(p, s, (size_t)n);
    p[n] = 0;
    return p;
}

// The block size is recomputed from the text, which works because copy_text allocates exactly
// length + 1. Writing an earlier NUL into the text would break the sized free.
void free_text(vm_handler* h, char* s) {
    if (s) release(h, s, (u32)std::strlen(s) + 1);
}

// The old text is dropped without being freed, so v must be empty or already released. A null s or
// zero n succeeds and leaves text null, while "" with n = -1 allocates a one-byte empty text.
bool set_text(vm_handler* h, rsk_varstring* v, const char* s, i32 n) {
    *v = {};
    if (!s || n == 0) return true;
    char* t = copy_text(h, s, n);
    if (!t) return false;
    i32 len = (i32)std::strlen(t);
    v->text = t;
    v->length = (i16)len;
    v->capacity = (i16)(len + 1);
    return true;
}

// Sizes the block from the text itself rather than from capacity, then clears v, so a second call
// does nothing.
void free_vs(vm_handler* h, rsk_varstring* v) {
    if (v->text) release(h, v->text, (u32)std::strlen(v->text) + 1);
    *v = {};
}

// Only a negative n makes it look for the NUL, never past max bytes. A given length is just
// capped: with max 32, "BOND" and -1 give 4, and n = 40 gives 32.
i32 bounded_length(const char* s, i32 n, i32 max) {
    if (!s) return 0;
    if (n < 0) return (i32)strnlen(s, (size_t)max);
    return n < max ? n : max;
}

// Trailing blanks and NULs are trimmed from both sides before the case-blind compare, so a
// blank-padded "BASE  " equals "base". A null name counts as empty.
bool same_name(const char* a, i32 alen, const char* b, i32 blen) {
    if (!a) alen = 0;
    if (!b) blen = 0;
    while (alen > 0 && (a[alen - 1] == ' ' || a[alen - 1] == 0)) --alen;
    while (blen > 0 && (b[blen - 1] == ' ' || b[blen - 1] == 0)) --blen;
    if (alen != blen) return false;
    for (i32 i = 0; i < alen; ++i)
        if (std::toupper((unsigned char)a[i]) != std::toupper((unsigned char)b[i])) return false;
    return true;
}

// --- tables --------------------------------------------------------------------

shash* new_table(QJPool* pool, i32 expected) { return shash_init_table(pool, expected, -1); }

// --- environments ----------------------------------------------------------------

RskEnvironment* new_environment(RSKCON* con, const char* name, i32 name_length,
                                const char* library, const char* path, const char* description,
                                i32 description_length) {
    auto* e = new_record<RskEnvironment>(con->memory);
    if (!e) return nullptr;
    e->magic = RSK_MAGIC_ENV;
    // One byte less than the field is copied, keeping room for a NUL; capacity below still reports
    // the full field.
    size_t pl = strnlen(path, RSK_ENV_PATH_MAX - 1);
    std::memcpy(e->path_text, path, pl);
    e->path = {(i16)RSK_ENV_PATH_MAX, (i16)pl, e->path_text};
    size_t nl = strnlen(name, RSK_ENV_NAME_MAX);
    std::memcpy(e->name, name, nl);
    // A negative length: the name is NUL-terminated within its field.
    e->name_length = name_length < 0 ? (i16)-1 : (i16)nl;
    // The library is a fixed-width field filled out with blanks and without a NUL, so "RSKLIB" is
    // held as "RSKLIB  ".
    std::memset(e->library, ' ', RSK_ENV_LIBRARY);
    std::memcpy(e->library, library, strnlen(library, RSK_ENV_LIBRARY));
    size_t dl = strnlen(description, RSK_ENV_DESC_MAX);
    std::memcpy(e->description, description, dl);
    e->description_length = description_length < 0 ? (i16)-1 : (i16)dl;
    EngineState* st = state(con);
    // Walking to the last link keeps environments in creation order and needs no special case for
    // an empty list.
    RskEnvironment** tail = &st->envs;
    while (*tail) tail = &(*tail)->next_env;
    *tail = e;
    return e;
}

// --- catalog -----------------------------------------------------------------------

bool chain_append(vm_handler* h, RskChain* c, void* item) {
    auto* n = new_record<RskChainNode>(h);
    if (!n) return false;
    n->item = item;
    if (c->last) c->last->next = n;
    else c->first = n;
    c->last = n;
    ++c->count;
    return true;
}

RskCatalogItem* new_catalog_item(vm_handler* h, const char* name, i32 length) {
    auto* it = new_record<RskCatalogItem>(h);
    if (!it) return nullptr;
    it->magic = RSK_MAGIC_ITEM;
    if (!set_text(h, &it->name, name, length)) {
        free_record(h, it);
        return nullptr;
    }
    return it;
}

namespace {
void free_item(vm_handler* h, RskCatalogItem* it) {
    free_vs(h, &it->name);
    free_record(h, it);
}

// The successor is read before the node is freed. Items go to free_one before their nodes, and the
// chain is reset so that no dangling first or last remains.
template <class F>
void free_chain(vm_handler* h, RskChain* c, F free_one) {
    for (RskChainNode* n = c->first; n;) {
        RskChainNode* next = n->next;
        if (n->item) free_one(n->item);
        free_record(h, n);
        n = next;
    }
    *c = {};
}
}  // namespace

void free_catalog(vm_handler* h, RskCatalog* cat) {
    if (!cat) return;
    free_chain(h, &cat->variables,
               [&](void* p) { free_catalog_variable(h, static_cast<RskCatalogVariable*>(p)); });
    free_chain(h, &cat->data_sources, [&](void* p) { free_item(h, static_cast<RskCatalogItem*>(p)); });
    // The methods chain is emptied by free_methods, which knows what a
    // method holds.
    free_chain(h, &cat->classes, [&](void* p) { free_class(h, static_cast<RskClass*>(p)); });
    free_record(h, cat);
}

// --- instrument classes ---------------------------------------------------------------

RskClass* new_class(vm_handler* h, const ClassSpec& s) {
    auto* c = new_record<RskClass>(h);
    if (!c) return nullptr;
    c->magic = RSK_MAGIC_CLASS;
    bool ok = set_text(h, &c->name, s.name, -1) &&
              set_text(h, &c->description, s.description, -1) &&
              set_text(h, &c->super_name, s.super, -1) &&
              set_text(h, &c->price_action, s.price_action, -1) &&
              set_text(h, &c->entry_name, s.entry_name, -1);
    c->modified = 1893456000.0;  // 2020-01-01 in the host's seconds
    c->env = s.env;
    c->inheritance = s.inheritance;
    c->cash_flows = s.cash_flows;
    c->quadratic = s.quadratic;
    c->alias = s.alias;
    // Points at the link to fill next, which keeps the variables in the order given.
    RskClassVarNode** vtail = &c->variables;
    for (const char* const* v = s.variables; ok && v && *v; ++v) {
        auto* n = new_record<RskClassVarNode>(h);
        if (!n || !set_text(h, &n->name, *v, -1)) {
            // The node is not linked yet, so free_class could not reach it.
            free_record(h, n);
            ok = false;
            break;
        }
        *vtail = n;
        vtail = &n->next;
        ++c->variable_count;
    }
    for (const char* const* a = s.input_actions;
         ok && a && *a && c->input_action_count < RSK_CLASS_MAX_INPUT_ACTIONS; ++a) {
        ok = set_text(h, &c->input_actions[c->input_action_count].method, *a, -1);
        // The count rises only after the text is held, because free_class frees just the counted
        // entries. Names beyond the array's limit are dropped without an error.
        if (ok) ++c->input_action_count;
    }
    RskClassDefault** dtail = &c->defaults;
    for (i32 i = 0; ok && i < s.default_count; ++i) {
        const ClassDefaultSpec& ds = s.defaults[i];
        RskClassDefault* d = new_default(h, ds.name, -1);
        ok = d && set_default_value(h, d, ds.kind, ds.number, ds.text, -1);
        if (!ok) {
            free_default(h, d);
            break;
        }
        *dtail = d;
        dtail = &d->next;
    }
    if (!ok) {
        free_class(h, c);
        return nullptr;
    }
    return c;
}

// Frees what the class owns, but neither the environment it points to nor its catalog chain node;
// a class still in the catalog must be unlinked by the caller.
void free_class(vm_handler* h, RskClass* c) {
    if (!c) return;
    free_vs(h, &c->name);
    free_vs(h, &c->description);
    free_vs(h, &c->super_name);
    free_vs(h, &c->price_action);
    free_vs(h, &c->entry_name);
    for (RskClassVarNode* n = c->variables; n;) {
        RskClassVarNode* next = n->next;
        free_vs(h, &n->name);
        free_record(h, n);
        n = next;
    }
    for (RskClassDefault* d = c->defaults; d;) {
        RskClassDefault* next = d->next;
        free_default(h, d);
        d = next;
    }
    for (i32 i = 0; i < c->input_action_count && i < RSK_CLASS_MAX_INPUT_ACTIONS; ++i)
        free_vs(h, &c->input_actions[i].method);
    free_record(h, c);
}

RskClassDefault* new_default(vm_handler* h, const char* name, i32 length) {
    auto* d = new_record<RskClassDefault>(h);
    if (!d) return nullptr;
    if (!set_text(h, &d->name, name, length)) {
        free_record(h, d);
        return nullptr;
    }
    return d;
}

// The old kind decides whether there is a text to free, so this must run before kind is changed.
// The kind itself stays as it was.
void clear_default_value(vm_handler* h, RskClassDefault* d) {
    if (d->kind != RSK_DEFAULT_NUMERIC) free_vs(h, &d->text);
    d->text = {};
    d->number = 0.0;
}

bool set_default_value(vm_handler* h, RskClassDefault* d, i32 kind, double number,
                       const char* text, i32 length) {
    rsk_varstring copy{};
    // The new text is copied before the old value is cleared. A failed allocation therefore leaves
    // the default unchanged, and text may even point into the value being replaced.
    if (kind != RSK_DEFAULT_NUMERIC && !set_text(h, &copy, text, length)) return false;
    clear_default_value(h, d);
    d->kind = kind;
    if (kind == RSK_DEFAULT_NUMERIC)
        d->number = number;
    else
        d->text = copy;
    return true;
}

void free_default(vm_handler* h, RskClassDefault* d) {
    if (!d) return;
    clear_default_value(h, d);
    free_vs(h, &d->name);
    free_record(h, d);
}

}  // namespace rsk
