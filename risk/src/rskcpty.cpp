// Counterparty types and counterparty data sources (slots 12 to 17, 25 and
// 26 to 31 of vector 382) and the counterparty source sets (slot 41), over
// the engine's counterparty container.
#include <string.h>

#include "kor/host.h"
#include "rskcontainer.h"

namespace {

// Binds the counterparty calls to container code shared with the mitigation calls. The kCpty
// record describes this kind by field offsets, status codes, journal names and hooks, and the
// small adapters ahead of it give the host routines the signatures those hooks need. The exported
// functions hand kCpty and their arguments to the rsk_ routines, which do the work. Just the score
// and the two model fields are handled here, because the shared type report and request are turned
// into or built from CounterpartyTypeInfo on this side.
void* new_cpty_type(RSKCON* con, const char* name, void* action, varstring* model,
                    varstring* model2, const char* description, const void* props, i32 count,
                    void* env) {
    return host::new_cpty_type(con->memory, con->hash_memory, name, action, model, model2,
                               description, props, count, con, env);
}

// Fills the types_changed hook. The mitigation record leaves that hook null, so code working
// through RskKind cannot count on it being set.
void cpty_types_changed(RSKCON* con) { host::rskcptytypep(con, 0); }

i32 cpty_init_con(void* con, i32 count) { return host::initialize_cpty_con(con, count); }
i32 cpty_add_super(void* super_type, void* type) { return host::cpty_add_super(super_type, type); }
i32 cpty_con_add(void* con, void* type) { return host::con_add_cpty_type(con, type); }
i32 cpty_delete_type(void* handler, void* type) { return host::delete_cpty_type(handler, type); }
void* cpty_catdesc(void* con, void* handler) { return host::new_cpty_catdesc(con, handler); }
// Takes the data source record itself, while cpty_remove_ds below works on the container and a
// name. The two hooks are not interchangeable.
i32 cpty_delete_ds(void* handler, void* ds) { return host::delete_cpty_ds(handler, ds); }
i32 cpty_remove_ds(void* con, const char* name) { return host::remove_cptydata(con, name); }
i32 cpty_in_use(void* con, const char* name) { return host::is_cptydata_inuse(con, name); }

// Deletes a half-made counterparty data source, then finishes the call.
RiskApiReturn* setCptyDataError(RiskApiThread* t, void* handler, void* ds, u32 code) {
    // A null ds means the failure came before anything was made. The result of the delete is
    // dropped, so the caller's code is what gets reported.
    if (ds) host::delete_cpty_ds(handler, ds);
    return setupReturn(t, code);
}

// The offsets let shared code reach fields without knowing CptyCon, CptyType or CptyDataSource.
// Renaming a field breaks the build here, but changing its type does not, so check the shared
// code's casts as well. The initializers must follow the member order of RskKind, and a member
// left out becomes zero or null. The names run count, names, attributes, delete, set, first for
// types and then for data sources.
const RskKind kCpty = {
    .con_word = offsetof(RSKCON, cpty_con),
    .state_word = offsetof(RSKCON, cpty_state),
    .changed_byte = offsetof(RSKCON, cpty_changed),
    .c_types = offsetof(CptyCon, types),
    .c_variables = offsetof(CptyCon, variables),
    .c_defaults = offsetof(CptyCon, defaults),
    .c_data_sources = offsetof(CptyCon, data_sources),
    .c_source_sets = offsetof(CptyCon, source_sets),
    .c_ds_word = offsetof(CptyCon, ds_word),
    .c_catdesc = offsetof(CptyCon, catdesc),
    .t_action = offsetof(CptyType, score),
    .t_description = offsetof(CptyType, description),
    .t_variables = offsetof(CptyType, variables),
    .t_var_count = offsetof(CptyType, var_count),
    .t_super = offsetof(CptyType, super),
    .t_modified = offsetof(CptyType, props.modified),
    .t_env = offsetof(CptyType, env),
    .t_inheritance = offsetof(CptyType, inheritance),
    .d_table = offsetof(CptyDataSource, table),
    .d_table2 = offsetof(CptyDataSource, table2),
    .d_variables = offsetof(CptyDataSource, variables),
    .d_class_name = offsetof(CptyDataSource, class_name),
    .d_location = offsetof(CptyDataSource, location),
    .d_var_count = offsetof(CptyDataSource, var_count),
    .d_given = offsetof(CptyDataSource, variables_given),
    .d_description = offsetof(CptyDataSource, description),
    .d_modified = offsetof(CptyDataSource, props.modified),
    .d_env = offsetof(CptyDataSource, env),
    .d_inheritance = offsetof(CptyDataSource, inheritance),
    .ds_kind = DATASOURCE_COUNTERPARTY,
    .counts_need_ready = false,
    .renames_ids = true,
    .st_type_not_found = RSKST_CPTY_TYPE_NOT_FOUND,
    .st_type_no_delete = RSKST_CPTY_TYPE_NO_DELETE,
    .st_type_delete_failed = RSKST_CPTY_TYPE_DELETE_FAILED,
    .st_type_create_failed = RSKST_CPTY_TYPE_CREATE_FAILED,
    .st_var_unknown = RSKST_CPTY_VAR_UNKNOWN,
    .st_ds_not_found = RSKST_CPTY_DS_NOT_FOUND,
    .st_ds_in_use = RSKST_CPTY_DS_IN_USE,
    .st_ds_create_failed = RSKST_CPTY_DS_CREATE_FAILED,
    .names = {"getCounterpartyTypeCount", "getCounterpartyTypeNames",
              "getCounterpartyTypeAttributes", "deleteCounterpartyType",
              "setCounterpartyTypeAttributes", "getCptyDataCount", "getCptyDataNames",
              "getCptyDataAttributes", "deleteCptyData", "setCptyDataAttributes"},
    .init_con = &cpty_init_con,
    .new_type = &new_cpty_type,
    .add_super = &cpty_add_super,
    .con_add_type = &cpty_con_add,
    .delete_type = &cpty_delete_type,
    .new_catdesc = &cpty_catdesc,
    .new_ds = &host::new_cpty_ds,
    .new_var = &host::new_cpty_var,
    .delete_ds = &cpty_delete_ds,
    .ds_error = &setCptyDataError,
    .remove_ds = &cpty_remove_ds,
    .ds_in_use = &cpty_in_use,
    .types_changed = &cpty_types_changed,
};

}  // namespace

extern "C" {

void initCounterpartyType(CounterpartyTypeInfo* record) {
    // A null record is ignored. Otherwise every byte is cleared, so counts start at zero and a
    // field the caller never sets does not hold stack garbage.
    if (record) memset(record, 0, sizeof *record);
}

void initCptyData(DataSourceInfo* record) {
    if (record) memset(record, 0, sizeof *record);
}

RiskApiReturn* getCounterpartyTypeCount(RiskApiHandle* h, i32* count) {
    return rsk_type_count(kCpty, h, count);
}

RiskApiReturn* getCounterpartyTypeNames(RiskApiHandle* h, i32 start, i32 end, varstring*** names,
                                        i32* count) {
    return rsk_type_names(kCpty, h, start, end, names, count);
}

RiskApiReturn* getCounterpartyTypeAttributes(RiskApiHandle* h, varstring* name,
                                             CounterpartyTypeInfo** out) {
    RskTypeReport rep;
    // The shared routine learns only whether out is null. It cannot store the result itself,
    // because the record's type differs between the kinds.
    RiskApiReturn* ret = rsk_type_attributes(kCpty, h, name, out != nullptr, &rep);
    // On either exit *out keeps its old value and rep is not read. The store through out further
    // down relies on a null out having ended here.
    if (ret->status != RISKAPI_OK || !ret->owner) return ret;
    auto* info = rsk_fill_type_info<CounterpartyTypeInfo>(ret, rep);
    // kCpty maps t_action to CptyType::score, so the generic action of the report is the score.
    info->score = rep.action;
    auto* type = (CptyType*)rep.type;
    // Both model pointers point into the engine's own type record and are not copies. They are
    // never null, and they hold good only as long as that type exists.
    info->model = (varstring*)&type->model;
    info->second_model = (varstring*)&type->model2;
    *out = info;
    return ret;
}

RiskApiReturn* deleteCounterpartyType(RiskApiHandle* h, varstring* name) {
    return rsk_type_delete(kCpty, h, name);
}

RiskApiReturn* setCounterpartyTypeAttributes(RiskApiHandle* h, CounterpartyTypeInfo* record) {
    // Runs before the null test, so rsk_type_request has to accept a null record.
    RskTypeRequest req = rsk_type_request(record);
    if (record) {
        req.action = record->score;
        req.model = record->model;
        req.model2 = record->second_model;
    }
    // The flag is passed separately because req alone does not show whether a record was given.
    return rsk_type_set(kCpty, h, record != nullptr, req);
}

RiskApiReturn* saveCounterpartyTypes(RiskApiHandle* h) { return rsk_type_save(kCpty, h); }

RiskApiReturn* getCptyDataCount(RiskApiHandle* h, i32* count) {
    return rsk_ds_count(kCpty, h, count);
}

RiskApiReturn* getCptyDataNames(RiskApiHandle* h, i32 start, i32 end, varstring*** names,
                                i32* count) {
    return rsk_ds_names(kCpty, h, start, end, names, count);
}

RiskApiReturn* getCptyDataAttributes(RiskApiHandle* h, varstring* name, DataSourceInfo** out) {
    // Needs no filling step here, unlike the type attributes: DataSourceInfo is the same record
    // for both kinds.
    return rsk_ds_attributes(kCpty, h, name, out);
}

RiskApiReturn* deleteCptyData(RiskApiHandle* h, varstring* name) {
    return rsk_ds_delete(kCpty, h, name);
}

RiskApiReturn* setCptyDataAttributes(RiskApiHandle* h, DataSourceInfo* record) {
    return rsk_ds_set(kCpty, h, record);
}

// The unnamed u32 is accepted for the slot's signature and ignored. The result is a plain i32, not
// a RiskApiReturn, and the caller supplies the RSKCON directly.
i32 counterparty_sources(RSKCON* con, varstring* set_name, u32, varstring* ds_name,
                         varstring* message) {
    return rsk_source_sets(kCpty, con, set_name, ds_name, message);
}

}  // extern "C"
