// The module entry of korbasis and its routine table rskbtbl, published as
// host vector 382.
#include "kor/frame.h"
#include "kor/host.h"
#include "riskapi_internal.h"

KOR_MODULE(KORBASIS, korbasis)

extern "C" {

// Three header words and slot 0 (all zero), then slots 1 to 42.  Slots whose
// operations this library does not carry yet stay 0.
void* const rskbtbl[RSKBTBL_WORDS] = {
    nullptr, nullptr, nullptr,            // header
    nullptr,                              // slot 0
    (void*)&rskbtrm,                      // 1
    (void*)&riskapi_init,                 // 2
    (void*)&riskapi_term,                 // 3
    (void*)&riskapi_returnThread,         // 4
    (void*)&riskapi_getRSKCON,            // 5
    nullptr,                              // 6 getInstrumentTypeCount
    nullptr,                              // 7 getInstrumentTypeNames
    nullptr,                              // 8 getInstrumentTypeAttributes
    nullptr,                              // 9 deleteInstrumentType
    nullptr,                              // 10 getInstrumentTypeDefaults
    nullptr,                              // 11 setInstrumentTypeAttributes
    (void*)&initCounterpartyType,         // 12
    (void*)&getCounterpartyTypeCount,     // 13
    (void*)&getCounterpartyTypeNames,     // 14
    (void*)&getCounterpartyTypeAttributes,  // 15
    (void*)&deleteCounterpartyType,       // 16
    (void*)&setCounterpartyTypeAttributes,  // 17
    nullptr,                              // 18 initMitigationType
    nullptr,                              // 19 getMitigationTypeCount
    nullptr,                              // 20 getMitigationTypeNames
    nullptr,                              // 21 getMitigationTypeAttributes
    nullptr,                              // 22 deleteMitigationType
    nullptr,                              // 23 setMitigationTypeAttributes
    nullptr,                              // 24 saveMitigationTypes
    (void*)&saveCounterpartyTypes,        // 25
    (void*)&getCptyDataCount,             // 26
    (void*)&getCptyDataNames,             // 27
    (void*)&getCptyDataAttributes,        // 28
    (void*)&initCptyData,                 // 29
    (void*)&deleteCptyData,               // 30
    (void*)&setCptyDataAttributes,        // 31
    nullptr,                              // 32 getMitigationDataCount
    nullptr,                              // 33 getMitigationDataNames
    nullptr,                              // 34 getMitigationDataAttributes
    nullptr,                              // 35 initMitigationData
    nullptr,                              // 36 deleteMitigationData
    nullptr,                              // 37 setMitigationDataAttributes
    nullptr,                              // 38 getInstrumentDataCount
    nullptr,                              // 39 getInstrumentDataNames
    nullptr,                              // 40 positions_sources
    nullptr,                              // 41 counterparty_sources
    nullptr,                              // 42 mitigation_sources
};

// The entry ignores its arguments and answers the export of the table.
u32 korbasis(u32, void**) {
    return (u32)host::hiexprt(RSKBTBL_VECTOR_ID, (void*)rskbtbl, v_global_pidb_anchor);
}

i32 rskbtrm(void) { return host::wideprt(RSKBTBL_VECTOR_ID); }

}  // extern "C"

static_assert(sizeof(rskbtbl) == 46 * 4, "rskbtbl is 46 words");
