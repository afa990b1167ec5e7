// The instrument types component's translations: each reads its request,
// calls one instrument-type operation of the risk API through host vector
// 382 and answers the reply text (its length in *length), or null when no
// reply can be made.  The reply lies in the call's lent buffer.
//
// Instrument types are the risk engine's instrument classes.  Unlike the
// other type records, the record of a change is zeroed and filled here
// (setRAInstrumentTypeAttributes): the risk API has no initialiser for it.
#pragma once

#include "kor/rskobx.h"

extern "C" {

KOR_LOCAL const char* itpobx_GetInstrumentTypeCount(RskObxHandle* copy, const char* env_identifier,
                                                    i32* length);
KOR_LOCAL const char* itpobx_GetInstrumentTypeNames(RskObxHandle* copy, const char* env_identifier,
                                                    const char* inputXML, i32* length);
KOR_LOCAL const char* itpobx_GetInstrumentTypeDefaults(RskObxHandle* copy, const char* env_identifier,
                                                       i32* length);
KOR_LOCAL const char* itpobx_GetInstrumentTypeAttributes(RskObxHandle* copy, const char* env_identifier,
                                                         const char* name, i32* length);
KOR_LOCAL const char* itpobx_SetInstrumentTypeAttributes(RskObxHandle* copy, const char* env_identifier,
                                                         const char* inputXML, i32* length);
KOR_LOCAL const char* itpobx_DeleteInstrumentTypeAttributes(RskObxHandle* copy, const char* env_identifier,
                                                            const char* name, i32* length);

// Builds the attribute record of a definition in its own frame and hands it
// to setInstrumentTypeAttributes (slot 11): the name, super and description
// texts (null: a varstring without text), the valuation record from its
// text ("CASHFLOWS..." 1, "QUADRATIC..." 2, anything else or null 0), the
// variables and input actions (one per entry of the lists), the price
// action (the price list's first entry when it is a text), the numeric and
// character defaults (the defaults list's number and text entries, each
// named by its key; other entries skipped) and the alias.  Every text must
// fit a varstring (the caller checks).  Answers the risk API's return
// block, or null when the record cannot be built for lack of memory
// (nothing is asked then) or the call gave no return block.
KOR_LOCAL RiskApiReturn* setRAInstrumentTypeAttributes(RskObxHandle* copy, const char* env_identifier,
                                                       const char* name, const char* super,
                                                       const char* description, const char* valrecord,
                                                       maplist* variables, maplist* input, maplist* price,
                                                       maplist* defaults, u32 alias);

}  // extern "C"
