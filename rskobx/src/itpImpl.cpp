// The instrument types component's implementation functions: every method
// of its table through the runner (kor/obxrun.h) and its translation.
#include "kor/itpobx.h"
#include "kor/obxrun.h"

#define ITP_IMPL(p, name, args) KOR_OBX_IMPL(p, itpobx_, name, args)
KOR_ITP_METHODS(ITP_IMPL, itp)
KOR_OBX_INIT(itp)
