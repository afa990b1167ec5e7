// Mitigation types and mitigation data sources (slots 18 to 24 and 32 to 37
// of vector 382) and the mitigation source sets (slot 42), over the engine's
// mitigation container.
//
// The counterparty operations' code path with the mitigation container's
// record: the container's data-source and types words are swapped against
// the counterparty container, types have no model fields and no follow-up
// processing, data sources have one table reference and keep their variable
// names as given, and type count and names look only at a ready container.
#include <string.h>

#include "kor/host.h"
#include "rskcontainer.h"

namespace {

// Binds the mitigation calls to the shared container routines by way of kMit, which supplies the
// offsets, status codes, names and hooks for this kind. The exported functions pass it on with
// their arguments, and only the mitigate action is moved between the generic report or request and
// MitigationTypeInfo here. The adapters before kMit fit the host routines to the hook signatures.
// This first one takes two model arguments because the new_type hook has them, and drops both.
void* new_mit_type(RSKCON* con, const char* name, void* action, varstring*, varstring*,
                   const char* description, const void* props, i32 count, void* env) {
    return host::new_mit_type(con->memory, con->hash_memory, name, action, description, props,
                              count, con, env);
}

// This and the adapters below pass the host's result back unchanged, so the shared code sees the
// engine's own return values.
i32 mit_init_con(void* con, i32 count) { return host::initialize_mit_con(con, count); }
i32 mit_add_super(void* super_type, void* type) { return host::mit_add_super(super_type, type); }
i32 mit_con_add(void* con, void* type) { return host::con_add_mit_type(con, type); }
i32 mit_delete_type(void* handler, void* type) { return host::delete_mit_type(handler, type); }
void* mit_catdesc(void* con, void* handler) { return host::new_mit_catdesc(con, handler); }
// Expects the record and a handler, so it also suits a data source that is not yet in the
// container; mit_remove_ds finds its target by name in the container.
i32 mit_delete_ds(void* handler, void* ds) { return host::delete_mit_ds(handler, ds); }
i32 mit_remove_ds(void* con, const char* name) { return host::remove_mitdata(con, name); }
i32 mit_in_use(void* con, const char* name) { return host::is_mitdata_inuse(con, name); }

// Deletes a half-made mitigation data source, then finishes the call.
RiskApiReturn* setMitDataError(RiskApiThread* t, void* handler, void* ds, u32 code) {
    // Skipped when nothing had been made yet. The delete's own result is ignored so that it cannot
    // replace the code being reported.
    if (ds) host::delete_mit_ds(handler, ds);
    return setupReturn(t, code);
}

// Zero in d_table2 marks the second table as absent, so it must not be used as an offset.
// types_changed is null for a similar reason: this kind has no such step. The ten names must stay
// in the same order as in kCpty, because shared code can tell them apart only by position. A new
// RskKind member needs a value here too; if it is left out, it silently becomes zero or null.
const RskKind kMit = {
    .con_word = offsetof(RSKCON, mit_con),
    .state_word = offsetof(RSKCON, mit_state),
    .changed_byte = offsetof(RSKCON, mit_changed),
    .c_types = offsetof(MitCon, types),
    .c_variables = offsetof(MitCon, variables),
    .c_defaults = offsetof(MitCon, defaults),
    .c_data_sources = offsetof(MitCon, data_sources),
    .c_source_sets = offsetof(MitCon, source_sets),
    .c_ds_word = offsetof(MitCon, ds_word),
    .c_catdesc = offsetof(MitCon, catdesc),
    .t_action = offsetof(MitType, mitigate),
    .t_description = offsetof(MitType, description),
    .t_variables = offsetof(MitType, variables),
    .t_var_count = offsetof(MitType, var_count),
    .t_super = offsetof(MitType, super),
    .t_modified = offsetof(MitType, props.modified),
    .t_env = offsetof(MitType, env),
    .t_inheritance = offsetof(MitType, inheritance),
    .d_table = offsetof(MitDataSource, table),
    .d_table2 = 0,
    .d_variables = offsetof(MitDataSource, variables),
    .d_class_name = offsetof(MitDataSource, class_name),
    .d_location = offsetof(MitDataSource, location),
    .d_var_count = offsetof(MitDataSource, var_count),
    .d_given = offsetof(MitDataSource, variables_given),
    .d_description = offsetof(MitDataSource, description),
    .d_modified = offsetof(MitDataSource, props.modified),
    .d_env = offsetof(MitDataSource, env),
    .d_inheritance = offsetof(MitDataSource, inheritance),
    .ds_kind = DATASOURCE_MITIGATION,
    .counts_need_ready = true,
    .renames_ids = false,
    .st_type_not_found = RSKST_MIT_TYPE_NOT_FOUND,
    .st_type_no_delete = RSKST_MIT_TYPE_NO_DELETE,
    .st_type_delete_failed = RSKST_MIT_TYPE_DELETE_FAILED,
    .st_type_create_failed = RSKST_MIT_TYPE_CREATE_FAILED,
    .st_var_unknown = RSKST_MIT_VAR_UNKNOWN,
    .st_ds_not_found = RSKST_MIT_DS_NOT_FOUND,
    .st_ds_in_use = RSKST_MIT_DS_IN_USE,
    .st_ds_create_failed = RSKST_MIT_DS_CREATE_FAILED,
    .names = {"getMitigationTypeCount", "getMitigationTypeNames", "getMitigationTypeAttributes",
              "deleteMitigationType", "setMitigationTypeAttributes", "getMitigationDataCount",
              "getMitigationDataNames", "getMitigationDataAttributes", "deleteMitigationData",
              "setMitigationDataAttributes"},
    .init_con = &mit_init_con,
    .new_type = &new_mit_type,
    .add_super = &mit_add_super,
    .con_add_type = &mit_con_add,
    .delete_type = &mit_delete_type,
    .new_catdesc = &mit_catdesc,
    .new_ds = &host::new_mit_ds,
    .new_var = &host::new_mit_var,
    .delete_ds = &mit_delete_ds,
    .ds_error = &setMitDataError,
    .remove_ds = &mit_remove_ds,
    .ds_in_use = &mit_in_use,
    .types_changed = nullptr,
};

}  // namespace

extern "C" {

void initMitigationType(MitigationTypeInfo* record) {
    // Clears the whole record and accepts null. Calling this before filling the record ensures
    // that fields left unset reach setMitigationTypeAttributes as zero.
    if (record) memset(record, 0, sizeof *record);
}

void initMitigationData(DataSourceInfo* record) {
    // Does the same work as initCptyData, since both kinds use DataSourceInfo.
    if (record) memset(record, 0, sizeof *record);
}

RiskApiReturn* getMitigationTypeCount(RiskApiHandle* h, i32* count) {
    return rsk_type_count(kMit, h, count);
}

RiskApiReturn* getMitigationTypeNames(RiskApiHandle* h, i32 start, i32 end, varstring*** names,
                                      i32* count) {
    return rsk_type_names(kMit, h, start, end, names, count);
}

RiskApiReturn* getMitigationTypeAttributes(RiskApiHandle* h, varstring* name,
                                           MitigationTypeInfo** out) {
    RskTypeReport rep;
    // Passes on whether out is null, not out itself, because the shared routine does not know
    // MitigationTypeInfo.
    RiskApiReturn* ret = rsk_type_attributes(kMit, h, name, out != nullptr, &rep);
    // A failed or ownerless return goes back as it is, with *out unchanged. Code below this line
    // may use rep and out, so a null out has to be caught by this test.
    if (ret->status != RISKAPI_OK || !ret->owner) return ret;
    // The template argument chooses the public record to fill from the report. The result is tied
    // to ret, which is returned to the caller with it.
    auto* info = rsk_fill_type_info<MitigationTypeInfo>(ret, rep);
    // The report calls it an action; for this kind t_action is the offset of MitType::mitigate.
    info->mitigate = rep.action;
    *out = info;
    return ret;
}

RiskApiReturn* deleteMitigationType(RiskApiHandle* h, varstring* name) {
    return rsk_type_delete(kMit, h, name);
}

RiskApiReturn* setMitigationTypeAttributes(RiskApiHandle* h, MitigationTypeInfo* record) {
    // Called even when record is null, so the helper must tolerate that.
    RskTypeRequest req = rsk_type_request(record);
    // Only the action is added. The model fields of the request stay as rsk_type_request left
    // them, and new_mit_type would ignore them anyway.
    if (record) req.action = record->mitigate;
    // Tells the shared routine whether a record was given, since a request exists either way.
    return rsk_type_set(kMit, h, record != nullptr, req);
}

RiskApiReturn* saveMitigationTypes(RiskApiHandle* h) { return rsk_type_save(kMit, h); }

RiskApiReturn* getMitigationDataCount(RiskApiHandle* h, i32* count) {
    // The counts_need_ready setting in kMit is described for type counts and names; the shared
    // routine receives the same record here.
    return rsk_ds_count(kMit, h, count);
}

RiskApiReturn* getMitigationDataNames(RiskApiHandle* h, i32 start, i32 end, varstring*** names,
                                      i32* count) {
    return rsk_ds_names(kMit, h, start, end, names, count);
}

RiskApiReturn* getMitigationDataAttributes(RiskApiHandle* h, varstring* name,
                                           DataSourceInfo** out) {
    // Passes out straight through, because the shared routine can fill a DataSourceInfo without
    // help from this side.
    return rsk_ds_attributes(kMit, h, name, out);
}

RiskApiReturn* deleteMitigationData(RiskApiHandle* h, varstring* name) {
    return rsk_ds_delete(kMit, h, name);
}

RiskApiReturn* setMitigationDataAttributes(RiskApiHandle* h, DataSourceInfo* record) {
    // The record does not say which kind it belongs to by its type; kMit does, through ds_kind and
    // its hooks.
    return rsk_ds_set(kMit, h, record);
}

// Has the same shape as counterparty_sources, including the unused u32. Changing one signature
// without the other would make the two slots differ.
i32 mitigation_sources(RSKCON* con, varstring* set_name, u32, varstring* ds_name,
                       varstring* message) {
    return rsk_source_sets(kMit, con, set_name, ds_name, message);
}

}  // extern "C"
