// KORHELP's dialog entries, run to their end by afxqf and afxvgl
// (vector 107); the user answers through the input lines.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kor/catalog.h"
#include "korsim/displays.h"
#include "korsim/frames.h"
#include "korsim/host.h"
#include "korsim/input.h"
#include "korsim/listxml.h"
#include "korsim/lists.h"

namespace korsim {

namespace {

// A forced result returns before run, so no dialog is recorded and no input line is used up.
#define DLG_ENTER(name)                                                  \
    Host& h = host();                                                    \
    h.note_call(sig::name##_v, sig::name##_s);                           \
    if (auto forced_ = h.forced(sig::name##_v, sig::name##_s)) return *forced_

// These tell whether the entry could be run; the user's choice comes back separately, as RC in the
// list.
enum : i32 { DLG_OK = 0, DLG_BAD_REQUEST = 2, DLG_NO_ENTRY = 4 };

// Guards g_runs alone. run takes it after the dialog has ended, so it is not held while waiting
// for input.
std::mutex g_mu;
std::vector<DialogRun> g_runs;

std::string field8(const char* f) {
    std::string s(f, strnlen(f, 8));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string counted(const void* rec) {
    const CatalogName* n = static_cast<const CatalogName*>(rec);
    // A length outside 0 to 32 gives an empty part, so the full name matches no entry.
    if (n->length < 0 || n->length > 32) return "";
    std::string s(n->text, (size_t)n->length);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string entry_name(const char* library8, const void* catalog, const void* entry, const char* type8) {
    if (!library8 || !catalog || !entry || !type8) return "";
    // Builds the four-level name that run compares, case included: "KORHELP ", RSKACT, MSGDLG and
    // "FRAME   " give KORHELP.RSKACT.MSGDLG.FRAME.
    return field8(library8) + "." + counted(catalog) + "." + counted(entry) + "." + field8(type8);
}

std::string text_item(i32 list, const char* name) {
    std::optional<ListItem> it = list_find(list, name);
    // An absent item and one of another type both read as empty.
    return it && (it->type == 'C' || it->type == 'P' || it->type == '$' || it->type == 'T') ? it->text : "";
}

// The texts of a sublist item of list.
std::vector<std::string> texts_of(i32 list, const char* name) {
    std::vector<std::string> out;
    std::optional<ListItem> it = list_find(list, name);
    // An absent item or one that is no sublist gives no texts, so the dialog shows no lines or
    // buttons.
    if (!it || it->type != 'L') return out;
    for (const ListItem& x : list_items(it->list)) out.push_back(x.text);
    return out;
}

// MSGDLG: a button number into RC.
void message_dialog(i32 list) {
    const std::vector<std::string> lines = texts_of(list, "MSGLIST");
    const std::vector<std::string> buttons = texts_of(list, "PBLIST");
    std::string p = "MSGDLG " + text_item(list, "WTYPE") + " \"" + text_item(list, "WNAME") + "\":";
    for (const std::string& l : lines) p += " " + l;
    // Buttons are numbered from 1: Yes and No appear as [1 Yes] [2 No].
    for (size_t i = 0; i < buttons.size(); ++i) p += " [" + std::to_string(i + 1) + " " + buttons[i] + "]";
    p += " button?";
    // When the input ends without a valid answer, RC is the last button's number, or -1 with no
    // buttons.
    const i32 cancel = buttons.empty() ? -1 : (i32)buttons.size();
    i32 rc = cancel;
    while (std::optional<std::string> line = prompt_line(p)) {
        char* end = nullptr;
        const long n = std::strtol(line->c_str(), &end, 10);
        // The whole line must be a number in range. With two buttons, "2x", "3" and an empty line
        // are each asked again.
        if (!line->empty() && end && *end == 0 && n >= 1 && n <= (long)buttons.size()) {
            rc = (i32)n;
            break;
        }
    }
    list_set_number(list, "RC", rc);
}

// ACTOPEN, ACTSAVE: a method name into ACTION.
void name_dialog(i32 list, const std::string& which) {
    std::string p = which + " \"" + text_item(list, "ACTION") + "\" of:";
    for (const std::string& n : texts_of(list, "ACTNAMES")) p += " " + n;
    p += " name?";
    std::optional<std::string> line = prompt_line(p);
    // No line or an empty one cancels: RC becomes -1 and ACTION keeps its old text.
    if (!line || line->empty()) {
        list_set_number(list, "RC", -1);
        return;
    }
    // The name is not compared with ACTNAMES, so a new one is accepted.
    list_set_text(list, "ACTION", *line);
    list_set_number(list, "RC", 0);
}

i32 run(const std::string& entry, const void* request, bool vgl) {
    const i32 list = request ? static_cast<const DialogRequest*>(request)->list_id : 0;
    // The list is turned into text before the dialog runs, so the record shows what the caller
    // passed, without RC or a new ACTION. A null request counts as list 0.
    DialogRun r{entry, list_exists(list) ? list_to_xml(list) : "", DLG_OK};
    // Tested ahead of the entry name, so an unknown entry with a bad list answers DLG_BAD_REQUEST.
    if (!list_exists(list)) r.answer = DLG_BAD_REQUEST;
    else if (vgl && entry == "KORHELP.RISKUI.RISKHELP.VGL") list_set_number(list, "RC", 0);
    else if (!vgl && entry == "KORHELP.RSKACT.MSGDLG.FRAME") message_dialog(list);
    else if (!vgl && entry == "KORHELP.RSKACT.ACTOPEN.FRAME") name_dialog(list, "ACTOPEN");
    else if (!vgl && entry == "KORHELP.RSKACT.ACTSAVE.FRAME") name_dialog(list, "ACTSAVE");
    else if (!vgl && entry == "KORHELP.RSKGRAF.YLDCURVE.FRAME") r.answer = run_yield_curve_display(list);
    else r.answer = DLG_NO_ENTRY;
    std::lock_guard<std::mutex> l(g_mu);
    // Refused requests are recorded as well, with their answer.
    g_runs.push_back(r);
    return r.answer;
}

i32 sim_afxqf(const char* library8, const void* catalog, const void* entry, const char* type8,
              void*, i32, i32, void* request, i32, i32) {
    DLG_ENTER(afxqf);
    // The last argument separates the two routines: false admits the FRAME entries, true the VGL
    // one, and the wrong pairing answers DLG_NO_ENTRY.
    return run(entry_name(library8, catalog, entry, type8), request, false);
}

i32 sim_afxvgl(const char* library8, const void* catalog, const void* entry, const char* type8,
               void*, i32, void* request, i32, void*) {
    DLG_ENTER(afxvgl);
    return run(entry_name(library8, catalog, entry, type8), request, true);
}

}  // namespace

std::vector<DialogRun> dialog_runs() {
    std::lock_guard<std::mutex> l(g_mu);
    return g_runs;
}

void bind_dialog_routines(Host& h) {
    {
        std::lock_guard<std::mutex> l(g_mu);
        // Binding starts a new record, so runs from an earlier host do not show up in dialog_runs.
        g_runs.clear();
    }
    KORSIM_BIND(h, afxqf, &sim_afxqf);
    KORSIM_BIND(h, afxvgl, &sim_afxvgl);
}

}  // namespace korsim
