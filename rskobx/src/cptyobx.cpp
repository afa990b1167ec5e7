// The counterparty types component's translations: the counterparty path
// (kor/obxtypes.h) with the counterparty operations of host vector 382, the
// "OBJTYPE" "COUNTERPARTY", the score under "SCORE" (a first entry that is
// no text is no score) and the model "RPX_MODEL".
#include "kor/cptyobx.h"

#include "kor/host.h"
#include "kor/obxtypes.h"

namespace {

const RskObxTypeKind kCounterparty = {
    "COUNTERPARTY",
    "SCORE",
    nullptr,
    true,
    host::initCounterpartyType,
    host::getCounterpartyTypeCount,
    host::getCounterpartyTypeNames,
    host::getCounterpartyTypeAttributes,
    host::setCounterpartyTypeAttributes,
    host::deleteCounterpartyType,
};

}  // namespace

extern "C" {

const char* cptyobx_GetCounterpartyTypeCount(RskObxHandle* copy, const char*, i32* length) {
    return obx_typeCount(&kCounterparty, copy, length);
}

const char* cptyobx_GetCounterpartyTypeNames(RskObxHandle* copy, const char*, const char* inputXML,
                                             i32* length) {
    return obx_typeNames(&kCounterparty, copy, inputXML, length);
}

const char* cptyobx_GetCounterpartyTypeDefaults(RskObxHandle*, const char*, i32* length) {
    return obx_defaults(length);
}

const char* cptyobx_GetCounterpartyTypeAttributes(RskObxHandle* copy, const char*, const char* name,
                                                  i32* length) {
    return obx_typeAttributes(&kCounterparty, copy, name, length);
}

const char* cptyobx_SetCounterpartyTypeAttributes(RskObxHandle* copy, const char*, const char* inputXML,
                                                  i32* length) {
    return obx_typeSet(&kCounterparty, copy, inputXML, length);
}

const char* cptyobx_DeleteCounterpartyTypeAttributes(RskObxHandle* copy, const char*, const char* name,
                                                     i32* length) {
    return obx_typeDelete(&kCounterparty, copy, name, length);
}

}  // extern "C"
