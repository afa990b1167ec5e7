// A module that carries every text and kernel helper, so that the module
// symbol check sees what they need from outside (nothing but memory moves
// and the OS clock: no libatomic, no libc string routines).
#include "kor/frame.h"
#include "kor/ktime.h"
#include "kor/qjl.h"
#include "kor/sk.h"
#include "kor/text.h"

KOR_MODULE(KORSEGW, fixture_helpers_entry)

extern "C" u32 fixture_helpers_entry(u32, void**) { return 0; }

// Every helper, by address, so none is dropped by --gc-sections.
KOR_EXPORT void* const fixture_helper_table[] = {
    (void*)&vzmp, (void*)&wzstjls, (void*)&wzstrip, (void*)&wzstcom, (void*)&wzbcup,
    (void*)&wzstlen, (void*)&min, (void*)&max,
    (void*)&skStrLen, (void*)&skStrTLen, (void*)&skStrCpy, (void*)&skStrTCpy, (void*)&skStrUp,
    (void*)&skStrLow, (void*)&skMemSet, (void*)&skMemTSet, (void*)&skMemCpy, (void*)&skMemSCpy,
    (void*)&skMemDup, (void*)&skMemCmp, (void*)&skWMemCmp, (void*)&skMemScan, (void*)&skMemNScan,
    (void*)&skMemTNScan, (void*)&skMemNot, (void*)&skMemTNot, (void*)&skMissArray,
    (void*)&skUnsup,
    (void*)&qjAtomicInit, (void*)&qjAtomicDestroy, (void*)&qjAtomicSet, (void*)&qjAtomicAdd,
    (void*)&qjAtomicAnd, (void*)&qjAtomicOr, (void*)&qjAStackPush, (void*)&qjAStackPop,
    (void*)&bkIncMax_t,
    (void*)&qjlMessageToBuf, (void*)&qjlMessageToJnl, (void*)&qjlStatusToBuf,
    (void*)&qjlStatusToJnl, (void*)&LoggerCapture, (void*)&LoggerRender,
    (void*)&bkztod, (void*)&qjzdttme, (void*)&qjztime,
    nullptr,
};
