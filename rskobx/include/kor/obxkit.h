// The translations' toolkit: the pieces every type component's translations
// are made of, so that each component says only what is its own (its
// operations, its keys, its records).
//
// Every function works in the per-call copy of the translation handle (its
// callPool, callBuffer and apiHandle) and keeps the translations' rules:
//
//   - every reply is written before the work record is handed back (the
//     payload and the message point at texts the record owns);
//   - out of memory is never an empty success: what cannot be built for
//     lack of memory is answered with the out-of-memory envelope (status
//     0x803fc002), a request whose lists cannot be made asks the risk API
//     nothing, and a risk API call that gives no return block is answered
//     the same way;
//   - a change (set or delete) secures its reply before it is asked for, so
//     a change the engine made is always reported (obx_change);
//   - a text longer than a varstring carries (32767 bytes) is never cut or
//     wrapped: the translation answers null (the method answers 1) and asks
//     nothing.
//
// A null answer of a translation means "no reply could be made"; the
// functions here answer null only for a text too long to pass or when not
// even the out-of-memory envelope can be written.
#pragma once

#include "kor/rskobx.h"

// The risk API operations as reached through the stubs of host vector 382
// (host::getCounterpartyTypeCount and the like).
typedef void* (*RskObxCountOp)(void* handle, i32* count);
typedef void* (*RskObxNamesOp)(void* handle, i32 start, i32 end, void* names, i32* count);
typedef void* (*RskObxAttributesOp)(void* handle, void* name, void* out);
// A delete (a name varstring) or a set (an attribute record).
typedef void* (*RskObxChangeOp)(void* handle, void* what);
// A record initialiser (initCounterpartyType and the like).
typedef void (*RskObxInitOp)(void* record);

// When a count or names reply carries what the risk API answered.
enum : i32 {
    // Whatever the status: the count's payload, the names the call gave
    // (counterparty, instrument and mitigation types).
    RSKOBX_PAYLOAD_ALWAYS = 0,
    // Only on status 0: the count has no payload list otherwise, the names
    // an empty one (data sources).
    RSKOBX_PAYLOAD_ON_SUCCESS = 1,
};

// The spare capacity of a name argument's varstring.
enum : i32 {
    RSKOBX_NAME_EXACT = 0,  // capacity = length (type components)
    RSKOBX_NAME_SPARE = 1,  // capacity = length + 1 (data sources)
};

// What obx_varstringList made of a list.
enum : i32 {
    RSKOBX_LIST_MADE = 0,      // *out and *count set (null and 0 for a null or empty list)
    RSKOBX_LIST_TOO_LONG = 1,  // a text of the list is too long to pass: answer null
    RSKOBX_LIST_NOMEM = 2,     // the array cannot be had: answer the out-of-memory envelope
};

// The environment fields of an attribute record.
struct RskObxEnvironment {
    const varstring* name;
    const varstring* path;
    const varstring* description;
    const varstring* library;
};

// The head of a type's attributes reply, from its record.
struct RskObxTypeHead {
    const varstring* name;
    const varstring* super;
    const varstring* description;
    double modified;
    i32 inheritance;
    RskObxEnvironment environment;
};

// Fills a payload from a record an attributes operation gave; traits is
// what obx_attributes was given.  False when memory ran out.
typedef bool (*RskObxFill)(maplist* payload, const void* record, const void* traits);

extern "C" {

// --- replies ----------------------------------------------------------------------

// The reply of an operation, then the work record goes back: the envelope
// of payload (or none) and ret when built; the out-of-memory envelope when
// the payload could not be built (built false) or the call gave no return
// block (ret null).
KOR_LOCAL const char* obx_reply(RskObxHandle* copy, maplist* payload, bool built, RiskApiReturn* ret,
                                i32* length);
// The reply of a request that asks the risk API nothing: the envelope
// without "status", holding an empty payload list (with_payload) or
// nothing.
KOR_LOCAL const char* obx_uncalled(RskObxHandle* copy, bool with_payload, i32* length);
// The reply of a set without a request text: no bytes (length 0).
KOR_LOCAL const char* obx_noRequest(i32* length);
// The answer of a defaults method: the 8 bytes "DefaultS", no envelope, no
// terminator.
KOR_LOCAL const char* obx_defaults(i32* length);
// A change: secures its reply (obx_secureReply), asks op(apiHandle, what)
// and reports what it answered (obx_reportChange).  The out-of-memory
// envelope, nothing asked, when the reply cannot be secured.
KOR_LOCAL const char* obx_change(RskObxHandle* copy, RskObxChangeOp op, void* what, i32* length);
// The reply of a change asked for after its reply was secured: what ret
// says (none: the out-of-memory envelope) written into the secured room
// (obx_writeSecuredReply), then the work record goes back.  For a
// translation that makes the call itself between the two.
KOR_LOCAL const char* obx_reportChange(RskObxHandle* copy, RskObxReply* secured, RiskApiReturn* ret,
                                       i32* length);

// --- arguments and request texts -----------------------------------------------------

// A name argument as the risk API reads it: the text itself (not copied),
// length its byte length, capacity the length plus spare (RSKOBX_NAME_*)
// but at most 32767; a null name gives one without text, length and
// capacity 0.  False for a name too long to carry (*out then without text).
KOR_LOCAL bool obx_nameArg(const char* name, i32 spare, varstring* out);
// The text of a list's first entry: its text when it is a text entry,
// non_text when it is of another kind (a number, a list, a missing value);
// null for a null or empty list.
KOR_LOCAL const char* obx_firstText(maplist* list, const char* non_text);
// obx_firstText of the list under key in the request's "ACTIONS" list; null
// when "ACTIONS" or the key is absent or no list.
KOR_LOCAL const char* obx_actionText(maplist* request, const char* key, const char* non_text);
// 1 when a text entry of the list (not of its nested lists) is too long to
// pass, else 0 (also for a null list).
KOR_LOCAL i32 obx_anyTextTooLong(maplist* list);
// For each of the n texts: when not null, held[i] points at it
// (assignCharToVarstring) and fields[i] = &held[i]; when null, fields[i]
// is null.  False when one is too long (the fields are then not to be
// passed).
KOR_LOCAL bool obx_assignTexts(const char* const* texts, varstring* held, varstring** fields, i32 n);
// The varstrings of a list for the risk API, one per entry from the call
// pool (ml_to_varstringlist_ref: a text entry's text, another entry an
// empty name); none for a null or empty list.  RSKOBX_LIST_*.
KOR_LOCAL i32 obx_varstringList(maplist* list, QJPool* pool, varstring*** out, i32* count);

// --- count, names, attributes, delete --------------------------------------------------

// Count: op(apiHandle, &count) and the count as one keyless number of the
// payload, by the payload rule.
KOR_LOCAL const char* obx_count(RskObxHandle* copy, RskObxCountOp op, i32 rule, i32* length);
// The range of a names request: "START" into *start and "END" into *end
// (number entries, truncated toward zero; a missing value or one outside
// the 32-bit range leaves the integer as it was, as does an absent key); a
// null request sets 0 and -1; nothing when either address is null.
KOR_LOCAL void obx_namesRange(maplist* request, i32* start, i32* end);
// Names: the request read (refused unasked when it cannot be read whole),
// its range (0 to -1 unless it says otherwise), op(apiHandle, start, end,
// &names, &count), one keyless text per name with text, by the payload
// rule.
KOR_LOCAL const char* obx_names(RskObxHandle* copy, RskObxNamesOp op, const char* inputXML, i32 rule,
                                i32* length);
// Attributes: the name argument (too long: null); a null or empty name asks
// nothing (obx_uncalled with the empty payload); else op(apiHandle, &name,
// &record) and, on status 0 with a record, fill(payload, record, traits).
// The payload list is in the reply whatever the status.
KOR_LOCAL const char* obx_attributes(RskObxHandle* copy, RskObxAttributesOp op, const char* name, i32 spare,
                                     RskObxFill fill, const void* traits, i32* length);
// Delete: the name argument (too long: null), then obx_change of op with it;
// a null or empty name is asked for too (the risk API refuses it).
KOR_LOCAL const char* obx_delete(RskObxHandle* copy, RskObxChangeOp op, const char* name, i32 spare,
                                 i32* length);

// --- attributes payloads ---------------------------------------------------------------

// A text entry of a record's varstring; a null one, one without text or of
// no positive length is written in the nil form.  Null when the entry
// cannot be added.
KOR_LOCAL entry* obx_addText(maplist* ml, const char* key, const varstring* vs);
// "ENVNAME", "ENVPATH", "ENVDESC", "ENVLIB", each when its field is set.
KOR_LOCAL bool obx_addEnvironment(maplist* payload, const RskObxEnvironment* environment);
// The head of a type's attributes: "OBJTYPE" objtype, "NAME", "SUPER",
// "DESC" (obx_addText), "MODIFIED", "INHTYPE" (its word), the environment
// keys.
KOR_LOCAL bool obx_addTypeHead(maplist* payload, const char* objtype, const RskObxTypeHead* head);
// A list under key holding one keyless text per varstring of the array
// with text (varstring_to_ml); nothing when count is not above 0 or the
// array is null.
KOR_LOCAL bool obx_addTextList(maplist* payload, const char* key, varstring* const* array, i32 count);
// A list under key holding one keyless text (obx_addText); nothing for a
// null varstring.
KOR_LOCAL bool obx_addOneText(maplist* payload, const char* key, const varstring* text);
// A text entry (obx_addText's nil form) or a number entry under a key a
// record names by a varstring: the key is its length's bytes, never read
// past them; a null key, one without text or of no positive length gives a
// keyless entry.  Null when the entry cannot be added.
KOR_LOCAL entry* obx_addTextUnder(maplist* ml, const varstring* key, const varstring* vs);
KOR_LOCAL entry* obx_addNumberUnder(maplist* ml, const varstring* key, double number);

}  // extern "C"

// The environment fields and the type head of any attribute record that
// names them so.
template <class Record>
inline RskObxEnvironment obx_environmentOf(const Record& r) {
    return {r.env_name, r.env_path, r.env_description, r.env_library};
}
template <class Record>
inline RskObxTypeHead obx_typeHeadOf(const Record& r) {
    return {r.name, r.super, r.description, r.modified, r.inheritance, obx_environmentOf(r)};
}
