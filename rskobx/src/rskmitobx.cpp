// The mitigation types component's translations: the counterparty path
// (kor/obxtypes.h) with the mitigation operations of host vector 382, the
// "OBJTYPE" "MITIGATION", the mitigate action under "MITIGATE" and no
// model ("RPX_MODEL" is neither written nor read).  A set whose "MITIGATE"
// list starts with an entry that is no text passes the empty text as its
// action (an empty list passes none), which clients rely on.
#include "kor/rskmitobx.h"

#include "kor/host.h"
#include "kor/obxtypes.h"

namespace {

const RskObxTypeKind kMitigation = {
    "MITIGATION",
    "MITIGATE",
    "",
    false,
    host::initMitigationType,
    host::getMitigationTypeCount,
    host::getMitigationTypeNames,
    host::getMitigationTypeAttributes,
    host::setMitigationTypeAttributes,
    host::deleteMitigationType,
};

}  // namespace

extern "C" {

const char* rskmitobx_GetMitigationTypeCount(RskObxHandle* copy, const char*, i32* length) {
    return obx_typeCount(&kMitigation, copy, length);
}

const char* rskmitobx_GetMitigationTypeNames(RskObxHandle* copy, const char*, const char* inputXML,
                                             i32* length) {
    return obx_typeNames(&kMitigation, copy, inputXML, length);
}

const char* rskmitobx_GetMitigationTypeDefaults(RskObxHandle*, const char*, i32* length) {
    return obx_defaults(length);
}

const char* rskmitobx_GetMitigationTypeAttributes(RskObxHandle* copy, const char*, const char* name,
                                                  i32* length) {
    return obx_typeAttributes(&kMitigation, copy, name, length);
}

const char* rskmitobx_SetMitigationTypeAttributes(RskObxHandle* copy, const char*, const char* inputXML,
                                                  i32* length) {
    return obx_typeSet(&kMitigation, copy, inputXML, length);
}

const char* rskmitobx_DeleteMitigationTypeAttributes(RskObxHandle* copy, const char*, const char* name,
                                                     i32* length) {
    return obx_typeDelete(&kMitigation, copy, name, length);
}

}  // extern "C"
