// The module entry of korbasis and its routine table rskbtbl, published as
// host vector 382.
#include "kor/frame.h"
#include "kor/host.h"
#include "riskapi_internal.h"

// Gives callers the risk API as a table of routine addresses, so they reach a routine by its slot
// and not by its name. The entry hands the table's address to the host and opens no handle; a
// caller makes one through slot 2 and ends it through slot 3. Slot 1 holds the routine that undoes
// the export, so it can be reached from the table itself. Since callers count on positions, slot n
// must stay at word n + 3: slot 1 is word 4, slot 42 is word 45.
KOR_MODULE(KORBASIS, korbasis)

extern "C" {

// Three header words and slot 0 (all zero), then slots 1 to 42.
void* const rskbtbl[RSKBTBL_WORDS] = {
    nullptr, nullptr, nullptr,            // header
    nullptr,                              // slot 0
    (void*)&rskbtrm,                      // 1
    (void*)&riskapi_init,                 // 2
    (void*)&riskapi_term,                 // 3
    (void*)&riskapi_returnThread,         // 4
    (void*)&riskapi_getRSKCON,            // 5
    (void*)&getInstrumentTypeCount,       // 6
    (void*)&getInstrumentTypeNames,       // 7
    (void*)&getInstrumentTypeAttributes,  // 8
    (void*)&deleteInstrumentType,         // 9
    (void*)&getInstrumentTypeDefaults,    // 10
    (void*)&setInstrumentTypeAttributes,  // 11
    (void*)&initCounterpartyType,         // 12
    (void*)&getCounterpartyTypeCount,     // 13
    (void*)&getCounterpartyTypeNames,     // 14
    (void*)&getCounterpartyTypeAttributes,  // 15
    (void*)&deleteCounterpartyType,       // 16
    (void*)&setCounterpartyTypeAttributes,  // 17
    (void*)&initMitigationType,           // 18
    (void*)&getMitigationTypeCount,       // 19
    (void*)&getMitigationTypeNames,       // 20
    (void*)&getMitigationTypeAttributes,  // 21
    (void*)&deleteMitigationType,         // 22
    (void*)&setMitigationTypeAttributes,  // 23
    (void*)&saveMitigationTypes,          // 24
    (void*)&saveCounterpartyTypes,        // 25
    (void*)&getCptyDataCount,             // 26
    (void*)&getCptyDataNames,             // 27
    (void*)&getCptyDataAttributes,        // 28
    (void*)&initCptyData,                 // 29
    (void*)&deleteCptyData,               // 30
    (void*)&setCptyDataAttributes,        // 31
    (void*)&getMitigationDataCount,       // 32
    (void*)&getMitigationDataNames,       // 33
    (void*)&getMitigationDataAttributes,  // 34
    (void*)&initMitigationData,           // 35
    (void*)&deleteMitigationData,         // 36
    (void*)&setMitigationDataAttributes,  // 37
    (void*)&getInstrumentDataCount,       // 38
    (void*)&getInstrumentDataNames,       // 39
    (void*)&positions_sources,            // 40
    (void*)&counterparty_sources,         // 41
    (void*)&mitigation_sources,           // 42
};

// The entry ignores its arguments and answers the export of the table.
u32 korbasis(u32, void**) {
    // The table is static, so the address given to the host stays good after this call returns, as
    // long as the module stays loaded. The host's answer goes back unchanged apart from the cast.
    return (u32)host::hiexprt(RSKBTBL_VECTOR_ID, (void*)rskbtbl, v_global_pidb_anchor);
}

// Takes the same vector number as the export, so the two must change together. It ends no handle;
// riskapi_term does that for each one.
i32 rskbtrm(void) { return host::wideprt(RSKBTBL_VECTOR_ID); }

}  // extern "C"

// 3 header words + slot 0 + 42 routines = 46 words, 184 bytes. This also ties the build to 4-byte
// pointers. Only the size is checked, not which routine sits in which slot.
static_assert(sizeof(rskbtbl) == 46 * 4, "rskbtbl is 46 words");
