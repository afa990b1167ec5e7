// The counterparty and mitigation containers: types, container variables,
// data sources and their variables, source sets and catalog descriptors.
//
// Both containers work alike; Kind says where each record keeps what.
#include <algorithm>
#include <type_traits>

#include "engine.h"

namespace rsk {

namespace {

// One built-in container variable. The mappable value also decides where it is filed:
// fill_variables puts rows marked RSK_VAR_DEFAULT into the defaults table as well. The three words
// go into the record unchanged.
struct VarSpec {
    const char* name;
    const char* label;
    i32 mappable;
    u32 w54, w5c, w60;
};

// CPTYID and CPTYTYPE end up in both tables, RATING and INTERNAL in the variables table only. The
// number of rows must agree with CptyKind::var_count, which bounds the loop that reads them.
const VarSpec kCptyVars[] = {
    {"CPTYID", "Counterparty identifier", RSK_VAR_DEFAULT, 1, 0, 32},
    {"CPTYTYPE", "Counterparty type", RSK_VAR_DEFAULT, 1, 0, 32},
    {"RATING", "Credit rating", RSK_VAR_MAPPABLE, 2, 0, 8},
    {"INTERNAL", "Internal counterparty flag", RSK_VAR_NOT_MAPPABLE, 2, 0, 1},
};
// Same layout as the counterparty rows, and tied in the same way to MitKind::var_count.
const VarSpec kMitVars[] = {
    {"MITID", "Mitigation identifier", RSK_VAR_DEFAULT, 1, 0, 32},
    {"MITTYPE", "Mitigation type", RSK_VAR_DEFAULT, 1, 0, 32},
    {"VALUE", "Mitigation value", RSK_VAR_MAPPABLE, 2, 0, 8},
    {"HAIRCUT", "Haircut", RSK_VAR_NOT_MAPPABLE, 2, 0, 8},
};

// Compile-time description of the counterparty side for the templates below. con, ready and action
// return references, so the templates assign through them as well as read.
struct CptyKind {
    using Con = CptyCon;
    using Type = CptyType;
    using Ds = CptyDataSource;
    static constexpr u32 con_magic = RSK_MAGIC_CCON, type_magic = RSK_MAGIC_CTYPE,
                         ds_magic = RSK_MAGIC_CDS, desc_kind = 1;
    static Con*& con(RSKCON* c) { return c->cpty_con; }
    static i16& ready(RSKCON* c) { return c->cpty_state; }
    static RskAction*& action(Type* t) { return t->score; }
    // A counterparty data source has room for two table references. MitKind returns null here, and
    // make_ds and free_ds take that as "one only".
    static RskTableRef** table2(Ds* d) { return &d->table2; }
    static const VarSpec* vars() { return kCptyVars; }
    static constexpr int var_count = 4;
};

// The mitigation side: the action block sits in mitigate instead of score, and the model texts are
// left out by the is_same tests in the templates.
struct MitKind {
    using Con = MitCon;
    using Type = MitType;
    using Ds = MitDataSource;
    static constexpr u32 con_magic = RSK_MAGIC_MCON, type_magic = RSK_MAGIC_MTYPE,
                         ds_magic = RSK_MAGIC_MDS, desc_kind = 2;
    static Con*& con(RSKCON* c) { return c->mit_con; }
    static i16& ready(RSKCON* c) { return c->mit_state; }
    static RskAction*& action(Type* t) { return t->mitigate; }
    static RskTableRef** table2(Ds*) { return nullptr; }
    static const VarSpec* vars() { return kMitVars; }
    static constexpr int var_count = 4;
};

// The base mark needs a container record to compare with: without con, any given environment
// counts as own. The mark matters because con_add_type refuses to replace a base type.
i32 inheritance_of(RSKCON* con, RskEnvironment* env) {
    if (!env) return RSK_INHERIT_NONE;
    return con && env == con->base_env ? RSK_INHERIT_BASE : RSK_INHERIT_OWN;
}

// Never asks for fewer than 20: a count of 4, zero or a negative one gives 20, while 50 stays 50.
i32 table_hint(i32 n) { return std::max(n, 20); }

// --- action blocks ---------------------------------------------------------------

void free_action(vm_handler* h, RskAction* a) {
    if (!a) return;
    free_text(h, a->method.text);  // given back by its NUL-terminated length
    free_record(h, a);
}

// --- variables -------------------------------------------------------------------

RskVariable* make_variable(vm_handler* h, const char* name, const char* label, i32 mappable,
                           u32 w54, u32 w5c, u32 w60, u32 owner) {
    // All or nothing: each failure below gives back what was already copied, so the caller gets a
    // whole variable or null. The mapping is left to the caller.
    auto* v = new_record<RskVariable>(h);
    if (!v) return nullptr;
    v->magic = RSK_MAGIC_VAR;
    v->owner = owner;
    v->mappable = mappable;
    v->w54 = w54;
    v->w5C = w5c;
    v->w60 = w60;
    if (!set_text(h, &v->name, name, -1)) {
        free_record(h, v);
        return nullptr;
    }
    if (label && *label) {
        v->label = copy_text(h, label, -1);
        if (!v->label) {
            free_vs(h, &v->name);
            free_record(h, v);
            return nullptr;
        }
    }
    return v;
}

void free_variable(vm_handler* h, RskVariable* v) {
    if (!v) return;
    // Only a data source's variable owns its mapped text. In a container variable it points at the
    // variable's own name, so freeing it here would free that name twice.
    if (v->owner == RSK_OWNER_SOURCE) free_text(h, v->mapped.text);
    v->mapped = {};
    free_text(h, v->label);
    free_vs(h, &v->name);
    free_record(h, v);
}

// --- types -------------------------------------------------------------------------

template <class K>
void free_type(vm_handler* h, typename K::Type* t) {
    // Also used on a type that is only partly built, so it must cope with members not set yet.
    free_vs(h, &t->name);
    free_text(h, t->description);
    if constexpr (std::is_same_v<K, CptyKind>) {
        free_vs(h, &t->model);
        free_vs(h, &t->model2);
    }
    free_action(h, K::action(t));
    // Only the table goes. The variables in it are the container's records, shared with other
    // types and freed by free_con.
    shash_delete_table(t->variables);
    free_record(h, t);
}

template <class K>
typename K::Type* make_type(RSKCON* con, vm_handler* h, QJPool* pool, const char* name,
                            RskAction* action, const rsk_varstring* model,
                            const rsk_varstring* model2, const char* description,
                            const void* props, i32 var_count, RskEnvironment* env) {
    using Type = typename K::Type;
    if (!h || !pool || !name || !*name) return nullptr;
    Type* t = new_record<Type>(h);
    if (!t) return nullptr;
    t->magic = K::type_magic;
    t->con = con;
    bool ok = set_text(h, &t->name, name, -1);
    if (ok && description && *description) ok = (t->description = copy_text(h, description)) != nullptr;
    if constexpr (std::is_same_v<K, CptyKind>) {
        // The length is raised to zero because -1 is what callers pass for a NUL-terminated text,
        // and a varstring need not end in NUL.
        if (ok && model) ok = set_text(h, &t->model, model->text, std::max<i32>(model->length, 0));
        if (ok && model2) ok = set_text(h, &t->model2, model2->text, std::max<i32>(model2->length, 0));
    }
    // var_count only sizes the table. The type starts with no variables, and the caller files
    // them.
    if (ok) ok = (t->variables = new_table(pool, table_hint(var_count))) != nullptr;
    if (!ok) {
        free_type<K>(h, t);  // the action block is not taken yet
        return nullptr;
    }
    if (props) std::memcpy(&t->props, props, sizeof(RskProps));
    t->env = env;
    t->inheritance = inheritance_of(con, env);
    // The action block changes owner here, after the last step that can fail. When null is
    // returned the caller still owns it and must free it.
    K::action(t) = action;
    return t;
}

template <class K>
bool is_type(const void* p) {
    return p && static_cast<const typename K::Type*>(p)->magic == K::type_magic;
}

// Links type under super_type; 1 when the link would close a circle.  The
// chain above super_type holds no more types than the container files,
// and super_type itself, which may not be filed yet: a longer one already
// runs in a circle.
template <class K>
i32 add_super(void* super_type, void* type) {
    if (!is_type<K>(super_type) || !is_type<K>(type)) return 1;
    auto* s = static_cast<typename K::Type*>(super_type);
    auto* t = static_cast<typename K::Type*>(type);
    auto* c = t->con ? K::con(t->con) : nullptr;
    // With two filed types left starts at 3: three types may be passed on the way up, and a fourth
    // finds left at 0 and ends the walk with 1.
    u32 left = (c ? shash_get_num_items(c->types) : 0) + 1;
    for (auto* p = s; p; p = p->super)
        if (p == t || left-- == 0) return 1;
    // A type has one super type, so a second call replaces the earlier link.
    t->super = s;
    return 0;
}

template <class K>
i32 con_add_type(RSKCON* con, void* type) {
    using Type = typename K::Type;
    // Returns 1 for a bad argument or a container without a types table, 2 when a base type holds
    // the name, and 3 when the insert fails. On success the table holds the record itself, not a
    // copy.
    if (!con || !is_type<K>(type)) return 1;
    auto* c = K::con(con);
    if (!c || !c->types) return 1;
    auto* t = static_cast<Type*>(type);
    shash_node* filed = nullptr;
    // The walk is for the node, not just its item, since a replacement rewrites both item and key
    // in it.
    each_node(c->types, [&](shash_node* n) {
        if (!filed && charCompU(n->key, t->name.text, 0) == 0) filed = n;
    });
    if (!filed) return shash_insert_item(c->types, t->name.text, t) == 0 ? 0 : 3;
    auto* old = static_cast<Type*>(filed->item);
    // Adding the same record again must stop here. Going on would free the very type that is
    // filed.
    if (old == t) return 0;
    if (old->inheritance == RSK_INHERIT_BASE) return 2;
    // Replace in place: the names are equal ignoring case, so the node stays
    // in its bucket, and nothing needs memory.
    filed->item = t;
    // The key has to move too: it points into the old type's name, which free_type gives back
    // below.
    filed->key = t->name.text;
    // Types under the old one are moved to the new one before the old one is freed, or their super
    // would dangle.
    each_node(c->types, [&](shash_node* n) {
        auto* x = static_cast<Type*>(n->item);
        if (x->super == old) x->super = t;
    });
    // The new type may itself have been linked under the old one. It then takes over the old one's
    // super, so new, old, X becomes new, X.
    if (t->super == old) t->super = old->super;
    free_type<K>(con->memory, old);
    return 0;
}

// Deletes the type it is handed, nothing more: taking it out of the types
// table and off the types under it is the caller's.
template <class K>
i32 delete_type(vm_handler* h, void* type) {
    if (!is_type<K>(type)) return 1;
    auto* t = static_cast<typename K::Type*>(type);
    // Without a handler the type's own container record supplies the memory. With neither there is
    // nothing to free it with.
    if (!h && !t->con) return 1;
    free_type<K>(h ? h : t->con->memory, t);
    return 0;
}

// --- containers ------------------------------------------------------------------------

template <class K>
bool fill_variables(RSKCON* con, shash* vars, shash* defaults) {
    // On failure the variables made so far stay in vars, and initialize_con frees them from there.
    for (int i = 0; i < K::var_count; ++i) {
        const VarSpec& s = K::vars()[i];
        RskVariable* v = make_variable(con->memory, s.name, s.label, s.mappable, s.w54, s.w5c,
                                       s.w60, RSK_OWNER_CONTAINER);
        if (!v) return false;
        v->mapped = {0, v->name.length, v->name.text};  // a container variable maps to itself
        if (shash_insert_item(vars, v->name.text, v) != 0) {
            // This variable did not get into the table, so the caller's cleanup could not find it.
            free_variable(con->memory, v);
            return false;
        }
        // The defaults table holds the same record, not a copy. If this insert fails v is not
        // freed here, because it is already in vars and goes with it.
        if (s.mappable == RSK_VAR_DEFAULT && shash_insert_item(defaults, v->name.text, v) != 0)
            return false;
    }
    return true;
}

template <class K>
void free_table_variables(vm_handler* h, shash* vars) {
    // Meant for the variables table alone. Walking the defaults as well would free the shared
    // records twice.
    each_node(vars, [&](shash_node* n) { free_variable(h, static_cast<RskVariable*>(n->item)); });
}

template <class K>
i32 initialize_con(RSKCON* con, i32 var_count) {
    using Con = typename K::Con;
    if (!con) return 1;
    Con* c = K::con(con);
    // The call may be repeated: a container that exists is kept, and only a missing table is made.
    // When both are there it just sets the ready state and returns 0.
    bool fresh = !c;
    if (fresh) {
        c = new_record<Con>(con->memory);
        if (!c) return 2;
        c->magic = K::con_magic;
    }
    shash* vars = c->variables ? nullptr : new_table(con->hash_memory, table_hint(var_count));
    shash* defaults = c->defaults ? nullptr : new_table(con->hash_memory, table_hint(var_count));
    bool ok = (c->variables || vars) && (c->defaults || defaults);
    if (ok && vars) ok = fill_variables<K>(con, vars, defaults ? defaults : c->defaults);
    // Nothing has been hooked into the container yet, so undoing means freeing only what this call
    // made. An existing container record is left in place.
    if (!ok) {
        if (vars) {
            free_table_variables<K>(con->memory, vars);
            shash_delete_table(vars);
        }
        shash_delete_table(defaults);
        if (fresh) free_record(con->memory, c);
        return 2;
    }
    if (vars) c->variables = vars;
    if (defaults) c->defaults = defaults;
    // Published last, so the control record never points at a container whose variables could not
    // be made.
    K::con(con) = c;
    K::ready(con) = RSK_CONTAINER_READY;
    return 0;
}

// --- data sources ------------------------------------------------------------------------

void free_table_ref(vm_handler* h, RskTableRef* r) {
    if (!r) return;
    // The library is a fixed block padded with blanks and has no NUL, so it goes back by its size,
    // the same one parse_table_ref allocated.
    if (r->library) release(h, r->library, RSK_ENV_LIBRARY);
    free_text(h, r->member);
    free_record(h, r);
}

// "LIBRARY.MEMBER": the library blank-padded to 8 characters, the member
// NUL-terminated; a reference without a dot has a member only.
RskTableRef* parse_table_ref(vm_handler* h, const char* s, size_t n, bool* ok) {
    // ok is only ever set to false here, so the caller must start with true. On failure the
    // partial reference is freed and null is returned.
    auto* r = new_record<RskTableRef>(h);
    if (!r) return *ok = false, nullptr;
    // The first dot splits the text, and any later dots stay in the member.
    const char* dot = static_cast<const char*>(std::memchr(s, '.', n));
    const char* member = s;
    size_t mlen = n;
    if (dot) {
        // A longer library name is cut to 8 characters. "CPTYLIB.RATINGS" has n = 15 and the dot
        // at 7: the library becomes "CPTYLIB" plus one blank, and mlen is 15 - 7 - 1 = 7 for
        // "RATINGS".
        size_t llen = std::min<size_t>((size_t)(dot - s), RSK_ENV_LIBRARY);
        r->library = static_cast<char*>(h->alloc(h, RSK_ENV_LIBRARY, VM_F2000));
        if (!r->library) return free_table_ref(h, r), *ok = false, nullptr;
        std::memset(r->library, ' ', RSK_ENV_LIBRARY);
        std::memcpy(r->library, s, llen);
        member = dot + 1;
        mlen = n - (size_t)(dot - s) - 1;
    }
    // A text that ends in its dot has no member, which is not an error; member stays null.
    if (mlen) {
        r->member = copy_text(h, member, (i32)mlen);
        if (!r->member) return free_table_ref(h, r), *ok = false, nullptr;
    }
    return r;
}

template <class K>
void free_ds(vm_handler* h, typename K::Ds* d) {
    // The table mixes variables the data source owns with records borrowed from the container. The
    // owner field tells them apart, and only the first kind is freed. The container's variables
    // must therefore still exist at this point.
    each_node(d->variables, [&](shash_node* n) {
        auto* v = static_cast<RskVariable*>(n->item);
        if (v->owner == RSK_OWNER_SOURCE) free_variable(h, v);
    });
    shash_delete_table(d->variables);
    // The name block was handed over by the caller of make_ds and is given back here with the
    // rest.
    free_vs(h, &d->name);
    free_text(h, d->description);
    free_vs(h, &d->location);
    free_table_ref(h, d->table);
    if (RskTableRef** t2 = K::table2(d)) free_table_ref(h, *t2);
    free_record(h, d->class_name);
    free_record(h, d);
}

template <class K>
typename K::Ds* make_ds(RSKCON* con, vm_handler* h, QJPool* pool, const char* name,
                        const char* description, const rsk_varstring* location,
                        const void* props, RskEnvironment* env) {
    using Ds = typename K::Ds;
    if (!h || !pool || !name || !*name) return nullptr;
    Ds* d = new_record<Ds>(h);
    if (!d) return nullptr;
    d->magic = K::ds_magic;
    d->con = con;
    bool ok = (d->variables = new_table(pool, 100)) != nullptr;
    if (ok && description && *description) ok = (d->description = copy_text(h, description)) != nullptr;
    // The location is copied first and then parsed from the copy, so the caller's varstring is not
    // needed afterwards.
    if (ok && location) ok = set_text(h, &d->location, location->text, std::max<i32>(location->length, 0));
    // Table references: the location's first one or two blank-separated words.
    const char* p = d->location.text;
    const char* end = p ? p + d->location.length : nullptr;
    // For mitigation the second slot is null, which ends the loop after one word.
    RskTableRef** slots[2] = {&d->table, K::table2(d)};
    // "CPTYLIB.COUNTERPARTIES CPTYLIB.RATINGS" fills table and table2, while "RATINGS" fills table
    // only. Words beyond the slots stay in the location text but get no reference.
    for (int i = 0; ok && p && i < 2 && slots[i]; ++i) {
        while (p < end && *p == ' ') ++p;
        const char* q = p;
        while (q < end && *q != ' ') ++q;
        // Only blanks were left, so the remaining slots stay null.
        if (q == p) break;
        *slots[i] = parse_table_ref(h, p, (size_t)(q - p), &ok);
        p = q;
    }
    if (!ok) {
        free_ds<K>(h, d);  // the name is not taken yet
        return nullptr;
    }
    if (props) std::memcpy(&d->props, props, sizeof(RskProps));
    d->env = env;
    d->inheritance = inheritance_of(con, env);
    i32 len = (i32)std::strlen(name);
    // The caller's block is taken over, not copied, so it must come from the same memory and must
    // not be freed by the caller. "CPTYDATA" gives length 8 and a size of 9 with its NUL.
    d->name = {(i16)(len + 1), (i16)len, const_cast<char*>(name)};
    return d;
}

template <class K>
bool is_ds(const void* p) {
    return p && static_cast<const typename K::Ds*>(p)->magic == K::ds_magic;
}

// Deletes the data source it is handed, nothing more: what files it (the
// data-source table, source sets) is the caller's.
template <class K>
i32 delete_ds(vm_handler* h, void* ds) {
    if (!is_ds<K>(ds)) return 1;
    auto* d = static_cast<typename K::Ds*>(ds);
    // As with types, the data source's own container record stands in for a missing handler.
    if (!h && !d->con) return 1;
    free_ds<K>(h ? h : d->con->memory, d);
    return 0;
}

template <class K>
bool in_use(typename K::Con* c, const void* d) {
    bool used = false;
    // Each source set is itself a table, hence the two nested walks. Records are compared by
    // address, so another data source of the same name does not count.
    each_node(c->source_sets, [&](shash_node* sn) {
        each_node(static_cast<shash*>(sn->item), [&](shash_node* n) {
            if (n->item == d) used = true;
        });
    });
    return used;
}

template <class K>
i32 is_inuse(RSKCON* con, const char* name) {
    auto* c = con ? K::con(con) : nullptr;
    if (!c || !c->data_sources || !name) return 0;
    // An unknown name is answered like an unused one, with 0. Callers that must tell them apart
    // can use remove_data, which returns 1 for it.
    void* d = shash_query_item(c->data_sources, name);
    return d && in_use<K>(c, d) ? 1 : 0;
}

template <class K>
i32 remove_data(RSKCON* con, const char* name) {
    auto* c = con ? K::con(con) : nullptr;
    if (!c || !c->data_sources || !name) return 1;
    auto* d = static_cast<typename K::Ds*>(shash_query_item(c->data_sources, name));
    if (!d) return 1;
    // Source sets hold plain pointers to the record, so freeing one that is in use would leave
    // them dangling.
    if (in_use<K>(c, d)) return 2;
    // Taken out of the table before it is freed, because the table's key is the data source's own
    // name.
    shash_remove_item(c->data_sources, name);
    free_ds<K>(con->memory, d);
    return 0;
}

template <class K>
void* new_var(RSKCON* con, vm_handler* h, void* con_var, void* label, u32 w54, i32 mappable,
              u32 w5c, u32 w60) {
    auto* cv = static_cast<RskVariable*>(con_var);
    if (!cv || cv->magic != RSK_MAGIC_VAR || !h) return nullptr;
    auto* lv = static_cast<rsk_varstring*>(label);
    // The name is copied from the container variable, so the new one can be freed on its own. The
    // label is copied separately below because it comes with a length and may lack a NUL.
    RskVariable* v = make_variable(h, cv->name.text, nullptr, mappable, w54, w5c, w60,
                                   RSK_OWNER_SOURCE);
    if (!v) return nullptr;
    if (lv && lv->text && lv->length > 0) {
        v->label = copy_text(h, lv->text, lv->length);
        if (!v->label) {
            free_variable(h, v);
            return nullptr;
        }
    }
    return v;
}

// The descriptor is only made and returned, not hooked into the container. free_con frees the one
// that catdesc points at.
template <class K>
void* new_catdesc(RSKCON* con, vm_handler* h) {
    if (!con || !h) return nullptr;
    auto* d = new_record<RskCatDesc>(h);
    if (!d) return nullptr;
    d->kind = K::desc_kind;
    d->con = con;
    d->magic = RSK_MAGIC_DESC;
    return d;
}

template <class K>
void free_con(RSKCON* con) {
    auto* c = K::con(con);
    if (!c) return;
    vm_handler* h = con->memory;
    each_node(c->types, [&](shash_node* n) { free_type<K>(h, static_cast<typename K::Type*>(n->item)); });
    // Data sources must go before the container's variables, because free_ds reads the owner field
    // of each variable in its table, borrowed ones included.
    each_node(c->data_sources,
              [&](shash_node* n) { free_ds<K>(h, static_cast<typename K::Ds*>(n->item)); });
    // A set owns its table and the copy of its name. Its data sources were freed by the walk
    // above, so they must not be touched here.
    each_node(c->source_sets, [&](shash_node* n) {
        free_text(h, static_cast<char*>(const_cast<void*>(n->key)));
        shash_delete_table(static_cast<shash*>(n->item));
    });
    // Walks variables only, since every default made by fill_variables is also filed there.
    free_table_variables<K>(h, c->variables);
    for (shash* t : {c->types, c->variables, c->defaults, c->data_sources, c->source_sets})
        shash_delete_table(t);
    free_record(h, c->catdesc);
    free_record(h, c);
    // With pointer and state cleared, a second call returns at once and initialize_con can start
    // afresh.
    K::con(con) = nullptr;
    K::ready(con) = 0;
}

// --- the sample -------------------------------------------------------------------------

RskProps sample_props(double modified) {
    RskProps p{};
    p.kind = 2;
    p.modified = modified;
    return p;
}

RskAction* make_action(vm_handler* h, const char* method) {
    auto* a = static_cast<RskAction*>(alloc_record(h, sizeof(RskAction)));
    if (!a) return nullptr;
    // The method is copied, so the block can be handed to a type, which later frees it through
    // free_action.
    if (!set_text(h, &a->method, method, -1)) {
        free_record(h, a);
        return nullptr;
    }
    return a;
}

// One sample type. A null action or super means none, and the variable list ends at its first
// null.
struct TypeSpec {
    const char* name;
    const char* description;
    const char* action;
    const char* model;
    const char* model2;
    const char* super;
    // Files the type under the base environment, which marks it as a base type that con_add_type
    // will not replace.
    bool in_base;
    const char* variables[4];
};

struct DsSpec {
    const char* name;
    const char* description;
    const char* location;
    const char* class_name;
    bool in_base;            // filed in the base environment, else in the default one
    const char* source_set;  // the source set that holds it, or 0
    // None: the container's default variables, as a definition without
    // variables takes them.
    struct {
        const char* variable;
        const char* mapped;  // 0: the container's own record (a default variable)
    } variables[4];
};

template <class K>
bool file_type(RSKCON* con, const TypeSpec& s) {
    using Type = typename K::Type;
    auto* c = K::con(con);
    vm_handler* h = con->memory;
    RskAction* action = s.action ? make_action(h, s.action) : nullptr;
    if (s.action && !action) return false;
    // Borrowed views with size 0, good only for copying from. A missing model gets length 0.
    rsk_varstring m1{0, (i16)(s.model ? std::strlen(s.model) : 0), const_cast<char*>(s.model)};
    rsk_varstring m2{0, (i16)(s.model2 ? std::strlen(s.model2) : 0), const_cast<char*>(s.model2)};
    RskProps props = sample_props(1893456000.0);
    Type* t = make_type<K>(con, h, con->hash_memory, s.name, action, &m1, &m2, s.description,
                           &props, 4, s.in_base ? con->base_env : con->default_env);
    if (!t) {
        // make_type did not take the action, so it is freed here. In the later failures free_type
        // covers it.
        free_action(h, action);
        return false;
    }
    for (const char* vn : s.variables) {
        if (!vn) break;
        auto* v = static_cast<RskVariable*>(shash_query_item(c->variables, vn));
        // The type's table borrows the container's own record, keyed by that record's name.
        if (!v || shash_insert_item(t->variables, v->name.text, v) != 0) {
            free_type<K>(h, t);
            return false;
        }
        ++t->var_count;
    }
    // The super is looked up among the types filed so far, so it has to stand earlier in the
    // sample list than the types under it.
    if (s.super) t->super = static_cast<Type*>(shash_query_item(c->types, s.super));
    if (shash_insert_item(c->types, t->name.text, t) != 0) {
        free_type<K>(h, t);
        return false;
    }
    return true;
}

// Files a filed data source in the named source set as the risk API files
// one: the sets table made for 100 sets, a new set filed under the engine's
// copy of its name, the data source keyed by its own name.
template <class K>
bool file_in_set(RSKCON* con, const char* set_name, typename K::Ds* d) {
    auto* c = K::con(con);
    if (!c->source_sets && !(c->source_sets = new_table(con->hash_memory, 100))) return false;
    auto* set = static_cast<shash*>(shash_query_item(c->source_sets, set_name));
    // A set that already exists just takes one more entry.
    if (set) return shash_insert_item(set, d->name.text, d) == 0;
    set = new_table(con->hash_memory, 0);
    char* key = set ? copy_text(con->memory, set_name) : nullptr;
    // key is null both when the set could not be made and when the name could not be copied, so
    // one test covers the two. The data source goes in before the set is filed, so no empty set is
    // left behind.
    if (!key || shash_insert_item(set, d->name.text, d) != 0 ||
        shash_insert_item(c->source_sets, key, set) != 0) {
        // The data source itself is not freed: it is already in the data-source table, which keeps
        // it.
        free_text(con->memory, key);
        shash_delete_table(set);
        return false;
    }
    return true;
}

template <class K>
bool file_ds(RSKCON* con, const DsSpec& s) {
    using Ds = typename K::Ds;
    auto* c = K::con(con);
    vm_handler* h = con->memory;
    // make_ds keeps the pointer it is given, so it needs a copy on the heap rather than the
    // literal from the sample.
    char* name = copy_text(h, s.name);
    if (!name) return false;
    rsk_varstring loc{0, (i16)std::strlen(s.location), const_cast<char*>(s.location)};
    RskProps props = sample_props(1893456000.0);
    Ds* d = make_ds<K>(con, h, con->hash_memory, name, s.description, &loc, &props,
                       s.in_base ? con->base_env : con->default_env);
    if (!d) {
        free_text(h, name);
        return false;
    }
    bool ok = true;
    if (s.class_name) {
        d->class_name = new_record<RskClassName>(h);
        ok = d->class_name != nullptr;
        if (ok) {
            i32 n = bounded_length(s.class_name, -1, 32);
            std::memcpy(d->class_name->text, s.class_name, (size_t)n);
            // The varstring points into the record's own text, cut to 32 characters. One free
            // gives back both, but the record must not be moved or copied bytewise.
            d->class_name->name = {32, (i16)n, d->class_name->text};
        }
    }
    for (auto& sv : s.variables) {
        if (!ok || !sv.variable) break;
        auto* cv = static_cast<RskVariable*>(shash_query_item(c->variables, sv.variable));
        if (!cv) {
            ok = false;
            break;
        }
        RskVariable* v = cv;
        // A mapped variable becomes the data source's own record with its own mapped text. Without
        // a mapping the container's record is filed as it is.
        if (sv.mapped) {
            rsk_varstring label{0, (i16)(cv->label ? std::strlen(cv->label) : 0), cv->label};
            v = static_cast<RskVariable*>(
                new_var<K>(con, h, cv, &label, cv->w54, cv->mappable, cv->w5C, cv->w60));
            char* mapped = v ? copy_text(h, sv.mapped) : nullptr;
            // Catches both a failed new_var and a failed copy, since mapped is null in either
            // case.
            if (!mapped) {
                free_variable(h, v);
                ok = false;
                break;
            }
            v->mapped = {0, (i16)std::strlen(mapped), mapped};
        }
        if (shash_insert_item(d->variables, cv->name.text, v) != 0) {
            // Only a record made for this data source may be freed. The container's stays where it
            // is.
            if (v != cv) free_variable(h, v);
            ok = false;
            break;
        }
        ++d->var_count;
    }
    d->variables_given = s.variables[0].variable ? 1 : 0;
    // RATINGDATA lists no variables, so it borrows the defaults CPTYID and CPTYTYPE and ends with
    // a count of 2.
    if (ok && !d->variables_given) {
        each_node(c->defaults, [&](shash_node* n) {
            auto* v = static_cast<RskVariable*>(n->item);
            // The lambda cannot leave the walk early, so after a failure it skips the remaining
            // nodes.
            if (!ok || v->mappable != RSK_VAR_DEFAULT) return;
            ok = shash_insert_item(d->variables, v->name.text, v) == 0;
            if (ok) ++d->var_count;
        });
    }
    if (ok) ok = shash_insert_item(c->data_sources, d->name.text, d) == 0;
    if (!ok) {
        free_ds<K>(h, d);
        return false;
    }
    // From here on the data-source table holds d. If the set cannot be filed, d is not freed, as
    // free_con will reach it.
    return !s.source_set || file_in_set<K>(con, s.source_set, d);
}

template <class K, size_t ntypes, size_t nds>
bool build_container(RSKCON* con, const TypeSpec (&types)[ntypes], const DsSpec (&ds)[nds]) {
    // The hint of 10 becomes 20 through table_hint.
    if (initialize_con<K>(con, 10) != 0) return false;
    auto* c = K::con(con);
    // initialize_con does not make these two tables, and con_add_type and remove_data answer 1
    // while theirs is missing.
    c->types = new_table(con->hash_memory, 1000);
    c->data_sources = new_table(con->hash_memory, 100);
    if (!c->types || !c->data_sources) return false;
    // On failure, whatever was filed before stays in the container, and free_con has to clear it.
    for (const TypeSpec& t : types)
        if (!file_type<K>(con, t)) return false;
    for (const DsSpec& d : ds)
        if (!file_ds<K>(con, d)) return false;
    return true;
}

// BANK must come first, because CORP names it as its super. BANK is a base type and CORP belongs
// to the default environment.
const TypeSpec kCptyTypes[] = {
    {"BANK", "Banks and credit institutions", "BANKSCORE", "BANKPD", "BANKLGD", nullptr, true,
     {"CPTYID", "CPTYTYPE", "RATING", nullptr}},
    {"CORP", "Corporate counterparties", nullptr, "CORPPD", nullptr, "BANK", false,
     {"CPTYID", "CPTYTYPE", nullptr, nullptr}},
};
// CPTYDATA shows the full form: two table references, a class name, two mapped variables and one
// taken over from the container unmapped.
const DsSpec kCptyDs[] = {
    {"CPTYDATA",
     "Counterparty master data",
     "CPTYLIB.COUNTERPARTIES CPTYLIB.RATINGS",
     "BANK",
     false,
     nullptr,
     {{"CPTYID", "CUSTOMER_ID"}, {"CPTYTYPE", nullptr}, {"RATING", "RATING_CODE"}, {nullptr, nullptr}}},
    // In the base environment, a member without a library, the default
    // variables, and in use: the daily source set holds it.
    {"RATINGDATA", nullptr, "RATINGS", nullptr, true, "DAILY", {}},
};

// COLLATERAL comes before GUARANTEE for the same reason. The model columns stay null because
// MitType takes none.
const TypeSpec kMitTypes[] = {
    {"COLLATERAL", "Financial collateral", "COLLMITIGATE", nullptr, nullptr, nullptr, true,
     {"MITID", "MITTYPE", "VALUE", nullptr}},
    {"GUARANTEE", "Guarantees", nullptr, nullptr, nullptr, "COLLATERAL", false,
     {"MITID", "MITTYPE", nullptr, nullptr}},
};
// One word in the location, matching the single table slot of a mitigation data source.
const DsSpec kMitDs[] = {
    {"MITDATA",
     "Collateral holdings",
     "MITLIB.COLLATERAL",
     "COLLATERAL",
     false,
     nullptr,
     {{"MITID", "COLLATERAL_ID"}, {"MITTYPE", nullptr}, {"VALUE", "MARKET_VALUE"}, {nullptr, nullptr}}},
};

}  // namespace

// Either container may be missing, as free_con returns at once for a null one.
void free_containers(RSKCON* con) {
    free_con<CptyKind>(con);
    free_con<MitKind>(con);
}

// If the counterparty side fails the mitigation side is not started. What was built by then is
// left for free_containers.
bool build_sample_containers(RSKCON* con) {
    return build_container<CptyKind>(con, kCptyTypes, kCptyDs) &&
           build_container<MitKind>(con, kMitTypes, kMitDs);
}

// --- the routines ------------------------------------------------------------------------

namespace routines {

#define RSKCON_OF(p) static_cast<RSKCON*>(p)

i32 rskcptytypep(void* rskcon, i32 flag) {
    RSK_ENTER(381, 61);
    EngineState* st = state(RSKCON_OF(rskcon));
    if (!st) return 1;
    ++st->cpty_type_processing;
    return 0;
}

// On success the type owns score_block, while on null the caller still does. The type is not filed
// yet: con_add_cpty_type does that.
void* new_cpty_type(void* handler, void* hashmem, const char* name, void* score_block, void* model,
                    void* model2, const char* description, const void* props, i32 var_count,
                    void* rskcon, void* env) {
    RSK_ENTER_RECORD(381, 265);
    return make_type<CptyKind>(RSKCON_OF(rskcon), static_cast<vm_handler*>(handler),
                               static_cast<QJPool*>(hashmem), name,
                               static_cast<RskAction*>(score_block),
                               static_cast<rsk_varstring*>(model), static_cast<rsk_varstring*>(model2),
                               description, props, var_count, static_cast<RskEnvironment*>(env));
}

// The same ownership rule holds for mitigate_block.
void* new_mit_type(void* handler, void* hashmem, const char* name, void* mitigate_block,
                   const char* description, const void* props, i32 var_count, void* rskcon,
                   void* env) {
    RSK_ENTER_RECORD(381, 269);
    return make_type<MitKind>(RSKCON_OF(rskcon), static_cast<vm_handler*>(handler),
                              static_cast<QJPool*>(hashmem), name,
                              static_cast<RskAction*>(mitigate_block), nullptr, nullptr,
                              description, props, var_count, static_cast<RskEnvironment*>(env));
}

i32 cpty_add_super(void* super_type, void* type) {
    RSK_ENTER(381, 276);
    return add_super<CptyKind>(super_type, type);
}

i32 mit_add_super(void* super_type, void* type) {
    RSK_ENTER(381, 263);
    return add_super<MitKind>(super_type, type);
}

// When a type of that name is replaced the old record is freed, so pointers the caller kept to it
// are no longer valid.
i32 con_add_cpty_type(void* rskcon, void* type) {
    RSK_ENTER(381, 290);
    return con_add_type<CptyKind>(RSKCON_OF(rskcon), type);
}

i32 con_add_mit_type(void* rskcon, void* type) {
    RSK_ENTER(381, 272);
    return con_add_type<MitKind>(RSKCON_OF(rskcon), type);
}

i32 delete_cpty_type(void* handler, void* type) {
    RSK_ENTER(381, 262);
    return delete_type<CptyKind>(static_cast<vm_handler*>(handler), type);
}

i32 delete_mit_type(void* handler, void* type) {
    RSK_ENTER(381, 271);
    return delete_type<MitKind>(static_cast<vm_handler*>(handler), type);
}

// Returns 1 without a control record, 2 when memory runs out and 0 otherwise, also when the
// container was already set up.
i32 initialize_cpty_con(void* rskcon, i32 var_count) {
    RSK_ENTER(381, 291);
    return initialize_con<CptyKind>(RSKCON_OF(rskcon), var_count);
}

i32 initialize_mit_con(void* rskcon, i32 var_count) {
    RSK_ENTER(381, 292);
    return initialize_con<MitKind>(RSKCON_OF(rskcon), var_count);
}

void* new_cpty_catdesc(void* rskcon, void* handler) {
    RSK_ENTER_RECORD(381, 283);
    return new_catdesc<CptyKind>(RSKCON_OF(rskcon), static_cast<vm_handler*>(handler));
}

void* new_mit_catdesc(void* rskcon, void* handler) {
    RSK_ENTER_RECORD(381, 288);
    return new_catdesc<MitKind>(RSKCON_OF(rskcon), static_cast<vm_handler*>(handler));
}

// name must be a block from the given handler. A successful call takes it over, and a null result
// leaves it with the caller.
void* new_cpty_ds(void* rskcon, void* handler, void* hashmem, const char* name,
                  const char* description, void* location, u32 con_word, const void* props,
                  void* env, i32 zero) {
    RSK_ENTER_RECORD(381, 264);
    return make_ds<CptyKind>(RSKCON_OF(rskcon), static_cast<vm_handler*>(handler),
                             static_cast<QJPool*>(hashmem), name, description,
                             static_cast<rsk_varstring*>(location), props,
                             static_cast<RskEnvironment*>(env));
}

// name is taken over in the same way. Only the first word of location becomes a table reference.
void* new_mit_ds(void* rskcon, void* handler, void* hashmem, const char* name,
                 const char* description, void* location, u32 con_word, const void* props,
                 void* env, i32 zero) {
    RSK_ENTER_RECORD(381, 268);
    return make_ds<MitKind>(RSKCON_OF(rskcon), static_cast<vm_handler*>(handler),
                            static_cast<QJPool*>(hashmem), name, description,
                            static_cast<rsk_varstring*>(location), props,
                            static_cast<RskEnvironment*>(env));
}

// The result is in no table and has no mapping. Once filed in a data source, it is freed together
// with it.
void* new_cpty_var(void* rskcon, void* handler, void* con_var, void* label, u32 w54, i32 mappable,
                   u32 w5c, u32 w60) {
    RSK_ENTER_RECORD(381, 266);
    return new_var<CptyKind>(RSKCON_OF(rskcon), static_cast<vm_handler*>(handler), con_var, label,
                             w54, mappable, w5c, w60);
}

void* new_mit_var(void* rskcon, void* handler, void* con_var, void* label, u32 w54, i32 mappable,
                  u32 w5c, u32 w60) {
    RSK_ENTER_RECORD(381, 270);
    return new_var<MitKind>(RSKCON_OF(rskcon), static_cast<vm_handler*>(handler), con_var, label,
                            w54, mappable, w5c, w60);
}

// This frees the name block passed to new_cpty_ds as well.
i32 delete_cpty_ds(void* handler, void* ds) {
    RSK_ENTER(381, 306);
    return delete_ds<CptyKind>(static_cast<vm_handler*>(handler), ds);
}

i32 delete_mit_ds(void* handler, void* ds) {
    RSK_ENTER(381, 307);
    return delete_ds<MitKind>(static_cast<vm_handler*>(handler), ds);
}

// Returns 1 for an unknown name and 2 while a source set still holds the data source, which then
// stays filed.
i32 remove_cptydata(void* rskcon, const char* name) {
    RSK_ENTER(381, 295);
    return remove_data<CptyKind>(RSKCON_OF(rskcon), name);
}

i32 remove_mitdata(void* rskcon, const char* name) {
    RSK_ENTER(381, 296);
    return remove_data<MitKind>(RSKCON_OF(rskcon), name);
}

i32 is_cptydata_inuse(void* rskcon, const char* name) {
    RSK_ENTER(381, 308);
    return is_inuse<CptyKind>(RSKCON_OF(rskcon), name);
}

i32 is_mitdata_inuse(void* rskcon, const char* name) {
    RSK_ENTER(381, 309);
    return is_inuse<MitKind>(RSKCON_OF(rskcon), name);
}

i32 setname(void* rskcon, void* block, const char* text, i32 length) {
    RSK_ENTER(381, 310);
    if (!block) return 1;
    auto* b = static_cast<RskClassName*>(block);
    // The whole block is cleared before text is read, so text must not point into the block
    // itself.
    std::memset(b, 0, sizeof *b);
    // At most 32 characters are kept. A null text leaves an empty name and still returns 0.
    i32 n = text ? bounded_length(text, length, 32) : 0;
    if (n) std::memcpy(b->text, text, (size_t)n);
    // The name points back into the same block, so the block must stay where it is while the name
    // is in use.
    b->name = {32, (i16)n, b->text};
    return 0;
}

}  // namespace routines

}  // namespace rsk
