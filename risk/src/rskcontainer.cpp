// Count, names, attributes, delete, set and save of the types and data
// sources of an engine container (see rskcontainer.h).
//
// Every operation lends a work record, answers with its return block, and
// hands out pointers into the engine's records and into the call pool.
// Lookups in the container's tables are case-blind on NUL-terminated keys.
#include <string.h>

#include "kor/frame.h"
#include "kor/host.h"
#include "kor/qjl.h"
#include "kor/shash.h"
#include "kor/text.h"
#include "rskcontainer.h"

namespace {

inline void* container(const RskKind& k, RSKCON* con) {
    return con ? rsk_at<void*>(con, k.con_word) : nullptr;
}
inline bool container_ready(const RskKind& k, RSKCON* con) {
    return container(k, con) && rsk_at<i16>(con, k.state_word) == RSK_CONTAINER_READY;
}
inline shash*& table_word(void* con_rec, u32 word) { return rsk_at<shash*>(con_rec, word); }
inline shash* table_of(const RskKind& k, RSKCON* con, u32 word) {
    void* c = container(k, con);
    return c ? table_word(c, word) : nullptr;
}
inline void mark_changed(const RskKind& k, RSKCON* con) {
    rsk_at<u8>(con, k.changed_byte) = 1;
    con->cpty_or_mit_changed = 1;
}
inline const char* text_of(const varstring* v) { return v ? v->text : nullptr; }

// Walks a table in its iteration order; visit answers false to stop.  The
// iterator comes from the table's pool and is given back afterwards.  false
// when no iterator could be had.
template <typename F>
bool walk(shash* table, F visit) {
    if (!table) return true;
    shashi* it = shash_create_iterator(table);
    if (!it) return false;
    for (void* item = shashi_first_item(it); item; item = shashi_next_item(it))
        if (!visit(item)) break;
    shash_delete_iterator(it);
    return true;
}

// Calls f(node) for every node of a table, bucket after bucket; needs no
// memory, unlike the table's iterator.
template <typename F>
void each_node(shash* t, F f) {
    if (!t || !t->buckets) return;
    for (u32 b = 0; b < t->num_buckets; ++b)
        for (shash_node* n = t->buckets[b]; n; n = n->next) f(n);
}

// Where a node sits in its table: its bucket and the node before it.
struct NodePlace {
    shash_node* node = nullptr;
    shash_node* prev = nullptr;
    u32 bucket = 0;
};

// The place of the node of key's bucket that holds item, found by the
// item's identity (the stored key is not compared); node 0 when none does.
NodePlace find_node(shash* t, const char* key, const void* item) {
    NodePlace at;
    if (!t || !t->buckets || !t->hash || !key || !t->num_buckets) return at;
    u32 b = t->hash(key, t->num_buckets, t->user);
    if (b >= t->num_buckets) b %= t->num_buckets;
    for (shash_node *n = t->buckets[b], *prev = nullptr; n; prev = n, n = n->next) {
        if (n->item != item) continue;
        at = {n, prev, b};
        break;
    }
    return at;
}

// Takes a node out of its chain; put_back puts it back at its place, as
// long as the chain has not changed in between.
void unlink_item(shash* t, const NodePlace& at) {
    (at.prev ? at.prev->next : t->buckets[at.bucket]) = at.node->next;
    --t->num_items;
    if (!t->buckets[at.bucket]) ++t->empty_buckets;
}
void put_back(shash* t, const NodePlace& at) {
    shash_node*& link = at.prev ? at.prev->next : t->buckets[at.bucket];
    if (!t->buckets[at.bucket]) --t->empty_buckets;
    at.node->next = link;
    link = at.node;
    ++t->num_items;
}

// Stores the items of a table's iteration order at positions start to
// end - 1 (end at most the table's item count) into out[position - start]
// and answers how many it stored.  The order and the stops are those of
// the table's iterator: bucket after bucket, each chain from its head, no
// more nodes than the table counts items, and the walk ends at a node
// without an item.
//
// A chain is a list of nodes spread over the table's node blocks, so
// following one node at a time waits on memory for every node.  This walk
// takes the buckets a group at a time and follows the group's chains side
// by side, one node of each per step, so that the waits of different
// chains overlap.  The first pass measures the chains; a chain stops being
// followed once its next node could only lie at end or later (the chains
// before it hold at least the nodes met so far), and every chain after it
// with it.  The second pass, with each chain's first position known, takes
// the items of the chains that reach into the range.
i32 range_side_by_side(const shash* table, i32 start, i32 end, void** out) {
    constexpr u32 kGroup = 64;
    if (!table->buckets) return 0;
    i32 pos = 0;  // position of the first item of the group
    i32 stored = 0;
    for (u32 b0 = 0; b0 < table->num_buckets && pos < end; b0 += kGroup) {
        const u32 g = table->num_buckets - b0 < kGroup ? table->num_buckets - b0 : kGroup;
        shash_node* const* heads = table->buckets + b0;
        shash_node* cur[kGroup];
        i32 len[kGroup];
        // The chains still followed, in bucket order, each with the items of
        // the chains that ended between it and the one before.
        u32 live[kGroup];
        i32 gap[kGroup];
        u32 nlive = 0;
        for (u32 i = 0; i < g; ++i) {
            cur[i] = heads[i];
            len[i] = 0;
            if (cur[i]) {
                live[nlive] = i;
                gap[nlive++] = 0;
            }
        }
        u32 stop = g;  // the chain whose node without an item ends the walk
        while (nlive) {
            i32 at = pos;   // at least the position of the chain's first item
            i32 ended = 0;  // items of the chains that ended since the last one kept
            u32 kept = 0;
            for (u32 k = 0; k < nlive; ++k) {
                const u32 i = live[k];
                shash_node* n = cur[i];
                at += gap[k];
                // Neither this chain's next node nor any later chain's can lie
                // before end, or the walk ends here.
                if (at + len[i] >= end) break;
                if (!n->item) {
                    stop = i;
                    break;
                }
                ++len[i];
                cur[i] = n = n->next;
                if (n) {
                    kor_prefetch(n);  // a whole step ahead of its use
                    live[kept] = i;
                    gap[kept++] = ended + gap[k];
                    ended = 0;
                } else {
                    ended += gap[k] + len[i];
                }
                at += len[i];
            }
            nlive = kept;
        }
        // Each chain's first position and how many of its items lie before
        // end, up to the chain that ends the walk.
        i32 first[kGroup];
        i32 take[kGroup];
        u32 used = 0;
        bool last = false;
        while (used < g && !last) {
            const u32 i = used++;
            first[i] = pos;
            take[i] = len[i] < end - pos ? len[i] : end - pos;
            last = take[i] == end - pos || i == stop;
            pos += take[i];
        }
        // The items of the chains that reach into the range.
        for (u32 i = 0; i < used; ++i) {
            if (take[i] <= 0 || first[i] + take[i] <= start) continue;
            cur[i] = heads[i];
            live[nlive++] = i;
        }
        while (nlive) {
            u32 kept = 0;
            for (u32 k = 0; k < nlive; ++k) {
                u32 i = live[k];
                shash_node* n = cur[i];
                i32 at = first[i]++;
                if (at >= start) {
                    out[at - start] = n->item;
                    ++stored;
                }
                if (--take[i] <= 0) continue;
                cur[i] = n->next;
                live[kept++] = i;
            }
            nlive = kept;
        }
        if (last) break;
    }
    return stored;
}

// The names operations' range over a table: the array and the number stored.
// A range that runs to the table's end passes every node, so a table of
// long chains (16 items a bucket and more) is walked side by side there;
// any other range, and a table of short chains, with the table's iterator,
// which reads no node after the range (the first end items are walked and
// those at position start or later are stored).
RiskApiReturn* names_of(RiskApiThread* t, shash* table, i32 start, i32 end, varstring*** names,
                        i32* count) {
    constexpr u32 kLongChain = 16;
    const i32 n = (i32)shash_get_num_items(table);
    RskRange r = rsk_range(start, end, n);
    void** array = getNPtrs(t, r.size());
    if (!array) return setupReturn(t, RISKAPI_NOMEM);
    shashi* it = shash_create_iterator(table);
    if (!it) return setupReturn(t, RISKAPI_NOMEM);
    i32 stored = 0;
    if (r.end == n && (u32)n / kLongChain >= shash_get_num_buckets(table)) {
        stored = range_side_by_side(table, r.start, r.end, array);
    } else {
        i32 pos = 0;
        for (void* item = shashi_first_item(it); item && pos < r.end; item = shashi_next_item(it), ++pos)
            if (pos >= r.start) array[stored++] = item;
    }
    shash_delete_iterator(it);
    *names = (varstring**)array;
    *count = stored;
    return setupReturn(t, RISKAPI_OK);
}

// True when the super chain from a type reaches type, or does not end
// within the table's item count (it runs in a circle): a chain of filed
// types holds no more types than the table.
bool chain_reaches(const RskKind& k, shash* types, void* from, const void* type) {
    u32 left = shash_get_num_items(types);
    for (void* p = from; p; p = rsk_at<void*>(p, k.t_super))
        if (p == type || left-- == 0) return true;
    return false;
}

// The engine's memory handler and hash memory, as the routines take them.
inline void* handler_of(RSKCON* con) { return con->memory; }
inline void* hashmem_of(RSKCON* con) { return con->hash_memory; }

// A score or mitigate action block: 156 bytes from the engine's handler
// with a NUL-terminated copy of the action text.
RskAction* make_action(RSKCON* con, const varstring* text) {
    auto* block = (RskAction*)vmalloc_handler(con->memory, sizeof(RskAction), VM_F2002);
    if (!block) return nullptr;
    char* copy = rsk_engine_copy(con, text->text, text->length);
    if (!copy) {
        vmfree_handler(con->memory, block, sizeof(RskAction), VM_FREE_SIZED);
        return nullptr;
    }
    i32 n = wzstlen(copy);
    block->method.capacity = (i16)(n + 1 > VARSTRING_MAX_LENGTH ? VARSTRING_MAX_LENGTH : n + 1);
    block->method.length = (i16)n;
    block->method.text = copy;
    return block;
}

void free_action(RSKCON* con, RskAction* block) {
    if (!block) return;
    rsk_engine_free_copy(con, block->method.text);
    vmfree_handler(con->memory, block, sizeof(RskAction), VM_FREE_SIZED);
}

// Deletes a half-made data source, then finishes the call.
RiskApiReturn* ds_error(const RskKind& k, RiskApiThread* t, RSKCON* con, void* ds, u32 code) {
    return k.ds_error(t, handler_of(con), ds, code);
}

bool equals_blind(const varstring* v, const char* word, i32 n) {
    return v->length == n && wzbcup(v->text, word, n) == 0;
}

}  // namespace

// --- types -------------------------------------------------------------------

RiskApiReturn* rsk_type_count(const RskKind& k, RiskApiHandle* h, i32* count) {
    RiskApiThread* t = getThread(h);
    if (!t) return noThread(h);
    if (!count) return rsk_refuse(t, k.names.type_count);
    RSKCON* con = h->rskcon;
    bool usable = k.counts_need_ready ? container_ready(k, con) : container(k, con) != nullptr;
    *count = usable ? (i32)shash_get_num_items(table_of(k, con, k.c_types)) : 0;
    return setupReturn(t, RISKAPI_OK);
}

RiskApiReturn* rsk_type_names(const RskKind& k, RiskApiHandle* h, i32 start, i32 end,
                              varstring*** names, i32* count) {
    RiskApiThread* t = getThread(h);
    if (!t) return noThread(h);
    if (!count || !names) return rsk_refuse(t, k.names.type_names);
    RSKCON* con = h->rskcon;
    bool usable = k.counts_need_ready ? container_ready(k, con) : container(k, con) != nullptr;
    shash* types = usable ? table_of(k, con, k.c_types) : nullptr;
    if (!types) {
        *names = nullptr;
        *count = 0;
        return setupReturn(t, RISKAPI_OK);
    }
    return names_of(t, types, start, end, names, count);
}

RiskApiReturn* rsk_type_attributes(const RskKind& k, RiskApiHandle* h, varstring* name,
                                   bool out_given, RskTypeReport* rep) {
    RiskApiThread* t = getThread(h);
    if (!t) return noThread(h);
    if (!rsk_valid_name(name) || !out_given) return rsk_refuse(t, k.names.type_attributes);
    varstring* key = name;
    if (!mungeVarstring(t, &key) || !key) return setupReturn(t, RISKAPI_NOMEM);
    RSKCON* con = h->rskcon;
    shash* types = table_of(k, con, k.c_types);
    void* type = types ? shash_query_item(types, key->text) : nullptr;
    if (!type) return rsk_fail(t, k.st_type_not_found, key->text);

    memset(rep, 0, sizeof *rep);
    rep->type = type;
    rep->name = (varstring*)type;
    rep->super = rsk_at<varstring*>(type, k.t_super);
    rep->action = rsk_at<varstring*>(type, k.t_action);
    const char* desc = rsk_at<const char*>(type, k.t_description);
    rep->description = rsk_new_varstring(t, desc ? desc : "", desc ? wzstlen(desc) : 0);
    if (!rep->description) return setupReturn(t, RISKAPI_NOMEM);
    memcpy(&rep->modified, (u8*)type + k.t_modified, sizeof(double));
    rep->inheritance = rsk_at<i32>(type, k.t_inheritance);
    RskEnvFields env = {&rep->env_name, &rep->env_path, &rep->env_description, &rep->env_library};
    if (!rsk_env_fields(t, con, rsk_at<void*>(type, k.t_env), RSK_ENV_TYPE, env))
        return setupReturn(t, RISKAPI_NOMEM);

    i32 n = rsk_at<i32>(type, k.t_var_count);
    if (n < 0) n = 0;
    void** vars = getNPtrs(t, n);
    if (!vars) return setupReturn(t, RISKAPI_NOMEM);
    i32 stored = 0;
    bool ok = walk(rsk_at<shash*>(type, k.t_variables), [&](void* item) {
        if (stored >= n) return false;
        vars[stored++] = item;
        return true;
    });
    if (!ok) return setupReturn(t, RISKAPI_NOMEM);
    rep->variables = (varstring**)vars;
    rep->variable_count = stored;
    return setupReturn(t, RISKAPI_OK);
}

RiskApiReturn* rsk_type_delete(const RskKind& k, RiskApiHandle* h, varstring* name) {
    RiskApiThread* t = getThread(h);
    if (!t) return noThread(h);
    if (!rsk_valid_name(name)) return rsk_refuse(t, k.names.type_delete);
    varstring* key = name;
    if (!mungeVarstring(t, &key) || !key) return setupReturn(t, RISKAPI_NOMEM);
    RSKCON* con = h->rskcon;
    shash* types = table_of(k, con, k.c_types);
    void* type = types ? shash_query_item(types, key->text) : nullptr;
    if (!type) return rsk_fail(t, k.st_type_not_found, key->text);
    if (rsk_at<i32>(type, k.t_inheritance) == RSK_INHERIT_BASE)
        return rsk_fail(t, k.st_type_no_delete, key->text);
    // Nothing filed may lead to the record the engine deletes: it leaves the
    // table and the types under it lose their super.  When the engine
    // refuses, both are put back as they were.
    auto super_of = [&](void* x) -> void*& { return rsk_at<void*>(x, k.t_super); };
    i32 under = 0;
    each_node(types, [&](shash_node* n) { under += n->item && super_of(n->item) == type; });
    void** subtypes = getNPtrs(t, under);
    if (!subtypes) return setupReturn(t, RISKAPI_NOMEM);
    i32 cleared = 0;
    each_node(types, [&](shash_node* n) {
        if (!n->item || super_of(n->item) != type) return;
        subtypes[cleared++] = n->item;
        super_of(n->item) = nullptr;
    });
    NodePlace at = find_node(types, key->text, type);
    if (at.node) unlink_item(types, at);
    if (k.delete_type(handler_of(con), type) != 0) {
        if (at.node) put_back(types, at);
        for (i32 i = 0; i < cleared; ++i) super_of(subtypes[i]) = type;
        return rsk_fail(t, k.st_type_delete_failed, key->text);
    }
    if (at.node) *at.node = {};
    mark_changed(k, con);
    return setupReturn(t, RISKAPI_OK);
}

RiskApiReturn* rsk_type_set(const RskKind& k, RiskApiHandle* h, bool record_given,
                            const RskTypeRequest& in) {
    RiskApiThread* t = getThread(h);
    if (!t) return noThread(h);
    RskTypeRequest req = in;
    RSKCON* con = h->rskcon;
    if (!con || !record_given || !rsk_valid_name(req.name) || req.variable_count < 0 ||
        (req.variable_count > 0 && !req.variables))
        return rsk_refuse(t, k.names.type_set);

    RskAction* action = nullptr;
    if (req.action && req.action->text && req.action->length > 0) {
        action = make_action(con, req.action);
        if (!action) return setupReturn(t, RISKAPI_NOMEM);
    }
    // Until the engine takes the action block over, it is ours to give back.
    auto fail_before_type = [&](u32 code) {
        free_action(con, action);
        return setupReturn(t, code);
    };
    if (!mungeVarstring(t, &req.description) || !mungeVarstring(t, &req.name) ||
        !mungeVarstring(t, &req.super) || !req.name)
        return fail_before_type(RISKAPI_NOMEM);

    if (!container_ready(k, con) && k.init_con(con, req.variable_count) != 0)
        return fail_before_type(RISKAPI_NOMEM);
    void* c = container(k, con);
    if (!c) return fail_before_type(RISKAPI_NOMEM);
    shash*& types = table_word(c, k.c_types);
    if (!types) {
        types = shash_init_table(con->hash_memory, 1000, -1);
        if (!types) return fail_before_type(RISKAPI_NOMEM);
    }
    // A filed type of that name is replaced by the new one, and the engine
    // moves the types under it to the new one: a super chain that reaches
    // it would become a circle.
    void* super_type = req.super ? shash_query_item(types, req.super->text) : nullptr;
    if (super_type && chain_reaches(k, types, super_type, shash_query_item(types, req.name->text))) {
        rsk_journal(t, QJJNL_ERROR, k.st_type_create_failed, req.name->text);
        return fail_before_type(RISKAPI_ERROR);
    }
    void* env = rsk_set_environment(con, req.env_library, req.env_name);
    u8 props[RSK_PROPERTIES_SIZE];
    rsk_properties(props, req.modified);

    void* type = k.new_type(con, req.name->text, action, req.model, req.model2,
                            text_of(req.description), props, req.variable_count, env);
    if (!type) {
        free_action(con, action);
        return rsk_fail(t, k.st_type_create_failed, req.name->text);
    }
    // From here on the type owns the action block; a failure deletes both.
    auto fail_with_type = [&](u32 code) {
        k.delete_type(handler_of(con), type);
        return setupReturn(t, code);
    };

    // Every named variable must be known before the type is linked anywhere.
    shash* con_vars = table_word(c, k.c_variables);
    void** known = getNPtrs(t, req.variable_count);
    if (!known) return fail_with_type(RISKAPI_NOMEM);
    for (i32 i = 0; i < req.variable_count; ++i) {
        varstring* v = req.variables[i];
        if (!v) continue;
        if (!mungeVarstring(t, &v)) return fail_with_type(RISKAPI_NOMEM);
        if (!v) continue;
        known[i] = con_vars ? shash_query_item(con_vars, v->text) : nullptr;
        if (!known[i]) {
            rsk_journal(t, QJJNL_ERROR, k.st_var_unknown, v->text);
            return fail_with_type(RISKAPI_ERROR);
        }
    }

    bool linked = false;
    if (super_type) {
        if (k.add_super(super_type, type) != 0) return fail_with_type(RISKAPI_NOMEM);
        linked = true;
    }

    shash* type_vars = rsk_at<shash*>(type, k.t_variables);
    i32& type_count = rsk_at<i32>(type, k.t_var_count);
    if (!type_vars) return fail_with_type(RISKAPI_NOMEM);
    auto add_var = [&](void* var) {
        const char* key = ((varstring*)var)->text;
        if (shash_query_item(type_vars, key)) return true;
        if (shash_insert_item(type_vars, key, var) != 0) return false;
        ++type_count;
        return true;
    };
    for (i32 i = 0; i < req.variable_count; ++i)
        if (known[i] && !add_var(known[i])) return fail_with_type(RISKAPI_NOMEM);
    if (!linked) {
        bool ok = true;
        bool walked = walk(table_word(c, k.c_defaults), [&](void* var) {
            ok = add_var(var);
            return ok;
        });
        if (!walked || !ok) return fail_with_type(RISKAPI_NOMEM);
    }

    if (k.con_add_type(con, type) != 0) {
        rsk_journal(t, QJJNL_ERROR, k.st_type_create_failed, req.name->text);
        return fail_with_type(RISKAPI_ERROR);
    }
    mark_changed(k, con);
    if (k.types_changed) k.types_changed(con);
    return setupReturn(t, RISKAPI_OK);
}

RiskApiReturn* rsk_type_save(const RskKind& k, RiskApiHandle* h) {
    RiskApiThread* t = getThread(h);
    if (!t) return noThread(h);
    RSKCON* con = h->rskcon;
    if (!container_ready(k, con)) return setupReturn(t, RISKAPI_OK);
    void* c = container(k, con);
    void*& desc = rsk_at<void*>(c, k.c_catdesc);
    if (!desc) {
        desc = k.new_catdesc(con, handler_of(con));
        if (!desc) return setupReturn(t, RISKAPI_NOMEM);
    }
    if (host::rssofis(con, desc, 0) != 0) {
        rsk_journal(t, QJJNL_ERROR, RSKST_SAVE_FAILED, "counterparty", "Environment Save");
        return setupReturn(t, RISKAPI_ERROR);
    }
    return setupReturn(t, RISKAPI_OK);
}

// --- data sources ------------------------------------------------------------

RiskApiReturn* rsk_ds_count(const RskKind& k, RiskApiHandle* h, i32* count) {
    RiskApiThread* t = getThread(h);
    if (!t) return noThread(h);
    if (!count) return rsk_refuse(t, k.names.ds_count);
    *count = (i32)shash_get_num_items(table_of(k, h->rskcon, k.c_data_sources));
    return setupReturn(t, RISKAPI_OK);
}

RiskApiReturn* rsk_ds_names(const RskKind& k, RiskApiHandle* h, i32 start, i32 end,
                            varstring*** names, i32* count) {
    RiskApiThread* t = getThread(h);
    if (!t) return noThread(h);
    if (!count || !names) return rsk_refuse(t, k.names.ds_names);
    *count = 0;
    shash* table = table_of(k, h->rskcon, k.c_data_sources);
    if (!table) {
        *names = nullptr;
        return setupReturn(t, RISKAPI_OK);
    }
    return names_of(t, table, start, end, names, count);
}

RiskApiReturn* rsk_ds_attributes(const RskKind& k, RiskApiHandle* h, varstring* name,
                                 DataSourceInfo** out) {
    RiskApiThread* t = getThread(h);
    if (!t) return noThread(h);
    if (!rsk_valid_name(name) || !out) return rsk_refuse(t, k.names.ds_attributes);
    varstring* key = name;
    if (!mungeVarstring(t, &key) || !key) return setupReturn(t, RISKAPI_NOMEM);
    RSKCON* con = h->rskcon;
    shash* table = table_of(k, con, k.c_data_sources);
    void* ds = table ? shash_query_item(table, key->text) : nullptr;
    if (!ds) {
        *out = nullptr;
        return rsk_fail(t, k.st_ds_not_found, key->text);
    }

    auto* info = (DataSourceInfo*)t->result;
    memset(info, 0, sizeof *info);
    *out = info;
    info->name = (varstring*)ds;
    const char* desc = rsk_at<const char*>(ds, k.d_description);
    if (desc) {
        info->description = rsk_new_varstring(t, desc, wzstlen(desc));
        if (!info->description) return setupReturn(t, RISKAPI_NOMEM);
    }
    info->class_name = rsk_at<varstring*>(ds, k.d_class_name);
    info->kind = k.ds_kind;
    info->location = &rsk_at<varstring>(ds, k.d_location);
    RskEnvFields env = {&info->env_name, &info->env_path, &info->env_description,
                        &info->env_library};
    if (!rsk_env_fields(t, con, rsk_at<void*>(ds, k.d_env), RSK_ENV_DATASOURCE, env))
        return setupReturn(t, RISKAPI_NOMEM);
    info->inheritance = rsk_at<i32>(ds, k.d_inheritance);
    memcpy(&info->modified, (u8*)ds + k.d_modified, sizeof(double));

    i32 n = rsk_at<i32>(ds, k.d_var_count);
    if (n < 0) n = 0;
    void** arrays = getNPtrs(t, 2 * n);
    if (!arrays) return setupReturn(t, RISKAPI_NOMEM);
    info->variable_names = (varstring**)arrays;
    info->mapped_names = (varstring**)arrays + n;
    i32 stored = 0;
    bool ok = walk(rsk_at<shash*>(ds, k.d_variables), [&](void* var) {
        if (stored >= n) return false;
        info->variable_names[stored] = (varstring*)var;
        info->mapped_names[stored] = (varstring*)&((RskVariable*)var)->mapped;
        ++stored;
        return true;
    });
    if (!ok) return setupReturn(t, RISKAPI_NOMEM);
    info->variable_count = stored;

    varstring** fields[2][2] = {{&info->table_library, &info->table_member},
                                {&info->table2_library, &info->table2_member}};
    u32 refs[2] = {k.d_table, k.d_table2};
    for (int r = 0; r < 2; ++r) {
        if (r == 1 && !k.d_table2) break;
        auto* ref = rsk_at<RskTableRef*>(ds, refs[r]);
        if (!ref) continue;
        if (ref->library) {
            *fields[r][0] = rsk_new_varstring(t, ref->library, wzstrip(ref->library, 8));
            if (!*fields[r][0]) return setupReturn(t, RISKAPI_NOMEM);
        }
        if (ref->member) {
            *fields[r][1] = rsk_new_varstring(t, ref->member, wzstlen(ref->member));
            if (!*fields[r][1]) return setupReturn(t, RISKAPI_NOMEM);
        }
    }
    return setupReturn(t, RISKAPI_OK);
}

RiskApiReturn* rsk_ds_delete(const RskKind& k, RiskApiHandle* h, varstring* name) {
    RiskApiThread* t = getThread(h);
    if (!t) return noThread(h);
    if (!rsk_valid_name(name)) return rsk_refuse(t, k.names.ds_delete);
    varstring* key = name;
    if (!mungeVarstring(t, &key) || !key) return setupReturn(t, RISKAPI_NOMEM);
    RSKCON* con = h->rskcon;
    shash* table = table_of(k, con, k.c_data_sources);
    if (!table || !shash_query_item(table, key->text))
        return rsk_fail(t, k.st_ds_not_found, key->text);
    if (k.ds_in_use(con, key->text) != 0 || k.remove_ds(con, key->text) != 0)
        return rsk_fail(t, k.st_ds_in_use, key->text);
    mark_changed(k, con);
    return setupReturn(t, RISKAPI_OK);
}

RiskApiReturn* rsk_ds_set(const RskKind& k, RiskApiHandle* h, DataSourceInfo* rec) {
    RiskApiThread* t = getThread(h);
    if (!t) return noThread(h);
    RSKCON* con = h->rskcon;
    void* c = container(k, con);
    if (!container_ready(k, con) || !table_word(c, k.c_variables) || !rec ||
        !rsk_valid_name(rec->name) || !rsk_valid_name(rec->location))
        return rsk_refuse(t, k.names.ds_set);
    if (rec->class_name && (!rec->class_name->text || rec->class_name->length == 0))
        rec->class_name = nullptr;
    if (rec->class_name && rec->class_name->length < 0) return rsk_refuse(t, k.names.ds_set);
    i32 n = rec->variable_count;
    if (n < 0 || (n > 0 && !rec->variable_names)) return rsk_refuse(t, k.names.ds_set);
    if (n == 0) {
        rec->variable_names = nullptr;
        rec->mapped_names = nullptr;
    }
    shash* con_vars = table_word(c, k.c_variables);

    varstring* class_name = rec->class_name;
    if (class_name) {
        if (!mungeVarstring(t, &class_name) || !class_name) return setupReturn(t, RISKAPI_NOMEM);
        shash* types = table_word(c, k.c_types);
        if (!types || !shash_query_item(types, class_name->text))
            rsk_journal(t, QJJNL_WARNING, k.st_ds_not_found, class_name->text);
    }
    shash*& sources = table_word(c, k.c_data_sources);
    if (!sources) {
        sources = shash_init_table(con->hash_memory, 100, -1);
        if (!sources) return setupReturn(t, RISKAPI_NOMEM);
    }
    varstring* name = rec->name;
    varstring* description = rec->description;
    if (!mungeVarstring(t, &name) || !name || !mungeVarstring(t, &description))
        return setupReturn(t, RISKAPI_NOMEM);
    char* engine_name = rsk_engine_copy(con, name->text, name->length);
    if (!engine_name) return setupReturn(t, RISKAPI_NOMEM);
    void* env = rsk_set_environment(con, rec->env_library, rec->env_name);
    u8 props[RSK_PROPERTIES_SIZE];
    rsk_properties(props, rec->modified);

    void* ds = k.new_ds(con, handler_of(con), hashmem_of(con), engine_name, text_of(description),
                        rec->location, rsk_at<u32>(c, k.c_ds_word), props, env, 0);
    if (!ds) {
        // The engine did not take the name over.
        rsk_engine_free_copy(con, engine_name);
        rsk_journal(t, QJJNL_ERROR, k.st_ds_create_failed, name->text);
        return ds_error(k, t, con, nullptr, RISKAPI_ERROR);
    }
    if (class_name) {
        void* block = vmalloc_handler(con->memory, sizeof(RskClassName), VM_F2000);
        if (!block) return ds_error(k, t, con, ds, RISKAPI_NOMEM);
        host::setname(con, block, class_name->text, class_name->length);
        rsk_at<void*>(ds, k.d_class_name) = block;
    }
    rsk_at<i32>(ds, k.d_given) = n > 0 ? 1 : 0;
    shash* ds_vars = rsk_at<shash*>(ds, k.d_variables);
    i32& ds_count = rsk_at<i32>(ds, k.d_var_count);
    if (!ds_vars) return ds_error(k, t, con, ds, RISKAPI_NOMEM);

    static char kCptyId[] = "CPTYID";
    static char kCptyType[] = "CPTYTYPE";
    for (i32 i = 0; i < n; ++i) {
        varstring* given = rec->variable_names[i];
        if (!rsk_valid_name(given)) {
            rsk_journal(t, QJJNL_ERROR, RSKST_DS_VAR_NAME_MISSING, name->text);
            return ds_error(k, t, con, ds, RISKAPI_ERROR);
        }
        varstring* copy = given;
        if (!mungeVarstring(t, &copy) || !copy) return ds_error(k, t, con, ds, RISKAPI_NOMEM);
        varstring* mapped = rec->mapped_names ? rec->mapped_names[i] : nullptr;
        if (mapped && !mungeVarstring(t, &mapped)) return ds_error(k, t, con, ds, RISKAPI_NOMEM);
        varstring renamed;
        if (k.renames_ids) {
            if (equals_blind(copy, "COUNTERPARTYID", 14)) {
                renamed = {7, 6, kCptyId};
                copy = &renamed;
            } else if (equals_blind(copy, "COUNTERPARTYTYPE", 16)) {
                renamed = {9, 8, kCptyType};
                copy = &renamed;
            }
        }
        auto* var = (RskVariable*)shash_query_item(con_vars, copy->text);
        if (!var) {
            rsk_journal(t, QJJNL_WARNING, k.st_var_unknown, copy->text);
            continue;
        }
        if (var->mappable == RSK_VAR_NOT_MAPPABLE) {
            rsk_journal(t, QJJNL_WARNING, RSKST_VAR_NOT_MAPPABLE, copy->text);
            continue;
        }
        const varstring* label = mapped ? mapped : given;
        char* label_copy = rsk_engine_copy(con, label->text, label->length);
        if (!label_copy) return ds_error(k, t, con, ds, RISKAPI_NOMEM);
        if (shash_query_item(ds_vars, var->name.text)) {
            rsk_engine_free_copy(con, label_copy);
            continue;
        }
        // The table's node is taken first, holding the container variable:
        // once the data source's own record exists, filing it cannot fail
        // (a record that is not filed would never be given back).
        if (shash_insert_item(ds_vars, var->name.text, var) != 0) {
            rsk_engine_free_copy(con, label_copy);
            return ds_error(k, t, con, ds, RISKAPI_NOMEM);
        }
        varstring var_label = {0, (i16)(var->label ? wzstlen(var->label) : 0),
                               var->label ? var->label : (char*)""};
        auto* own = (RskVariable*)k.new_var(con, handler_of(con), var, &var_label, var->w54,
                                            var->mappable, var->w5C, var->w60);
        if (!own) {
            shash_remove_item(ds_vars, var->name.text);
            rsk_engine_free_copy(con, label_copy);
            return ds_error(k, t, con, ds, RISKAPI_NOMEM);
        }
        i32 label_length = wzstlen(label_copy);
        own->mapped.text = label_copy;
        own->mapped.length = (i16)label_length;
        own->mapped.capacity =
            (i16)(label_length + 1 > VARSTRING_MAX_LENGTH ? VARSTRING_MAX_LENGTH : label_length + 1);
        shash_insert_item(ds_vars, var->name.text, own);  // replaces the item in its node
        ++ds_count;
    }

    bool filed = true;
    bool walked = walk(table_word(c, k.c_defaults), [&](void* item) {
        auto* var = (RskVariable*)item;
        if (var->mappable != RSK_VAR_DEFAULT || shash_query_item(ds_vars, var->name.text))
            return true;
        if (shash_insert_item(ds_vars, var->name.text, var) != 0) return filed = false;
        ++ds_count;
        return true;
    });
    if (!walked || !filed) return ds_error(k, t, con, ds, RISKAPI_NOMEM);

    // A data source of the same name is replaced: the new one takes the old
    // one's node (no memory needed) and every source set's entry of the old
    // one, each keyed by the new one's own name text (equal to the old key
    // ignoring case, so the nodes stay in their buckets), and only then is
    // the old one deleted, so that nothing filed leads into a freed record.
    const char* key = ((varstring*)ds)->text;
    void* old = shash_query_item(sources, name->text);
    if (!old && shash_insert_item(sources, key, ds) != 0)
        return ds_error(k, t, con, ds, RISKAPI_NOMEM);
    if (old) {
        auto follow = [&](shash_node* n) {
            if (n->item != old) return;
            n->item = ds;
            n->key = key;
        };
        if (shash_node* n = find_node(sources, key, old).node) follow(n);
        each_node(table_word(c, k.c_source_sets),
                  [&](shash_node* set) { each_node((shash*)set->item, follow); });
        k.delete_ds(handler_of(con), old);
    }
    mark_changed(k, con);
    return setupReturn(t, RISKAPI_OK);
}
