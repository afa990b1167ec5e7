// Vector 233 of the stand-in host: positional arguments and results of
// component-language routines, and method sends.
#include "korsim/langcall.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <map>

#include "korsim/frames.h"
#include "korsim/host.h"
#include "korsim/lists.h"

namespace korsim {

namespace {

// Passes positional arguments to routines and takes their results back. A RoutineCall owns the
// arguments and the call record, registers both addresses while it lives, and invoke hands them to
// the routine. The routine calls back with those addresses: sim_posargs checks and unpacks the
// arguments, and sim_posretd and sim_posretc write into result arguments, which number_result and
// text_result read afterwards. Method sends are only recorded, for method_sends to list. One mutex
// guards the two call maps and another the sends.
std::mutex g_calls_mu;
// Keyed by the address of each call's record_. Callers hold g_calls_mu for as long as they use the
// map or an iterator into it.
std::map<const void*, RoutineCall*>& live_calls() {
    static std::map<const void*, RoutineCall*> m;
    return m;
}
// The same calls by their argument vectors.
std::map<const void*, RoutineCall*>& live_arguments() {
    static std::map<const void*, RoutineCall*> m;
    return m;
}

std::mutex g_sends_mu;
std::vector<MethodSend>& sends() {
    static std::vector<MethodSend> v;
    return v;
}

// Must open a routine: it declares h, which the body uses, and may return at once. The call is
// noted before the forced answer is looked up, so a forced call is noted too.
#define POS_ENTER(name)                                                  \
    Host& h = host();                                                    \
    h.note_call(sig::name##_v, sig::name##_s);                           \
    if (auto forced_ = h.forced(sig::name##_v, sig::name##_s)) return *forced_

const char* kind_name(CallArg::Kind k) {
    switch (k) {
        case CallArg::Number: return "a number";
        case CallArg::Integer: return "an integer";
        case CallArg::Text: return "a text";
        case CallArg::List: return "a list";
        case CallArg::NumberResult: return "a numeric result variable";
        case CallArg::TextResult: return "a text result variable";
    }
    return "?";
}

// One triple of the variadic list. What p1 and p2 point to depends on code; for POS_CHARACTER, p2
// is an input.
struct Descriptor {
    i32 code;
    void* p1;
    void* p2;
};

bool known_code(i32 c) {
    return c == POS_TEXT || c == POS_NUMBER || c == POS_INTEGER || c == POS_NUMERIC_RESULT ||
           c == POS_CHARACTER || c == POS_LIST;
}

bool whole_i32(double d) { return d >= -2147483648.0 && d <= 2147483647.0 && d == std::floor(d); }

// Whether argument a fits descriptor d; when `store`, fills d's outputs.
bool fits(const Descriptor& d, CallArg& a, bool store, double missing) {
    switch (d.code) {
        case POS_TEXT: {
            // A text descriptor without p1 asks for a text result variable, so there is nothing to
            // store; the routine fills it through sim_posretc.
            if (!d.p1) return a.kind == CallArg::TextResult;
            if (a.kind != CallArg::Text && a.kind != CallArg::TextResult) return false;
            if (store) {
                *(const char**)d.p1 = a.text.c_str();
                // The text pointer stored above is the argument's own buffer: it holds until that
                // argument's text changes or the call ends.
                if (d.p2) *(i32*)d.p2 = (i32)a.text.size();
            }
            return true;
        }
        case POS_NUMBER: {
            double v;
            bool miss;
            if (a.kind == CallArg::Number || a.kind == CallArg::Integer) {
                miss = a.missing;
                v = miss ? missing : a.number;
            } else if (a.kind == CallArg::NumberResult) {
                // A result variable starts as NaN, so it reads as missing until the routine
                // returns a number; the NaN itself is passed on, not the host's missing value.
                miss = std::isnan(a.number);
                v = a.number;
            } else {
                return false;
            }
            if (store) {
                if (d.p1) *(double*)d.p1 = v;
                if (d.p2) *(i32*)d.p2 = miss ? 1 : 0;
            }
            return true;
        }
        case POS_INTEGER: {
            i32 v = 0;
            bool miss = false;
            if (a.kind == CallArg::List) {
                // A list may be taken as an integer, which gives its id.
                v = a.list;
            } else if (a.kind == CallArg::Number || a.kind == CallArg::Integer ||
                       a.kind == CallArg::NumberResult) {
                miss = a.kind == CallArg::NumberResult ? std::isnan(a.number) : a.missing;
                if (!miss) {
                    // A fraction or an out-of-range number is a mismatch, not rounded. A missing
                    // value skips this test and stores 0 with the flag set to 1.
                    if (!whole_i32(a.number)) return false;
                    v = (i32)a.number;
                }
            } else {
                return false;
            }
            if (store) {
                if (d.p1) *(i32*)d.p1 = v;
                if (d.p2) *(i32*)d.p2 = miss ? 1 : 0;
            }
            return true;
        }
        case POS_NUMERIC_RESULT:
            return a.kind == CallArg::NumberResult;
        case POS_CHARACTER: {
            // p2 is the host's option text: 'U' upper-cases the letter.  An
            // empty text hands a blank.
            if (a.kind != CallArg::Text) return false;
            char c = a.text.empty() ? ' ' : a.text[0];
            // With 'U' in the option text, "abc" gives 'A' (97 - 32 = 65). Only a to z are
            // changed.
            if (d.p2 && std::strchr((const char*)d.p2, 'U') && c >= 'a' && c <= 'z') c = (char)(c - 32);
            if (store && d.p1) *(char*)d.p1 = c;
            return true;
        }
        case POS_LIST: {
            if (a.kind != CallArg::List) return false;
            if (store) {
                // Id 0 stands for no list and gives a null handle, though the id is still stored
                // through p2.
                if (d.p1) *(void**)d.p1 = a.list ? (void*)list_handle(a.list) : nullptr;
                if (d.p2) *(i32*)d.p2 = a.list;
            }
            return true;
        }
    }
    return false;
}

const char* descriptor_want(i32 code, bool result) {
    switch (code) {
        case POS_TEXT: return result ? "a text result variable" : "a text";
        case POS_NUMBER: return "a number";
        case POS_INTEGER: return "an integer";
        case POS_NUMERIC_RESULT: return "a numeric result variable";
        case POS_CHARACTER: return "a character";
        case POS_LIST: return "a list";
    }
    return "?";
}

i32 sim_posargs(void* call, void* arguments, i32 least, i32 most, i32* count, ...) {
    POS_ENTER(posargs);
    // The call is found by its argument vector, not its record, because the record may be a copy;
    // owns_record then checks that the two belong together.
    RoutineCall* c = RoutineCall::of_arguments(arguments);
    if (!c || !c->owns_record(call)) {
        h.add_log("posargs: not a call of this host", true);
        return POS_NOCALL;
    }
    const i32 given = (i32)c->size();
    if (given < least || given > most) {
        h.add_log(format("posargs: %d arguments given, the routine takes %d to %d", given, least,
                         most),
                  true);
        return POS_COUNT;
    }
    std::vector<Descriptor> ds;
    va_list ap;
    va_start(ap, count);
    // Reads most triples, however many arguments were given, so the caller must pass a full i32,
    // pointer, pointer set for each possible argument.
    for (i32 i = 0; i < most; ++i) {
        Descriptor d;
        d.code = va_arg(ap, i32);
        d.p1 = va_arg(ap, void*);
        d.p2 = va_arg(ap, void*);
        ds.push_back(d);
    }
    va_end(ap);
    for (i32 i = 0; i < most; ++i) {
        if (!known_code(ds[(size_t)i].code)) {
            h.add_log(format("posargs: descriptor %d has the unknown code %d", i + 1,
                             ds[(size_t)i].code),
                      true);
            return POS_DESCRIPTOR;
        }
    }
    const double missing = h.missing();
    // First pass, without storing: if argument 3 has the wrong kind, the outputs for 1 and 2 are
    // still untouched when POS_KIND is returned.
    for (i32 i = 0; i < given; ++i) {
        CallArg& a = c->arg((size_t)i + 1);
        if (!fits(ds[(size_t)i], a, false, missing)) {
            h.add_log(format("posargs: argument %d is %s where the routine wants %s", i + 1,
                             kind_name(a.kind),
                             descriptor_want(ds[(size_t)i].code, ds[(size_t)i].p1 == nullptr)),
                      true);
            return POS_KIND;
        }
    }
    // With 2 arguments given out of 4 possible, the outputs of descriptors 3 and 4 keep what the
    // caller put there.
    for (i32 i = 0; i < given; ++i) fits(ds[(size_t)i], c->arg((size_t)i + 1), true, missing);
    if (count) *count = given;
    return POS_OK;
}

// The result argument for result number n (position n - 1), or an answer.
i32 result_arg(void* call, i32 n, CallArg::Kind kind, CallArg** out) {
    RoutineCall* c = RoutineCall::of(call);
    if (!c) return POS_NOCALL;
    // Results count from 2: with three arguments, n may be 2 to 4, meaning positions 1 to 3.
    // Testing n < 2 first keeps the cast from wrapping a negative.
    if (n < 2 || (size_t)(n - 1) > c->size()) return POS_COUNT;
    CallArg& a = c->arg((size_t)n - 1);
    if (a.kind != kind) return POS_KIND;
    *out = &a;
    return POS_OK;
}

i32 sim_posretd(void* call, i32 n, double value, i32) {
    POS_ENTER(posretd);
    CallArg* a;
    // Passing on only a nonzero rc relies on POS_OK being 0; a is set only in that case.
    if (i32 rc = result_arg(call, n, CallArg::NumberResult, &a)) return rc;
    a->number = value;
    // Set apart from the value, so that number_result can tell a returned NaN from a variable
    // never written.
    a->returned = true;
    return POS_OK;
}

i32 sim_posretc(void* call, i32 n, const char* text, i32 length) {
    POS_ENTER(posretc);
    CallArg* a;
    if (i32 rc = result_arg(call, n, CallArg::TextResult, &a)) return rc;
    if (length == kSlNulTerminated && text) length = (i32)std::strlen(text);
    // Also catches a null text given as NUL-terminated, whose length was left at the negative
    // marker. Null is accepted only with length 0.
    if (length < 0 || (length > 0 && !text)) return POS_KIND;
    a->text.assign(length ? text : "", (size_t)length);
    a->returned = true;
    return POS_OK;
}

i32 sim_posend(void* object, i32 id, i32, i32, const char* method, i32 length, void* call,
               void* parent, u32 flags) {
    POS_ENTER(posend);
    if (!object || !method || length < 0) return 1;
    std::lock_guard<std::mutex> l(g_sends_mu);
    // The method name is copied by length, so it needs no terminator and the caller's buffer may
    // go.
    sends().push_back({object, id, std::string(method, (size_t)length), call, parent, flags});
    return 0;
}

}  // namespace

CallArg CallArg::num(double d) {
    CallArg a;
    a.kind = Number;
    a.number = d;
    a.missing = std::isnan(d);
    return a;
}
CallArg CallArg::missing_num() { return num(std::nan("")); }
CallArg CallArg::integer(i32 v) {
    CallArg a;
    a.kind = Integer;
    a.number = v;
    return a;
}
CallArg CallArg::missing_int() {
    CallArg a;
    a.kind = Integer;
    a.number = std::nan("");
    a.missing = true;
    return a;
}
CallArg CallArg::str(std::string t) {
    CallArg a;
    a.kind = Text;
    a.text = std::move(t);
    return a;
}
CallArg CallArg::list_arg(i32 id) {
    CallArg a;
    a.kind = List;
    a.list = id;
    return a;
}
CallArg CallArg::num_result() {
    CallArg a;
    a.kind = NumberResult;
    // NaN marks the variable as not yet filled, which fits reads as missing.
    a.number = std::nan("");
    return a;
}
CallArg CallArg::text_result() {
    CallArg a;
    a.kind = TextResult;
    return a;
}

// The record, environment and frame point at one another inside this object, and the maps hold its
// address, so it must stay where it was built until destroyed.
RoutineCall::RoutineCall(std::vector<CallArg> args, HostCallStatus* status) : args_(std::move(args)) {
    record_.env = &env_;
    record_.status = status;
    init_frame_context(&frame_);
    env_.frame_context = &frame_;
    push_frame_context(&frame_);
    std::lock_guard<std::mutex> l(g_calls_mu);
    live_calls()[&record_] = this;
    live_arguments()[&args_] = this;
}

RoutineCall::~RoutineCall() {
    pop_frame_context(&frame_);
    // Unregistered before the members go, so that a lookup cannot find a record or argument vector
    // already destroyed.
    std::lock_guard<std::mutex> l(g_calls_mu);
    live_calls().erase(&record_);
    live_arguments().erase(&args_);
}

RoutineCall* RoutineCall::of_arguments(const void* arguments) {
    std::lock_guard<std::mutex> l(g_calls_mu);
    auto it = live_arguments().find(arguments);
    return it == live_arguments().end() ? nullptr : it->second;
}

// The call's own record, or a copy of a class method's record: one that
// names the same status block.
bool RoutineCall::owns_record(const void* record) const {
    if (record == &record_) return true;
    // Without a status block there is nothing to match by; two null pointers would otherwise count
    // as equal.
    if (!record || !record_.status) return false;
    HostCall copy;
    // Reads a whole HostCall from the address, so a non-null record must be at least that large.
    std::memcpy(&copy, record, sizeof copy);
    return copy.status == record_.status;
}

// Matches the exact address of record_ only; a copy that owns_record would accept is not found
// here.
RoutineCall* RoutineCall::of(const void* record) {
    std::lock_guard<std::mutex> l(g_calls_mu);
    auto it = live_calls().find(record);
    return it == live_calls().end() ? nullptr : it->second;
}

i32 RoutineCall::invoke(lang_routine_fn f) { return f(&record_, &args_); }

std::optional<double> RoutineCall::number_result(size_t position) const {
    // Positions count from 1, so result number n of sim_posretd is read at position n - 1. A wrong
    // kind or an unwritten result also gives nullopt.
    if (position < 1 || position > args_.size()) return std::nullopt;
    const CallArg& a = args_[position - 1];
    if (a.kind != CallArg::NumberResult || !a.returned) return std::nullopt;
    return a.number;
}

std::optional<std::string> RoutineCall::text_result(size_t position) const {
    if (position < 1 || position > args_.size()) return std::nullopt;
    const CallArg& a = args_[position - 1];
    if (a.kind != CallArg::TextResult || !a.returned) return std::nullopt;
    return a.text;
}

std::vector<MethodSend> method_sends() {
    std::lock_guard<std::mutex> l(g_sends_mu);
    return sends();
}

void bind_langcall_routines(Host& h) {
    {
        // A newly bound host starts with no recorded sends.
        std::lock_guard<std::mutex> l(g_sends_mu);
        sends().clear();
    }
    KORSIM_BIND(h, posargs, &sim_posargs);
    KORSIM_BIND(h, posretd, &sim_posretd);
    KORSIM_BIND(h, posretc, &sim_posretc);
    KORSIM_BIND(h, posend, &sim_posend);
}

}  // namespace korsim
