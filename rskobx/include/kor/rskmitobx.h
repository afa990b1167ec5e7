// The mitigation types component's translations: each reads its request,
// calls one mitigation-type operation of the risk API through host vector
// 382 and answers the reply text (its length in *length), or null when no
// reply can be made.  The reply lies in the call's lent buffer.
#pragma once

#include "kor/rskobx.h"

extern "C" {

KOR_LOCAL const char* rskmitobx_GetMitigationTypeCount(RskObxHandle* copy, const char* env_identifier,
                                                       i32* length);
KOR_LOCAL const char* rskmitobx_GetMitigationTypeNames(RskObxHandle* copy, const char* env_identifier,
                                                       const char* inputXML, i32* length);
KOR_LOCAL const char* rskmitobx_GetMitigationTypeDefaults(RskObxHandle* copy,
                                                          const char* env_identifier, i32* length);
KOR_LOCAL const char* rskmitobx_GetMitigationTypeAttributes(RskObxHandle* copy,
                                                            const char* env_identifier,
                                                            const char* name, i32* length);
KOR_LOCAL const char* rskmitobx_SetMitigationTypeAttributes(RskObxHandle* copy,
                                                            const char* env_identifier,
                                                            const char* inputXML, i32* length);
KOR_LOCAL const char* rskmitobx_DeleteMitigationTypeAttributes(RskObxHandle* copy,
                                                               const char* env_identifier,
                                                               const char* name, i32* length);

}  // extern "C"
