// The counterparty types component's translations.
//
// Every reply is written before the work record is handed back: the payload
// and the message point at texts the record owns.  What cannot be built for
// lack of memory is reported as status 0x803fc002, never as a short reply
// with status 0.  A set or delete secures its reply before it asks for the
// change: once the engine has changed, writing the reply takes no memory,
// so the client always learns of the change (but for the reply block the
// call context gives, which it can only give once the length is known).
#include "kor/cptyobx.h"

#include "kor/host.h"
#include "kor/mlread.h"

namespace {

inline RiskApiReturn* as_return(void* r) { return (RiskApiReturn*)r; }

// A text entry of a record's varstring; null, textless and negative-length
// ones are written in the nil form.  Null when the entry cannot be added.
entry* add_text(maplist* ml, const char* key, const varstring* vs) {
    static const varstring none = {0, 0, nullptr};
    bool has = vs && vs->text && vs->length > 0;
    return ml_add_varstring(ml, key, has ? vs : &none);
}

// The attributes payload of a record, in the reply's key order; false when
// memory ran out.
bool add_attributes(maplist* p, const CounterpartyTypeInfo* r) {
    if (!ml_add_string(p, "OBJTYPE", "COUNTERPARTY") || !add_text(p, "NAME", r->name) ||
        !add_text(p, "SUPER", r->super) || !add_text(p, "DESC", r->description) ||
        !ml_add_number(p, "MODIFIED", r->modified) ||
        !ml_add_string(p, "INHTYPE", translateInheritanceToXML(r->inheritance)))
        return false;
    if (r->env_name && !add_text(p, "ENVNAME", r->env_name)) return false;
    if (r->env_path && !add_text(p, "ENVPATH", r->env_path)) return false;
    if (r->env_description && !add_text(p, "ENVDESC", r->env_description)) return false;
    if (r->env_library && !add_text(p, "ENVLIB", r->env_library)) return false;
    if (!add_text(p, "RPX_MODEL", r->model)) return false;
    if (r->score) {
        maplist* actions = ml_create(p->pool);
        maplist* score = actions ? ml_create(p->pool) : nullptr;
        if (!score || !add_text(score, nullptr, r->score) || !ml_add_maplist(actions, "SCORE", score) ||
            !ml_add_maplist(p, "ACTIONS", actions))
            return false;
    }
    if (r->variable_count > 0 && r->variables) {
        maplist* vars = ml_create(p->pool);
        if (!vars || !varstring_to_ml(r->variables, r->variable_count, vars) ||
            !ml_add_maplist(p, "VARIABLES", vars))
            return false;
    }
    return true;
}

// The reply of an operation: the envelope of payload and ret, or the
// out-of-memory envelope when the payload could not be built; then the work
// record goes back.
const char* finish(RskObxHandle* copy, maplist* payload, bool built, RiskApiReturn* ret, i32* length) {
    const char* text = built ? obx_generateXMLString(payload, ret, copy, length)
                             : obx_generateNoMemory(copy, length);
    host::riskapi_returnThread(copy->apiHandle, ret);
    return text;
}

// The reply of a set or delete, written into the room secured before the
// change was asked for; then the work record goes back.
const char* report_change(RskObxHandle* copy, RskObxReply* secured, RiskApiReturn* ret, i32* length) {
    const char* text = obx_writeSecuredReply(secured, ret, copy, length);
    host::riskapi_returnThread(copy->apiHandle, ret);
    return text;
}

// A name argument as the risk API reads it: the text itself, capacity and
// length its byte length.  False for a name too long to carry.
bool name_arg(const char* name, varstring* out) {
    *out = {0, 0, nullptr};
    if (!name) return true;
    if (obx_textTooLong(name)) return false;
    i32 n = assignCharToVarstring(name, out);
    out->size = (i16)n;
    return true;
}

// The score text of a set request: "ACTIONS", in it "SCORE", its first entry
// when that is a text.
const char* score_text(maplist* req) {
    maplist* actions = obx_requestList(req, "ACTIONS");
    maplist* score = actions ? obx_requestList(actions, "SCORE") : nullptr;
    if (!score || ml_get_size(score) < 1) return nullptr;
    entry* first = score->list->slots[0];
    return first && first->datatype == E_STRING ? (const char*)first->value.ptr : nullptr;
}

bool any_text_too_long(maplist* list) {
    for (i32 i = 0; i < ml_get_size(list); ++i) {
        entry* e = list->list->slots[i];
        if (e && e->datatype == E_STRING && obx_textTooLong((const char*)e->value.ptr)) return true;
    }
    return false;
}

}  // namespace

extern "C" {

const char* cptyobx_GetCounterpartyTypeCount(RskObxHandle* copy, const char*, i32* length) {
    maplist* payload = ml_create(copy->callPool);
    if (!payload) return obx_generateNoMemory(copy, length);
    i32 count = 0;
    RiskApiReturn* ret = as_return(host::getCounterpartyTypeCount(copy->apiHandle, &count));
    if (!ret) return obx_generateNoMemory(copy, length);
    bool built = ml_add_number(payload, nullptr, (double)count) != nullptr;
    return finish(copy, payload, built, ret, length);
}

const char* cptyobx_GetCounterpartyTypeNames(RskObxHandle* copy, const char*, const char* inputXML,
                                             i32* length) {
    maplist* req = nullptr;
    if (u32 refused = obx_readRequest(copy, inputXML, &req))
        return obx_generateRefusal(copy, refused, length);
    i32 start = 0, end = -1;
    mlread_int(req, "START", &start, 0);
    mlread_int(req, "END", &end, -1);
    maplist* payload = ml_create(copy->callPool);
    if (!payload) return obx_generateNoMemory(copy, length);
    varstring** names = nullptr;
    i32 count = 0;
    RiskApiReturn* ret =
        as_return(host::getCounterpartyTypeNames(copy->apiHandle, start, end, &names, &count));
    if (!ret) return obx_generateNoMemory(copy, length);
    bool built = count <= 0 || !names || varstring_to_ml(names, count, payload);
    return finish(copy, payload, built, ret, length);
}

const char* cptyobx_GetCounterpartyTypeDefaults(RskObxHandle*, const char*, i32* length) {
    *length = 8;
    return "DefaultS";
}

const char* cptyobx_GetCounterpartyTypeAttributes(RskObxHandle* copy, const char*, const char* name,
                                                  i32* length) {
    varstring vname;
    if (!name_arg(name, &vname)) return nullptr;
    maplist* payload = ml_create(copy->callPool);
    if (!payload) return obx_generateNoMemory(copy, length);
    if (vname.length == 0) return obx_generateXMLString(payload, nullptr, copy, length);
    CounterpartyTypeInfo* record = nullptr;
    RiskApiReturn* ret =
        as_return(host::getCounterpartyTypeAttributes(copy->apiHandle, &vname, &record));
    if (!ret) return obx_generateNoMemory(copy, length);
    bool built = ret->status != 0 || !record || add_attributes(payload, record);
    return finish(copy, payload, built, ret, length);
}

const char* cptyobx_SetCounterpartyTypeAttributes(RskObxHandle* copy, const char*, const char* inputXML,
                                                  i32* length) {
    CounterpartyTypeInfo record;
    host::initCounterpartyType(&record);
    if (!inputXML) {
        *length = 0;
        return "";
    }
    maplist* req = nullptr;
    if (u32 refused = obx_readRequest(copy, inputXML, &req))
        return obx_generateRefusal(copy, refused, length);
    const char* texts[5] = {obx_requestText(req, "NAME"), obx_requestText(req, "SUPER"),
                            obx_requestText(req, "DESC"), score_text(req),
                            obx_requestText(req, "RPX_MODEL")};
    varstring* fields[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    varstring held[5];
    for (int i = 0; i < 5; ++i) {
        if (!texts[i]) continue;
        if (assignCharToVarstring(texts[i], &held[i]) < 0) return nullptr;
        fields[i] = &held[i];
    }
    record.name = fields[0];
    record.super = fields[1];
    record.description = fields[2];
    record.score = fields[3];
    record.model = fields[4];
    maplist* vars = obx_requestList(req, "VARIABLES");
    if (vars && ml_get_size(vars) >= 1) {
        if (any_text_too_long(vars)) return nullptr;
        varstring** names = ml_to_varstringlist_ref(vars, copy->callPool);
        if (!names) return obx_generateNoMemory(copy, length);
        record.variables = names;
        record.variable_count = ml_get_size(vars);
    }
    RskObxReply secured;
    if (!obx_secureReply(copy, &secured)) return obx_generateNoMemory(copy, length);
    RiskApiReturn* ret = as_return(host::setCounterpartyTypeAttributes(copy->apiHandle, &record));
    return report_change(copy, &secured, ret, length);
}

const char* cptyobx_DeleteCounterpartyTypeAttributes(RskObxHandle* copy, const char*, const char* name,
                                                     i32* length) {
    varstring vname;
    if (!name_arg(name, &vname)) return nullptr;
    RskObxReply secured;
    if (!obx_secureReply(copy, &secured)) return obx_generateNoMemory(copy, length);
    RiskApiReturn* ret = as_return(host::deleteCounterpartyType(copy->apiHandle, &vname));
    return report_change(copy, &secured, ret, length);
}

}  // extern "C"
