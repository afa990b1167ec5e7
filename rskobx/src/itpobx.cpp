// The instrument types component's translations (kor/itpobx.h): count,
// names, attributes, set and delete of the risk engine's instrument classes
// through the toolkit (kor/obxkit.h), with the instrument operations of host
// vector 382.  The risk API's defaults operation (slot 10) is not asked: the
// defaults method answers "DefaultS".
//
// Keys of the attributes reply, in this order: the type head ("OBJTYPE"
// "TRANSACTION_TYPE", "NAME", "SUPER", "DESC", "MODIFIED", "INHTYPE", the
// environment keys), "VALRECORD" (the valuation record's word), "ACTIONS"
// ("INPUT" and "PRICE", each when the class has it), "VARIABLES", "DEFAULTS"
// (the numeric defaults, then the character defaults, each under its name)
// and "ALIAS" (the alias word as an unsigned number).
//
// Every reply is written before the work record is handed back.  A set
// reads its request into varstrings that point at the request's texts (the
// character defaults' values are copies), secures its reply, and only then
// builds its record and asks for the change; a record that cannot be built
// for lack of memory is answered with the out-of-memory envelope and asks
// nothing, and a text too long to pass asks nothing and makes no reply.
#include "kor/itpobx.h"

#include <math.h>
#include <string.h>

#include "kor/frame.h"
#include "kor/gcb.h"
#include "kor/host.h"
#include "kor/obxkit.h"

namespace {

// The valuation records and their words.
const char* valuation_word(u8 valuation) {
    switch (valuation) {
        case VALUATION_CASHFLOWS: return "CASHFLOWS";
        case VALUATION_QUADRATIC: return "QUADRATIC";
        default: return "NONE";
    }
}
// True when text begins with the word, case counting.
bool begins_with(const char* text, const char* word) {
    for (; *word; ++text, ++word)
        if (*text != *word) return false;
    return true;
}
// A set request's word: its first nine characters decide.
u8 valuation_of(const char* text) {
    if (!text) return VALUATION_NONE;
    if (begins_with(text, "CASHFLOWS")) return VALUATION_CASHFLOWS;
    if (begins_with(text, "QUADRATIC")) return VALUATION_QUADRATIC;
    return VALUATION_NONE;
}

// The alias of a set request's "ALIAS" number: truncated toward zero and,
// from -2147483648 to 4294967295, kept as its 32-bit word (-1 is
// 0xFFFFFFFF, which reads back as 4294967295); the missing value (a NaN), a
// number that is not finite or lies outside gives 0.  No "ALIAS", or one
// that is no number, gives 0 too.
u32 alias_of(maplist* request) {
    entry* e = ml_get_entry_by_key(request, "ALIAS");
    if (!e || e->datatype != E_NUMBER || !isfinite(e->value.number)) return 0;
    double t = trunc(e->value.number);
    if (t < -2147483648.0 || t > 4294967295.0) return 0;
    return t < 0 ? (u32)(i32)t : (u32)t;
}

// "ACTIONS": "INPUT" with the input actions (records that begin with their
// method name), "PRICE" with the price action, each when the class has it.
bool add_actions(maplist* p, const InstrumentTypeInfo* r) {
    bool inputs = r->input_action_count > 0 && r->input_actions;
    bool price = r->price_action && r->price_action->length != 0;
    if (!inputs && !price) return true;
    maplist* actions = ml_create(p->pool);
    return actions && obx_addTextList(actions, "INPUT", r->input_actions, r->input_action_count) &&
           (!price || obx_addOneText(actions, "PRICE", r->price_action)) && ml_add_maplist(p, "ACTIONS", actions);
}

// "DEFAULTS": a number per numeric default, then a text per character
// default, each under its name.  A default the record lacks a part of is
// still written: without its name keyless, a numeric one without its value
// as the missing value, a character one in the nil form.
bool add_defaults(maplist* p, const InstrumentTypeInfo* r) {
    const i32 numbers = r->numeric_default_count, texts = r->character_default_count;
    if (numbers <= 0 && texts <= 0) return true;
    maplist* d = ml_create(p->pool);
    if (!d) return false;
    const double missing = gcb_missing_value(v_global_gcb_anchor);
    for (i32 i = 0; i < numbers; ++i) {
        const varstring* name = r->numeric_default_names ? r->numeric_default_names[i] : nullptr;
        const double* value = r->numeric_default_values ? r->numeric_default_values[i] : nullptr;
        if (!obx_addNumberUnder(d, name, value ? *value : missing)) return false;
    }
    for (i32 i = 0; i < texts; ++i) {
        const varstring* name = r->character_default_names ? r->character_default_names[i] : nullptr;
        const varstring* value = r->character_default_values ? r->character_default_values[i] : nullptr;
        if (!obx_addTextUnder(d, name, value)) return false;
    }
    return ml_add_maplist(p, "DEFAULTS", d);
}

// The attributes payload of a class's record, in the reply's key order;
// false when memory ran out.
bool fill_attributes(maplist* p, const void* record, const void*) {
    const auto* r = (const InstrumentTypeInfo*)record;
    const RskObxTypeHead head = obx_typeHeadOf(*r);
    return obx_addTypeHead(p, "TRANSACTION_TYPE", &head) &&
           ml_add_string(p, "VALRECORD", valuation_word(r->valuation)) && add_actions(p, r) &&
           obx_addTextList(p, "VARIABLES", r->variables, r->variable_count) && add_defaults(p, r) &&
           ml_add_number(p, "ALIAS", (double)r->alias);
}

// n zero-filled pointers from the pool, or null.
template <class T>
T** pointers(QJPool* pool, i32 n) {
    return (T**)pool->alloc(pool, (u32)n * (u32)sizeof(T*), POOL_ZERO);
}

// The defaults of a definition from the defaults list: its number entries
// the numeric defaults (the name the entry's key, the value the entry's
// number), its text entries the character defaults (the key, a pool copy of
// the text); other entries and gaps skipped.  False when memory ran out: an
// array or a copy of a text could not be had.
bool fill_defaults(maplist* defaults, QJPool* pool, InstrumentTypeInfo* r) {
    const i32 size = ml_get_size(defaults);
    if (size < 1) return true;
    i32 numbers = 0, texts = 0;
    for (i32 i = 0; i < size; ++i) {
        const entry* e = defaults->list->slots[i];
        if (e && e->datatype == E_NUMBER) ++numbers;
        else if (e && e->datatype == E_STRING) ++texts;
    }
    if (numbers > 0) {
        r->numeric_default_names = pointers<varstring>(pool, numbers);
        r->numeric_default_values = pointers<double>(pool, numbers);
        if (!r->numeric_default_names || !r->numeric_default_values) return false;
    }
    if (texts > 0) {
        r->character_default_names = pointers<varstring>(pool, texts);
        r->character_default_values = pointers<varstring>(pool, texts);
        if (!r->character_default_names || !r->character_default_values) return false;
    }
    r->numeric_default_count = numbers;
    r->character_default_count = texts;
    i32 n = 0, t = 0;
    for (i32 i = 0; i < size; ++i) {
        entry* e = defaults->list->slots[i];
        if (e && e->datatype == E_NUMBER) {
            r->numeric_default_names[n] = &e->key;
            r->numeric_default_values[n++] = &e->value.number;
        } else if (e && e->datatype == E_STRING) {
            const char* text = (const char*)e->value.ptr;
            varstring* value = createVarstringFromChar(text, pool);
            // An empty copy of a text that is not empty is a copy that could
            // not be had (every text fits: the caller checked).
            if (!value || (value->length == 0 && text && text[0])) return false;
            r->character_default_names[t] = &e->key;
            r->character_default_values[t++] = value;
        }
    }
    return true;
}

}  // namespace

extern "C" {

const char* itpobx_GetInstrumentTypeCount(RskObxHandle* copy, const char*, i32* length) {
    return obx_count(copy, host::getInstrumentTypeCount, RSKOBX_PAYLOAD_ALWAYS, length);
}

const char* itpobx_GetInstrumentTypeNames(RskObxHandle* copy, const char*, const char* inputXML, i32* length) {
    return obx_names(copy, host::getInstrumentTypeNames, inputXML, RSKOBX_PAYLOAD_ALWAYS, length);
}

const char* itpobx_GetInstrumentTypeDefaults(RskObxHandle*, const char*, i32* length) {
    return obx_defaults(length);
}

const char* itpobx_GetInstrumentTypeAttributes(RskObxHandle* copy, const char*, const char* name,
                                               i32* length) {
    return obx_attributes(copy, host::getInstrumentTypeAttributes, name, RSKOBX_NAME_EXACT, &fill_attributes,
                          nullptr, length);
}

const char* itpobx_SetInstrumentTypeAttributes(RskObxHandle* copy, const char* env_identifier,
                                               const char* inputXML, i32* length) {
    if (!inputXML) return obx_noRequest(length);
    maplist* req = nullptr;
    if (u32 refused = obx_readRequest(copy, inputXML, &req)) return obx_generateRefusal(copy, refused, length);
    const char* name = obx_requestText(req, "NAME");
    const char* super = obx_requestText(req, "SUPER");
    const char* description = obx_requestText(req, "DESC");
    maplist* variables = obx_requestList(req, "VARIABLES");
    maplist* actions = obx_requestList(req, "ACTIONS");
    maplist* input = actions ? obx_requestList(actions, "INPUT") : nullptr;
    maplist* price = actions ? obx_requestList(actions, "PRICE") : nullptr;
    maplist* defaults = obx_requestList(req, "DEFAULTS");
    // Every text the definition passes fits a varstring, or nothing is
    // asked (the keys of the defaults fit: a maplist holds no longer ones).
    const char* texts[] = {name, super, description, obx_firstText(price, nullptr)};
    for (const char* t : texts)
        if (obx_textTooLong(t)) return nullptr;
    if (obx_anyTextTooLong(variables) || obx_anyTextTooLong(input) || obx_anyTextTooLong(defaults)) return nullptr;
    RskObxReply secured;
    if (!obx_secureReply(copy, &secured)) return obx_generateNoMemory(copy, length);
    RiskApiReturn* ret = setRAInstrumentTypeAttributes(
        copy, env_identifier, name, super ? super : "", description ? description : "",
        obx_requestText(req, "VALRECORD"), variables, input, price, defaults, alias_of(req));
    return obx_reportChange(copy, &secured, ret, length);
}

const char* itpobx_DeleteInstrumentTypeAttributes(RskObxHandle* copy, const char*, const char* name,
                                                  i32* length) {
    return obx_delete(copy, host::deleteInstrumentType, name, RSKOBX_NAME_EXACT, length);
}

RiskApiReturn* setRAInstrumentTypeAttributes(RskObxHandle* copy, const char*, const char* name,
                                             const char* super, const char* description, const char* valrecord,
                                             maplist* variables, maplist* input, maplist* price,
                                             maplist* defaults, u32 alias) {
    InstrumentTypeInfo record;
    memset(&record, 0, sizeof record);
    varstring vname, vsuper, vdescription, vprice;
    if (assignCharToVarstring(name, &vname) < 0 || assignCharToVarstring(super, &vsuper) < 0 ||
        assignCharToVarstring(description, &vdescription) < 0)
        return nullptr;
    record.name = &vname;
    record.super = &vsuper;
    record.description = &vdescription;
    record.valuation = valuation_of(valrecord);
    if (obx_varstringList(variables, copy->callPool, &record.variables, &record.variable_count) !=
            RSKOBX_LIST_MADE ||
        obx_varstringList(input, copy->callPool, &record.input_actions, &record.input_action_count) !=
            RSKOBX_LIST_MADE)
        return nullptr;
    if (const char* action = obx_firstText(price, nullptr)) {
        if (assignCharToVarstring(action, &vprice) < 0) return nullptr;
        record.price_action = &vprice;
    }
    if (!fill_defaults(defaults, copy->callPool, &record)) return nullptr;
    record.alias = alias;
    return (RiskApiReturn*)host::setInstrumentTypeAttributes(copy->apiHandle, &record);
}

}  // extern "C"
