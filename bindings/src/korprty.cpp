// Deliverable korprty: the CounterpartyTypes class.
#include "classbind.h"

KOR_MODULE(KORPRTY, korprty)

// a8ce18f0-b06b-11da-a7c1-001083ffdf46
KOR_EXPORT const u8 CPTY_V1M0_IID[16] = KOR_GUID(0xa8ce18f0, 0xb06b, 0x11da, 0xa7, 0xc1, 0x00, 0x10, 0x83, 0xff, 0xdf, 0x46);

// The first two arguments must agree: cpty prefixes the functions, and CPTY selects the identifier
// constants.
KOR_BIND_COMPONENT(cpty, CPTY, CounterpartyTypes, KOR_CPTY_METHODS, korprty, nullptr)
