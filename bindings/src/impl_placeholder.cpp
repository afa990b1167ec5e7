// Placeholder implementations: until a component's translation code is
// built, every method and Init answers 1 ("no reply could be made"), and
// Init keeps the context it was given.  Built into the deliverable named
// by KOR_BIND_<P>; a component with its own implementation unit (korprty:
// rskobx/) does not carry this one.
#include "kor/bind/methods.h"

#define KOR_BIND_PLACEHOLDER_(p, name, args) \
    i32 p##Comp##name##_impl(Comp*, CallContext*, KOR_BIND_PARAMS args, char**) { return 1; }
#define KOR_BIND_PLACEHOLDERS(p, LIST)                                \
    LIST(KOR_BIND_PLACEHOLDER_, p)                                    \
    i32 p##CompInit_impl(Comp* comp, CallContext*, void* context) {   \
        if (comp && comp->instance) comp->instance->context = context; \
        return 1;                                                     \
    }

#if defined(KOR_BIND_PDS)
KOR_BIND_PLACEHOLDERS(pds, KOR_PDS_METHODS)
#elif defined(KOR_BIND_ITP)
KOR_BIND_PLACEHOLDERS(itp, KOR_ITP_METHODS)
#elif defined(KOR_BIND_RKMT)
KOR_BIND_PLACEHOLDERS(rkmt, KOR_RKMT_METHODS)
#elif defined(KOR_BIND_TRN)
KOR_BIND_PLACEHOLDERS(trn, KOR_TRN_METHODS)
void trnobx_term(void*) {}
#endif
