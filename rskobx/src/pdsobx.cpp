// The portfolio data sources component's translations (kor/pdsobx.h), on
// the translations' toolkit (kor/obxkit.h).
//
// Every reply is written before the work record is handed back.  A set
// reads its request into varstrings that point at the request's texts (no
// copies), secures its reply, and only then asks for the change; what it
// cannot build for lack of memory is answered with the out-of-memory
// envelope and asks nothing, and a text too long to pass asks nothing and
// answers null.
//
// The two names of a variable travel crosswise: a set request's "VARIABLES"
// item gives the environment variable under "NAME" and the name it is
// mapped to under "VARNAME", while the attributes reply writes "VARNAME"
// from the variable and "NAME" from its mapped name.  Clients rely on the
// exchange, so a list read and sent back unchanged swaps the two.
#include "kor/pdsobx.h"

#include <initializer_list>

#include "kor/host.h"

namespace {

// What each kind of data source is asked with; instrument data has count
// and names only.
struct PdsKind {
    RskObxCountOp count;
    RskObxNamesOp names;
    RskObxAttributesOp attributes;  // null: nothing to ask
    RskObxInitOp init;              // zeroes a set's record
    i32 record_kind;                // the set record's kind field
    RskObxChangeOp set;             // (handle, record); null: nothing to ask
    RskObxChangeOp remove;          // (handle, name); null: nothing to ask
};

const PdsKind kKinds[] = {
    // PDS_KIND_INSTRUMENT: a set's record is the counterparty one, never
    // passed.
    {host::getInstrumentDataCount, host::getInstrumentDataNames, nullptr, host::initCptyData,
     DATASOURCE_COUNTERPARTY, nullptr, nullptr},
    // PDS_KIND_COUNTERPARTY
    {host::getCptyDataCount, host::getCptyDataNames, host::getCptyDataAttributes, host::initCptyData,
     DATASOURCE_COUNTERPARTY, host::setCptyDataAttributes, host::deleteCptyData},
    // PDS_KIND_MITIGATION
    {host::getMitigationDataCount, host::getMitigationDataNames, host::getMitigationDataAttributes,
     host::initMitigationData, DATASOURCE_MITIGATION, host::setMitigationDataAttributes,
     host::deleteMitigationData},
};

// Whether text begins with prefix (case mattering); text is read no further
// than its end.
bool begins_with(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix)
        if (*text != *prefix) return false;
    return true;
}

const PdsKind& kind_of(const char* type) { return kKinds[getPDSKindFromInput(type)]; }

// "OBJTYPE" of an attributes reply, by the record's kind.
const char* const kObjtypes[] = {"TDATA", "CDATA", "MDATA"};

bool fill_attributes(maplist* payload, const void* record, const void* copy) {
    return translatePDSToMappedList((RskObxHandle*)copy, (const DataSourceInfo*)record, payload);
}

// A set request's "VARIABLES": one item a list with "NAME" (the variable)
// and "VARNAME" (its mapped name), each a text.
const char* item_text(maplist* variables, i32 i, const char* key) {
    entry* e = variables->list->slots[i];
    return e && e->datatype == E_MAPLIST ? obx_requestText((maplist*)e->value.ptr, key) : nullptr;
}

// 1 when a text of the items is too long to pass.
bool any_item_text_too_long(maplist* variables) {
    for (i32 i = 0; i < ml_get_size(variables); ++i)
        for (const char* key : {"NAME", "VARNAME"})
            if (obx_textTooLong(item_text(variables, i, key))) return true;
    return false;
}

// A new varstring of the pool pointing at text, or null for no text; false
// when it cannot be had.
bool pool_varstring(QJPool* pool, const char* text, varstring** out) {
    *out = nullptr;
    if (!text) return true;
    auto* vs = (varstring*)pool->alloc(pool, sizeof(varstring), POOL_ZERO);
    if (!vs) return false;
    assignCharToVarstring(text, vs);
    *out = vs;
    return true;
}

// Fills the record's variable count and its two arrays from the items;
// false when an array or an entry cannot be had (nothing is then to be
// passed).  An item that is no list, or has no "NAME" text, passes a null
// variable name, which the risk API refuses.
bool fill_variables(maplist* variables, QJPool* pool, DataSourceInfo* r) {
    const i32 n = ml_get_size(variables);
    r->variable_count = n;
    if (n <= 0) return true;
    if ((u32)n > 0x7FFFFFFFu / sizeof(varstring*)) return false;
    const u32 bytes = (u32)n * (u32)sizeof(varstring*);
    r->variable_names = (varstring**)pool->alloc(pool, bytes, POOL_ZERO);
    r->mapped_names = (varstring**)pool->alloc(pool, bytes, POOL_ZERO);
    if (!r->variable_names || !r->mapped_names) return false;
    for (i32 i = 0; i < n; ++i)
        if (!pool_varstring(pool, item_text(variables, i, "NAME"), &r->variable_names[i]) ||
            !pool_varstring(pool, item_text(variables, i, "VARNAME"), &r->mapped_names[i]))
            return false;
    return true;
}

}  // namespace

extern "C" {

DataSourceKind getPDSKindFromInput(const char* type) {
    if (!type) return PDS_KIND_INSTRUMENT;
    if (begins_with(type, "MITIGATION")) return PDS_KIND_MITIGATION;
    if (begins_with(type, "COUNTERPARTY")) return PDS_KIND_COUNTERPARTY;
    return PDS_KIND_INSTRUMENT;
}

bool translatePDSToMappedList(RskObxHandle* copy, const DataSourceInfo* r, maplist* p) {
    QJPool* pool = copy->callPool;
    if (r->kind >= 0 && r->kind <= 2 && !ml_add_string(p, "OBJTYPE", kObjtypes[r->kind])) return false;
    if (!obx_addText(p, "NAME", r->name)) return false;
    maplist* properties = ml_create(pool);
    if (!properties || !obx_addText(properties, "DESC", r->description) ||
        !ml_add_number(properties, "MODIFIED", r->modified) || !ml_add_maplist(p, "PROPERTIES", properties))
        return false;
    if (!ml_add_string(p, "INHTYPE", translateInheritanceToXML(r->inheritance))) return false;
    const RskObxEnvironment environment = obx_environmentOf(*r);
    if (!obx_addEnvironment(p, &environment)) return false;
    if (r->class_name && !obx_addText(p, "CLASSNAME", r->class_name)) return false;
    if (r->location && !obx_addText(p, "LOCATION", r->location)) return false;
    if (!obx_addText(p, "MEMNAME", r->table_member)) return false;
    if (r->table_library && !obx_addText(p, "DATASET", r->table_library)) return false;
    if (r->variable_count <= 0) return true;
    maplist* variables = ml_create(pool);
    if (!variables) return false;
    for (i32 i = 0; i < r->variable_count; ++i) {
        maplist* item = ml_create(pool);
        if (!item ||
            !obx_addText(item, "VARNAME", r->variable_names ? r->variable_names[i] : nullptr) ||
            !obx_addText(item, "NAME", r->mapped_names ? r->mapped_names[i] : nullptr) ||
            !ml_add_maplist(variables, nullptr, item))
            return false;
    }
    return ml_add_maplist(p, "VARIABLES", variables) != nullptr;
}

const char* pdsobx_GetPortfolioDataSourceCount(RskObxHandle* copy, const char*, const char* type,
                                               i32* length) {
    return obx_count(copy, kind_of(type).count, RSKOBX_PAYLOAD_ON_SUCCESS, length);
}

const char* pdsobx_GetPortfolioDataSourceNames(RskObxHandle* copy, const char*, const char* type,
                                               const char* inputXML, i32* length) {
    return obx_names(copy, kind_of(type).names, inputXML, RSKOBX_PAYLOAD_ON_SUCCESS, length);
}

const char* pdsobx_GetPortfolioDataSourceDefaults(RskObxHandle*, const char*, const char*, i32* length) {
    return obx_defaults(length);
}

const char* pdsobx_GetPortfolioDataSourceAttributes(RskObxHandle* copy, const char*, const char* type,
                                                    const char* name, i32* length) {
    const PdsKind& k = kind_of(type);
    if (!k.attributes) return obx_uncalled(copy, true, length);
    return obx_attributes(copy, k.attributes, name, RSKOBX_NAME_SPARE, &fill_attributes, copy, length);
}

const char* pdsobx_SetPortfolioDataSourceAttributes(RskObxHandle* copy, const char*, const char* type,
                                                    const char* inputXML, i32* length) {
    if (!inputXML) return obx_noRequest(length);
    maplist* req = nullptr;
    if (u32 refused = obx_readRequest(copy, inputXML, &req)) return obx_generateRefusal(copy, refused, length);
    const PdsKind& k = kind_of(type);
    DataSourceInfo record;
    k.init(&record);
    record.kind = k.record_kind;
    if (!k.set) return obx_uncalled(copy, false, length);

    enum { NAME, DESC, LOCATION, CLASSNAME, TEXTS };
    const char* location = obx_requestText(req, "LOCATION");
    const char* texts[TEXTS] = {obx_requestText(req, "NAME"), obx_requestText(req, "DESC"),
                                location ? location : obx_requestText(req, "MEMNAME"),
                                obx_requestText(req, "CLASSNAME")};
    varstring held[TEXTS] = {};
    varstring* fields[TEXTS];
    maplist* variables = obx_requestList(req, "VARIABLES");
    if (!obx_assignTexts(texts, held, fields, TEXTS) || any_item_text_too_long(variables)) return nullptr;
    // The name is always passed, without text when the request has none.
    record.name = &held[NAME];
    record.description = fields[DESC];
    record.location = fields[LOCATION];
    record.class_name = fields[CLASSNAME];
    if (variables && !fill_variables(variables, copy->callPool, &record)) return obx_generateNoMemory(copy, length);
    return obx_change(copy, k.set, &record, length);
}

const char* pdsobx_DeletePortfolioDataSourceAttributes(RskObxHandle* copy, const char*, const char* type,
                                                       const char* name, i32* length) {
    const PdsKind& k = kind_of(type);
    if (!k.remove) return obx_uncalled(copy, false, length);
    return obx_delete(copy, k.remove, name, RSKOBX_NAME_SPARE, length);
}

}  // extern "C"
