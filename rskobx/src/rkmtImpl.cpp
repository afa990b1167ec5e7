// The mitigation types component's implementation functions: every method
// of its table through the runner (kor/obxrun.h) and its translation.
#include "kor/obxrun.h"
#include "kor/rskmitobx.h"

#define RKMT_IMPL(p, name, args) KOR_OBX_IMPL(p, rskmitobx_, name, args)
KOR_RKMT_METHODS(RKMT_IMPL, rkmt)
KOR_OBX_INIT(rkmt)
