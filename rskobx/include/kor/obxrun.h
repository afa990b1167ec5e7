// The implementation functions of the type components: what the class
// binding calls for each interface method and for Init, run the same way for
// every component.
//
// One call (obx_run): the translation handle's task lock, the set-up of a
// per-call copy of the handle (hand-over of the context's "__DPD_ROOT"
// nodes, a pool and a buffer lent), the translation, the copy-out of its
// reply into a block the call context places (obx_copyOut), the clean-up,
// the lock given back.  The lock is held from before the set-up to after
// the clean-up, so calls of any instances of any components sharing one
// context never run at once; the reply is copied out before the clean-up,
// since the lent buffer is reset when it is lent again.
//
// A component's implementation file only names its translations: with the
// method table of kor/bind/methods.h,
//
//   #define CPTY_IMPL(p, name, args) KOR_OBX_IMPL(p, cptyobx_, name, args)
//   KOR_CPTY_METHODS(CPTY_IMPL, cpty)
//   KOR_OBX_INIT(cpty)
//
// defines cptyComp<Method>_impl for every method, each calling
// cptyobx_<Method>(copy, its texts..., &length), and cptyCompInit_impl.  A
// method without a translation has a constant of type rskobx::AtOnce under
// the translation's name: it answers 0 at once, without a reply.
#pragma once

#include "kor/bind/methods.h"
#include "kor/rskobx.h"

extern "C" {

// Places a block of length bytes through the call context's allocator,
// under the call context's lock (bit OBX_CTX_REPLY_LOCKED of its flags set
// while the lock is held; the allocator's result word kept in
// alloc_result), and copies the text into it, no terminator added.  0 with
// the block in *retval; 1 when the lock cannot be taken, there is no
// allocator or it gives no block (*retval then null; untouched when the
// lock was refused or there is no allocator).
KOR_LOCAL i32 obx_copyOut(CallContext* cc, const char* text, i32 length, char** retval);

// A translation as the runner calls it: writes the reply into the copy's
// buffer and answers it with its length in *length, or null when no reply
// can be made.  call is what obx_run was given.
typedef const char* (*RskObxStep)(RskObxHandle* copy, void* call, i32* length);

// One call of an implementation function: the instance's translation handle
// (none: 1, nothing touched), its lock (held by another call of the calling
// task: 1), the set-up (any step failed: 1, no reply), step, the copy-out
// of its reply (null: 1), the clean-up.  0 when the reply was handed out.
KOR_LOCAL i32 obx_run(Comp* comp, CallContext* cc, char** retval, RskObxStep step, void* call);

// Init: keeps the context in the instance data, then the context's cached
// translation handle (getRskObxHandle); 0, or 1 when no handle can be had.
KOR_LOCAL i32 obx_init(Comp* comp, CallContext* cc, void* context);

}  // extern "C"

namespace rskobx {

// obx_run with a callable translate(copy, &length).
template <class F>
inline i32 run(Comp* comp, CallContext* cc, char** retval, F translate) {
    return obx_run(
        comp, cc, retval,
        [](RskObxHandle* copy, void* call, i32* length) { return (*(F*)call)(copy, length); }, &translate);
}

// The implementation of a method of one, two or three texts through its
// translation.
inline i32 impl(const char* (*translate)(RskObxHandle*, const char*, i32*), Comp* comp, CallContext* cc,
                char** retval, const char* a) {
    return run(comp, cc, retval, [=](RskObxHandle* copy, i32* length) { return translate(copy, a, length); });
}
inline i32 impl(const char* (*translate)(RskObxHandle*, const char*, const char*, i32*), Comp* comp,
                CallContext* cc, char** retval, const char* a, const char* b) {
    return run(comp, cc, retval,
               [=](RskObxHandle* copy, i32* length) { return translate(copy, a, b, length); });
}
inline i32 impl(const char* (*translate)(RskObxHandle*, const char*, const char*, const char*, i32*),
                Comp* comp, CallContext* cc, char** retval, const char* a, const char* b, const char* c) {
    return run(comp, cc, retval,
               [=](RskObxHandle* copy, i32* length) { return translate(copy, a, b, c, length); });
}

// A method without a translation: success at once, whatever state the
// instance is in: no set-up, no hand-over, no risk API call, no reply.
struct AtOnce {};
template <class... Texts>
inline i32 impl(AtOnce, Comp*, CallContext*, char** retval, Texts...) {
    if (retval) *retval = nullptr;
    return 0;
}

}  // namespace rskobx

// The implementation function of method name of component p, calling the
// translation translation##name.
#define KOR_OBX_IMPL(p, translation, name, args)                                                   \
    extern "C" i32 p##Comp##name##_impl(Comp* comp, CallContext* cc, KOR_BIND_PARAMS args,          \
                                        char** retval) {                                            \
        return rskobx::impl(translation##name, comp, cc, retval, KOR_BIND_UNPAREN args);            \
    }

// Init of component p.
#define KOR_OBX_INIT(p) \
    extern "C" i32 p##CompInit_impl(Comp* comp, CallContext* cc, void* context) { return obx_init(comp, cc, context); }
