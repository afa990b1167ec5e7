// What the class's method routines share: the records the host hands them
// and the status they set.
#pragma once

#include "kor/gcb.h"
#include "kor/host.h"
#include "kor/objlist.h"
#include "kor/yieldcurve.h"

namespace yc {

enum : i32 {
    G667 = 667,
    MSG_NO_OBJECT = 68,    // a method runs without an object
    MSG_NO_INSTANCE = 49,  // the object has no YieldCurveInstance
};

inline const char* method_name(const HostMethodRecord* m) { return m && m->name ? m->name : ""; }
inline i32 method_length(const HostMethodRecord* m) { return m && m->name && m->length > 0 ? m->length : 0; }

// The object's instance, null when it has none (or no instance
// information, or an instance without its object).
inline YieldCurveInstance* instance_of(const HostObjectList* object) {
    if (!object || !object->info) return nullptr;
    auto* in = (YieldCurveInstance*)object->info->instance;
    return in && in->object ? in : nullptr;
}

// The calling method's status: the numeric area (0 success, 1 failure)
// and the text area.
inline void set_status(const HostCall* call, i32 status) {
    if (call && call->status) host::pscpsnd(call->status->numeric_area, (double)status);
}
inline void set_message(const HostCall* call, const char* text, i32 length) {
    if (call && call->status) host::pscpscd(call->status->text_area, text, length);
}

}  // namespace yc
