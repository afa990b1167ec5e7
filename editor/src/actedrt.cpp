// The routines that start the editor and their start-up: actedit (a method
// named directly, worked on in a fresh engine environment), actedvr (a
// catalog entry), entryparts, actedp and actedpt.
//
// A routine answers the host's positional-argument code unchanged, else 0
// with the editor's result (or -998 for bad arguments, -992 when the
// engine cannot be had) as its first result and a message as its second.
// Whatever a routine opens for the editor (an engine environment, a
// catalog) is given back when the editor has ended.
#include <string.h>

#include "kor/editor.h"
#include "kor/frame.h"
#include "kor/gcb.h"
#include "kor/host.h"
#include "kor/rskmsg.h"
#include "kor/text.h"

namespace {

enum : i32 {
    G421 = 421,
    G667 = 667,
    M_BAD_NAME = 3012,
    M_BAD_ARGUMENTS = 1100,
    M_NO_PARSER = 1102,
    M_CANNOT_OPEN_CATALOG = 1180,
    MESSAGE_AREA = 200,
    BAD_ARGUMENTS = -998,
    NO_ENGINE = -992,
};

const char kTitle[] = "ACTEDIT: awsttl title";  // 21 characters
const char kTaskName[FRAME_TASK_NAME + 1] = "ACTEDIT ";
const char kEngineModule[CAT_LIBRARY_MAX + 1] = "KORRISKA";
const u32 kEngineModuleCode = 0xE017D;

// Positional-argument codes.
enum : i32 { P_TEXT = 1, P_INTEGER = 3, P_NUMERIC_RESULT = 4, P_CHARACTER = 7 };

bool mode_ok(char mode) { return mode == 'B' || mode == 'E' || mode == 'N'; }

void put_name(CatalogName* field, const char* text) {
    const i32 n = wzstlen(text);
    vzmp(text, n, field->text, CAT_NAME_MAX);
    field->length = (i16)n;
}

// The two results of a routine.
void results(void* call, i32 code, const char* message, i32 length) {
    host::posretd(call, 2, (double)code, 0);
    host::posretc(call, 3, message, length > 0 ? length : 0);
}

// Refused arguments: -998 and message 667/1100.
void refuse(void* call) {
    char message[MESSAGE_AREA];
    const i32 n = rskmstr(nullptr, message, MESSAGE_AREA, G667, M_BAD_ARGUMENTS);
    results(call, BAD_ARGUMENTS, message, n);
}

// What actedp and actedpt give every request: the task name, the title
// and the help entry.
void start(MethodEditRequest* rq, FrameContext* fc) {
    memcpy(fc->task_name, kTaskName, FRAME_TASK_NAME);
    memcpy(rq->title, kTitle, sizeof kTitle);
    memcpy(rq->help_library, "KORHELP ", CAT_LIBRARY_MAX);
    put_name(&rq->help_catalog, "WLM");
    put_name(&rq->help_entry, "TEXTEDIT");
    memcpy(rq->help_type, "CBT     ", CAT_LIBRARY_MAX);
}

}  // namespace

extern "C" i32 actedit(void* call, void* arguments) {
    MethodEditRequest rq;
    memset(&rq, 0, sizeof rq);
    rq.letter = 'S';
    FrameContext* fc = (FrameContext*)host_call_context((const HostCall*)call);
    i32 count = 0, list = 0, list_missing = 0, length = 0;
    char mode = 0;
    const char* name = nullptr;
    const i32 rc = host::posargs(call, arguments, 5, 5, &count, P_NUMERIC_RESULT, nullptr, nullptr, P_TEXT,
                                 nullptr, nullptr, P_INTEGER, &list, &list_missing, P_CHARACTER, &mode, "U",
                                 P_TEXT, &name, &length);
    if (rc != 0) return rc;
    if (length <= 0 || !mode_ok(mode) || !fc) {
        refuse(call);
        return 0;
    }
    memset(rq.method.text, ' ', sizeof rq.method.text);
    const i32 n = length > EDIT_METHOD_NAME_MAX ? EDIT_METHOD_NAME_MAX : length;
    rq.method.length = (i16)n;
    vzmp(name, n, rq.method.text, EDIT_METHOD_NAME_MAX);
    rq.mode = mode;
    // The method lives in the engine: a fresh environment of its own for
    // this editor, ended when the editor has ended.
    void* environment = nullptr;
    if (host::wiinstl(kEngineModuleCode, kEngineModule, 1) != 0 || host::rskinit(&environment, 0, 0, 0) != 0 ||
        !environment) {
        char message[MESSAGE_AREA];
        const i32 m = rskmstr(nullptr, message, MESSAGE_AREA, G667, M_NO_PARSER);
        results(call, NO_ENGINE, message, m);
        return 0;
    }
    const i32 result = actedp(&rq, fc, (RSKCON*)environment, 0);
    host::rskterm(environment);
    results(call, result, "", 0);
    return 0;
}

extern "C" i32 actedvr(void* call, void* arguments) {
    MethodEditRequest rq;
    memset(&rq, 0, sizeof rq);
    rq.letter = 'S';
    FrameContext* fc = (FrameContext*)host_call_context((const HostCall*)call);
    i32 count = 0, length = 0;
    char mode = 0;
    const char* name = nullptr;
    const i32 rc = host::posargs(call, arguments, 4, 4, &count, P_NUMERIC_RESULT, nullptr, nullptr, P_TEXT,
                                 nullptr, nullptr, P_TEXT, &name, &length, P_CHARACTER, &mode, "U");
    if (rc != 0) return rc;
    if (length <= 0 || !mode_ok(mode) || !fc) {
        refuse(call);
        return 0;
    }
    rq.mode = mode;
    char message[MESSAGE_AREA];
    i32 message_length = 0;
    if (entryparts(name, length, "RISK24  ", rq.library, &rq.catalog, &rq.entry, rq.type, message,
                   &message_length) != 0) {
        results(call, BAD_ARGUMENTS, message, message_length);
        return 0;
    }
    results(call, actedpt(&rq, fc), "", 0);
    return 0;
}

i32 entryparts(const char* name, i32 length, const char* default_type, char* library_out, CatalogName* catalog_out,
               CatalogName* entry_out, char* type_out, char* message_out, i32* message_length) {
    CatalogName library, type;
    library.length = type.length = 0;
    i32 parts = 0;
    if (host::znamdiv(NAME_SPLIT_MEMBER, name, length, &parts, 4, &library, catalog_out, entry_out, &type) != 0 ||
        parts < 3) {
        const i32 n = rskmstr(nullptr, message_out, MESSAGE_AREA, G421, M_BAD_NAME);
        *message_length = n > 0 ? n : 0;
        return BAD_ARGUMENTS;
    }
    vzmp(library.text, library.length, library_out, CAT_LIBRARY_MAX);
    if (parts == 4) vzmp(type.text, type.length, type_out, CAT_LIBRARY_MAX);
    else memcpy(type_out, default_type, CAT_LIBRARY_MAX);
    return 0;
}

i32 actedp(MethodEditRequest* rq, FrameContext* fc, RSKCON* environment, i32 kind_list) {
    start(rq, fc);
    if (rq->library[0] == ' ' || rq->library[0] == 0) memcpy(rq->library, "KORUSER ", CAT_LIBRARY_MAX);
    if (rq->catalog.length == 0) put_name(&rq->catalog, "PROFILE");
    // The entry names the print form entry of the editor's print command.
    put_name(&rq->entry, "PRINTING");
    return acteedp(rq, fc, environment, kind_list);
}

i32 actedpt(MethodEditRequest* rq, FrameContext* fc) {
    start(rq, fc);
    if (rq->mode != 'B') fc->flags &= ~FRAME_CATALOG_READ_ONLY;
    void* handle = host::afzopen(rq->library, &rq->catalog, rq->mode == 'B' ? 1 : 0, fc);
    if (!handle) {
        const i32 n = wzstrip(rq->library, CAT_LIBRARY_MAX);
        editor_line_end(fc, rskmstr(nullptr, fc->message_line, FRAME_MESSAGE_LINE, G667, M_CANNOT_OPEN_CATALOG, n,
                                    rq->library, (i32)rq->catalog.length, rq->catalog.text));
        rskmlog(nullptr, G667, M_CANNOT_OPEN_CATALOG, n, rq->library, (i32)rq->catalog.length, rq->catalog.text);
        return 1;
    }
    if (fc->flags & FRAME_CATALOG_READ_ONLY) rq->mode = 'B';
    EditCatalogNode node = {rq->catalogs, handle};
    rq->catalogs = &node;
    const i32 result = acteedp(rq, fc, nullptr, 0);
    rq->catalogs = node.previous;
    host::xlclose(handle, CAT_CLOSE);
    return result;
}
