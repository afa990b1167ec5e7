// The risk API base library: the records its callers read and the routines
// of host vector 382.
//
// A caller obtains a RiskApiHandle (riskapi_init, or ready-made from the
// host), calls one operation per request, reads the RiskApiReturn it answers
// and whatever the operation handed out, and then gives the work record back
// with riskapi_returnThread.  Everything an operation hands out (attribute
// records, names arrays, varstrings, the message text) lives in the work
// record and is invalid once the record is given back.
//
// Every layout here is binary (i386: a double inside a struct is 4-aligned).
#pragma once

#include "kor/abi.h"
#include "kor/kernel.h"
#include "kor/varstring.h"

struct QJJnl;
struct RSKCON;
struct RiskApiThread;

// Status words of the operations.
enum : u32 {
    RISKAPI_OK = 0,
    RISKAPI_ERROR = 1,               // a catalogue status was journalled
    RISKAPI_NOMEM = 0x803fc002u,     // out of memory; the message is the prepared text
};

// Catalogue statuses journalled by the operations (their texts are the
// kernel's).  Inserts: see each operation.
enum : u32 {
    RSKST_BAD_ARGUMENTS = 0x823fc001u,      // 2, routine name
    RSKST_SAVE_FAILED = 0x823fc002u,        // "counterparty", "Environment Save"
    RSKST_CPTY_TYPE_NOT_FOUND = 0x823fc003u,
    RSKST_CPTY_TYPE_NO_DELETE = 0x823fc004u,
    RSKST_CPTY_TYPE_DELETE_FAILED = 0x823fc005u,
    RSKST_CPTY_TYPE_CREATE_FAILED = 0x823fc006u,
    RSKST_CPTY_VAR_UNKNOWN = 0x823fc007u,
    RSKST_CPTY_DS_NOT_FOUND = 0x823fc008u,
    RSKST_CPTY_DS_IN_USE = 0x823fc00au,
    RSKST_CPTY_DS_CREATE_FAILED = 0x823fc00cu,
    RSKST_MIT_TYPE_NOT_FOUND = 0x823fc00du,
    RSKST_MIT_TYPE_NO_DELETE = 0x823fc00eu,
    RSKST_MIT_TYPE_DELETE_FAILED = 0x823fc00fu,
    RSKST_MIT_TYPE_CREATE_FAILED = 0x823fc010u,
    RSKST_MIT_VAR_UNKNOWN = 0x823fc011u,
    RSKST_MIT_DS_NOT_FOUND = 0x823fc012u,
    RSKST_MIT_DS_IN_USE = 0x823fc014u,
    RSKST_MIT_DS_CREATE_FAILED = 0x823fc016u,
    RSKST_DS_VAR_NAME_MISSING = 0x823fc017u,
    RSKST_VAR_NOT_MAPPABLE = 0x823fc019u,
    RSKST_CLASS_NOT_FOUND = 0x823fc01au,
    RSKST_CLASS_NO_DELETE = 0x823fc01bu,
    RSKST_CLASS_DEFINE_FAILED = 0x823fc01cu,
    RSKST_CLASS_DEFAULT_FAILED = 0x823fc01du,
    RSKST_CLASS_INIT_FAILED = 0x823fc01eu,
    RSKST_CLASS_STORE_FAILED = 0x823fc01fu,
};

// The block every operation answers with.  Valid until the record named in
// owner is given back; owner 0 marks a block that is no work record's (the
// handle's fallback when no record could be had): giving it back does
// nothing.
struct RiskApiReturn {
    u32 status;              // +0x00 RISKAPI_OK, RISKAPI_ERROR or RISKAPI_NOMEM
    varstring message;       // +0x04 the call's messages as one NUL-terminated text, or text 0
    RiskApiThread* owner;    // +0x0C
};
KOR_OFF(RiskApiReturn, status, 0x00);
KOR_OFF(RiskApiReturn, message, 0x04);
KOR_OFF(RiskApiReturn, owner, 0x0C);
KOR_SIZE(RiskApiReturn, 16);

enum : u32 { RISKAPI_RESULT_AREA = 1000 };

// The per-call work record.
struct RiskApiThread {
    RiskApiThread* prev;        // +0x00 links of the list the record is on
    RiskApiThread* next;        // +0x04
    struct RiskApiHandle* handle;  // +0x08 owning handle
    QJPool* pool;               // +0x0C "RISK API Thread POOL", reset when given back
    RiskApiReturn ret;          // +0x10
    QJJnl* journal;             // +0x20 "journal"
    char* buffer;               // +0x24 message text (NUL-terminated) or 0
    i32 used;                   // +0x28 bytes of text, without the NUL
    i32 capacity;               // +0x2C bytes of the buffer; 0: it is the handle's out-of-memory text
    u8 result[RISKAPI_RESULT_AREA];  // +0x30 where attribute records are built; zero at each call
    i32 lent;                   // +0x418 1 while the record is lent out
};
KOR_OFF(RiskApiThread, prev, 0x00);
KOR_OFF(RiskApiThread, next, 0x04);
KOR_OFF(RiskApiThread, handle, 0x08);
KOR_OFF(RiskApiThread, pool, 0x0C);
KOR_OFF(RiskApiThread, ret, 0x10);
KOR_OFF(RiskApiThread, journal, 0x20);
KOR_OFF(RiskApiThread, buffer, 0x24);
KOR_OFF(RiskApiThread, used, 0x28);
KOR_OFF(RiskApiThread, capacity, 0x2C);
KOR_OFF(RiskApiThread, result, 0x30);
KOR_OFF(RiskApiThread, lent, 0x418);
KOR_SIZE(RiskApiThread, 0x41C);

enum : u32 { RISKAPI_NOMEM_TEXT = 32 };

// The risk API session record.
struct RiskApiHandle {
    RSKCON* rskcon;                   // +0x00 the engine's control block
    QJPool* pool;                     // +0x04 "RISK API WORKING POOL": the handle and every record
    RiskApiThread* in_use;            // +0x08 records lent out, newest first
    RiskApiThread* free_list;         // +0x0C records ready for reuse
    char nomem_text[RISKAPI_NOMEM_TEXT];  // +0x10 text of RISKAPI_NOMEM: at most 31 bytes and a NUL
    i32 nomem_length;                 // +0x30 0: not rendered yet
    RiskApiReturn fallback;           // +0x34 answered when no work record can be had
};
KOR_OFF(RiskApiHandle, rskcon, 0x00);
KOR_OFF(RiskApiHandle, pool, 0x04);
KOR_OFF(RiskApiHandle, in_use, 0x08);
KOR_OFF(RiskApiHandle, free_list, 0x0C);
KOR_OFF(RiskApiHandle, nomem_text, 0x10);
KOR_OFF(RiskApiHandle, nomem_length, 0x30);
KOR_OFF(RiskApiHandle, fallback, 0x34);
KOR_SIZE(RiskApiHandle, 0x44);

// Attribute record of a counterparty type.  Get fills it in the work
// record's result area with pointers into the engine's records and the call
// pool; set reads the caller's record (zeroed with initCounterpartyType).
struct CounterpartyTypeInfo {
    varstring* name;            // +0x00 get: the engine's type record (begins with its name)
    varstring* super;           // +0x04 get: the super type's record
    varstring* description;     // +0x08
    double modified;            // +0x0C set: 0.0 means now
    i32 inheritance;            // +0x14 2: may not be deleted (not read by set)
    varstring* env_name;        // +0x18
    varstring* env_path;        // +0x1C not read by set
    varstring* env_description; // +0x20 not read by set
    varstring* env_library;     // +0x24 with env_name: the environment to define the type in
    varstring* score;           // +0x28 get: the score action block (begins with its method name)
    varstring** variables;      // +0x2C get: the type's variable records (each begins with its name)
    i32 variable_count;         // +0x30
    varstring* model;           // +0x34
    varstring* second_model;    // +0x38
};
KOR_OFF(CounterpartyTypeInfo, modified, 0x0C);
KOR_OFF(CounterpartyTypeInfo, inheritance, 0x14);
KOR_OFF(CounterpartyTypeInfo, env_name, 0x18);
KOR_OFF(CounterpartyTypeInfo, env_library, 0x24);
KOR_OFF(CounterpartyTypeInfo, score, 0x28);
KOR_OFF(CounterpartyTypeInfo, variables, 0x2C);
KOR_OFF(CounterpartyTypeInfo, variable_count, 0x30);
KOR_OFF(CounterpartyTypeInfo, model, 0x34);
KOR_OFF(CounterpartyTypeInfo, second_model, 0x38);
KOR_SIZE(CounterpartyTypeInfo, 0x3C);

// Attribute record of a mitigation type: the counterparty record without the
// model fields, with the mitigate action in place of the score.
struct MitigationTypeInfo {
    varstring* name;            // +0x00
    varstring* super;           // +0x04
    varstring* description;     // +0x08
    double modified;            // +0x0C
    i32 inheritance;            // +0x14
    varstring* env_name;        // +0x18
    varstring* env_path;        // +0x1C
    varstring* env_description; // +0x20
    varstring* env_library;     // +0x24
    varstring* mitigate;        // +0x28
    varstring** variables;      // +0x2C
    i32 variable_count;         // +0x30
};
KOR_OFF(MitigationTypeInfo, modified, 0x0C);
KOR_OFF(MitigationTypeInfo, inheritance, 0x14);
KOR_OFF(MitigationTypeInfo, env_name, 0x18);
KOR_OFF(MitigationTypeInfo, env_library, 0x24);
KOR_OFF(MitigationTypeInfo, mitigate, 0x28);
KOR_OFF(MitigationTypeInfo, variables, 0x2C);
KOR_OFF(MitigationTypeInfo, variable_count, 0x30);
KOR_SIZE(MitigationTypeInfo, 0x34);

enum : i32 { DATASOURCE_COUNTERPARTY = 1, DATASOURCE_MITIGATION = 2 };

// Attribute record of a counterparty or mitigation data source (zeroed with
// initCptyData or initMitigationData).
struct DataSourceInfo {
    varstring* name;            // +0x00 get: the engine's data-source record (begins with its name)
    varstring* description;     // +0x04
    i32 kind;                   // +0x08 DATASOURCE_COUNTERPARTY or DATASOURCE_MITIGATION (not read by set)
    varstring* class_name;      // +0x0C optional
    i32 variable_count;         // +0x10 entries of the two arrays
    varstring** variable_names; // +0x14 get: the data source's variable records
    varstring** mapped_names;   // +0x18 optional labels, one per variable
    double modified;            // +0x1C set: 0.0 means now
    i32 inheritance;            // +0x24 not read by set
    varstring* env_name;        // +0x28
    varstring* env_path;        // +0x2C not read by set
    varstring* env_description; // +0x30 not read by set
    varstring* env_library;     // +0x34
    varstring* location;        // +0x38 required by set
    varstring* table_library;   // +0x3C get only
    varstring* table_member;    // +0x40 get only
    varstring* table2_library;  // +0x44 get only, counterparty data
    varstring* table2_member;   // +0x48 get only, counterparty data
    u32 last;                   // +0x4C neither set nor read
};
KOR_OFF(DataSourceInfo, kind, 0x08);
KOR_OFF(DataSourceInfo, class_name, 0x0C);
KOR_OFF(DataSourceInfo, variable_count, 0x10);
KOR_OFF(DataSourceInfo, variable_names, 0x14);
KOR_OFF(DataSourceInfo, mapped_names, 0x18);
KOR_OFF(DataSourceInfo, modified, 0x1C);
KOR_OFF(DataSourceInfo, inheritance, 0x24);
KOR_OFF(DataSourceInfo, env_name, 0x28);
KOR_OFF(DataSourceInfo, env_library, 0x34);
KOR_OFF(DataSourceInfo, location, 0x38);
KOR_OFF(DataSourceInfo, table_library, 0x3C);
KOR_OFF(DataSourceInfo, table2_member, 0x48);
KOR_OFF(DataSourceInfo, last, 0x4C);
KOR_SIZE(DataSourceInfo, 0x50);

enum : u8 { VALUATION_NONE = 0, VALUATION_CASHFLOWS = 1, VALUATION_QUADRATIC = 2 };

// Attribute record of an instrument type (an engine instrument class).
struct InstrumentTypeInfo {
    varstring* name;                 // +0x00
    varstring* description;          // +0x04
    double modified;                 // +0x08
    i32 inheritance;                 // +0x10
    varstring* env_name;             // +0x14
    varstring* env_path;             // +0x18
    varstring* env_description;      // +0x1C
    varstring* env_library;          // +0x20
    varstring* super;                // +0x24
    varstring* price_action;         // +0x28
    varstring** input_actions;       // +0x2C
    i32 input_action_count;          // +0x30
    varstring** variables;           // +0x34
    i32 variable_count;              // +0x38
    varstring** numeric_default_names;    // +0x3C
    double** numeric_default_values;      // +0x40
    i32 numeric_default_count;            // +0x44
    varstring** character_default_names;  // +0x48
    varstring** character_default_values; // +0x4C
    i32 character_default_count;          // +0x50
    u32 alias;                       // +0x54
    u8 valuation;                    // +0x58 VALUATION_*
    u8 pad[3];
};
KOR_OFF(InstrumentTypeInfo, modified, 0x08);
KOR_OFF(InstrumentTypeInfo, inheritance, 0x10);
KOR_OFF(InstrumentTypeInfo, env_name, 0x14);
KOR_OFF(InstrumentTypeInfo, super, 0x24);
KOR_OFF(InstrumentTypeInfo, input_actions, 0x2C);
KOR_OFF(InstrumentTypeInfo, variables, 0x34);
KOR_OFF(InstrumentTypeInfo, numeric_default_names, 0x3C);
KOR_OFF(InstrumentTypeInfo, character_default_count, 0x50);
KOR_OFF(InstrumentTypeInfo, alias, 0x54);
KOR_OFF(InstrumentTypeInfo, valuation, 0x58);
KOR_SIZE(InstrumentTypeInfo, 0x5C);

static_assert(sizeof(CounterpartyTypeInfo) <= RISKAPI_RESULT_AREA &&
                  sizeof(MitigationTypeInfo) <= RISKAPI_RESULT_AREA &&
                  sizeof(DataSourceInfo) <= RISKAPI_RESULT_AREA &&
                  sizeof(InstrumentTypeInfo) <= RISKAPI_RESULT_AREA,
              "attribute records are built in the result area");

// Vector 382 as host vector: the id hiexprt and wideprt take, and the
// published table rskbtbl (three header words, slot 0, slots 1 to 42).
enum : u32 {
    RSKBTBL_VECTOR_ID = 0xE017Eu,
    RSKBTBL_HEADER_WORDS = 3,
    RSKBTBL_SLOTS = 42,
    RSKBTBL_WORDS = RSKBTBL_HEADER_WORDS + 1 + RSKBTBL_SLOTS,
};

// The routines of vector 382, for code linked with the library itself;
// other modules reach them through the vector's stubs (kor/host.h).
extern "C" {
KOR_LOCAL extern void* const rskbtbl[RSKBTBL_WORDS];
u32 korbasis(u32 flag, void** io);

KOR_LOCAL i32 rskbtrm(void);
KOR_LOCAL i32 riskapi_init(RiskApiHandle** out, u32 a, u32 b, u32 c);
KOR_LOCAL i32 riskapi_term(RiskApiHandle* handle);
KOR_LOCAL i32 riskapi_returnThread(RiskApiHandle* handle, RiskApiReturn* ret);
KOR_LOCAL RSKCON* riskapi_getRSKCON(RiskApiHandle* handle);

KOR_LOCAL void initCounterpartyType(CounterpartyTypeInfo* record);
KOR_LOCAL RiskApiReturn* getCounterpartyTypeCount(RiskApiHandle* handle, i32* count);
KOR_LOCAL RiskApiReturn* getCounterpartyTypeNames(RiskApiHandle* handle, i32 start, i32 end,
                                                  varstring*** names, i32* count);
KOR_LOCAL RiskApiReturn* getCounterpartyTypeAttributes(RiskApiHandle* handle, varstring* name,
                                                       CounterpartyTypeInfo** out);
KOR_LOCAL RiskApiReturn* deleteCounterpartyType(RiskApiHandle* handle, varstring* name);
KOR_LOCAL RiskApiReturn* setCounterpartyTypeAttributes(RiskApiHandle* handle,
                                                       CounterpartyTypeInfo* record);
KOR_LOCAL RiskApiReturn* saveCounterpartyTypes(RiskApiHandle* handle);

KOR_LOCAL RiskApiReturn* getCptyDataCount(RiskApiHandle* handle, i32* count);
KOR_LOCAL RiskApiReturn* getCptyDataNames(RiskApiHandle* handle, i32 start, i32 end,
                                          varstring*** names, i32* count);
KOR_LOCAL RiskApiReturn* getCptyDataAttributes(RiskApiHandle* handle, varstring* name,
                                               DataSourceInfo** out);
KOR_LOCAL void initCptyData(DataSourceInfo* record);
KOR_LOCAL RiskApiReturn* deleteCptyData(RiskApiHandle* handle, varstring* name);
KOR_LOCAL RiskApiReturn* setCptyDataAttributes(RiskApiHandle* handle, DataSourceInfo* record);

KOR_LOCAL void initMitigationType(MitigationTypeInfo* record);
KOR_LOCAL RiskApiReturn* getMitigationTypeCount(RiskApiHandle* handle, i32* count);
KOR_LOCAL RiskApiReturn* getMitigationTypeNames(RiskApiHandle* handle, i32 start, i32 end,
                                                varstring*** names, i32* count);
KOR_LOCAL RiskApiReturn* getMitigationTypeAttributes(RiskApiHandle* handle, varstring* name,
                                                     MitigationTypeInfo** out);
KOR_LOCAL RiskApiReturn* deleteMitigationType(RiskApiHandle* handle, varstring* name);
KOR_LOCAL RiskApiReturn* setMitigationTypeAttributes(RiskApiHandle* handle,
                                                     MitigationTypeInfo* record);
KOR_LOCAL RiskApiReturn* saveMitigationTypes(RiskApiHandle* handle);

KOR_LOCAL RiskApiReturn* getMitigationDataCount(RiskApiHandle* handle, i32* count);
KOR_LOCAL RiskApiReturn* getMitigationDataNames(RiskApiHandle* handle, i32 start, i32 end,
                                                varstring*** names, i32* count);
KOR_LOCAL RiskApiReturn* getMitigationDataAttributes(RiskApiHandle* handle, varstring* name,
                                                     DataSourceInfo** out);
KOR_LOCAL void initMitigationData(DataSourceInfo* record);
KOR_LOCAL RiskApiReturn* deleteMitigationData(RiskApiHandle* handle, varstring* name);
KOR_LOCAL RiskApiReturn* setMitigationDataAttributes(RiskApiHandle* handle,
                                                     DataSourceInfo* record);

// Instrument types are the engine's instrument classes; instrument data
// sources are those of the engine's instrument catalog (count and names
// only).
KOR_LOCAL RiskApiReturn* getInstrumentTypeCount(RiskApiHandle* handle, i32* count);
KOR_LOCAL RiskApiReturn* getInstrumentTypeNames(RiskApiHandle* handle, i32 start, i32 end,
                                                varstring*** names, i32* count);
KOR_LOCAL RiskApiReturn* getInstrumentTypeAttributes(RiskApiHandle* handle, varstring* name,
                                                     InstrumentTypeInfo** out);
KOR_LOCAL RiskApiReturn* deleteInstrumentType(RiskApiHandle* handle, varstring* name);
KOR_LOCAL RiskApiReturn* getInstrumentTypeDefaults(RiskApiHandle* handle,
                                                   InstrumentTypeInfo** out);
KOR_LOCAL RiskApiReturn* setInstrumentTypeAttributes(RiskApiHandle* handle,
                                                     InstrumentTypeInfo* record);
KOR_LOCAL RiskApiReturn* getInstrumentDataCount(RiskApiHandle* handle, i32* count);
KOR_LOCAL RiskApiReturn* getInstrumentDataNames(RiskApiHandle* handle, i32 start, i32 end,
                                                varstring*** names, i32* count);

// Data-source registration: take the engine's control block, lend no work
// record and report through catalogue messages (to the log and, when the
// caller gives a message varstring with room, formatted into it).  The
// caller's set-name and data-source-name texts are upper-cased in place.
KOR_LOCAL i32 positions_sources(RSKCON* con, varstring* name, u32 unused, varstring* ds_name,
                                i32* word, varstring* message);
KOR_LOCAL i32 counterparty_sources(RSKCON* con, varstring* set_name, u32 unused,
                                   varstring* ds_name, varstring* message);
KOR_LOCAL i32 mitigation_sources(RSKCON* con, varstring* set_name, u32 unused,
                                 varstring* ds_name, varstring* message);
}  // extern "C"
