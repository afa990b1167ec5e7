// The portfolio data sources component's translations: each reads its
// request, calls one data-source operation of the risk API through host
// vector 382 for the kind of data source its type text names, and answers
// the reply text (its length in *length), or null when no reply can be
// made.  The reply lies in the call's lent buffer.
//
// Counterparty and mitigation data sources answer every method; instrument
// data sources only count and names (the risk API has no attributes, set or
// delete for them): their attributes, set and delete ask nothing and answer
// an envelope without "status".
#pragma once

#include "kor/obxkit.h"

// The kind of data source a request's type text chooses.
typedef i32 DataSourceKind;
enum : i32 {
    PDS_KIND_INSTRUMENT = 0,    // "TDATA"
    PDS_KIND_COUNTERPARTY = 1,  // "CDATA"
    PDS_KIND_MITIGATION = 2,    // "MDATA"
};

extern "C" {

// The kind a type text names, comparing only its leading characters, case
// mattering: "MITIGATION..." mitigation, else "COUNTERPARTY..."
// counterparty, anything else (a shorter text, the empty text, null)
// instrument data.
KOR_LOCAL DataSourceKind getPDSKindFromInput(const char* type);

// Appends the attributes of a data-source record to the payload, in the
// reply's key order, its nested lists made in the copy's callPool; false
// when memory ran out.
KOR_LOCAL bool translatePDSToMappedList(RskObxHandle* copy, const DataSourceInfo* info, maplist* payload);

KOR_LOCAL const char* pdsobx_GetPortfolioDataSourceCount(RskObxHandle* copy, const char* env_identifier,
                                                         const char* type, i32* length);
KOR_LOCAL const char* pdsobx_GetPortfolioDataSourceNames(RskObxHandle* copy, const char* env_identifier,
                                                         const char* type, const char* inputXML,
                                                         i32* length);
// The defaults method takes its texts in the other order (the class
// binding's), type first; neither is read.
KOR_LOCAL const char* pdsobx_GetPortfolioDataSourceDefaults(RskObxHandle* copy, const char* type,
                                                            const char* env_identifier, i32* length);
KOR_LOCAL const char* pdsobx_GetPortfolioDataSourceAttributes(RskObxHandle* copy,
                                                              const char* env_identifier,
                                                              const char* type, const char* name,
                                                              i32* length);
KOR_LOCAL const char* pdsobx_SetPortfolioDataSourceAttributes(RskObxHandle* copy,
                                                              const char* env_identifier,
                                                              const char* type, const char* inputXML,
                                                              i32* length);
KOR_LOCAL const char* pdsobx_DeletePortfolioDataSourceAttributes(RskObxHandle* copy,
                                                                 const char* env_identifier,
                                                                 const char* type, const char* name,
                                                                 i32* length);

}  // extern "C"

// The range of a names request ("START", "END"), as every names translation
// reads it (obx_namesRange).
inline void getNamesRange(maplist* request, i32* start, i32* end) { obx_namesRange(request, start, end); }
