// The counterparty types component's translations: each reads its request,
// calls one counterparty-type operation of the risk API through host vector
// 382 and answers the reply text (its length in *length), or null when no
// reply can be made.  The reply lies in the call's lent buffer.
#pragma once

#include "kor/rskobx.h"

extern "C" {

KOR_LOCAL const char* cptyobx_GetCounterpartyTypeCount(RskObxHandle* copy, const char* env_identifier,
                                                       i32* length);
KOR_LOCAL const char* cptyobx_GetCounterpartyTypeNames(RskObxHandle* copy, const char* env_identifier,
                                                       const char* inputXML, i32* length);
KOR_LOCAL const char* cptyobx_GetCounterpartyTypeDefaults(RskObxHandle* copy,
                                                          const char* env_identifier, i32* length);
KOR_LOCAL const char* cptyobx_GetCounterpartyTypeAttributes(RskObxHandle* copy,
                                                            const char* env_identifier,
                                                            const char* name, i32* length);
KOR_LOCAL const char* cptyobx_SetCounterpartyTypeAttributes(RskObxHandle* copy,
                                                            const char* env_identifier,
                                                            const char* inputXML, i32* length);
KOR_LOCAL const char* cptyobx_DeleteCounterpartyTypeAttributes(RskObxHandle* copy,
                                                               const char* env_identifier,
                                                               const char* name, i32* length);

}  // extern "C"
