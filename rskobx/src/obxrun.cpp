// The implementation functions' runner: one call from the handle's lock to
// its clean-up, the reply copied out between.
#include <string.h>

#include "kor/obxrun.h"

namespace {

RskObxHandle* handle_of(Comp* comp) {
    return comp && comp->instance ? (RskObxHandle*)comp->instance->handle : nullptr;
}

}  // namespace

extern "C" {

// This is the one allocation of a set or delete that comes after the change
// and is not secured ahead: the block is the caller's, of the reply's exact
// length, which is known only once the reply is written, and the call
// context has no way to take a block back.  When it is refused, the call
// answers 1 and the client has to read back what the request did.
i32 obx_copyOut(CallContext* cc, const char* text, i32 length, char** retval) {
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

i32 obx_run(Comp* comp, CallContext* cc, char** retval, RskObxStep step, void* call) {
    RskObxHandle* h = handle_of(comp);
    if (!h || !step) return 1;
    if (rskobx_lock(h) != 0) return 1;
    RskObxHandle copy;
    memset(&copy, 0, sizeof copy);
    i32 answer = 1;
    if (setupRskOBX(h, &copy) == 0) {
        i32 length = 0;
        const char* text = step(&copy, call, &length);
        if (text) answer = obx_copyOut(cc, text, length, retval);
    }
    unsetupRskOBX(h, &copy);
    rskobx_unlock(h);
    return answer;
}

i32 obx_init(Comp* comp, CallContext*, void* context) {
    if (!comp || !comp->instance) return 1;
    comp->instance->context = context;
    comp->instance->handle = getRskObxHandle((RiskComponentContext*)context);
    return comp->instance->handle ? 0 : 1;
}

}  // extern "C"
