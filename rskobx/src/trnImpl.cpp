// The Methods component's implementation functions: what the class binding
// calls for each interface method and for Init.
//
// The instance data holds the instance's MethodContext; the translation
// handle of the RiskComponentContext lends its task lock.  An operation
// holds that lock from before it starts to after its reply is copied out:
// the answer area, the message area and the owner words are the context's,
// shared by every component given it, so calls on one context never run at
// once.
#include "kor/bind/methods.h"
#include "kor/obxrun.h"
#include "kor/sk.h"
#include "kor/trnobx.h"

namespace {

// One operation: the context's lock, the operation, the copy-out.  No reply
// written: 1, and no block is asked for.
template <class Operation>
i32 run(Comp* comp, CallContext* cc, char** retval, Operation operation) {
    InstanceData* inst = comp ? comp->instance : nullptr;
    auto* mc = inst ? (MethodContext*)inst->handle : nullptr;
    if (!mc) return 1;
    RskObxHandle* h = getRskObxHandle((RiskComponentContext*)inst->context);
    if (!h || rskobx_lock(h) != 0) return 1;
    i32 length = 0;
    const char* text = operation(mc, &length);
    i32 answer = text ? obx_copyOut(cc, text, length, retval) : 1;
    rskobx_unlock(h);
    return answer;
}

// The length an operation reads a request text's length from.
i32 length_of(const char* text) { return text ? (i32)skStrLen(text) : 0; }

}  // namespace

extern "C" {

i32 trnCompGetEntry_impl(Comp* comp, CallContext* cc, const char* MethodName, char** retval) {
    return run(comp, cc, retval,
               [&](MethodContext* mc, i32* len) { return trnobx_getMethod(mc, MethodName, len); });
}

i32 trnCompDeleteEntry_impl(Comp* comp, CallContext* cc, const char* MethodName, char** retval) {
    return run(comp, cc, retval,
               [&](MethodContext* mc, i32* len) { return trnobx_deleteMethod(mc, MethodName, len); });
}

i32 trnCompNewEntry_impl(Comp* comp, CallContext* cc, const char* MethodName, const char* Kind,
                         const char* Description, char** retval) {
    return run(comp, cc, retval, [&](MethodContext* mc, i32* len) {
        return trnobx_newMethod(mc, MethodName, Kind, Description, len);
    });
}

i32 trnCompCheckEntry_impl(Comp* comp, CallContext* cc, const char* xmlEntry, char** retval) {
    return run(comp, cc, retval, [&](MethodContext* mc, i32* len) {
        *len = length_of(xmlEntry);
        return trnobx_checkMethod(mc, xmlEntry, len);
    });
}

i32 trnCompSaveEntry_impl(Comp* comp, CallContext* cc, const char* xmlEntry, char** retval) {
    return run(comp, cc, retval, [&](MethodContext* mc, i32* len) {
        *len = length_of(xmlEntry);
        return trnobx_saveMethod(mc, xmlEntry, len);
    });
}

i32 trnCompCheckMethodVGL_impl(Comp* comp, CallContext* cc, const char* Environment, const char* xmlEntry,
                               char** retval) {
    return run(comp, cc, retval, [&](MethodContext* mc, i32* len) {
        *len = length_of(xmlEntry);
        return trnobx_checkMethodVGL(mc, Environment, xmlEntry, len);
    });
}

// The context first, then the MethodContext; an instance given a context
// whose translation handle cannot be had keeps none.  A second Init ends
// the context the first one made.
i32 trnCompInit_impl(Comp* comp, CallContext*, void* context) {
    if (!comp || !comp->instance) return 1;
    InstanceData* inst = comp->instance;
    trnobx_term(inst->handle);
    inst->handle = nullptr;
    inst->context = context;
    MethodContext* mc = trnobx_init((RiskComponentContext*)context);
    if (!mc) return 1;
    if (!getRskObxHandle((RiskComponentContext*)context)) {
        trnobx_term(mc);
        return 1;
    }
    inst->handle = mc;
    return 0;
}

}  // extern "C"
