// Calls of class methods on the stand-in host: what the host hands a
// method routine of a component-language class, and the status a method
// sets (vector 103).
//
// The host calls a method routine as f(call, object, method): the call
// record (kor/gcb.h HostCall) names the calling frame's environment (list
// context at +0x70, frame object at +4) and the call status block (+8):
// the calling object's number (a double, the object list's id) and the two
// status areas.  The object record is the object list's handle
// (kor/objlist.h), the method record (HostMethodRecord) the method's name
// and its argument vector, which posargs reads.  pscpsnd and pscpscd on
// the status areas hand their value to the call's result arguments 1 (a
// numeric result variable) and 2 (a text result variable).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "korsim/langcall.h"

namespace korsim {

typedef i32 (*method_routine_fn)(void* call, void* object, void* method);

class MethodCall {
public:
    // object_id: the object list (0: no object record).
    MethodCall(i32 object_id, std::string method, std::vector<CallArg> args);
    ~MethodCall();
    MethodCall(const MethodCall&) = delete;
    MethodCall& operator=(const MethodCall&) = delete;

    i32 invoke(method_routine_fn f);
    i32 invoke(void* f) { return invoke((method_routine_fn)f); }

    HostCall* record() { return call_.record(); }
    void* object() const { return object_; }
    HostMethodRecord* method() { return &method_; }
    HostCallStatus* status() { return &status_; }
    FrameContext* context() { return call_.context(); }
    void* frame_object() { return frame_object_; }
    RoutineCall& call() { return call_; }
    // Makes the object number the status block names: missing (null
    // pointer) or this value.
    void set_object_number(const double* number) { status_.object_number = number; }

    // The call whose status area this is, null when none.
    static MethodCall* of_area(const void* area);

private:
    HostCallStatus status_{};
    double object_number_ = 0;
    std::string name_;
    HostMethodRecord method_{};
    u8 frame_object_[64] = {};
    void* object_ = nullptr;
    RoutineCall call_;
};

}  // namespace korsim
