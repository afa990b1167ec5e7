// The risk API's shared frame: lending and taking back work records,
// finishing a call, the message buffer, pointer arrays, name checks and the
// environment fields every attribute operation reports.
#pragma once

#include <stdarg.h>

#include "kor/rskcon.h"
#include "kor/riskapi.h"

// Lends a work record (from the free list, or a new one): 0 when none can be
// had.  The record is marked lent and heads the in-use list.
KOR_LOCAL RiskApiThread* getThread(RiskApiHandle* handle);
// The handle's fallback block {RISKAPI_NOMEM, out-of-memory text, owner 0},
// answered when no work record can be had (or a static refusal for a null
// handle).
KOR_LOCAL RiskApiReturn* noThread(RiskApiHandle* handle);
// Kernel journal "journal" with a 0x10000-byte buffer, or 0.
KOR_LOCAL QJJnl* createJournal();
// n zero-filled pointer slots from the call pool; n <= 0 gives a valid empty
// block.  0 when the pool has no memory.
KOR_LOCAL void** getNPtrs(RiskApiThread* t, i32 n);
// Merges code into the status and fills the message; answers &t->ret.
KOR_LOCAL RiskApiReturn* setupReturn(RiskApiThread* t, u32 code);
// Write function of the journal writer: appends n bytes to the message.
KOR_LOCAL i32 extendBuffer(void* record, const char* bytes, i32 n);
// Takes a lent record back; anything else is ignored.
KOR_LOCAL i32 returnThread(RiskApiHandle* handle, RiskApiThread* t);
KOR_LOCAL i32 destroyJournals(RiskApiHandle* handle);

// Journals a catalogue status in the record's journal.
KOR_LOCAL void rsk_journal(RiskApiThread* t, i32 severity, u32 status, ...);
// Journals RSKST_BAD_ARGUMENTS (severity 4, inserts 2 and the routine name)
// and finishes the call with RISKAPI_ERROR.
KOR_LOCAL RiskApiReturn* rsk_refuse(RiskApiThread* t, const char* routine);
// Journals status with the text insert at severity 4 and finishes with
// RISKAPI_ERROR.
KOR_LOCAL RiskApiReturn* rsk_fail(RiskApiThread* t, u32 status, const char* text);

// A name is valid when the varstring and its text are there and its length
// is above 0.
KOR_LOCAL bool rsk_valid_name(const varstring* v);
// Makes *v usable as a NUL-terminated key: 1 done (*v may become 0 for an
// absent or empty text), 0 no memory.
KOR_LOCAL i32 mungeVarstring(RiskApiThread* t, varstring** v);
// A new varstring from the call pool over a text it does not own
// (capacity 0); length clamped to 32767.  0 when the pool has no memory.
KOR_LOCAL varstring* rsk_new_varstring(RiskApiThread* t, const char* text, i32 length);
// A NUL-terminated copy of n bytes (cut at an inner NUL) in the engine's
// memory handler (length + 1 bytes, flags 0x2000), or 0; given back by its
// NUL-terminated length, as the engine gives back what it took over.
KOR_LOCAL char* rsk_engine_copy(RSKCON* con, const char* text, i32 n);
KOR_LOCAL void rsk_engine_free_copy(RSKCON* con, char* copy);

// Range selection of the names operations over n items: the first end
// items are walked and those at position start or later are stored.
struct RskRange {
    i32 start;
    i32 end;
    i32 size() const { return end - start; }
};
KOR_LOCAL RskRange rsk_range(i32 start, i32 end, i32 n);

// The environment fields of an attribute record.
struct RskEnvFields {
    varstring** name;
    varstring** path;
    varstring** description;
    varstring** library;
};
enum RskEnvRule { RSK_ENV_TYPE, RSK_ENV_DATASOURCE };
// Reports env (the object's environment record, or 0) by the rule; false
// when a new varstring could not be made.
KOR_LOCAL bool rsk_env_fields(RiskApiThread* t, RSKCON* con, void* env, RskEnvRule rule,
                              const RskEnvFields& out);
// The environment a set operation defines its object in: rssenvs of the
// record's library and name when both are given and found, else the default
// environment.
KOR_LOCAL void* rsk_set_environment(RSKCON* con, const varstring* library, const varstring* name);

enum : u32 { RSK_PROPERTIES_SIZE = 104 };
// The properties block of a new type or data source: zero, byte +0x08 = 2,
// the double at +0x0C = modified, or now when modified is 0.0.
KOR_LOCAL void rsk_properties(u8 block[RSK_PROPERTIES_SIZE], double modified);

// Words of engine records, read and written by offset.
template <typename T>
inline T& rsk_at(void* record, u32 offset) {
    return *reinterpret_cast<T*>(static_cast<u8*>(record) + offset);
}
