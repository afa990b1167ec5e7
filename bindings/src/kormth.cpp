// Deliverable kormth: the Methods class.  Its instance data holds the
// method context, which is ended before the instance data is freed.
#include "classbind.h"

KOR_MODULE(KORMTH, kormth)

// b600e9da-32e5-4eae-b3fb-4abffb166335
KOR_EXPORT const u8 TRN_V1M0_IID[16] = KOR_GUID(0xb600e9da, 0x32e5, 0x4eae, 0xb3, 0xfb, 0x4a, 0xbf, 0xfb, 0x16, 0x63, 0x35);

namespace {
void trn_end_instance(InstanceData* inst) {
    trnobx_term(inst->handle);
    inst->handle = nullptr;
}
}  // namespace

KOR_BIND_COMPONENT(trn, TRN, Methods, KOR_TRN_METHODS, kormth, &trn_end_instance)
