// Calls of component-language routines on the stand-in host (vector 233).
//
// The host calls a registered routine as f(call, arguments): call is the
// binary call record (kor/gcb.h HostCall, whose environment holds the list
// context at +0x70), arguments the host's own argument vector, which the
// routine hands to posargs unread.  A RoutineCall is one such call: it owns
// both, the arguments as the program gave them and the result slots the
// routine fills with posretd and posretc.
//
// Arguments are typed as a program's would be: numbers and integers (either
// may be missing), texts, lists (by id; 0 is "no list") and result
// variables, numeric or text.  posargs converts where the language does: an
// integer serves a number descriptor, a whole number an integer descriptor,
// a list its id for an integer descriptor.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kor/abi.h"
#include "kor/fsframe.h"
#include "kor/gcb.h"

namespace korsim {

// Answers of posargs, posretd and posretc.
enum : i32 {
    POS_OK = 0,
    POS_COUNT = 1,       // an argument count outside least ... most, or no such result
    POS_KIND = 2,        // an argument of the wrong kind for its descriptor
    POS_NOCALL = 3,      // not a call of this host, or not its arguments
    POS_DESCRIPTOR = 4,  // a descriptor code the host does not know
};

// Descriptor codes of posargs.
enum : i32 {
    POS_TEXT = 1,
    POS_NUMBER = 2,
    POS_INTEGER = 3,
    POS_NUMERIC_RESULT = 4,
    POS_CHARACTER = 7,   // p2: the option text ('U' upper-cases the letter)
    POS_LIST = 9,
};

struct CallArg {
    enum Kind : u8 { Number, Integer, Text, List, NumberResult, TextResult };
    Kind kind = Number;
    double number = 0;  // Number, Integer; NumberResult: the value (missing at first)
    bool missing = false;  // Number, Integer
    std::string text;      // Text; TextResult: the text (empty at first)
    i32 list = 0;          // List: the id, 0 for no list
    bool returned = false; // a result slot the routine filled

    static CallArg num(double d);
    static CallArg missing_num();
    static CallArg integer(i32 v);
    static CallArg missing_int();
    static CallArg str(std::string t);
    static CallArg list_arg(i32 id);  // 0: no list
    static CallArg num_result();
    static CallArg text_result();
    bool is_result() const { return kind == NumberResult || kind == TextResult; }
};

// A component-language routine as the host calls it.
typedef i32 (*lang_routine_fn)(void* call, void* arguments);

class RoutineCall {
public:
    // status: the call status block of a class method's call (its record
    // names it at +8), null for a routine's.
    explicit RoutineCall(std::vector<CallArg> args, HostCallStatus* status = nullptr);
    ~RoutineCall();
    RoutineCall(const RoutineCall&) = delete;
    RoutineCall& operator=(const RoutineCall&) = delete;

    HostCall* record() { return &record_; }
    void* arguments() { return &args_; }
    FrameContext* context() { return &frame_; }
    // Calls the routine with this call; answers its answer.
    i32 invoke(lang_routine_fn f);
    i32 invoke(void* f) { return invoke((lang_routine_fn)f); }

    size_t size() const { return args_.size(); }
    CallArg& arg(size_t position) { return args_.at(position - 1); }  // from 1
    // The value of a filled result argument (by position, from 1).
    std::optional<double> number_result(size_t position) const;
    std::optional<std::string> text_result(size_t position) const;

    // The call a record belongs to, null when it is none of this host's.
    static RoutineCall* of(const void* record);
    // The call an argument vector belongs to, null when none.  posargs
    // knows a call by its arguments: a class method may hand it a copy of
    // its call record (the same status block), which counts as the call's.
    static RoutineCall* of_arguments(const void* arguments);
    bool owns_record(const void* record) const;

private:
    HostCall record_{};
    HostCallEnv env_{};
    FrameContext frame_{};  // the list context the record names
    std::vector<CallArg> args_;
};

// Method sends (posend) made so far on this host, in order.
struct MethodSend {
    void* object;
    i32 id;
    std::string method;
    void* call;
    void* parent;
    u32 flags;
};
std::vector<MethodSend> method_sends();

}  // namespace korsim
