// The portfolio data sources component's implementation functions: every
// method of its table through the runner (kor/obxrun.h) and its
// translation.
#include "kor/obxrun.h"
#include "kor/pdsobx.h"

#define PDS_IMPL(p, name, args) KOR_OBX_IMPL(p, pdsobx_, name, args)
KOR_PDS_METHODS(PDS_IMPL, pds)
KOR_OBX_INIT(pds)
