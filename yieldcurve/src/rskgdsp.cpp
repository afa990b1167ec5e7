// The display launchers: the yield-curve display, run to its end on the
// object's attribute list, and the BY-navigation displays, started as
// child frame tasks.  All are FRAME entries of catalog RSKGRAF in library
// KORHELP, handed a parameter list.
//
// The yield-curve display's list is the launcher's and freed when the
// display ends; a BY-navigation display's list is the started task's (it
// is freed here only when no task starts).
#include <math.h>
#include <string.h>

#include "kor/catalog.h"
#include "kor/frame.h"
#include "kor/fsframe.h"
#include "kor/gcb.h"
#include "kor/host.h"
#include "kor/text.h"
#include "kor/yieldcurve.h"

namespace {

const char kLibrary[] = "KORHELP ";
const char kFrameType[] = "FRAME   ";

enum : i32 {
    NO_RC = -2,          // the display left no return code
    LIST_FAILED = -999,
    NO_TASK = 9999,
    TASK_LETTER_A = 65,
    TASK_LETTER_C = 67,
    TASK_LETTER_BLANK = 32,
    NAVIGATION_CONTEXT = 2336,  // the zeroed context record of rskgbyg's task
};

CatalogName counted(const char* text) { return catalog_name(text, (i32)wzstlen(text)); }

// The names the host gives a FRAME parameter list's entry and type items.
void frame_item_names(void* context, const char** entry, const char** type) {
    const FrameRecord* r = context ? ((const FrameContext*)context)->frame_record : nullptr;
    *entry = r ? r->entry_item : nullptr;
    *type = r ? r->type_item : nullptr;
    if (!*entry) *entry = host::afcache(context, FRAME_ITEM_ENTRY);
    if (!*type) *type = host::afcache(context, FRAME_ITEM_TYPE);
}

i32 text(VLIST* list, const char* name, const char* value, i32 length) {
    if (!name) return 1;
    return host::slinsc(list, value, length, VLIST_APPEND, name, wzstlen(name));
}

i32 integer(VLIST* list, const char* name, i32 value) {
    return host::slinss(list, value, VLIST_APPEND, name, wzstlen(name));
}

// LIBNAME, CATALOG and the entry and type items of a FRAME parameter list;
// the sum of the insert results.
i32 frame_items(void* context, VLIST* list, const CatalogName& entry) {
    const char* entry_item;
    const char* type_item;
    frame_item_names(context, &entry_item, &type_item);
    i32 rc = text(list, "LIBNAME", "KORHELP", 7);
    rc += text(list, "CATALOG", "RSKGRAF", 7);
    rc += text(list, entry_item, entry.text, entry.length);
    rc += text(list, type_item, "FRAME", 5);
    return rc;
}

// A new parameter list of the code; its id, or 0.
i32 new_list(void* context, i32 code, VLIST** handle) {
    void* h = nullptr;
    const i32 id = host::slnewl(&h, context, code);
    *handle = id ? (VLIST*)h : nullptr;
    return *handle ? id : 0;
}

// The current frame task's descriptor.
FrameTaskDescriptor* current_task() {
    HostTask* t = gcb_current_task(v_global_gcb_anchor);
    return (FrameTaskDescriptor*)host::fmtskf(host::fmtskg(t));
}

// Starts a BY-navigation entry on its parameter list; 0 with the task
// number in *task, else what the launcher answers.
i32 start_navigation(void* context, void* parent, VLIST* navigation, FrameTaskDescriptor* flagged,
                     const CatalogName& entry, VLIST* list, void* task_context, const char* id_item, i32* task) {
    if (flagged) flagged->flags |= FRAME_TASK_CHILD_STARTING;
    const CatalogName catalog = counted("RSKGRAF");
    const i32 started = host::fmctsk2(parent, kLibrary, &catalog, &entry, kFrameType, TASK_LETTER_A, 0,
                                      TASK_LETTER_C, TASK_LETTER_BLANK, task_context, list->id);
    // The host names the task it started in the current task's descriptor.
    FrameTaskDescriptor* current = started == 0 ? current_task() : nullptr;
    const i32 number = current && current->child ? host::fmtskn(current->child) : 0;
    *task = number;
    if (number == 0) {
        host::slfree(list->id, 0, context);
        return NO_TASK;
    }
    if (!navigation || navigation->id == 0) return NO_TASK;
    if (host::slsnd(navigation, (double)number, id_item, wzstlen(id_item), 1, 1) != 0) return LIST_FAILED;
    return 0;
}

}  // namespace

extern "C" {

i32 rskgycm(void* context, void* frame_object, i32 caller, VLIST* attributes, varstring* message) {
    const CatalogName catalog = counted("RSKGRAF");
    const CatalogName entry = counted("YLDCURVE");
    VLIST* list;
    const i32 id = new_list(context, VLIST_CODE_LIST, &list);
    if (!id) return LIST_FAILED;
    i32 rc = integer(list, "RSKGOBJ", caller);
    rc += integer(list, "RSKGYLD", attributes ? attributes->id : 0);
    rc += frame_items(context, list, entry);
    if (rc != 0) {
        host::slfree(id, 0, context);
        return LIST_FAILED;
    }
    DialogRequest request;
    memset(&request, 0, sizeof request);
    request.list_id = id;
    const i32 ran = host::afxqf(kLibrary, &catalog, &entry, kFrameType, frame_object, 0, 0, &request, 0, 0);
    const i32 code = (i16)(u16)(ran & 0xFFFF);
    i32 answer = code;
    if (message) message->length = 0;
    if (code == 0) {
        double rc_value = 0;
        if (host::slgnd(list, "RC", 2, 1, 1, &rc_value, gcb_missing_value(v_global_gcb_anchor)) != 0 ||
            isnan(rc_value) || rc_value <= -2147483649.0 || rc_value >= 2147483648.0)
            answer = NO_RC;
        else
            answer = (i32)rc_value;
        VlistText msg = {nullptr, 0, 0};
        if (message && host::slgnc(list, "RC_MSG", 6, 1, 1, &msg, nullptr, 0) == 0 && msg.text && msg.length > 0) {
            const i32 room = message->size > 0 ? message->size : 0;
            const i32 n = msg.length < room ? msg.length : room;
            if (n > 0 && message->text) memcpy(message->text, msg.text, (size_t)n);
            message->length = (i16)(message->text ? n : 0);
        }
    }
    host::slfree(id, 0, context);
    return answer;
}

i32 rskgbyg(void* context, void* parent, i32 caller, VLIST* navigation, i32 type, i32 tab, i32* task) {
    static const char* const kEntries[] = {"BYDSPPLC", "BYDSPPLS", "BYDSPPDF", "BYDSPSIM"};
    const CatalogName entry = counted(type >= 1 && type <= 4 ? kEntries[type - 1] : "");
    VLIST* list;
    const i32 id = new_list(context, FRAME_CHILD_LIST_CODE, &list);
    if (!id) return LIST_FAILED;
    i32 rc = integer(list, "RSKGOBJ", caller);
    rc += integer(list, "BYNAV", navigation ? navigation->id : 0);
    rc += integer(list, "TABNO", tab + 1);
    rc += frame_items(context, list, entry);
    if (rc != 0) {
        host::slfree(id, 0, context);
        return LIST_FAILED;
    }
    u8 task_context[NAVIGATION_CONTEXT];
    memset(task_context, 0, sizeof task_context);
    return start_navigation(context, parent, navigation, current_task(), entry, list, task_context, "DISPLAYID",
                            task);
}

i32 rskgbys(void* context, void* parent, i32 caller, VLIST* navigation, i32 share, i32 type, i32 frame_task,
            i32* task) {
    const CatalogName entry = counted(type >= 1 && type <= 4 ? "BYTABCC" : "");
    VLIST* list;
    const i32 id = new_list(context, FRAME_CHILD_LIST_CODE, &list);
    if (!id) return LIST_FAILED;
    i32 rc = integer(list, "RSKGOBJ", caller);
    rc += integer(list, "BYNAV", navigation ? navigation->id : 0);
    rc += integer(list, "SHARE", share);
    rc += frame_items(context, list, entry);
    if (rc != 0) {
        host::slfree(id, 0, context);
        return LIST_FAILED;
    }
    FrameTaskDescriptor* flagged =
        frame_task ? (FrameTaskDescriptor*)host::fmtskf(frame_task) : current_task();
    return start_navigation(context, parent, navigation, flagged, entry, list, nullptr, "SELECTID", task);
}

}  // extern "C"
