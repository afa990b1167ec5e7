// The module entry of korsegw.  The editor's two component-language
// routines (actedit, actedvr) are registered once the editor window they
// start is built; until then the entry registers nothing and answers 1
// ("not registered").
#include "kor/frame.h"

KOR_MODULE(KORSEGW, korsegw)

extern "C" u32 korsegw(u32 flag, void** io) {
    if (flag == 0 || !io) return 0;
    return 1;
}
