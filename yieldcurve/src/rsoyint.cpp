// The class's registration, its life-cycle methods (init and term) and the
// instance lookup.
//
// Init and term work in the full-screen common area as their list context:
// when the call's environment names another, they pass a copy of the call
// record whose environment is a copy with the common area in its place.
// Whatever init made it gives back when it fails; term leaves no instance
// word behind that names freed memory.
#include <stdarg.h>
#include <string.h>

#include "kor/frame.h"
#include "kor/fsframe.h"
#include "kor/host.h"
#include "kor/objlist.h"
#include "kor/rskmsg.h"
#include "kor/yieldcurve.h"
#include "yccommon.h"

namespace {

enum : i32 {
    INIT_REFUSED = -496,  // the parent class refused, or the object cannot be made
    INIT_NO_INSTANCE = -1,
    G598 = 598,
    MSG_NO_INSTANCE_MEMORY = 103,
    MSG_NO_REGISTRATION = 52,
    MSG_NO_SECOND = 50,
};

enum : u32 {
    MODE_FLAGS_KEPT = 0x385E,
    MODE_FLAGS_SET = 0x401,
    MODE_FLAGS_MODE = 0x2,
};

// The call init and term pass on: the record itself when its environment
// names the common area already, else a copy whose environment is a copy
// naming it.
struct LifeCall {
    HostCall record;
    HostCallEnv env;
    HostCall* call;
};

void life_call(HostCall* call, FullScreenCommon* common, LifeCall* out) {
    out->call = call;
    if (!call || !call->env || call->env->frame_context == common) return;
    out->record = *call;
    out->env = *call->env;
    out->env.frame_context = common;
    out->record.env = &out->env;
    out->call = &out->record;
}

// Sends the initialisation or termination on to the parent class.
i32 to_parent(HostObjectList* object, const HostMethodRecord* method, FullScreenCommon* common, HostCall* call) {
    const FrameModeRecord& r = common->mode_record;
    u32 flags = (r.flags & MODE_FLAGS_KEPT) | MODE_FLAGS_SET;
    if (r.mode != 0) flags |= MODE_FLAGS_MODE;
    HostObjectInfo* info = object->info;
    void* parent = (object->flags & OBJECT_LIST_NO_PARENT) || (info->flags & OBJECT_NO_PARENT) ? nullptr
                                                                                               : info->parent;
    return host::posend(object, 0, (i32)r.mode, 0, yc::method_name(method), yc::method_length(method), call,
                        parent, flags);
}

}  // namespace

extern "C" {

i32 rsofptr(u32 flag, void** io, i32 n, ...) {
    if (flag == 0 || io == nullptr) return 0;
    Gcb* g = v_global_gcb_anchor;
    if (n < 0 || n > 0x3FFFFFFF) return 1;
    void** block = (void**)vmalloc_handler(g->memory, 4u * (u32)n, VM_F2004);
    if (!block) {
        rskmlog(nullptr, yc::G667, MSG_NO_REGISTRATION);
        return 1;
    }
    memset(block, 0, 4u * (u32)n);
    va_list ap;
    va_start(ap, n);
    for (i32 i = 0; i < n; ++i) block[i] = va_arg(ap, void*);
    va_end(ap);
    HostTask* task = gcb_current_task(g);
    const i32 rc = host::virv2g(block, block, n, task ? task->task_env : nullptr, v_global_pidb_anchor);
    i32* status = (i32*)io[1];
    if (rc != 0) {
        char line[80];
        const i32 len = host::xpsstr(line, (i32)sizeof line - 1, "rsofptr: bad return code %li from xyidv2g.",
                                     (long)rc);
        line[len > 0 && len < (i32)sizeof line ? len : 0] = 0;
        host::xebug(line);
        if (status) *status = rc;
        // The host did not take the block: it is given back.
        vmfree_handler(g->memory, block, 0, VM_FREE_UNSIZED);
        return 1;
    }
    if (status) *status = 0;
    u32* pair = (u32*)io[0];
    if (pair) {
        pair[0] = (u32)n;
        pair[1] = (u32)(uintptr_t)block;
    }
    return 0;
}

i32 yldself(void* object, YieldCurveInstance** instance, u32* second, const char* method, i32 method_length) {
    auto* obj = (HostObjectList*)object;
    *instance = nullptr;
    if (!obj) {
        rskmlog(nullptr, yc::G667, yc::MSG_NO_OBJECT, method_length, method);
        return 1;
    }
    YieldCurveInstance* in = yc::instance_of(obj);
    if (!in) {
        rskmlog(nullptr, yc::G667, yc::MSG_NO_INSTANCE, method_length, method);
        return 1;
    }
    *instance = in;
    if (!second) return 0;
    if (in->second != 0) {
        *second = in->second;
        return 0;
    }
    rskmlog(nullptr, yc::G667, MSG_NO_SECOND, method_length, method);
    *second = 0;
    return 1;
}

i32 rsoself(void* object, YieldCurveInstance** instance, u32* second, const char* method, i32 method_length) {
    return yldself(object, instance, second, method, method_length);
}

i32 rsoyint(void* call_in, void* object_in, void* method_in) {
    auto* object = (HostObjectList*)object_in;
    auto* method = (HostMethodRecord*)method_in;
    if (!object || !object->info) {
        rskmlog(nullptr, yc::G667, yc::MSG_NO_OBJECT, yc::method_length(method), yc::method_name(method));
        return 1;
    }
    auto* common = (FullScreenCommon*)host::fmcomgt();
    LifeCall lc;
    life_call((HostCall*)call_in, common, &lc);
    HostObjectInfo* info = object->info;
    if (to_parent(object, method, common, lc.call) != 0) {
        info->flags |= OBJECT_INIT_FAILED;
        return INIT_REFUSED;
    }
    Gcb* g = v_global_gcb_anchor;
    auto* in = (YieldCurveInstance*)vmalloc_handler(g->memory, sizeof(YieldCurveInstance), VM_F3006);
    if (!in) {
        info->flags |= OBJECT_INIT_FAILED;
        host::xpmlog(G598, MSG_NO_INSTANCE_MEMORY);
        return INIT_NO_INSTANCE;
    }
    in->object = nullptr;
    in->second = 0;
    if (rskgyi(common, &in->object) != YC_OK) {
        info->flags |= OBJECT_INIT_FAILED;
        vmfree_handler(g->memory, in, 0, VM_FREE_UNSIZED);
        return INIT_REFUSED;
    }
    info->instance = in;
    return 0;
}

i32 rsoytrm(void* call_in, void* object_in, void* method_in) {
    auto* object = (HostObjectList*)object_in;
    auto* method = (HostMethodRecord*)method_in;
    auto* common = (FullScreenCommon*)host::fmcomgt();
    LifeCall lc;
    life_call((HostCall*)call_in, common, &lc);
    if (i32 rc = host::posargs(lc.call, method ? method->arguments : nullptr, 0, 0, nullptr)) return rc;
    if (!object || !object->info) {
        rskmlog(nullptr, yc::G667, yc::MSG_NO_OBJECT, yc::method_length(method), yc::method_name(method));
        return 1;
    }
    if (YieldCurveInstance* in = yc::instance_of(object)) {
        rskgyt(common, in->object);
        in->object = nullptr;
        in->second = 0;
        // The object no longer names the instance: a later method finds
        // none, a second term frees nothing.
        object->info->instance = nullptr;
        vmfree_handler(v_global_gcb_anchor->memory, in, 0, VM_FREE_UNSIZED);
    }
    return to_parent(object, method, common, lc.call);
}

}  // extern "C"
