// Translation support shared by the type components (counterparty types and
// the components that follow its pattern).
//
// A type component turns one object-server request into one call of the risk
// API base library (host vector 382) and its answer into a text reply:
//
//   - the RiskComponentContext the host hands to Init carries the risk API
//     handle and caches one translation handle (RskObxHandle) for every
//     component instance given that context;
//   - each call runs under the handle's task lock, with the calling task
//     holding the context's "__DPD_ROOT" nodes, in a host pool and a string
//     buffer lent by the handle's pool manager (setupRskOBX, unsetupRskOBX);
//   - every count, names, attributes, set and delete reply is a
//     ReplyEnvelope: a maplist of "status", "message" (only when the status
//     is not 0) and the payload as a keyless nested list, written as maplist
//     XML into the lent buffer (obx_generateXMLString).
//
// Everything of one call lives in the lent pool and goes when the pool is
// lent again; the handle itself lives in the context's pool.
//
// Built on these: the implementation runner (kor/obxrun.h), the
// translations' toolkit (kor/obxkit.h) and the counterparty path the
// counterparty and mitigation types share (kor/obxtypes.h).
#pragma once

#include "kor/abi.h"
#include "kor/kernel.h"
#include "kor/maplist.h"
#include "kor/qjpmgr.h"
#include "kor/riskapi.h"
#include "kor/sbuff.h"

struct RskObxHandle;

// The host's record handed to each component's Init.  Only the words used by
// the components are named; the rest are the host's.
struct RiskComponentContext {
    QJPool* pool;               // +0x000 the translation handle is made from it
    RSKCON* rskcon;             // +0x004 the engine's control block
    u32 w008;
    RiskApiHandle* api;         // +0x00C the risk API session
    RskObxHandle* obx;          // +0x010 cached translation handle; 0 until the first good Init
    u8 w014[0x118 - 0x014];
    char* answer;               // +0x118 answer text of the method component
    i32 answer_capacity;        // +0x11C
    i32 answer_length;          // +0x120
    u8 w124[0x136 - 0x124];
    i16 message_length;         // +0x136
    char* message;              // +0x138 a 1024-byte message area
    u8 w13C[0x54C - 0x13C];
    u32 owner;                  // +0x54C task word the context's "__DPD_ROOT" nodes carry between calls
    u32 saved_owner;            // +0x550 during a call: the owner from before; after it: the last caller
};
KOR_OFF(RiskComponentContext, pool, 0x000);
KOR_OFF(RiskComponentContext, rskcon, 0x004);
KOR_OFF(RiskComponentContext, api, 0x00C);
KOR_OFF(RiskComponentContext, obx, 0x010);
KOR_OFF(RiskComponentContext, answer, 0x118);
KOR_OFF(RiskComponentContext, answer_capacity, 0x11C);
KOR_OFF(RiskComponentContext, answer_length, 0x120);
KOR_OFF(RiskComponentContext, message_length, 0x136);
KOR_OFF(RiskComponentContext, message, 0x138);
KOR_OFF(RiskComponentContext, owner, 0x54C);
KOR_OFF(RiskComponentContext, saved_owner, 0x550);
KOR_SIZE(RiskComponentContext, 0x554);

// One node of a task's "__DPD_ROOT" list (the host's).
struct DpdNode {
    DpdNode* next;  // +0x00 0 ends the list
    u32 owner;      // +0x04 the task word of the node's holder
};
KOR_SIZE(DpdNode, 8);

enum : i32 { RSKOBX_TAKEN_INLINE = 4 };

// The translation handle.  The cached one (one per context) holds the task
// lock and the record of the nodes the running call took over; a per-call
// copy lives in the implementation function's frame with the lent pool and
// buffer in callPool and callBuffer.
struct RskObxHandle {
    RiskApiHandle* apiHandle;       // +0x00 copied from the context
    qjpmgr* poolManager;            // +0x04
    RiskComponentContext* context;  // +0x08
    QJPool* callPool;               // +0x0C kind-5 pool lent for one call; 0 in the cached handle
    sbuff* callBuffer;              // +0x10 kind-7 buffer lent for one call; 0 in the cached handle
    u32 lock[6];                    // +0x14 host task lock, held for the whole of every call
    DpdNode** taken;                // +0x2C nodes handed to the calling task by the running call
    i32 taken_count;                // +0x30
    i32 taken_capacity;             // +0x34
    DpdNode* taken_inline[RSKOBX_TAKEN_INLINE];  // +0x38 room for the usual few nodes
};
KOR_OFF(RskObxHandle, apiHandle, 0x00);
KOR_OFF(RskObxHandle, poolManager, 0x04);
KOR_OFF(RskObxHandle, context, 0x08);
KOR_OFF(RskObxHandle, callPool, 0x0C);
KOR_OFF(RskObxHandle, callBuffer, 0x10);
KOR_OFF(RskObxHandle, lock, 0x14);
KOR_SIZE(RskObxHandle, 0x48);

// Inheritance types of the attribute records.
enum : i32 { INHTYPE_NEW = 1, INHTYPE_INHERIT = 2, INHTYPE_OVERWRITE = 3 };

// The envelope's status of a reply that ran out of memory, as the number the
// client sees: 0x803fc002 read as a signed word.
enum : i32 { RSKOBX_NOMEM_STATUS = (i32)0x803fc002u };

extern "C" {

// --- the translation handle and one call's set-up ------------------------------

// The context's cached handle, made on first use; null when it cannot be made
// (the log line "%1zUnable to create control structure for OBX.", nothing
// cached) or for a null context.
KOR_LOCAL RskObxHandle* getRskObxHandle(RiskComponentContext* context);
// Takes and gives back the handle's task lock; 0 when taken.  A task that
// holds it already is refused (1): calls sharing a context never nest.
KOR_LOCAL i32 rskobx_lock(RskObxHandle* handle);
KOR_LOCAL void rskobx_unlock(RskObxHandle* handle);
// Prepares one call into the copy: hand-over, copy of the handle, pool and
// buffer lent.  Answers the number of steps that failed (0: ready); every
// step runs whatever an earlier one gave.
KOR_LOCAL i32 setupRskOBX(RskObxHandle* handle, RskObxHandle* copy);
// Undoes it: give-back, pool and buffer returned, the copy's callPool and
// callBuffer cleared.  Answers the give-back's result.
KOR_LOCAL i32 unsetupRskOBX(RskObxHandle* handle, RskObxHandle* copy);
// Hands the nodes of the calling task's "__DPD_ROOT" list that carry the
// context's owner word to the calling task, and gives exactly those back.
// 0 when at least one node moved, else 1.
KOR_LOCAL i32 setfmcomp_tmp(RiskComponentContext* context);
KOR_LOCAL i32 unsetfmcomp_tmp(RiskComponentContext* context);

// --- the reply envelope -----------------------------------------------------------

// Appends "status" and, when the status is not 0, "message"; nothing for a
// null list or return block.
KOR_LOCAL void populateListWithReturnCodes(maplist* ml, RiskApiReturn* ret);
// The same from a status and a NUL-terminated text (an empty message when
// the text is null).
KOR_LOCAL void populateListWithReturnCodeInfo(maplist* ml, i32 status, const char* text);
// Writes the envelope of a payload (or none) and a return block (or none)
// into the copy's buffer; answers the text and stores its length, or null
// (length 0) when the envelope cannot be written whole.
KOR_LOCAL const char* obx_generateXMLString(maplist* payload, RiskApiReturn* ret, RskObxHandle* copy,
                                            i32* length);
KOR_LOCAL const char* obx_generateXMLStringInfo(maplist* payload, i32 status, const char* text,
                                                RskObxHandle* copy, i32* length);
// The envelope of a request that ran out of memory before or while its
// reply was built: status 0x803fc002 with the risk API's out-of-memory text,
// no payload.
KOR_LOCAL const char* obx_generateNoMemory(RskObxHandle* copy, i32* length);

// The reply of a change, secured before the change is asked for: the
// envelope's list with its "status" and "message" entries made, and room in
// the copy's buffer for the envelope of any status with the risk API's
// out-of-memory text.  What the envelope needs after the call then takes no
// memory, so a change the engine made is always reported.
struct RskObxReply {
    maplist* envelope;
    entry* status;
    entry* message;
};
// Secures the reply; false when memory ran out (nothing is asked then).
// Whatever the copy's buffer held goes: the buffer is the reply's.
KOR_LOCAL bool obx_secureReply(RskObxHandle* copy, RskObxReply* reply);
// Writes the envelope of a return block (none: out of memory) into the
// secured room: "status", and "message" when the status is not 0.  A
// message that needs more room than the buffer can be given is written in
// the nil form, with the status as the risk API gave it.  Never null.
KOR_LOCAL const char* obx_writeSecuredReply(RskObxReply* reply, RiskApiReturn* ret, RskObxHandle* copy,
                                            i32* length);

// "New", "Inherit", "Overwrite", or "*unknown*".
KOR_LOCAL const char* translateInheritanceToXML(i32 type);

// A new varstring holding a pool copy of text (capacity length + 2, the copy
// NUL-terminated); empty for a null text, a text over 32767 bytes or a copy
// that cannot be had; null when the varstring itself cannot be had.
KOR_LOCAL varstring* createVarstringFromChar(const char* text, QJPool* pool);
// Points target at text, not copied: capacity length + 1 (at most 32767),
// length the text's.  Answers the length; 0 for a null text (target made
// empty) or a null target; -1 for a text over 32767 bytes (target made
// empty).
KOR_LOCAL i32 assignCharToVarstring(const char* text, varstring* target);

// --- reading a request ----------------------------------------------------------------

// Reads a maplist XML request into a new list of the copy's pool; a null
// text gives an empty request.  Answers 0 with *out set, or the status the
// read failed with (0x803fc002 when memory ran out, 0x803fc003 for a
// request past the reader's budget or with a value that cannot be read, the
// parser's status for a text that is not well-formed): a request that
// cannot be read whole is never answered as a request without keys.
KOR_LOCAL u32 obx_readRequest(RskObxHandle* copy, const char* text, maplist** out);
// The reply to a request that could not be read: the envelope of the status
// and its text from the kernel's message catalogue, no payload, no risk API
// call made (for 0x803fc002 the out-of-memory envelope).
KOR_LOCAL const char* obx_generateRefusal(RskObxHandle* copy, u32 status, i32* length);
// The text of a string entry of the key, or null (absent or another kind).
KOR_LOCAL const char* obx_requestText(maplist* ml, const char* key);
// The nested list of the key, or null (absent or another kind).
KOR_LOCAL maplist* obx_requestList(maplist* ml, const char* key);
// 1 when a text is longer than a varstring can carry (32767 bytes).
KOR_LOCAL i32 obx_textTooLong(const char* text);

}  // extern "C"
