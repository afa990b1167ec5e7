// The module entry of korcurve: registers YieldCurveMethodTable, the eight
// method routines of the yield-curve class in slot order.
#include "kor/frame.h"
#include "kor/yieldcurve.h"

KOR_MODULE(KORCURVE, korcurve)

extern "C" u32 korcurve(u32 flag, void** io) {
    return (u32)rsofptr(flag, io, 8, (void*)&rsoyint, (void*)&rsoytrm, (void*)&rsoydeb, (void*)&rsoyopn,
                        (void*)&rsoyerr, (void*)&rsoyrdd, (void*)&rsoyrdl, (void*)&rsoysvl);
}
