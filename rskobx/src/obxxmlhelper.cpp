// The reply envelope, reading a request, and the varstring routines of the
// type components.
#include <stdint.h>
#include <string.h>

#include "kor/frame.h"
#include "kor/gcb.h"
#include "kor/mlread.h"
#include "kor/qjl.h"
#include "kor/rskobx.h"

namespace {

const char kEmpty[] = "";

// The length of a text, or VARSTRING_MAX_LENGTH + 1 once it is longer than
// that (the scan stops there).
i32 bounded_length(const char* text) {
    if (!text) return 0;
    i32 n = 0;
    while (text[n] && n <= VARSTRING_MAX_LENGTH) ++n;
    return n;
}

i16 saturated(i32 n) { return (i16)(n > VARSTRING_MAX_LENGTH ? VARSTRING_MAX_LENGTH : n); }

// "status" and, for a status other than 0, "message"; false when an entry
// cannot be added.
bool add_return_codes(maplist* ml, i32 status, const varstring* message) {
    if (!ml_add_number(ml, "status", (double)status)) return false;
    if (status == 0) return true;
    varstring none = {0, 0, nullptr};
    const varstring* m = message && message->text && message->length > 0 ? message : &none;
    return ml_add_varstring(ml, "message", m) != nullptr;
}

bool message_of(const char* text, varstring* out) {
    *out = {0, 0, nullptr};
    i32 n = bounded_length(text);
    if (n > VARSTRING_MAX_LENGTH) return false;
    if (text) *out = {saturated(n + 1), (i16)n, (char*)text};
    return true;
}

// The risk API's out-of-memory text as a message; none before it is rendered.
varstring nomem_message(const RskObxHandle* copy) {
    RiskApiHandle* api = copy ? copy->apiHandle : nullptr;
    if (api && api->nomem_length > 0 && api->nomem_length < (i32)RISKAPI_NOMEM_TEXT)
        return {(i16)(api->nomem_length + 1), (i16)api->nomem_length, api->nomem_text};
    return {0, 0, nullptr};
}

// Writes the envelope: status (when has_status), message, payload.
const char* write_envelope(maplist* payload, bool has_status, i32 status, const varstring* message,
                           RskObxHandle* copy, i32* length) {
    if (length) *length = 0;
    if (!copy || !length) return nullptr;
    maplist* env = ml_create(copy->callPool);
    if (!env) return nullptr;
    if (has_status && !add_return_codes(env, status, message)) return nullptr;
    if (payload && !ml_add_maplist(env, nullptr, payload)) return nullptr;
    sbuff* sb = ml_to_xml(env, kEmpty, copy->callBuffer);
    if (!sb) return nullptr;
    u32 n = sbuff_getLength(sb);
    if (n > 0x7FFFFFFFu) return nullptr;
    *length = (i32)n;
    const char* text = sbuff_getString(sb);
    return text ? text : kEmpty;
}

// The text of a status word from the kernel's message catalogue, in the
// session's encoding and the pool: rendered through the kernel's own
// journal, as the risk API renders its out-of-memory text.  The empty
// message when it cannot be had.
varstring status_text(u32 status, QJPool* pool) {
    varstring m = {0, 0, nullptr};
    enum : i32 { kMost = 256 };  // characters kept of a longer text
    u32 wide[kMost];
    i32 count = 0;
    QJHandle* k = Exported_QJHandle;
    if (!k || !pool) return m;
    qjlStatusToBuf((QJJnl*)k->journal, status, wide, kMost, &count);
    if (count <= 0) return m;
    if (count > kMost) count = kMost;
    QJConverter* conv = gcb_session_converter(v_global_gcb_anchor);
    // A character may take several bytes in the session's encoding.
    i32 room = 4 * count;
    char* text = (char*)pool->alloc(pool, (u32)room + 1, 0);
    i32 n = 0;
    if (!conv || !conv->convert || !text || conv->convert(conv, wide, count * 4, text, room, &n, 0) != 0)
        return m;
    if (n < 0) n = 0;
    if (n > room) n = room;
    text[n] = 0;
    m = {(i16)(n + 1), (i16)n, text};
    return m;
}

}  // namespace

extern "C" {

void populateListWithReturnCodes(maplist* ml, RiskApiReturn* ret) {
    if (ml && ret) add_return_codes(ml, (i32)ret->status, &ret->message);
}

void populateListWithReturnCodeInfo(maplist* ml, i32 status, const char* text) {
    varstring m;
    if (ml && message_of(text, &m)) add_return_codes(ml, status, &m);
}

const char* obx_generateXMLString(maplist* payload, RiskApiReturn* ret, RskObxHandle* copy,
                                  i32* length) {
    return write_envelope(payload, ret != nullptr, ret ? (i32)ret->status : 0,
                          ret ? &ret->message : nullptr, copy, length);
}

const char* obx_generateXMLStringInfo(maplist* payload, i32 status, const char* text,
                                      RskObxHandle* copy, i32* length) {
    varstring m;
    if (!message_of(text, &m)) {
        if (length) *length = 0;
        return nullptr;
    }
    return write_envelope(payload, true, status, &m, copy, length);
}

const char* obx_generateNoMemory(RskObxHandle* copy, i32* length) {
    varstring m = nomem_message(copy);
    return write_envelope(nullptr, true, RSKOBX_NOMEM_STATUS, &m, copy, length);
}

const char* translateInheritanceToXML(i32 type) {
    switch (type) {
        case INHTYPE_NEW: return "New";
        case INHTYPE_INHERIT: return "Inherit";
        case INHTYPE_OVERWRITE: return "Overwrite";
        default: return "*unknown*";
    }
}

varstring* createVarstringFromChar(const char* text, QJPool* pool) {
    if (!pool) return nullptr;
    auto* vs = (varstring*)pool->alloc(pool, sizeof(varstring), POOL_ZERO);
    if (!vs || !text) return vs;
    i32 n = bounded_length(text);
    if (n > VARSTRING_MAX_LENGTH) return vs;
    char* copy = (char*)pool->alloc(pool, (u32)n + 2, POOL_ZERO);
    if (!copy) return vs;
    memcpy(copy, text, (size_t)n);
    vs->size = saturated(n + 2);
    vs->length = (i16)n;
    vs->text = copy;
    return vs;
}

i32 assignCharToVarstring(const char* text, varstring* target) {
    if (!target) return 0;
    *target = {0, 0, nullptr};
    if (!text) return 0;
    i32 n = bounded_length(text);
    if (n > VARSTRING_MAX_LENGTH) return -1;
    *target = {saturated(n + 1), (i16)n, (char*)text};
    return n;
}

i32 obx_textTooLong(const char* text) { return bounded_length(text) > VARSTRING_MAX_LENGTH ? 1 : 0; }

u32 obx_readRequest(RskObxHandle* copy, const char* text, maplist** out) {
    *out = nullptr;
    QJPool* pool = copy ? copy->callPool : nullptr;
    maplist* req = ml_create(pool);
    if (!req) return RSKOBX_NOMEM_STATUS;
    if (!text) {
        *out = req;
        return 0;
    }
    xml_parser* r = init_xml_parser(pool, 0);
    maplist* got = r ? xml2ml(text, -1, req, r) : nullptr;
    u32 status = xml_parser_status(r);
    delete_xml_parser(r);
    if (!got) return status ? status : (u32)RSKOBX_NOMEM_STATUS;
    *out = req;
    return 0;
}

const char* obx_generateRefusal(RskObxHandle* copy, u32 status, i32* length) {
    if (status == (u32)RSKOBX_NOMEM_STATUS) return obx_generateNoMemory(copy, length);
    varstring m = status_text(status, copy ? copy->callPool : nullptr);
    return write_envelope(nullptr, true, (i32)status, &m, copy, length);
}

const char* obx_requestText(maplist* ml, const char* key) {
    entry* e = ml_get_entry_by_key(ml, key);
    return e && e->datatype == E_STRING ? (const char*)e->value.ptr : nullptr;
}

maplist* obx_requestList(maplist* ml, const char* key) {
    entry* e = ml_get_entry_by_key(ml, key);
    return e && e->datatype == E_MAPLIST ? (maplist*)e->value.ptr : nullptr;
}

}  // extern "C"

// --- the reply of a change, secured before the change is asked for

namespace {

// The entries of a secured envelope: the status, and the message for a
// status other than 0; for 0 the message entry goes missing, and a missing
// entry is not written.
void set_codes(RskObxReply* r, i32 status, const varstring* message) {
    static const varstring none = {0, 0, nullptr};
    e_set_dvalue(r->status, (double)status);
    if (status == 0) {
        r->message->datatype = E_MISSING;
        return;
    }
    r->message->datatype = E_VARSTRING;
    e_set_vvalue(r->message, message && message->text && message->length > 0 ? message : &none);
}

// The envelope written from the start of the copy's buffer; null when it
// could not be written whole.
const char* write_secured(const RskObxReply* r, RskObxHandle* copy, i32* length) {
    sbuff_reset(copy->callBuffer);
    sbuff* sb = ml_to_xml(r->envelope, kEmpty, copy->callBuffer);
    if (!sb) return nullptr;
    *length = (i32)sbuff_getLength(sb);
    const char* text = sbuff_getString(sb);
    return text ? text : kEmpty;
}

}  // namespace

extern "C" {

bool obx_secureReply(RskObxHandle* copy, RskObxReply* reply) {
    *reply = {nullptr, nullptr, nullptr};
    if (!copy || !copy->callBuffer) return false;
    const varstring none = {0, 0, nullptr};
    maplist* env = ml_create(copy->callPool);
    entry* status = env ? ml_add_number(env, "status", 0) : nullptr;
    entry* message = status ? ml_add_varstring(env, "message", &none) : nullptr;
    if (!message) return false;
    RskObxReply r = {env, status, message};
    // Once written, the longest envelope known ahead leaves its room in the
    // buffer: the status of the most digits with the out-of-memory text.
    // Every status fits it with the message in the nil form.
    const varstring m = nomem_message(copy);
    set_codes(&r, INT32_MIN, &m);
    i32 n = 0;
    if (!write_secured(&r, copy, &n)) return false;
    sbuff_reset(copy->callBuffer);
    *reply = r;
    return true;
}

const char* obx_writeSecuredReply(RskObxReply* reply, RiskApiReturn* ret, RskObxHandle* copy,
                                  i32* length) {
    *length = 0;
    const varstring m = nomem_message(copy);
    const i32 status = ret ? (i32)ret->status : RSKOBX_NOMEM_STATUS;
    set_codes(reply, status, ret ? &ret->message : &m);
    if (const char* text = write_secured(reply, copy, length)) return text;
    // The message needs more room than the buffer can be given.
    set_codes(reply, status, nullptr);
    if (const char* text = write_secured(reply, copy, length)) return text;
    // Not reached once secured (the room holds every status with the
    // message in the nil form); an envelope that cannot be written is
    // answered as the empty reply.
    *length = 0;
    return kEmpty;
}

}  // extern "C"
