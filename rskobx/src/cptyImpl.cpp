// The counterparty types component's implementation functions: every method
// of its table through the runner (kor/obxrun.h) and its translation.
#include "kor/cptyobx.h"
#include "kor/obxrun.h"

namespace {

// GetRPXScoringModelNames has no translation: it answers success at once,
// without a reply, whatever state the instance is in.
constexpr rskobx::AtOnce cptyobx_GetRPXScoringModelNames{};

}  // namespace

#define CPTY_IMPL(p, name, args) KOR_OBX_IMPL(p, cptyobx_, name, args)
KOR_CPTY_METHODS(CPTY_IMPL, cpty)
KOR_OBX_INIT(cpty)
