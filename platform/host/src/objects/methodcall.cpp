// Class method calls and the status of the calling method (vector 103).
#include "korsim/methodcall.h"

#include <cstring>
#include <mutex>
#include <set>

#include "korsim/host.h"
#include "korsim/lists.h"

namespace korsim {

namespace {

// Lets a called class method hand results back to its caller. A MethodCall sets up the name,
// object and arguments, enters itself in the live set and runs the routine through invoke; the
// routine passes an area address to sim_pscpsnd or sim_pscpscd, and of_area finds the live call
// that owns it. g_mu guards the set alone, so a call has to outlive its routine.
std::mutex g_mu;
std::set<MethodCall*>& live() {
    static std::set<MethodCall*> s;
    return s;
}

// Declares h in the calling function and may return a forced status before the arguments are
// looked at.
#define PS_ENTER(name)                                                   \
    Host& h = host();                                                    \
    h.note_call(sig::name##_v, sig::name##_s);                           \
    if (auto forced_ = h.forced(sig::name##_v, sig::name##_s)) return *forced_

enum : i32 { PS_OK = 0, PS_NO_CALL = 1, PS_NO_RESULT = 2 };

// The status goes to result argument `position`, which must be of `kind`.
i32 hand_to(MethodCall* m, size_t position, CallArg::Kind kind, CallArg** out) {
    if (!m) return PS_NO_CALL;
    RoutineCall& c = m->call();
    // Positions count from 1. A call with one argument answers PS_NO_RESULT for position 2, as
    // does an argument of another kind.
    if (c.size() < position || c.arg(position).kind != kind) return PS_NO_RESULT;
    *out = &c.arg(position);
    return PS_OK;
}

i32 sim_pscpsnd(void* area, double value) {
    PS_ENTER(pscpsnd);
    MethodCall* m = MethodCall::of_area(area);
    // of_area matches either area of a call, so the text area passed here by mistake is turned
    // into PS_NO_CALL.
    if (m && area != m->status()->numeric_area) m = nullptr;
    CallArg* a;
    if (i32 rc = hand_to(m, 1, CallArg::NumberResult, &a)) return rc;
    a->number = value;
    a->returned = true;
    return PS_OK;
}

i32 sim_pscpscd(void* area, const char* text, i32 length) {
    PS_ENTER(pscpscd);
    MethodCall* m = MethodCall::of_area(area);
    if (m && area != m->status()->text_area) m = nullptr;
    if (length < 0 || (length > 0 && !text)) return PS_NO_RESULT;
    CallArg* a;
    if (i32 rc = hand_to(m, 2, CallArg::TextResult, &a)) return rc;
    a->text.assign(length ? text : "", (size_t)length);
    a->returned = true;
    return PS_OK;
}

}  // namespace

MethodCall::MethodCall(i32 object_id, std::string method, std::vector<CallArg> args)
    : name_(std::move(method)), call_(std::move(args), &status_) {
    object_number_ = object_id;
    status_.object_number = &object_number_;
    object_ = object_id ? (void*)list_handle(object_id) : nullptr;
    method_.name = name_.c_str();
    method_.length = (i32)name_.size();
    method_.arguments = call_.arguments();
    call_.record()->env->frame_object = frame_object_;
    // Registered last, so of_area cannot find a call whose fields are still being set.
    std::lock_guard<std::mutex> l(g_mu);
    live().insert(this);
}

MethodCall::~MethodCall() {
    std::lock_guard<std::mutex> l(g_mu);
    live().erase(this);
}

i32 MethodCall::invoke(method_routine_fn f) { return f(record(), object_, &method_); }

MethodCall* MethodCall::of_area(const void* area) {
    std::lock_guard<std::mutex> l(g_mu);
    for (MethodCall* m : live())
        if (area == m->status_.numeric_area || area == m->status_.text_area) return m;
    return nullptr;
}

void bind_method_call_routines(Host& h) {
    KORSIM_BIND(h, pscpsnd, &sim_pscpsnd);
    KORSIM_BIND(h, pscpscd, &sim_pscpscd);
}

}  // namespace korsim
