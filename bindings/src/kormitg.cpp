// Deliverable kormitg: the MitigationTypes class.
#include "classbind.h"

KOR_MODULE(KORMITG, kormitg)

// 3481ab3c-b9b8-11da-88ec-001083ff8e62
KOR_EXPORT const u8 RKMT_V1M0_IID[16] = KOR_GUID(0x3481ab3c, 0xb9b8, 0x11da, 0x88, 0xec, 0x00, 0x10, 0x83, 0xff, 0x8e, 0x62);

// The null last argument means no end step runs before an instance's data is freed.
KOR_BIND_COMPONENT(rkmt, RKMT, MitigationTypes, KOR_RKMT_METHODS, kormitg, nullptr)
