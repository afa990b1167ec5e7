// The translations' toolkit (kor/obxkit.h).
//
// Every reply is written before the work record is handed back; what cannot
// be built for lack of memory is answered with the out-of-memory envelope,
// never with a short reply of status 0.
#include "kor/obxkit.h"

#include "kor/host.h"
#include "kor/mlread.h"

namespace {

// A null result from a host operation stays null through the cast, so the callers' tests of ret
// still tell that no work record came back.
inline RiskApiReturn* as_return(void* r) { return (RiskApiReturn*)r; }

}  // namespace

extern "C" {

// --- replies

const char* obx_reply(RskObxHandle* copy, maplist* payload, bool built, RiskApiReturn* ret, i32* length) {
    // Without a work record there is nothing to hand back, so this leaves before the return call
    // below.
    if (!ret) return obx_generateNoMemory(copy, length);
    // A payload that could not be completed is dropped whole for the out-of-memory envelope, even
    // when the operation reported status 0; the work record is still handed back.
    const char* text = built ? obx_generateXMLString(payload, ret, copy, length)
                             : obx_generateNoMemory(copy, length);
    host::riskapi_returnThread(copy->apiHandle, ret);
    return text;
}

// The null work record makes the envelope carry no "status" entry: it holds an empty payload or,
// without with_payload, nothing at all.
const char* obx_uncalled(RskObxHandle* copy, bool with_payload, i32* length) {
    maplist* payload = nullptr;
    if (with_payload && !(payload = ml_create(copy->callPool))) return obx_generateNoMemory(copy, length);
    return obx_generateXMLString(payload, nullptr, copy, length);
}

const char* obx_noRequest(i32* length) {
    *length = 0;
    // An empty text rather than null: obx_run copies it out as a reply of length 0, whereas a null
    // text makes it answer 1.
    return "";
}

const char* obx_defaults(i32* length) {
    *length = 8;
    // The length set above is the eight characters without the terminator, and obx_copyOut copies
    // just that many bytes.
    return "DefaultS";
}

const char* obx_change(RskObxHandle* copy, RskObxChangeOp op, void* what, i32* length) {
    RskObxReply secured;
    // This must come before op runs: failing here leaves the change unasked, while a failure after
    // it could no longer be taken back.
    if (!obx_secureReply(copy, &secured)) return obx_generateNoMemory(copy, length);
    return obx_reportChange(copy, &secured, as_return(op(copy->apiHandle, what)), length);
}

// The answer here is not null, even when ret is: a null ret is reported with the out-of-memory
// status, and an envelope that cannot be written becomes the empty text.
const char* obx_reportChange(RskObxHandle* copy, RskObxReply* secured, RiskApiReturn* ret, i32* length) {
    const char* text = obx_writeSecuredReply(secured, ret, copy, length);
    if (ret) host::riskapi_returnThread(copy->apiHandle, ret);
    return text;
}

// --- arguments and request texts

bool obx_nameArg(const char* name, i32 spare, varstring* out) {
    *out = {0, 0, nullptr};
    // A null name counts as accepted and leaves the nil varstring, which obx_attributes then
    // treats like an empty name.
    if (!name) return true;
    if (obx_textTooLong(name)) return false;
    // The varstring points at the caller's text, so name must outlive it. Size is the length plus
    // spare, replacing the length plus one that the assignment set: "ABC" with spare 4 gives
    // length 3 and size 7. The cap keeps the sum within the 16-bit field.
    i32 capacity = assignCharToVarstring(name, out) + spare;
    out->size = (i16)(capacity > VARSTRING_MAX_LENGTH ? VARSTRING_MAX_LENGTH : capacity);
    return true;
}

// Only the first slot counts. A missing or empty list gives null; a first slot that is a gap or
// holds something other than a text gives non_text, so a caller can tell the two apart.
const char* obx_firstText(maplist* list, const char* non_text) {
    if (!list || ml_get_size(list) < 1) return nullptr;
    entry* first = list->list->slots[0];
    return first && first->datatype == E_STRING ? (const char*)first->value.ptr : non_text;
}

// When "ACTIONS" or the list under key is missing, the answer is null and not non_text.
const char* obx_actionText(maplist* request, const char* key, const char* non_text) {
    maplist* actions = obx_requestList(request, "ACTIONS");
    return obx_firstText(actions ? obx_requestList(actions, key) : nullptr, non_text);
}

i32 obx_anyTextTooLong(maplist* list) {
    for (i32 i = 0; i < ml_get_size(list); ++i) {
        entry* e = list->list->slots[i];
        // Gaps and entries that are not texts are passed over, so a list of numbers alone gives 0.
        if (e && e->datatype == E_STRING && obx_textTooLong((const char*)e->value.ptr)) return 1;
    }
    return 0;
}

// Each field points into held, and held at the request's text, so both must last until the
// operation has read them. An absent text leaves its field null, while "" gives a field of length
// 0. After false the later fields are unset and must not be used.
bool obx_assignTexts(const char* const* texts, varstring* held, varstring** fields, i32 n) {
    for (i32 i = 0; i < n; ++i) {
        fields[i] = nullptr;
        if (!texts[i]) continue;
        if (assignCharToVarstring(texts[i], &held[i]) < 0) return false;
        fields[i] = &held[i];
    }
    return true;
}

i32 obx_varstringList(maplist* list, QJPool* pool, varstring*** out, i32* count) {
    *out = nullptr;
    *count = 0;
    if (!list || ml_get_size(list) < 1) return RSKOBX_LIST_MADE;
    // Checked ahead of the conversion so that a null array below can be reported as lack of
    // memory; obx_typeSet answers the two cases differently.
    if (obx_anyTextTooLong(list)) return RSKOBX_LIST_TOO_LONG;
    varstring** array = ml_to_varstringlist_ref(list, pool);
    if (!array) return RSKOBX_LIST_NOMEM;
    *out = array;
    *count = ml_get_size(list);
    return RSKOBX_LIST_MADE;
}

// --- count, names, attributes, delete

const char* obx_count(RskObxHandle* copy, RskObxCountOp op, i32 rule, i32* length) {
    // Made before the operation is called, so that running out of memory here leaves no work
    // record to hand back.
    maplist* payload = ml_create(copy->callPool);
    if (!payload) return obx_generateNoMemory(copy, length);
    i32 count = 0;
    RiskApiReturn* ret = as_return(op(copy->apiHandle, &count));
    if (!ret) return obx_generateNoMemory(copy, length);
    // Under any other rule a failed operation's reply has no payload, just status and message.
    bool carried = rule == RSKOBX_PAYLOAD_ALWAYS || ret->status == 0;
    bool built = !carried || ml_add_number(payload, nullptr, (double)count) != nullptr;
    return obx_reply(copy, carried ? payload : nullptr, built, ret, length);
}

void obx_namesRange(maplist* request, i32* start, i32* end) {
    if (!start || !end) return;
    // No request means the range 0 to -1, the same values obx_names starts from.
    if (!request) {
        *start = 0;
        *end = -1;
        return;
    }
    mlread_int(request, "START", start, *start);
    mlread_int(request, "END", end, *end);
}

const char* obx_names(RskObxHandle* copy, RskObxNamesOp op, const char* inputXML, i32 rule, i32* length) {
    maplist* req = nullptr;
    // A request that cannot be read is answered here, before the operation is asked.
    if (u32 refused = obx_readRequest(copy, inputXML, &req)) return obx_generateRefusal(copy, refused, length);
    i32 start = 0, end = -1;
    obx_namesRange(req, &start, &end);
    maplist* payload = ml_create(copy->callPool);
    if (!payload) return obx_generateNoMemory(copy, length);
    varstring** names = nullptr;
    i32 count = 0;
    RiskApiReturn* ret = as_return(op(copy->apiHandle, start, end, &names, &count));
    if (!ret) return obx_generateNoMemory(copy, length);
    bool carried = rule == RSKOBX_PAYLOAD_ALWAYS || ret->status == 0;
    // No names is a success with an empty payload. Unlike obx_count, the payload goes into the
    // reply even when it is not filled.
    bool built = !carried || count <= 0 || !names || varstring_to_ml(names, count, payload);
    return obx_reply(copy, payload, built, ret, length);
}

const char* obx_attributes(RskObxHandle* copy, RskObxAttributesOp op, const char* name, i32 spare,
                           RskObxFill fill, const void* traits, i32* length) {
    varstring vname;
    if (!obx_nameArg(name, spare, &vname)) return nullptr;
    maplist* payload = ml_create(copy->callPool);
    if (!payload) return obx_generateNoMemory(copy, length);
    // An empty or null name is not asked of the host: the reply is an empty payload without a
    // status.
    if (vname.length == 0) return obx_generateXMLString(payload, nullptr, copy, length);
    void* record = nullptr;
    RiskApiReturn* ret = as_return(op(copy->apiHandle, &vname, &record));
    if (!ret) return obx_generateNoMemory(copy, length);
    // A record pointed at before the operation failed may be partial.
    bool built = ret->status != 0 || !record || fill(payload, record, traits);
    // A failed operation, or one that gave no record, still replies with the payload, left empty
    // beside the status.
    return obx_reply(copy, payload, built, ret, length);
}

const char* obx_delete(RskObxHandle* copy, RskObxChangeOp op, const char* name, i32 spare, i32* length) {
    varstring vname;
    // A name too long gives null with nothing asked; an empty one does go on to the operation,
    // unlike in obx_attributes.
    if (!obx_nameArg(name, spare, &vname)) return nullptr;
    return obx_change(copy, op, &vname, length);
}

// --- attributes payloads

entry* obx_addText(maplist* ml, const char* key, const varstring* vs) {
    static const varstring none = {0, 0, nullptr};
    // Null, textless and zero-length varstrings all take the nil form, so the key is written even
    // when there is no value.
    bool has = vs && vs->text && vs->length > 0;
    return ml_add_varstring(ml, key, has ? vs : &none);
}

bool obx_addEnvironment(maplist* payload, const RskObxEnvironment* env) {
    const struct {
        const char* key;
        const varstring* field;
    } keys[] = {{"ENVNAME", env->name},
                {"ENVPATH", env->path},
                {"ENVDESC", env->description},
                {"ENVLIB", env->library}};
    // A null field leaves its key out, while a field that is present but empty is written in the
    // nil form.
    for (const auto& k : keys)
        if (k.field && !obx_addText(payload, k.key, k.field)) return false;
    return true;
}

bool obx_addTypeHead(maplist* p, const char* objtype, const RskObxTypeHead* h) {
    // The chain fixes the key order and stops at the first entry that cannot be added. The payload
    // is then incomplete, and the false result makes obx_reply discard it.
    return ml_add_string(p, "OBJTYPE", objtype) && obx_addText(p, "NAME", h->name) &&
           obx_addText(p, "SUPER", h->super) && obx_addText(p, "DESC", h->description) &&
           ml_add_number(p, "MODIFIED", h->modified) &&
           ml_add_string(p, "INHTYPE", translateInheritanceToXML(h->inheritance)) &&
           obx_addEnvironment(p, &h->environment);
}

bool obx_addTextList(maplist* payload, const char* key, varstring* const* array, i32 count) {
    // Nothing to list counts as success and adds no key, so false is left to mean lack of memory.
    if (count <= 0 || !array) return true;
    maplist* list = ml_create(payload->pool);
    return list && varstring_to_ml(array, count, list) && ml_add_maplist(payload, key, list);
}

bool obx_addOneText(maplist* payload, const char* key, const varstring* text) {
    // Only a null text omits the key; an empty one still gives a list with one nil entry.
    if (!text) return true;
    maplist* list = ml_create(payload->pool);
    return list && obx_addText(list, nullptr, text) && ml_add_maplist(payload, key, list);
}

namespace {

// A record's key varstring as an entry takes it: none unless it has a text
// of a positive length.
const varstring* key_of(const varstring* key) { return key && key->text && key->length > 0 ? key : nullptr; }

const varstring kNoText = {0, 0, nullptr};

}  // namespace

// A key without a usable text makes the entry keyless instead of dropping it, so the value is
// kept.
entry* obx_addTextUnder(maplist* ml, const varstring* key, const varstring* vs) {
    bool has = vs && vs->text && vs->length > 0;
    return ml_add_varstring_v(ml, key_of(key), has ? vs : &kNoText);
}

entry* obx_addNumberUnder(maplist* ml, const varstring* key, double number) {
    return ml_add_number_v(ml, key_of(key), number);
}

}  // extern "C"
