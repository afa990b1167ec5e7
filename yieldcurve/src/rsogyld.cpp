// The class's methods: debug, open the display, the error slot, read a data
// set, read a bond list, save edited curves.
//
// Slots 4, 6, 7 and 8 share one prologue: their positional arguments
// checked (a refusal is the answer, nothing touched), the object and its
// instance found (else reported, status 1, answer 1); then the operation,
// whose outcome the program reads from its return-code and message
// arguments (status 0, or 1 with the catalogue message); the method itself
// answers 0.
#include <math.h>
#include <string.h>

#include "kor/catalog.h"
#include "kor/host.h"
#include "kor/rskmsg.h"
#include "kor/text.h"
#include "kor/yieldcurve.h"
#include "yccommon.h"

namespace {

enum : i32 {
    ARG_TEXT = 1,
    ARG_NUMERIC_RESULT = 4,
    ARG_LIST = 9,
    G598 = 598,
    MSG_BAD_NAME = 443,
    MSG_NO_DISPLAY = 619,
    MSG_READ_DATASET = 620,
    MSG_READ_BONDS = 621,
    MSG_SAVE = 622,
    MESSAGE_SIZE = 200,
    SPLIT_DATASET = 4,
};

// One method call of slots 4, 6, 7, 8 once its arguments are read.
struct Method {
    HostCall* call;
    const HostMethodRecord* record;
    void* context;
    YieldCurveObject* object;
};

// Finds the object's instance; false (reported, status 1) when the call
// has no object or the object no instance.
bool find_object(HostCall* call, void* object, const HostMethodRecord* method, Method* out) {
    auto* obj = (HostObjectList*)object;
    out->call = call;
    out->record = method;
    out->context = host_call_context(call);
    if (!obj) {
        rskmlog(nullptr, yc::G667, yc::MSG_NO_OBJECT, yc::method_length(method), yc::method_name(method));
        yc::set_status(call, 1);
        return false;
    }
    YieldCurveInstance* in = yc::instance_of(obj);
    if (!in) {
        rskmlog(nullptr, yc::G667, yc::MSG_NO_INSTANCE, yc::method_length(method), yc::method_name(method));
        yc::set_status(call, 1);
        return false;
    }
    out->object = in->object;
    return true;
}

void* arguments_of(const HostMethodRecord* m) { return m ? m->arguments : nullptr; }

// The outcome of an operation: status 0, or status 1 and message (group
// 598, number) with the inserts given.
void succeeded(const Method& m) { yc::set_status(m.call, 0); }

void failed(const Method& m, i32 number) {
    char text[MESSAGE_SIZE];
    i32 n = rskmstr(nullptr, text, MESSAGE_SIZE, G598, number);
    if (n < 0) n = 0;
    if (n > MESSAGE_SIZE) n = MESSAGE_SIZE;
    yc::set_status(m.call, 1);
    yc::set_message(m.call, text, n);
}

// The calling object's number, truncated toward zero; 0 when the status
// block names none or it is missing or beyond an int.
i32 object_number(const HostCall* call) {
    if (!call || !call->status || !call->status->object_number) return 0;
    const double d = *call->status->object_number;
    if (isnan(d) || d <= -2147483649.0 || d >= 2147483648.0) return 0;
    return (i32)d;
}

// A label record from a text argument: its length, at most 256 characters.
void label_of(const char* text, i32 length, CurveLabel* out) {
    if (!text || length < 0) length = 0;
    if (length > YC_LABEL_MAX) length = YC_LABEL_MAX;
    out->length = (i16)length;
    if (length) memcpy(out->text, text, (size_t)length);
}

}  // namespace

extern "C" {

i32 rsoydeb(void* call, void* object, void* method_in) {
    auto* method = (HostMethodRecord*)method_in;
    if (i32 rc = host::posargs(call, arguments_of(method), 0, 0, nullptr)) return rc;
    YieldCurveInstance* in = yc::instance_of((HostObjectList*)object);
    if (!in) return 0;
    in->object->debug = in->object->debug ? 0 : 1;
    host::xpslog("NOTE: debugging flag is now %s.", in->object->debug ? "ON" : "OFF");
    return 0;
}

i32 rsoyerr(void*, void*, void*) { return -1; }

i32 rsoyopn(void* call_in, void* object, void* method_in) {
    auto* call = (HostCall*)call_in;
    auto* method = (HostMethodRecord*)method_in;
    if (i32 rc = host::posargs(call, arguments_of(method), 2, 2, nullptr, ARG_NUMERIC_RESULT, nullptr, nullptr,
                               ARG_TEXT, nullptr, nullptr))
        return rc;
    Method m;
    if (!find_object(call, object, method, &m)) return 1;
    void* frame_object = call && call->env ? call->env->frame_object : nullptr;
    if (rskgyo(m.context, frame_object, object_number(call), m.object) != 0)
        failed(m, MSG_NO_DISPLAY);
    else
        succeeded(m);
    return 0;
}

i32 rsoyrdd(void* call_in, void* object, void* method_in) {
    auto* call = (HostCall*)call_in;
    auto* method = (HostMethodRecord*)method_in;
    const char* name = nullptr;
    const char* label_text = nullptr;
    i32 name_length = 0, label_length = 0;
    VLIST* variables = nullptr;
    if (i32 rc = host::posargs(call, arguments_of(method), 5, 5, nullptr, ARG_NUMERIC_RESULT, nullptr, nullptr,
                               ARG_TEXT, nullptr, nullptr, ARG_TEXT, &name, &name_length, ARG_TEXT,
                               &label_text, &label_length, ARG_LIST, &variables, nullptr))
        return rc;
    Method m;
    if (!find_object(call, object, method, &m)) return 1;
    CatalogName parts[2];
    memset(parts, 0, sizeof parts);
    i32 count = 0;
    if (name_length < 0 || !name) name_length = 0;
    if (host::znamdiv(SPLIT_DATASET, name, name_length, &count, 2, &parts[0], &parts[1]) != 0 || count != 2 ||
        parts[0].length < 1 || parts[0].length > CAT_LIBRARY_MAX || parts[1].length < 1 ||
        parts[1].length > CAT_NAME_MAX) {
        char text[MESSAGE_SIZE];
        i32 n = rskmstr(nullptr, text, MESSAGE_SIZE, G598, MSG_BAD_NAME, name_length, name ? name : "");
        if (n < 0) n = 0;
        if (n > MESSAGE_SIZE) n = MESSAGE_SIZE;
        yc::set_status(call, 1);
        yc::set_message(call, text, n);
        return 0;
    }
    char library[CAT_LIBRARY_MAX];
    vzmp(parts[0].text, parts[0].length, library, CAT_LIBRARY_MAX);
    CurveMember member;
    member.length = parts[1].length;
    memcpy(member.text, parts[1].text, sizeof member.text);
    CurveLabel label;
    label_of(label_text, label_length, &label);
    if (rskgyrd(m.context, m.object, library, &member, &label, variables) != 0)
        failed(m, MSG_READ_DATASET);
    else
        succeeded(m);
    return 0;
}

i32 rsoyrdl(void* call_in, void* object, void* method_in) {
    auto* call = (HostCall*)call_in;
    auto* method = (HostMethodRecord*)method_in;
    VLIST* bonds = nullptr;
    const char* label_text = nullptr;
    i32 label_length = 0;
    if (i32 rc = host::posargs(call, arguments_of(method), 4, 4, nullptr, ARG_NUMERIC_RESULT, nullptr, nullptr,
                               ARG_TEXT, nullptr, nullptr, ARG_LIST, &bonds, nullptr, ARG_TEXT, &label_text,
                               &label_length))
        return rc;
    Method m;
    if (!find_object(call, object, method, &m)) return 1;
    CurveLabel label;
    label_of(label_text, label_length, &label);
    if (rskgyrl(m.context, m.object, bonds, &label) != 0)
        failed(m, MSG_READ_BONDS);
    else
        succeeded(m);
    return 0;
}

i32 rsoysvl(void* call_in, void* object, void* method_in) {
    auto* call = (HostCall*)call_in;
    auto* method = (HostMethodRecord*)method_in;
    if (i32 rc = host::posargs(call, arguments_of(method), 2, 2, nullptr, ARG_NUMERIC_RESULT, nullptr, nullptr,
                               ARG_TEXT, nullptr, nullptr))
        return rc;
    Method m;
    if (!find_object(call, object, method, &m)) return 1;
    if (rskgywl(m.context, m.object) != 0)
        failed(m, MSG_SAVE);
    else
        succeeded(m);
    return 0;
}

}  // extern "C"
