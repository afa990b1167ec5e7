// Instrument types and instrument data sources (slots 6 to 11, 38 and 39 of
// vector 382).
//
// Instrument types are the engine's instrument classes, listed in the
// current environment's catalog (RSKCON +0x0C8) and reached through the
// engine's class routines; instrument data sources are the catalog's
// data-source chain (count and names only).  An absent catalog holds no
// classes and no data sources.  Problems with a class carry the name's
// length before its text.
#include <string.h>

#include "kor/frame.h"
#include "kor/gcb.h"
#include "kor/host.h"
#include "kor/qjl.h"
#include "riskapi_internal.h"

namespace {

// Lists, reads, defines and deletes instrument classes, and lists instrument data sources. Each
// exported function first gets its thread from the handle, then checks its arguments, and finishes
// through setupReturn or a helper that journals the problem. Listing walks a chain of the current
// environment's catalog, while reading and deleting look the class up by name. Attributes are
// returned in the thread's result area with pointers into the live class, so they last only until
// that area is reused or the class goes. Defining is a fixed sequence of define, add members,
// initialize and store, and a failure midway does not undo the earlier steps.
inline RskCatalog* catalog_of(RSKCON* con) { return con ? con->current_env : nullptr; }

// Journals a class status with the name's length and text (severity 4) and
// finishes with RISKAPI_ERROR.
RiskApiReturn* class_fail(RiskApiThread* t, u32 status, const varstring* name) {
    // Reads name without a null test, so callers must have put it through rsk_valid_name first.
    rsk_journal(t, QJJNL_ERROR, status, (i32)name->length, name->text);
    return setupReturn(t, RISKAPI_ERROR);
}

// Names of the first items of a catalog chain: each entry is the name
// varstring that the class or catalog record holds at +0x04.
RiskApiReturn* chain_names(RiskApiThread* t, RSKCON* con, RskChain RskCatalog::*which,
                           i32 start, i32 end, varstring*** names, i32* count) {
    *count = 0;
    RskCatalog* cat = catalog_of(con);
    // No catalog counts as an empty list, not an error: the caller gets null names, a zero count
    // and RISKAPI_OK.
    if (!cat) {
        *names = nullptr;
        return setupReturn(t, RISKAPI_OK);
    }
    const RskChain& chain = cat->*which;
    // A negative chain count is treated as zero before the requested range is worked out from it.
    RskRange r = rsk_range(start, end, chain.count < 0 ? 0 : chain.count);
    void** array = getNPtrs(t, r.size());
    // The count is already zero at this point, but *names has not been touched.
    if (!array) return setupReturn(t, RISKAPI_NOMEM);
    i32 pos = 0, stored = 0;
    // The position advances over nodes without an item, but nothing is stored for them. With
    // r.start 1, r.end 3 and an empty node at position 1, only position 2 is stored and the count
    // is 1. The walk also ends when the chain does, even if its count promised more. Entries point
    // into the catalog's records and are not copies.
    for (RskChainNode* n = chain.first; n && pos < r.end; n = n->next, ++pos)
        if (pos >= r.start && stored < r.size() && n->item)
            array[stored++] = (u8*)n->item + offsetof(RskCatalogItem, name);
    *names = (varstring**)array;
    *count = stored;
    return setupReturn(t, RISKAPI_OK);
}

// chain_names uses the one RskCatalogItem offset for both chains, although the classes chain holds
// RskClass records. If the offsets differed, the class names would point at the wrong bytes.
static_assert(offsetof(RskCatalogItem, name) == offsetof(RskClass, name),
              "class and catalog records hold their names alike");

// The arrays of a class's attribute record, each bounded by the count it
// was sized from.
bool fill_lists(RiskApiThread* t, RskClass* cls, InstrumentTypeInfo* info) {
    i32 n = cls->input_action_count;
    // Keeps the loop inside the class's fixed input_actions array even if its count is too large.
    if (n > RSK_CLASS_MAX_INPUT_ACTIONS) n = RSK_CLASS_MAX_INPUT_ACTIONS;
    if (n > 0) {
        void** actions = getNPtrs(t, n);
        if (!actions) return false;
        for (i32 i = 0; i < n; ++i) actions[i] = &cls->input_actions[i];
        info->input_actions = (varstring**)actions;
        info->input_action_count = n;
    }

    n = cls->variable_count;
    if (n > 0) {
        void** vars = getNPtrs(t, n);
        if (!vars) return false;
        i32 stored = 0;
        // Stops at the end of the list or at the array's size, whichever comes first. With a count
        // of 5 and 3 nodes, 3 is reported.
        for (RskClassVarNode* v = cls->variables; v && stored < n; v = v->next)
            vars[stored++] = &v->name;
        info->variables = (varstring**)vars;
        info->variable_count = stored;
    }

    i32 numeric = 0, character = 0;
    // The first pass sizes the arrays. Each default that is not numeric counts as character, so
    // kinds numeric, character, numeric give 2 and 1.
    for (RskClassDefault* d = cls->defaults; d; d = d->next)
        ++(d->kind == RSK_DEFAULT_NUMERIC ? numeric : character);
    if (numeric > 0) {
        info->numeric_default_names = (varstring**)getNPtrs(t, numeric);
        info->numeric_default_values = (double**)getNPtrs(t, numeric);
        if (!info->numeric_default_names || !info->numeric_default_values) return false;
    }
    if (character > 0) {
        info->character_default_names = (varstring**)getNPtrs(t, character);
        info->character_default_values = (varstring**)getNPtrs(t, character);
        if (!info->character_default_names || !info->character_default_values) return false;
    }
    i32 in = 0, ic = 0;
    // The second pass must sort defaults by the same test as the first. A full array skips the
    // entry instead of ending the loop, since the other kind may still have room.
    for (RskClassDefault* d = cls->defaults; d; d = d->next) {
        if (d->kind == RSK_DEFAULT_NUMERIC) {
            if (in >= numeric) continue;
            info->numeric_default_names[in] = (varstring*)&d->name;
            info->numeric_default_values[in++] = &d->number;
        } else {
            if (ic >= character) continue;
            info->character_default_names[ic] = (varstring*)&d->name;
            info->character_default_values[ic++] = (varstring*)&d->text;
        }
    }
    // These are the numbers actually stored, so name i and value i exist for each index below the
    // count.
    info->numeric_default_count = in;
    info->character_default_count = ic;
    return true;
}

// A definition's arrays must hold what their counts claim: at most the ten
// input actions a class has room for, and every default with its name and
// value.
bool definition_is_whole(const InstrumentTypeInfo* r) {
    if (!r || !rsk_valid_name(r->name)) return false;
    // Only the array is required. Single null entries are allowed here and are skipped when the
    // class is defined; the same holds for input actions.
    if (r->variable_count < 0 || (r->variable_count > 0 && !r->variables)) return false;
    if (r->input_action_count < 0 || r->input_action_count > RSK_CLASS_MAX_INPUT_ACTIONS ||
        (r->input_action_count > 0 && !r->input_actions))
        return false;
    i32 n = r->numeric_default_count;
    if (n < 0 || (n > 0 && (!r->numeric_default_names || !r->numeric_default_values)))
        return false;
    // Names and values are both required because setInstrumentTypeAttributes dereferences them
    // without testing again.
    for (i32 i = 0; i < n; ++i)
        if (!rsk_valid_name(r->numeric_default_names[i]) || !r->numeric_default_values[i])
            return false;
    n = r->character_default_count;
    if (n < 0 || (n > 0 && (!r->character_default_names || !r->character_default_values)))
        return false;
    for (i32 i = 0; i < n; ++i)
        if (!rsk_valid_name(r->character_default_names[i]) || !r->character_default_values[i])
            return false;
    return true;
}

}  // namespace

extern "C" {

RiskApiReturn* getInstrumentTypeCount(RiskApiHandle* h, i32* count) {
    RiskApiThread* t = getThread(h);
    if (!t) return noThread(h);
    if (!count) return rsk_refuse(t, "getInstrumentTypeCount");
    RskCatalog* cat = catalog_of(h->rskcon);
    *count = cat ? cat->classes.count : 0;
    return setupReturn(t, RISKAPI_OK);
}

RiskApiReturn* getInstrumentTypeNames(RiskApiHandle* h, i32 start, i32 end, varstring*** names,
                                      i32* count) {
    RiskApiThread* t = getThread(h);
    if (!t) return noThread(h);
    if (!count || !names) return rsk_refuse(t, "getInstrumentTypeNames");
    // The member pointer selects the chain; getInstrumentDataNames differs only in passing
    // data_sources.
    return chain_names(t, h->rskcon, &RskCatalog::classes, start, end, names, count);
}

RiskApiReturn* getInstrumentTypeAttributes(RiskApiHandle* h, varstring* name,
                                           InstrumentTypeInfo** out) {
    RiskApiThread* t = getThread(h);
    if (!t) return noThread(h);
    if (!rsk_valid_name(name) || !out) return rsk_refuse(t, "getInstrumentTypeAttributes");
    RSKCON* con = h->rskcon;
    auto* cls = (RskClass*)host::rskcls(con, name);
    if (!cls) {
        *out = nullptr;
        return class_fail(t, RSKST_CLASS_NOT_FOUND, name);
    }

    // The record lives in the thread's result area, which getInstrumentTypeDefaults also clears
    // and returns. A caller must copy what it wants to keep before such a call on the same thread.
    auto* info = (InstrumentTypeInfo*)t->result;
    memset(info, 0, sizeof *info);
    *out = info;
    // These are addresses inside the class, so they are never null and must not be freed by the
    // caller.
    info->name = (varstring*)&cls->name;
    info->description = (varstring*)&cls->description;
    info->super = (varstring*)&cls->super_name;
    info->price_action = (varstring*)&cls->price_action;
    // Copies the bytes unchanged, with no numeric conversion.
    memcpy(&info->modified, &cls->modified, sizeof(double));
    info->inheritance = cls->inheritance;
    RskEnvFields env = {&info->env_name, &info->env_path, &info->env_description,
                        &info->env_library};
    // *out is already set by now, so after RISKAPI_NOMEM it points at a partly filled record.
    // Callers must look at the status first.
    if (!rsk_env_fields(t, con, cls->env, RSK_ENV_TYPE, env)) return setupReturn(t, RISKAPI_NOMEM);
    if (!fill_lists(t, cls, info)) return setupReturn(t, RISKAPI_NOMEM);
    u8 valuation = VALUATION_NONE;
    if (cls->cash_flows) valuation = VALUATION_CASHFLOWS;
    // Tested last, so a class with both flags set is reported as quadratic.
    if (cls->quadratic) valuation = VALUATION_QUADRATIC;
    info->valuation = valuation;
    info->alias = cls->alias;
    return setupReturn(t, RISKAPI_OK);
}

RiskApiReturn* deleteInstrumentType(RiskApiHandle* h, varstring* name) {
    RiskApiThread* t = getThread(h);
    if (!t) return noThread(h);
    if (!rsk_valid_name(name)) return rsk_refuse(t, "deleteInstrumentType");
    RSKCON* con = h->rskcon;
    auto* cls = (RskClass*)host::rskcls(con, name);
    if (!cls) return class_fail(t, RSKST_CLASS_NOT_FOUND, name);
    // Base classes are refused before anything has been removed.
    if (cls->inheritance == RSK_INHERIT_BASE) return class_fail(t, RSKST_CLASS_NO_DELETE, name);
    // A class without an environment has no stored entry to remove.  Whether
    // the entry was there is not reported.
    if (RskEnvironment* env = cls->env)
        host::rssoflf(con, env->library, env->name, env->name_length, cls->entry_name.text,
                      cls->entry_name.length, "RISK1   ");
    // The stored entry goes first because that call reads the environment and entry name through
    // cls. Nothing reads cls after this line.
    host::rskclsf(con, cls);
    con->classes_changed = 1;
    return setupReturn(t, RISKAPI_OK);
}

RiskApiReturn* getInstrumentTypeDefaults(RiskApiHandle* h, InstrumentTypeInfo** out) {
    RiskApiThread* t = getThread(h);
    if (!t) return noThread(h);
    if (!out) return rsk_refuse(t, "getInstrumentTypeDefaults");
    auto* info = (InstrumentTypeInfo*)t->result;
    // The defaults are simply an all-zero record; no class or catalog is consulted.
    memset(info, 0, sizeof *info);
    *out = info;
    return setupReturn(t, RISKAPI_OK);
}

RiskApiReturn* setInstrumentTypeAttributes(RiskApiHandle* h, InstrumentTypeInfo* rec) {
    RiskApiThread* t = getThread(h);
    if (!t) return noThread(h);
    RSKCON* con = h->rskcon;
    // Passing this check is what lets the code below read rec, its name and its arrays without
    // further tests.
    if (!con || !definition_is_whole(rec)) return rsk_refuse(t, "setInstrumentTypeAttributes");
    varstring* name = rec->name;
    // A class is always defined in the base environment.
    RskClass* cls = nullptr;
    // A zero return with a null cls also counts as failure. At most one of the two valuation flags
    // is 1: quadratic gives 0 and 1, and a value that is neither gives 0 and 0.
    if (host::rskclsd(con, (void**)&cls, name, rec->super, rec->description,
                      rec->valuation == VALUATION_CASHFLOWS ? 1 : 0,
                      rec->valuation == VALUATION_QUADRATIC ? 1 : 0, con->base_env, rec->alias,
                      0) != 0 ||
        !cls)
        return class_fail(t, RSKST_CLASS_DEFINE_FAILED, name);
    // From here on the class is defined: the change stays marked whatever
    // fails later.
    con->classes_changed = 1;

    // Stops at the first failure, leaving the variables already added on the class.
    for (i32 i = 0; i < rec->variable_count; ++i)
        if (rec->variables[i] && host::rskclsv(con, cls, rec->variables[i]) != 0)
            return class_fail(t, RSKST_CLASS_DEFINE_FAILED, name);
    // The price action is optional: a name that is not valid skips this step and is not reported.
    if (rsk_valid_name(rec->price_action) &&
        host::rskactd(con, cls, RSK_ACTION_PRICE, rec->price_action, 0) != 0)
        return class_fail(t, RSKST_CLASS_DEFINE_FAILED, name);
    for (i32 i = 0; i < rec->input_action_count; ++i)
        if (rec->input_actions[i] &&
            host::rskactd(con, cls, RSK_ACTION_INPUT, rec->input_actions[i], 0) != 0)
            return class_fail(t, RSKST_CLASS_DEFINE_FAILED, name);
    // getInstrumentTypeAttributes reads the valuation back from these two flags.
    cls->cash_flows = rec->valuation == VALUATION_CASHFLOWS ? 1 : 0;
    cls->quadratic = rec->valuation == VALUATION_QUADRATIC ? 1 : 0;

    // class_fail carries one name, but this message needs two: the default's length and text, then
    // the class's.
    auto default_failed = [&](const varstring* dname) {
        rsk_journal(t, QJJNL_ERROR, RSKST_CLASS_DEFAULT_FAILED, (i32)dname->length, dname->text,
                    (i32)name->length, name->text);
        return setupReturn(t, RISKAPI_ERROR);
    };
    for (i32 i = 0; i < rec->numeric_default_count; ++i) {
        varstring* dname = rec->numeric_default_names[i];
        if (host::rskdflt(con, cls, dname, *rec->numeric_default_values[i], nullptr, 0,
                          RSKDFLT_NUMERIC) != 0)
            return default_failed(dname);
    }
    // rskdflt takes a number and a text in every call. Character defaults fill the number with the
    // missing value, as numeric ones fill the text with null and length 0.
    double missing = gcb_missing_value(v_global_gcb_anchor);
    for (i32 i = 0; i < rec->character_default_count; ++i) {
        varstring* dname = rec->character_default_names[i];
        varstring* value = rec->character_default_values[i];
        if (host::rskdflt(con, cls, dname, missing, value->text, value->length,
                          RSKDFLT_CHARACTER) != 0)
            return default_failed(dname);
    }

    // Initialization comes after all variables, actions and defaults are in place. With
    // no_class_init set it is skipped, but the class is still stored.
    if (!con->no_class_init && host::rskclsi(con, cls) != 0)
        return class_fail(t, RSKST_CLASS_INIT_FAILED, name);
    // Set before storing, so the class handed to rssclsa already carries the alias.
    cls->alias = rec->alias;
    if (host::rssclsa(con, cls, 0) != 0) return class_fail(t, RSKST_CLASS_STORE_FAILED, name);
    return setupReturn(t, RISKAPI_OK);
}

RiskApiReturn* getInstrumentDataCount(RiskApiHandle* h, i32* count) {
    RiskApiThread* t = getThread(h);
    if (!t) return noThread(h);
    if (!count) return rsk_refuse(t, "getInstrumentDataSourceCount");
    RskCatalog* cat = catalog_of(h->rskcon);
    *count = cat ? cat->data_sources.count : 0;
    return setupReturn(t, RISKAPI_OK);
}

RiskApiReturn* getInstrumentDataNames(RiskApiHandle* h, i32 start, i32 end, varstring*** names,
                                      i32* count) {
    RiskApiThread* t = getThread(h);
    if (!t) return noThread(h);
    if (!count || !names) return rsk_refuse(t, "getInstrumentDataNames");
    return chain_names(t, h->rskcon, &RskCatalog::data_sources, start, end, names, count);
}

}  // extern "C"
