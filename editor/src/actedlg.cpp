// The editor's dialogs: KORHELP entries run through argument lists.
//
// Every list a dialog routine makes is freed before it answers (the
// variables dialog's argument list excepted, which its task owns once it
// runs); a failure to make or fill one runs no dialog.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "kor/editor.h"
#include "kor/frame.h"
#include "kor/gcb.h"
#include "kor/host.h"
#include "kor/objlist.h"
#include "kor/rskmsg.h"
#include "kor/text.h"

namespace {

// The library and type texts are exactly eight characters, filled with blanks, the width used for
// fixed name fields. Keep the padding when changing one.
const char kLibrary[] = "KORHELP ";
const char kFrameType[] = "FRAME   ";
const char kVglType[] = "VGL     ";

enum : i32 { DIALOG_DID_NOT_RUN = -2, NO_TASK = 9999, G667 = 667, MESSAGE_MAX = 200, BUTTONS_MAX = 4 };

CatalogName counted(const char* text) { return catalog_name(text, (i32)wzstlen(text)); }

// True when the fetch answered 0 and the value is not a NaN. Callers cast the value to i32, which
// is undefined in C++ for a NaN, so they must test this answer first.
bool readable_number(VLIST* list, const char* name, double* out) {
    return host::slgnd(list, name, wzstlen(name), 1, 1, out, 0) == 0 && !isnan(*out);
}


// The groups of the VariableGroupList and who belongs to them.
struct Group {
    const char* name;
    bool (*member)(const RskCatalogVariable*);
};
// Takes every class it is given; acteldv has already dropped variables of class RSK_VARCLASS_NONE.
bool in_p(const RskCatalogVariable*) { return true; }
// Either condition is enough: class 3 belongs here without the input flag, and another class
// belongs here with it.
bool in_i(const RskCatalogVariable* v) { return v->var_class == 3 || (v->flags & RSK_VARFLAG_INPUT); }
bool in_t(const RskCatalogVariable* v) {
    switch (v->var_class) {
        case 2: case 4: case 5: case 6: case 8: case 9: case 13: return true;
        default: return false;
    }
}
bool in_j(const RskCatalogVariable* v) { return v->var_class == 5 || v->var_class == 8 || v->var_class == 13; }
const Group kGroups[] = {{"P", in_p}, {"I", in_i}, {"T", in_t}, {"J", in_j}};

// One variable's sublist in its group: NAME, LABEL, TYPE.
bool add_variable(FrameContext* fc, RSKCON* con, VLIST* group, i32 number, const RskCatalogVariable* v) {
    void* h = nullptr;
    const i32 id = host::slnewl(&h, fc, VLIST_CODE_LIST);
    if (!id || !h) return false;
    char name[16];
    // The item is named by its decimal number within the group, so the third variable accepted is
    // named "3".
    const i32 name_length = host::xpsstr(name, (i32)sizeof name, "%i", number);
    // Until this insert succeeds the sublist belongs to this routine and is freed here. Afterwards
    // the group holds it, which is why a failing text insert below only answers false.
    if (host::slinsl(group, id, VLIST_APPEND, name, name_length) != 0) {
        host::slfree(id, 1, fc);
        return false;
    }
    char type[METHOD_KIND_MAX];
    i32 type_length = host::rsstrnt(con, v->type_code, type, (i32)sizeof type);
    // The length is forced into 0 to 40 before use, so the TYPE insert cannot read beyond the
    // local buffer; a negative answer gives an empty type.
    if (type_length < 0) type_length = 0;
    if (type_length > (i32)sizeof type) type_length = (i32)sizeof type;
    VLIST* var = (VLIST*)h;
    return host::slinsc(var, v->name.text, v->name.length, VLIST_APPEND, "NAME", 4) == 0 &&
           host::slinsc(var, v->label.text, v->label.length, VLIST_APPEND, "LABEL", 5) == 0 &&
           host::slinsc(var, type, type_length, VLIST_APPEND, "TYPE", 4) == 0;
}

// The name the host gives an item of a FRAME parameter list.
const char* frame_item(FrameContext* fc, i32 item) {
    // The frame record's own item name is preferred; without a record, or with a null name in it,
    // the host is asked by item number. An item other than FRAME_ITEM_ENTRY is treated as the type
    // item.
    const FrameRecord* r = fc->frame_record;
    const char* name = r ? (item == FRAME_ITEM_ENTRY ? r->entry_item : r->type_item) : nullptr;
    return name ? name : host::afcache(fc, item);
}

i32 append_text(VLIST* list, const char* name, const char* text, i32 length) {
    // A missing item name counts as a failure, which makes the sum in actedlv non-zero and stops
    // the start of the task.
    if (!name) return 1;
    return host::slinsc(list, text, length, VLIST_APPEND, name, wzstlen(name));
}

i32 append_number(VLIST* list, const char* name, double value) {
    return host::slinsd(list, value, VLIST_APPEND, name, wzstlen(name));
}

// The open and save dialogs.
i32 name_dialog(FrameContext* fc, void* window, i32 names, MethodName* name, const char* which) {
    editor_line_blank(fc);
    void* h = nullptr;
    const i32 id = host::slnewl(&h, fc, VLIST_CODE_LIST);
    if (!id || !h) return METHOD_NO_MEMORY;
    VLIST* list = (VLIST*)h;
    // RC is put in as 0 before the dialog runs, so a dialog that leaves it alone reads as 0. The
    // names list is only attached: it stays the caller's, and the free calls below pass 0 to leave
    // sublists alone.
    const i32 rc = host::slsnl(list, names, "ACTNAMES", 8, 1, 1) +
                   host::slsnc(list, name->text, name->length, "ACTION", 6, 1, 1) +
                   host::slsnd(list, 0, "RC", 2, 1, 1);
    if (rc != 0) {
        host::slfree(id, 0, fc);
        return METHOD_NO_MEMORY;
    }
    DialogRequest request;
    memset(&request, 0, sizeof request);
    request.list_id = id;
    const CatalogName catalog = counted("RSKACT");
    const CatalogName entry = counted(which);
    const i32 answer = host::afxqf(kLibrary, &catalog, &entry, kFrameType, window, 0, 0, &request, 0, 0);
    i32 result = DIALOG_DID_NOT_RUN;
    double value = 0;
    // Only the low 16 bits of the answer decide whether the dialog ran; with other bits set, as in
    // 0x10000, RC is still read.
    if ((answer & 0xFFFF) == 0 && readable_number(list, "RC", &value)) {
        result = (i32)value;
        VlistText t = {};
        // A negative RC or an empty ACTION leaves the caller's name as it was.
        if (result >= 0 && host::slgnc(list, "ACTION", 6, 1, 1, &t, nullptr, 0) == 0 && t.length > 0) {
            const i32 n = wzstrip(t.text, t.length > (i32)METHOD_NAME_MAX ? (i32)METHOD_NAME_MAX : (i32)t.length);
            // The whole field is blanked first so that nothing of a longer old name remains: "ABC"
            // over "PORTFOLIO" leaves ABC, 29 blanks and length 3.
            memset(name->text, ' ', sizeof name->text);
            memcpy(name->text, t.text, (size_t)n);
            name->length = (i16)n;
        }
    }
    host::slfree(id, 0, fc);
    return result;
}

}  // namespace

// Rebuilds the list from the current environment, walking its variable chain once per group. Old
// contents go first, so a repeated call does not double the entries. With no environment the four
// groups are still made, empty, and the answer is 0. After a failure the groups already inserted
// stay in the list.
i32 acteldv(FrameContext* fc, MethodParserContext* pc, VLIST* allvars) {
    host::slclear(allvars, VLIST_CLEAR_SUBLISTS, fc);
    RSKCON* con = pc ? pc->rskcon : nullptr;
    const RskCatalog* env = con ? con->current_env : nullptr;
    for (const Group& g : kGroups) {
        void* h = nullptr;
        const i32 id = host::slnewl(&h, fc, VLIST_CODE_LIST);
        if (!id || !h) return METHOD_NO_MEMORY;
        if (host::slinsl(allvars, id, VLIST_APPEND, g.name, 1) != 0) {
            host::slfree(id, 1, fc);
            return METHOD_NO_MEMORY;
        }
        i32 number = 0;
        for (const RskChainNode* n = env ? env->variables.first : nullptr; n; n = n->next) {
            const RskCatalogVariable* v = static_cast<const RskCatalogVariable*>(n->item);
            // Skipped variables do not advance the number, so the numbers within a group run from
            // 1 without gaps.
            if (!v || v->var_class == RSK_VARCLASS_NONE || !g.member(v)) continue;
            // No free is needed on failure, because the group is already part of ALLVARS and is
            // released with it.
            if (!add_variable(fc, con, (VLIST*)h, ++number, v)) return METHOD_NO_MEMORY;
        }
    }
    return 0;
}

i32 actedlv(FrameContext* fc, WindowRecord* window, i32* geometry, const char* mode, i32 varlist,
            i32 allvars, i32 share, i32* task) {
    if (task) *task = 0;
    HostTask* current = gcb_current_task(v_global_gcb_anchor);
    FrameTaskDescriptor* descriptor = (FrameTaskDescriptor*)host::fmtskf(host::fmtskg(current));
    // A child needs the current task's frame descriptor. Without one the routine leaves before it
    // touches the geometry or makes a list.
    if (!descriptor) return NO_TASK;
    editor_line_blank(fc);
    // These two words are written back into the caller's array, -1 standing for no window; words 0
    // and 1 must be filled in before the call.
    geometry[2] = window ? window->rows : -1;
    geometry[3] = window ? window->columns : -1;
    void* h = nullptr;
    const i32 id = host::slnewl(&h, fc, FRAME_CHILD_LIST_CODE);
    if (!id || !h) return METHOD_NO_MEMORY;
    VLIST* list = (VLIST*)h;
    // The three lists travel as plain id numbers, not as sublists, so they must stay alive while
    // the child task uses them.
    const i32 rc = append_text(list, "MODE", mode, 1) + append_number(list, "NROW", geometry[0]) +
                   append_number(list, "NCOL", geometry[1]) + append_number(list, "EROW", geometry[2]) +
                   append_number(list, "ECOL", geometry[3]) + append_number(list, "VARLIST", varlist) +
                   append_number(list, "ALLVARS", allvars) + append_number(list, "SHARE", share) +
                   append_text(list, "LIBNAME", "KORHELP", 7) + append_text(list, "CATALOG", "RSKACT", 6) +
                   append_text(list, frame_item(fc, FRAME_ITEM_ENTRY), "ACTVARS", 7) +
                   append_text(list, frame_item(fc, FRAME_ITEM_TYPE), "FRAME", 5);
    if (rc != 0) {
        host::slfree(id, 0, fc);
        return METHOD_NO_MEMORY;
    }
    descriptor->flags |= FRAME_TASK_CHILD_STARTING;
    const CatalogName catalog = counted("RSKACT");
    const CatalogName entry = counted("ACTVARS");
    // When the start is refused no task has taken the argument list, so it is freed here; after a
    // successful start it must not be.
    if (host::fmctsk2(window, kLibrary, &catalog, &entry, kFrameType, 'A', 0, 'C', 'R', nullptr, id) != 0) {
        host::slfree(id, 0, fc);
        return NO_TASK;
    }
    // The child's number can be read only now, after the start; 0 means that no usable task came
    // of it.
    const i32 number = host::fmtskn(descriptor->child);
    if (task) *task = number;
    if (number == 0) return NO_TASK;
    host::fmtskk(host::fmtskg(current), 0, window);
    return 0;
}

// Works from three ids in SHARE: SELF, MODEL and FRAME. If one is absent, unreadable, zero or no
// longer leads to a list, nothing is sent and the answer is -1.
i32 actedlr(FrameContext* fc, VLIST* share) {
    double self = 0, model = 0, frame = 0;
    if (!readable_number(share, "SELF", &self) || !readable_number(share, "MODEL", &model) ||
        !readable_number(share, "FRAME", &frame) || (i32)self == 0 || (i32)model == 0 || (i32)frame == 0)
        return -1;
    const HostObjectList* s = (const HostObjectList*)host::vlistp((i32)self, fc);
    void* m = host::vlistp((i32)model, fc);
    void* f = host::vlistp((i32)frame, fc);
    if (!s || !m || !f) return -1;
    u8* c = nullptr;
    // The parent is used only if neither the list's flags nor its information block's flags deny
    // one; otherwise both sends go out with a null caller.
    if (!(s->flags & OBJECT_LIST_NO_PARENT) && s->info && !(s->info->flags & OBJECT_NO_PARENT))
        c = (u8*)s->info->parent;
    // The offset is added only to a real parent, since a null pointer plus an offset would look
    // like a valid record.
    void* call = c ? c + OBJECT_CALL_RECORD_OFFSET : nullptr;
    // The model is updated before the frame is refreshed, so that the frame redraws from new data.
    // The answer of this first send is dropped and does not stop the second.
    host::posend(m, (i32)model, 0, 0, "_UPDATE_", 8, call, c, 0);
    return host::posend(f, (i32)frame, 0, 0, "_REFRESH_", 9, call, c, 0);
}

i32 actedlh(FrameContext* fc, void* window) {
    editor_line_blank(fc);
    void* h = nullptr;
    const i32 id = host::slnewl(&h, fc, VLIST_CODE_LIST);
    if (!id || !h) return METHOD_NO_MEMORY;
    VLIST* list = (VLIST*)h;
    if (host::slsnc(list, "METHOD2", 7, "TOPIC", 5, 1, 1) + host::slsnd(list, 0, "RC", 2, 1, 1) != 0) {
        host::slfree(id, 0, fc);
        return METHOD_NO_MEMORY;
    }
    DialogRequest request;
    memset(&request, 0, sizeof request);
    request.list_id = id;
    const CatalogName catalog = counted("RISKUI");
    const CatalogName entry = counted("RISKHELP");
    // Here the whole answer is tested, not its low half as in the FRAME dialogs. A non-zero answer
    // is returned unchanged and RC is then not read.
    i32 result = host::afxvgl(kLibrary, &catalog, &entry, kVglType, window, 0, &request, 0, fc);
    double value = 0;
    if (result == 0) result = readable_number(list, "RC", &value) ? (i32)value : DIALOG_DID_NOT_RUN;
    host::slfree(id, 0, fc);
    return result;
}

i32 actedls(FrameContext* fc, void* window, i32 names, MethodName* name) {
    return name_dialog(fc, window, names, name, "ACTSAVE");
}

i32 actedlo(FrameContext* fc, void* window, i32 names, MethodName* name) {
    return name_dialog(fc, window, names, name, "ACTOPEN");
}

i32 actedl3(FrameContext* fc, void* window, i32 text_number, char window_type, i32 buttons_number,
            i32 name_number) {
    char text[MESSAGE_MAX];
    i32 n = rskmstr(nullptr, text, MESSAGE_MAX, G667, text_number);
    // A failed message lookup becomes length 0, which actedl2 turns into a single blank line.
    varstring vs = {MESSAGE_MAX, (i16)(n < 0 ? 0 : n), text};
    return actedl2(fc, window, &vs, window_type, buttons_number, name_number);
}

i32 actedl2(FrameContext* fc, void* window, const varstring* text, char window_type, i32 buttons_number,
            i32 name_number) {
    void* h = nullptr;
    const i32 id = host::slnewl(&h, fc, VLIST_CODE_LIST);
    // List failures at this level answer -1, while those in actedlq further down answer -999.
    if (!id || !h) return -1;
    const bool empty = !text || text->length <= 0;
    if (host::slinsc(h, empty ? " " : text->text, empty ? 1 : text->length, VLIST_APPEND, "", 0) != 0) {
        host::slfree(id, 0, fc);
        return -1;
    }
    // The dialog has ended when this returns, so the one-line list can be freed straight after.
    const i32 result = actedl1(fc, window, id, window_type, buttons_number, name_number);
    host::slfree(id, 0, fc);
    return result;
}

i32 actedl1(FrameContext* fc, void* window, i32 message_list, char window_type, i32 buttons_number,
            i32 name_number) {
    char name[MESSAGE_MAX];
    i32 n = rskmstr(nullptr, name, MESSAGE_MAX, G667, name_number);
    varstring vs = {MESSAGE_MAX, (i16)(n < 0 ? 0 : n), name};
    return actedlq(fc, window, message_list, window_type, buttons_number, &vs);
}

i32 actedlq(FrameContext* fc, void* window, i32 message_list, char window_type, i32 buttons_number,
            const varstring* window_name) {
    editor_line_blank(fc);
    void* pbh = nullptr;
    const i32 pb = host::slnewl(&pbh, fc, VLIST_CODE_LIST);
    if (!pb || !pbh) return METHOD_NO_MEMORY;
    char text[MESSAGE_MAX];
    i32 n = rskmstr(nullptr, text, MESSAGE_MAX, G667, buttons_number);
    if (n < 0) n = 0;
    // At most four pieces, split at commas from the left; the rest is dropped.
    i32 start = 0;
    // With "Yes,No,Cancel" (n = 13) the pieces start at 0, 4 and 7 and the third ends at n, which
    // leaves the loop. As start may equal n, a text ending in a comma gives one more, empty piece,
    // and an empty text gives one empty piece.
    for (i32 piece = 0; piece < BUTTONS_MAX && start <= n; ++piece) {
        i32 end = start;
        while (end < n && text[end] != ',') ++end;
        i32 length = 0, offset = 0;
        wzstjls(text + start, end - start, 'l', &length, &offset);
        if (host::slinsc(pbh, text + start, length, VLIST_APPEND, "", 0) != 0) {
            host::slfree(pb, 0, fc);
            return METHOD_NO_MEMORY;
        }
        if (end >= n) break;
        start = end + 1;
    }
    void* dh = nullptr;
    const i32 dl = host::slnewl(&dh, fc, VLIST_CODE_LIST);
    if (!dl || !dh) {
        host::slfree(pb, 0, fc);
        return METHOD_NO_MEMORY;
    }
    const bool unnamed = !window_name || window_name->length <= 0;
    const char type[1] = {window_type};
    // The message list is attached but remains the caller's, who frees it. The window name falls
    // back to one blank when it is null or empty.
    const i32 rc = host::slsnl(dh, message_list, "MSGLIST", 7, 1, 1) + host::slsnc(dh, type, 1, "WTYPE", 5, 1, 1) +
                   host::slsnl(dh, pb, "PBLIST", 6, 1, 1) +
                   host::slsnc(dh, unnamed ? " " : window_name->text, unnamed ? 1 : window_name->length, "WNAME", 5, 1, 1) +
                   host::slsnd(dh, 0, "RC", 2, 1, 1);
    // This value stands when the argument list could not be filled, in which case the dialog is
    // not run.
    i32 result = METHOD_NO_MEMORY;
    if (rc == 0) {
        DialogRequest request;
        memset(&request, 0, sizeof request);
        request.list_id = dl;
        const CatalogName catalog = counted("RSKACT");
        const CatalogName entry = counted("MSGDLG");
        const i32 answer = host::afxqf(kLibrary, &catalog, &entry, kFrameType, window, 0, 0, &request, 0, 0);
        // The low half is taken as a signed 16-bit number, so 0xFFFE becomes -2. RC replaces it
        // only when it is 0; an unreadable RC leaves 0, unlike name_dialog, which answers -2 then.
        result = (i16)(answer & 0xFFFF);
        double value = 0;
        if (result == 0 && readable_number((VLIST*)dh, "RC", &value)) result = (i32)value;
    }
    // The outer list goes first because it still refers to the button list, which needs its own
    // free.
    host::slfree(dl, 0, fc);
    host::slfree(pb, 0, fc);
    return result;
}
