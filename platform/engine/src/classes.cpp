// Instrument classes of the current environment's catalog: finding,
// defining, extending, initialising, storing and freeing them (rskcls,
// rskclsd, rskclsv, rskactd, rskdflt, rskclsi, rskclsf of vector 381 and
// rssclsa of vector 383).
#include "engine.h"
#include "kor/host.h"

namespace rsk {

// The host's date and time (seconds from 1 January 1960), as every stamp
// the environment carries.
double now_seconds() { return host::wzdttme(); }

namespace {

// Handles come in as untyped pointers. The routines below test the magic word before casting, so
// null or another kind of record ends in a return code.
bool is_class(const void* p) {
    return p && static_cast<const RskClass*>(p)->magic == RSK_MAGIC_CLASS;
}

// Null, a missing text pointer and a zero or negative length all count as "not given".
bool has_text(const rsk_varstring* v) { return v && v->text && v->length > 0; }

// The chain node that holds a class of that name (case-blind), or 0.
RskChainNode* class_node(RskCatalog* cat, const char* name, i32 length) {
    // A linear walk in chain order, so the first match wins. The node is returned rather than the
    // class because rskclsd swaps the item inside it.
    if (!cat) return nullptr;
    for (RskChainNode* n = cat->classes.first; n; n = n->next) {
        auto* c = static_cast<RskClass*>(n->item);
        if (c && same_name(c->name.text, c->name.length, name, length)) return n;
    }
    return nullptr;
}

// Takes c out of the class chain (when it is filed there) and frees its
// node.
void unlink_class(vm_handler* h, RskCatalog* cat, RskClass* c) {
    if (!cat) return;
    // The chain is singly linked, so prev trails n by one node. While prev is null the match is
    // the head, and cat->classes.first moves instead.
    RskChainNode* prev = nullptr;
    for (RskChainNode* n = cat->classes.first; n; prev = n, n = n->next) {
        if (n->item != c) continue;
        if (prev) prev->next = n->next;
        else cat->classes.first = n->next;
        // When the tail goes, last steps back to prev, which is null for a chain that is now
        // empty. Otherwise last would point at the freed node.
        if (cat->classes.last == n) cat->classes.last = prev;
        --cat->classes.count;
        // Only the node is given back. The class stays with the caller, which frees it afterwards.
        free_record(h, n);
        return;
    }
}


i32 inheritance_of(RskEnvironment* env) { return env ? RSK_INHERIT_OWN : RSK_INHERIT_NONE; }

}  // namespace

namespace routines {

#define RSKCON_OF(p) static_cast<RSKCON*>(p)

// Hands out the filed record itself, not a copy, so the pointer dies when rskclsf or a
// redefinition by rskclsd frees the class.
void* rskcls(void* rskcon, void* name) {
    RSK_ENTER_RECORD(381, 77);
    RSKCON* con = RSKCON_OF(rskcon);
    auto* v = static_cast<rsk_varstring*>(name);
    if (!con || !has_text(v)) return nullptr;
    RskChainNode* n = class_node(con->current_env, v->text, v->length);
    return n ? n->item : nullptr;
}

// Returns 1 for bad arguments, 2 when a base class holds the name and 3 when memory runs out.
// cls_out is written on success only, and a failed call leaves the class filed before it
// untouched.
i32 rskclsd(void* rskcon, void** cls_out, void* name, void* super, void* description,
            i32 cash_flows, i32 quadratic, void* env, u32 alias, i32) {
    RSK_ENTER(381, 78);
    RSKCON* con = RSKCON_OF(rskcon);
    auto* n = static_cast<rsk_varstring*>(name);
    if (!con || !cls_out || !con->current_env || !has_text(n)) return 1;
    RskCatalog* cat = con->current_env;
    RskChainNode* filed = class_node(cat, n->text, n->length);
    if (filed && static_cast<RskClass*>(filed->item)->inheritance == RSK_INHERIT_BASE) return 2;

    vm_handler* h = con->memory;
    auto* c = new_record<RskClass>(h);
    if (!c) return 3;
    c->magic = RSK_MAGIC_CLASS;
    auto* s = static_cast<rsk_varstring*>(super);
    auto* d = static_cast<rsk_varstring*>(description);
    bool ok = set_text(h, &c->name, n->text, n->length) &&
              set_text(h, &c->entry_name, n->text, n->length) &&
              (!has_text(s) || set_text(h, &c->super_name, s->text, s->length)) &&
              (!has_text(d) || set_text(h, &c->description, d->text, d->length));
    // The append stands last in the test, so it runs only once all texts are copied, and nothing
    // after it can fail. The record freed below is therefore never one that is in the chain.
    if (!ok || (!filed && !chain_append(h, &cat->classes, c))) {
        free_class(h, c);
        return 3;
    }
    c->modified = now_seconds();
    c->cash_flows = cash_flows ? 1 : 0;
    c->quadratic = quadratic ? 1 : 0;
    c->env = static_cast<RskEnvironment*>(env);
    c->inheritance = inheritance_of(c->env);
    c->alias = alias;
    if (filed) {
        // A new definition takes the old one's place in the chain.
        free_class(h, static_cast<RskClass*>(filed->item));
        // The node is reused, so the chain's order and count do not change. Pointers to the old
        // class are dead from here on.
        filed->item = c;
    }
    *cls_out = c;
    return 0;
}

i32 rskclsv(void* rskcon, void* cls, void* variable) {
    RSK_ENTER(381, 83);
    RSKCON* con = RSKCON_OF(rskcon);
    auto* v = static_cast<rsk_varstring*>(variable);
    if (!con || !is_class(cls) || !has_text(v)) return 1;
    // The catalog must know the variable before a class may list it.
    if (!catalog_variable(con, v->text, v->length)) return 2;
    auto* c = static_cast<RskClass*>(cls);
    // tail is the address of the link to fill: the list head when the list is empty, else the last
    // node's next. The loop also stops at a duplicate, which counts as success.
    RskClassVarNode** tail = &c->variables;
    for (; *tail; tail = &(*tail)->next)
        if (same_name((*tail)->name.text, (*tail)->name.length, v->text, v->length)) return 0;
    auto* node = new_record<RskClassVarNode>(con->memory);
    if (!node || !set_text(con->memory, &node->name, v->text, v->length)) {
        free_record(con->memory, node);
        return 3;
    }
    *tail = node;
    // Link and count change only after the name is copied, so a failure leaves the list as it was.
    ++c->variable_count;
    return 0;
}

i32 rskactd(void* rskcon, void* cls, i32 kind, void* action, i32) {
    RSK_ENTER(381, 11);
    RSKCON* con = RSKCON_OF(rskcon);
    auto* a = static_cast<rsk_varstring*>(action);
    if (!con || !is_class(cls) || !has_text(a)) return 1;
    auto* c = static_cast<RskClass*>(cls);
    vm_handler* h = con->memory;
    if (kind == RSK_ACTION_PRICE) {
        // The copy is made before the old text is freed. A failed copy keeps the old action, and
        // the caller may even pass the class's own price_action.
        rsk_varstring copy;
        if (!set_text(h, &copy, a->text, a->length)) return 3;
        free_vs(h, &c->price_action);
        c->price_action = copy;
        return 0;
    }
    if (kind != RSK_ACTION_INPUT) return 1;
    i32 n = c->input_action_count;
    // The second bound keeps the scan inside the array whatever the count says.
    for (i32 i = 0; i < n && i < RSK_CLASS_MAX_INPUT_ACTIONS; ++i) {
        const rsk_varstring& m = c->input_actions[i].method;
        if (same_name(m.text, m.length, a->text, a->length)) return 0;
    }
    // Tested after the duplicate scan, so naming a method already listed still returns 0 when the
    // array is full.
    if (n < 0 || n >= RSK_CLASS_MAX_INPUT_ACTIONS) return 4;
    if (!set_text(h, &c->input_actions[n].method, a->text, a->length)) return 3;
    ++c->input_action_count;
    return 0;
}

i32 rskdflt(void* rskcon, void* cls, void* name, double number, const char* text, i32 length,
            i32 kind) {
    RSK_ENTER(381, 93);
    RSKCON* con = RSKCON_OF(rskcon);
    auto* v = static_cast<rsk_varstring*>(name);
    if (!con || !is_class(cls) || !has_text(v)) return 1;
    i32 list_kind;
    if (kind == RSKDFLT_NUMERIC) list_kind = RSK_DEFAULT_NUMERIC;
    else if (kind == RSKDFLT_CHARACTER) list_kind = RSK_DEFAULT_CHARACTER;
    else return 1;
    // A missing text or a negative length becomes an empty value, not an error.
    if (!text || length < 0) length = 0;
    auto* c = static_cast<RskClass*>(cls);
    vm_handler* h = con->memory;
    RskClassDefault** tail = &c->defaults;
    for (; *tail; tail = &(*tail)->next) {
        RskClassDefault* d = *tail;
        // A default of that name is updated where it stands, so a name occurs once in the list.
        if (same_name(d->name.text, d->name.length, v->text, v->length))
            return set_default_value(h, d, list_kind, number, text, length) ? 0 : 3;
    }
    RskClassDefault* d = new_default(h, v->text, v->length);
    // The new default is linked only once its value is set, so the list never holds a half-made
    // one.
    if (!d || !set_default_value(h, d, list_kind, number, text, length)) {
        free_default(h, d);
        return 3;
    }
    *tail = d;
    return 0;
}

i32 rskclsi(void* rskcon, void* cls) {
    RSK_ENTER(381, 80);
    RSKCON* con = RSKCON_OF(rskcon);
    if (!con || !is_class(cls)) return 1;
    auto* c = static_cast<RskClass*>(cls);
    // The superclass must be a class of the catalog.
    if (has_text(&c->super_name)) {
        RskChainNode* n = class_node(con->current_env, c->super_name.text, c->super_name.length);
        // A class that names itself finds its own node here and is refused like an unknown
        // superclass.
        if (!n || n->item == c) return 2;
    }
    c->initialised = 1;
    return 0;
}

i32 rskclsf(void* rskcon, void* cls) {
    RSK_ENTER(381, 79);
    RSKCON* con = RSKCON_OF(rskcon);
    if (!con || !is_class(cls)) return 1;
    auto* c = static_cast<RskClass*>(cls);
    // The chain must lose the class before it is freed, since class_node reads the name of each
    // filed class.
    unlink_class(con->memory, con->current_env, c);
    free_class(con->memory, c);
    return 0;
}

i32 rssclsa(void* rskcon, void* cls, i32) {
    RSK_ENTER(383, 11);
    RSKCON* con = RSKCON_OF(rskcon);
    if (!con || !is_class(cls)) return 1;
    auto* c = static_cast<RskClass*>(cls);
    // A class defined without an environment has nowhere to be stored. The entry name is the copy
    // of the class name that rskclsd made.
    if (!c->env || !has_text(&c->entry_name)) return 1;
    store_entry(con, c->env, c->entry_name.text, "RISK1   ");
    return 0;
}

}  // namespace routines

}  // namespace rsk
