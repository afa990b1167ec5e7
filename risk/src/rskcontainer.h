// Types and data sources of the engine's two containers.
//
// The counterparty container (cpty_con) and the mitigation container
// (mit_con) hold the same kinds of object in tables of the same form; only
// offsets, engine routines, statuses and a few rules differ.  One code path
// serves both, driven by a RskKind record.
#pragma once

#include <string.h>

#include "riskapi_internal.h"

struct shash;

// Engine routines whose forms differ between the two containers, wrapped to
// one form.
typedef void* (*rsk_new_type_fn)(RSKCON* con, const char* name, void* action_block,
                                 varstring* model, varstring* model2, const char* description,
                                 const void* props, i32 var_count, void* env);
typedef void* (*rsk_new_ds_fn)(void* rskcon, void* handler, void* hashmem, const char* name,
                               const char* description, void* location, u32 con_word,
                               const void* props, void* env, i32 zero);
typedef void* (*rsk_new_var_fn)(void* rskcon, void* handler, void* con_var, void* label, u32 w54,
                                i32 mappable, u32 w5c, u32 w60);
typedef i32 (*rsk_pair_fn)(void* a, void* b);
typedef i32 (*rsk_con_name_fn)(void* rskcon, const char* name);
typedef i32 (*rsk_init_con_fn)(void* rskcon, i32 var_count);
typedef void* (*rsk_new_catdesc_fn)(void* rskcon, void* handler);
// The kind's error routine of a data-source definition: deletes the
// half-made data source (ds 0: none was made) with the engine's handler,
// then finishes the call with code.
typedef RiskApiReturn* (*rsk_ds_error_fn)(RiskApiThread* t, void* handler, void* ds, u32 code);

// Routine names given with RSKST_BAD_ARGUMENTS.
struct RskNames {
    const char* type_count;
    const char* type_names;
    const char* type_attributes;
    const char* type_delete;
    const char* type_set;
    const char* ds_count;
    const char* ds_names;
    const char* ds_attributes;
    const char* ds_delete;
    const char* ds_set;
};

struct RskKind {
    // RSKCON: the container word, its state word and the change byte.
    u32 con_word;
    u32 state_word;
    u32 changed_byte;
    // Container words.
    u32 c_types;
    u32 c_variables;
    u32 c_defaults;
    u32 c_data_sources;
    u32 c_source_sets;
    u32 c_ds_word;
    u32 c_catdesc;
    // Type records.
    u32 t_action;
    u32 t_description;
    u32 t_variables;
    u32 t_var_count;
    u32 t_super;
    u32 t_modified;
    u32 t_env;
    u32 t_inheritance;
    // Data-source records; d_table2 0: one table reference only.
    u32 d_table;
    u32 d_table2;
    u32 d_variables;
    u32 d_class_name;
    u32 d_location;
    u32 d_var_count;
    u32 d_given;
    u32 d_description;
    u32 d_modified;
    u32 d_env;
    u32 d_inheritance;
    i32 ds_kind;
    // Rules.
    bool counts_need_ready;   // type count and names only over a ready container
    bool renames_ids;         // COUNTERPARTYID / COUNTERPARTYTYPE become CPTYID / CPTYTYPE
    // Statuses.
    u32 st_type_not_found;
    u32 st_type_no_delete;
    u32 st_type_delete_failed;
    u32 st_type_create_failed;
    u32 st_var_unknown;
    u32 st_ds_not_found;
    u32 st_ds_in_use;
    u32 st_ds_create_failed;
    RskNames names;
    // Engine routines.
    rsk_init_con_fn init_con;
    rsk_new_type_fn new_type;
    rsk_pair_fn add_super;         // (super type, type)
    rsk_pair_fn con_add_type;      // (RSKCON, type)
    rsk_pair_fn delete_type;       // (handler, type)
    rsk_new_catdesc_fn new_catdesc;
    rsk_new_ds_fn new_ds;
    rsk_new_var_fn new_var;
    rsk_pair_fn delete_ds;         // (handler, data source)
    rsk_ds_error_fn ds_error;
    rsk_con_name_fn remove_ds;
    rsk_con_name_fn ds_in_use;
    void (*types_changed)(RSKCON* con);  // after a successful type definition, or 0
};

// A type definition as the set operation reads it from the caller's record.
struct RskTypeRequest {
    varstring* name;
    varstring* super;
    varstring* description;
    double modified;
    varstring* env_name;
    varstring* env_library;
    varstring* action;
    varstring** variables;
    i32 variable_count;
    varstring* model;
    varstring* model2;
};

// What the attribute operation reports of a type.
struct RskTypeReport {
    varstring* name;
    varstring* super;
    varstring* description;
    double modified;
    i32 inheritance;
    varstring* env_name;
    varstring* env_path;
    varstring* env_description;
    varstring* env_library;
    varstring* action;
    varstring** variables;
    i32 variable_count;
    void* type;  // the engine's type record
};

// The fields every type attribute record shares, filled from a report; the
// record is cleared first.  Answers the record, in the result area of the
// lent record.
template <class Info>
Info* rsk_fill_type_info(RiskApiReturn* ret, const RskTypeReport& rep) {
    auto* info = (Info*)ret->owner->result;
    memset(info, 0, sizeof *info);
    info->name = rep.name;
    info->super = rep.super;
    info->description = rep.description;
    info->modified = rep.modified;
    info->inheritance = rep.inheritance;
    info->env_name = rep.env_name;
    info->env_path = rep.env_path;
    info->env_description = rep.env_description;
    info->env_library = rep.env_library;
    info->variables = rep.variables;
    info->variable_count = rep.variable_count;
    return info;
}

// The request of a type definition from the fields every type attribute
// record shares; a null record gives an empty request.
template <class Info>
RskTypeRequest rsk_type_request(const Info* record) {
    RskTypeRequest req = {};
    if (!record) return req;
    req.name = record->name;
    req.super = record->super;
    req.description = record->description;
    req.modified = record->modified;
    req.env_name = record->env_name;
    req.env_library = record->env_library;
    req.variables = record->variables;
    req.variable_count = record->variable_count;
    return req;
}

KOR_LOCAL RiskApiReturn* rsk_type_count(const RskKind& k, RiskApiHandle* h, i32* count);
KOR_LOCAL RiskApiReturn* rsk_type_names(const RskKind& k, RiskApiHandle* h, i32 start, i32 end,
                                        varstring*** names, i32* count);
// On success *report is filled and *t is the lent record (for the caller to
// place its attribute record in the result area).
KOR_LOCAL RiskApiReturn* rsk_type_attributes(const RskKind& k, RiskApiHandle* h, varstring* name,
                                             bool out_given, RskTypeReport* report);
KOR_LOCAL RiskApiReturn* rsk_type_delete(const RskKind& k, RiskApiHandle* h, varstring* name);
// record_given false: no record (refused).
KOR_LOCAL RiskApiReturn* rsk_type_set(const RskKind& k, RiskApiHandle* h, bool record_given,
                                      const RskTypeRequest& req);
KOR_LOCAL RiskApiReturn* rsk_type_save(const RskKind& k, RiskApiHandle* h);

KOR_LOCAL RiskApiReturn* rsk_ds_count(const RskKind& k, RiskApiHandle* h, i32* count);
KOR_LOCAL RiskApiReturn* rsk_ds_names(const RskKind& k, RiskApiHandle* h, i32 start, i32 end,
                                      varstring*** names, i32* count);
KOR_LOCAL RiskApiReturn* rsk_ds_attributes(const RskKind& k, RiskApiHandle* h, varstring* name,
                                           DataSourceInfo** out);
KOR_LOCAL RiskApiReturn* rsk_ds_delete(const RskKind& k, RiskApiHandle* h, varstring* name);
KOR_LOCAL RiskApiReturn* rsk_ds_set(const RskKind& k, RiskApiHandle* h, DataSourceInfo* record);

// Adds the container's data source of that name to the named source set
// (vector 382 slots 41 and 42); answers 0, 1 or 2 and reports through
// catalogue messages.
KOR_LOCAL i32 rsk_source_sets(const RskKind& k, RSKCON* con, varstring* set_name,
                              varstring* ds_name, varstring* message);
