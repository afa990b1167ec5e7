// The counterparty types component's implementation functions: what the
// class binding calls for each interface method and for Init.
//
// A call holds the translation handle's task lock from before its set-up to
// after its clean-up, so calls of any instances sharing one context never
// run at once; the reply is copied out of the lent buffer before the
// clean-up, since the buffer is reset when it is lent again.
#include <string.h>

#include "kor/bind/methods.h"
#include "kor/cptyobx.h"

namespace {

RskObxHandle* handle_of(Comp* comp) {
    return comp && comp->instance ? (RskObxHandle*)comp->instance->handle : nullptr;
}

// Places a block of length bytes through the call context, under its lock,
// and copies the reply into it (no terminator).  0 done, 1 no block.
//
// This is the one allocation of a set or delete that comes after the change
// and is not secured ahead: the block is the caller's, of the reply's exact
// length, which is known only once the reply is written, and the call
// context has no way to take a block back.  When it is refused, the call
// answers 1 and the client has to read back what the request did.
i32 copy_out(CallContext* cc, const char* text, i32 length, char** retval) {
    if (!cc || !retval || !cc->ctx_ops || !cc->ctx_ops->alloc_reply) return 1;
    ObxLockObject* lock = cc->lock;
    if (lock) {
        if (lock->take(lock, 1, 1) != 0) return 1;
        cc->flags |= OBX_CTX_REPLY_LOCKED;
    }
    *retval = nullptr;
    cc->alloc_result = cc->ctx_ops->alloc_reply(cc, 0, length, retval);
    if (lock) {
        lock->release(lock);
        cc->flags &= ~OBX_CTX_REPLY_LOCKED;
    }
    if (!*retval) return 1;
    if (length > 0) memcpy(*retval, text, (size_t)length);
    return 0;
}

// One call: lock, set-up, translation, copy-out, clean-up, unlock.
template <class Translate>
i32 run(Comp* comp, CallContext* cc, char** retval, Translate translate) {
    RskObxHandle* h = handle_of(comp);
    if (!h) return 1;
    if (rskobx_lock(h) != 0) return 1;
    RskObxHandle copy;
    memset(&copy, 0, sizeof copy);
    i32 answer = 1;
    if (setupRskOBX(h, &copy) == 0) {
        i32 length = 0;
        const char* text = translate(&copy, &length);
        if (text) answer = copy_out(cc, text, length, retval);
    }
    unsetupRskOBX(h, &copy);
    rskobx_unlock(h);
    return answer;
}

}  // namespace

extern "C" {

i32 cptyCompGetCounterpartyTypeCount_impl(Comp* comp, CallContext* cc, const char* env_identifier,
                                          char** retval) {
    return run(comp, cc, retval, [&](RskObxHandle* c, i32* n) {
        return cptyobx_GetCounterpartyTypeCount(c, env_identifier, n);
    });
}

i32 cptyCompGetCounterpartyTypeNames_impl(Comp* comp, CallContext* cc, const char* env_identifier,
                                          const char* inputXML, char** retval) {
    return run(comp, cc, retval, [&](RskObxHandle* c, i32* n) {
        return cptyobx_GetCounterpartyTypeNames(c, env_identifier, inputXML, n);
    });
}

i32 cptyCompGetCounterpartyTypeDefaults_impl(Comp* comp, CallContext* cc, const char* env_identifier,
                                             char** retval) {
    return run(comp, cc, retval, [&](RskObxHandle* c, i32* n) {
        return cptyobx_GetCounterpartyTypeDefaults(c, env_identifier, n);
    });
}

i32 cptyCompGetCounterpartyTypeAttributes_impl(Comp* comp, CallContext* cc, const char* env_identifier,
                                               const char* name, char** retval) {
    return run(comp, cc, retval, [&](RskObxHandle* c, i32* n) {
        return cptyobx_GetCounterpartyTypeAttributes(c, env_identifier, name, n);
    });
}

i32 cptyCompSetCounterpartyTypeAttributes_impl(Comp* comp, CallContext* cc, const char* env_identifier,
                                               const char* inputXML, char** retval) {
    return run(comp, cc, retval, [&](RskObxHandle* c, i32* n) {
        return cptyobx_SetCounterpartyTypeAttributes(c, env_identifier, inputXML, n);
    });
}

i32 cptyCompDeleteCounterpartyTypeAttributes_impl(Comp* comp, CallContext* cc,
                                                  const char* env_identifier, const char* name,
                                                  char** retval) {
    return run(comp, cc, retval, [&](RskObxHandle* c, i32* n) {
        return cptyobx_DeleteCounterpartyTypeAttributes(c, env_identifier, name, n);
    });
}

// The method has no translation: it answers success with no reply at once,
// whatever state the instance is in.
i32 cptyCompGetRPXScoringModelNames_impl(Comp*, CallContext*, const char*, char** retval) {
    if (retval) *retval = nullptr;
    return 0;
}

i32 cptyCompInit_impl(Comp* comp, CallContext*, void* context) {
    if (!comp || !comp->instance) return 1;
    comp->instance->context = context;
    comp->instance->handle = getRskObxHandle((RiskComponentContext*)context);
    return comp->instance->handle ? 0 : 1;
}

}  // extern "C"
