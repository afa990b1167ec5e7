// Deliverable korsrc: the PortfolioDataSources class.
#include "classbind.h"

KOR_MODULE(KORSRC, korsrc)

// b88afe8e-c041-11db-8540-001083ffdf46
KOR_EXPORT const u8 PDS_V1M0_IID[16] = KOR_GUID(0xb88afe8e, 0xc041, 0x11db, 0x85, 0x40, 0x00, 0x10, 0x83, 0xff, 0xdf, 0x46);

// With null as end_instance, no component code runs before the instance data is freed.
KOR_BIND_COMPONENT(pds, PDS, PortfolioDataSources, KOR_PDS_METHODS, korsrc, nullptr)
