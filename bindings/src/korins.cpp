// Deliverable korins: the InstrumentTypes class.
#include "classbind.h"

KOR_MODULE(KORINS, korins)

// 4bd7b1b8-6036-11da-9ff2-001083ff8e01
KOR_EXPORT const u8 ITP_V1M0_IID[16] = KOR_GUID(0x4bd7b1b8, 0x6036, 0x11da, 0x9f, 0xf2, 0x00, 0x10, 0x83, 0xff, 0x8e, 0x01);

// The macro puts ITP_V1M0_IID into its BindInfo, so that identifier must be defined above this
// line.
KOR_BIND_COMPONENT(itp, ITP, InstrumentTypes, KOR_ITP_METHODS, korins, nullptr)
