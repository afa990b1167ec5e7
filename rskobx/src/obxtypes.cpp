// The counterparty path (kor/obxtypes.h): count, names, attributes, set and
// delete of the counterparty and the mitigation types.
//
// Every reply is written before the work record is handed back.  A set
// reads its request into varstrings that point at the request's texts (no
// copies), secures its reply, and only then asks for the change; what it
// cannot build for lack of memory is answered with the out-of-memory
// envelope and asks nothing.
#include "kor/obxtypes.h"

namespace {

// The shared head lies at the same place in both records.
#define KOR_TYPE_FIELD_AT(field)                                                                 \
    static_assert(offsetof(RskObxTypeRecord, field) == offsetof(CounterpartyTypeInfo, field) &&   \
                      offsetof(RskObxTypeRecord, field) == offsetof(MitigationTypeInfo, field), \
                  #field " at one place")
KOR_TYPE_FIELD_AT(name);
KOR_TYPE_FIELD_AT(super);
KOR_TYPE_FIELD_AT(description);
KOR_TYPE_FIELD_AT(modified);
KOR_TYPE_FIELD_AT(inheritance);
KOR_TYPE_FIELD_AT(env_name);
KOR_TYPE_FIELD_AT(env_path);
KOR_TYPE_FIELD_AT(env_description);
KOR_TYPE_FIELD_AT(env_library);
KOR_TYPE_FIELD_AT(variables);
KOR_TYPE_FIELD_AT(variable_count);
#undef KOR_TYPE_FIELD_AT
static_assert(offsetof(RskObxTypeRecord, action) == offsetof(CounterpartyTypeInfo, score) &&
                  offsetof(RskObxTypeRecord, action) == offsetof(MitigationTypeInfo, mitigate),
              "the action at one place");

// A set's record in the translation's frame.
union TypeRecordFrame {
    CounterpartyTypeInfo counterparty;
    MitigationTypeInfo mitigation;
    RskObxTypeRecord head;
};

// The attributes payload of a record, in the reply's key order; false when
// memory ran out.
bool fill_attributes(maplist* p, const void* record, const void* traits) {
    const auto* kind = (const RskObxTypeKind*)traits;
    const auto* r = (const RskObxTypeRecord*)record;
    const RskObxTypeHead head = obx_typeHeadOf(*r);
    if (!obx_addTypeHead(p, kind->objtype, &head)) return false;
    if (kind->model && !obx_addText(p, "RPX_MODEL", ((const CounterpartyTypeInfo*)record)->model))
        return false;
    if (r->action) {
        maplist* actions = ml_create(p->pool);
        if (!actions || !obx_addOneText(actions, kind->action_key, r->action) ||
            !ml_add_maplist(p, "ACTIONS", actions))
            return false;
    }
    return obx_addTextList(p, "VARIABLES", r->variables, r->variable_count);
}

}  // namespace

extern "C" {

const char* obx_typeCount(const RskObxTypeKind* kind, RskObxHandle* copy, i32* length) {
    return obx_count(copy, kind->count, RSKOBX_PAYLOAD_ALWAYS, length);
}

const char* obx_typeNames(const RskObxTypeKind* kind, RskObxHandle* copy, const char* inputXML, i32* length) {
    return obx_names(copy, kind->names, inputXML, RSKOBX_PAYLOAD_ALWAYS, length);
}

const char* obx_typeAttributes(const RskObxTypeKind* kind, RskObxHandle* copy, const char* name, i32* length) {
    return obx_attributes(copy, kind->attributes, name, RSKOBX_NAME_EXACT, &fill_attributes, kind, length);
}

const char* obx_typeSet(const RskObxTypeKind* kind, RskObxHandle* copy, const char* inputXML, i32* length) {
    TypeRecordFrame record;
    kind->init(&record);
    if (!inputXML) return obx_noRequest(length);
    maplist* req = nullptr;
    if (u32 refused = obx_readRequest(copy, inputXML, &req)) return obx_generateRefusal(copy, refused, length);
    enum { NAME, SUPER, DESC, ACTION, MODEL, TEXTS };
    const char* texts[TEXTS] = {obx_requestText(req, "NAME"), obx_requestText(req, "SUPER"),
                                obx_requestText(req, "DESC"),
                                obx_actionText(req, kind->action_key, kind->non_text_action),
                                kind->model ? obx_requestText(req, "RPX_MODEL") : nullptr};
    varstring held[TEXTS];
    varstring* fields[TEXTS];
    if (!obx_assignTexts(texts, held, fields, TEXTS)) return nullptr;
    RskObxTypeRecord& r = record.head;
    r.name = fields[NAME];
    r.super = fields[SUPER];
    r.description = fields[DESC];
    r.action = fields[ACTION];
    if (kind->model) record.counterparty.model = fields[MODEL];
    switch (obx_varstringList(obx_requestList(req, "VARIABLES"), copy->callPool, &r.variables,
                              &r.variable_count)) {
        case RSKOBX_LIST_TOO_LONG: return nullptr;
        case RSKOBX_LIST_NOMEM: return obx_generateNoMemory(copy, length);
        default: break;
    }
    return obx_change(copy, kind->set, &record, length);
}

const char* obx_typeDelete(const RskObxTypeKind* kind, RskObxHandle* copy, const char* name, i32* length) {
    return obx_delete(copy, kind->remove, name, RSKOBX_NAME_EXACT, length);
}

}  // extern "C"
