// Full-screen frames: the list context's frame record, the common area,
// afcache, and frame tasks with the built-in ACTVARS entry (vector 63).
#include "korsim/frames.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "kor/catalog.h"
#include "korsim/host.h"
#include "korsim/input.h"
#include "korsim/lists.h"

namespace korsim {

namespace {

// Records the call and returns a forced result, if there is one, before any frame state is read or
// changed.
#define FR_ENTER(name)                                                   \
    Host& h = host();                                                    \
    h.note_call(sig::name##_v, sig::name##_s);                           \
    if (auto forced_ = h.forced(sig::name##_v, sig::name##_s)) return *forced_

struct FrameTask {
    FrameTaskDescriptor desc{};
    FrameTaskInfo info;
    // Null for tasks made by fmctsk2. It decides which tasks fmtskb may end and which ones
    // frame_problems reports.
    HostTask* host_task = nullptr;  // a host task's own frame task
    bool actvars = false;
    // Id of the list that SHARE named when the task started; 0 when there was none.
    i32 share = 0;
    std::vector<i32> objects;       // the object lists it made
};

struct FrameState {
    // Tasks are held by pointer so that a descriptor's address stays the same when the vector
    // grows, since callers keep those addresses. An ended task keeps its slot, so numbers are not
    // reused within one host.
    std::vector<std::unique_ptr<FrameTask>> tasks;  // number = index + 1
    FrameRecord record{};
    FullScreenCommon common{};
    FrameScreenRecord screen{};
};

// Recursive, so a thread that already holds it can enter another function that locks it.
std::recursive_mutex g_mu;
FrameState g_fr;

// Accepts 1 up to the task count and gives null otherwise. Ended tasks are still found, so callers
// that need a live one must test info.running too.
FrameTask* task_of(i32 number) {
    if (number < 1 || (size_t)number > g_fr.tasks.size()) return nullptr;
    return g_fr.tasks[(size_t)number - 1].get();
}

FrameTask* new_task() {
    g_fr.tasks.push_back(std::make_unique<FrameTask>());
    FrameTask* t = g_fr.tasks.back().get();
    t->info.number = (i32)g_fr.tasks.size();
    t->info.running = true;
    return t;
}

// Looks for the host task's entry and makes one on the first request, so even a plain query such
// as fmtskg can add a task. A null host task gives null and adds nothing.
FrameTask* task_of_host(HostTask* ht) {
    if (!ht) return nullptr;
    for (auto& t : g_fr.tasks)
        if (t->host_task == ht) return t.get();
    FrameTask* t = new_task();
    t->host_task = ht;
    return t;
}

std::string padded_name(const char* field8) {
    std::string s(field8, strnlen(field8, 8));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string counted_name(const void* rec) {
    const CatalogName* n = static_cast<const CatalogName*>(rec);
    // A length outside 0 to 32 yields an empty name, so the full name built from it matches no
    // known entry.
    if (n->length < 0 || n->length > 32) return "";
    std::string s(n->text, (size_t)n->length);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Callers test info.running first, because the list id is kept and a second call would free that
// list again. The slot itself stays in the table.
void end_task(FrameTask* t) {
    t->info.running = false;
    if (t->info.list) list_free(t->info.list, false);
    for (i32 id : t->objects) list_free(id, true);
    t->objects.clear();
}

// ACTVARS's input: "vars KIND text", "vars DESC text", "vars end".
bool actvars_line(FrameTask* t, const std::string& line) {
    // True means that the line was consumed, even if its item is unknown; false leaves it to
    // someone else. A bare "vars" is consumed without effect.
    if (line.rfind("vars ", 0) != 0 && line != "vars") return false;
    std::string rest = line.size() > 5 ? line.substr(5) : "";
    if (rest == "end") {
        end_task(t);
        return true;
    }
    // Splits at the first blank only: "vars KIND two words" gives item KIND and text "two words".
    // Without a blank the text is empty.
    const size_t blank = rest.find(' ');
    const std::string item = rest.substr(0, blank);
    const std::string text = blank == std::string::npos ? "" : rest.substr(blank + 1);
    // The shared list belongs to the caller and may have gone since the start, so it is looked up
    // again for each line.
    if ((item == "KIND" || item == "DESC") && list_exists(t->share)) {
        list_set_text(t->share, item, text);
        list_set_text(t->share, "NOSAVE", "Y");
    }
    return true;
}

void start_actvars(FrameTask* t) {
    t->actvars = true;
    std::optional<ListItem> share = list_find(t->info.list, "SHARE");
    // Without a usable SHARE list the task still starts, but no objects are made for it.
    if (!share || share->type != 'N' || !list_exists((i32)share->number)) return;
    t->share = (i32)share->number;
    static const char* kObjects[] = {"SELF", "MODEL", "FRAME"};
    for (const char* name : kObjects) {
        const i32 id = object_list_new();
        if (!id) continue;
        // Remembered so that end_task can free it. If no list could be made, that name is left out
        // of SHARE.
        t->objects.push_back(id);
        list_set_number(t->share, name, id);
    }
    // NOSAVE starts as "N"; the first KIND or DESC line turns it to "Y".
    list_set_text(t->share, "NOSAVE", "N");
}

// The BY-navigation displays of KORHELP.RSKGRAF: child frame tasks that
// hold their parameter list until they end.
bool is_navigation_display(const std::string& name) {
    static const char* const kEntries[] = {"BYDSPPLC", "BYDSPPLS", "BYDSPPDF", "BYDSPSIM", "BYTABCC"};
    for (const char* e : kEntries)
        if (name == std::string("KORHELP.RSKGRAF.") + e + ".FRAME") return true;
    return false;
}

void* sim_fmtskf(i32 task) {
    Host& h = host();
    h.note_call(sig::fmtskf_v, sig::fmtskf_s);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    FrameTask* t = task_of(task);
    // An ended task's descriptor is still returned, because its slot remains.
    return t ? &t->desc : nullptr;
}

i32 sim_fmtskg(void* host_task) {
    FR_ENTER(fmtskg);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    FrameTask* t = task_of_host(static_cast<HostTask*>(host_task));
    return t ? t->info.number : 0;
}

i32 sim_fmtskn(void* descriptor) {
    FR_ENTER(fmtskn);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    // Matched by address, so only a descriptor handed out by these routines is recognised; a copy
    // of one gives 0.
    for (auto& t : g_fr.tasks)
        if (&t->desc == descriptor) return t->info.number;
    return 0;
}

void* sim_fmcomgt() {
    host().note_call(sig::fmcomgt_v, sig::fmcomgt_s);
    return &g_fr.common;
}

i32 sim_fmctsk2(void* parent, const char* library8, const void* catalog, const void* entry,
                const char* type8, i32 a, i32, i32 c, i32 d, void* context, i32 list_id) {
    FR_ENTER(fmctsk2);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    FrameTask* p = task_of_host(gcb_current_task(h.gcb()));
    if (!p) return 5;
    // Cleared before the checks that follow, so after a failure the parent does not still point to
    // an earlier child.
    p->desc.child = nullptr;
    if (!library8 || !catalog || !entry || !type8) return 4;
    // Padded and counted parts are trimmed and joined with dots, so "KORHELP ", RSKACT, ACTVARS
    // and "FRAME   " become KORHELP.RSKACT.ACTVARS.FRAME. The comparison is exact, including case.
    const std::string name = padded_name(library8) + "." + counted_name(catalog) + "." +
                             counted_name(entry) + "." + padded_name(type8);
    const bool actvars = name == "KORHELP.RSKACT.ACTVARS.FRAME";
    if (!actvars && !is_navigation_display(name)) return 4;
    // Tested only after the entry is recognised: an unknown entry returns 4, a failed check
    // returns 5, and neither leaves a task behind.
    if (h.fail().check()) return 5;
    FrameTask* t = new_task();
    t->info.parent = p->info.number;
    t->info.entry = name;
    // An id that names no list is stored as 0, which end_task takes as nothing to free.
    t->info.list = list_exists(list_id) ? list_id : 0;
    t->info.letters[0] = (char)a;
    t->info.letters[1] = (char)c;
    t->info.letters[2] = (char)d;
    t->info.context_record = context != nullptr;
    // Must follow the setting of info.list, where start_actvars looks for SHARE.
    if (actvars) start_actvars(t);
    p->desc.child = &t->desc;
    return 0;
}

i32 sim_fmtskc(i32 task) {
    FR_ENTER(fmtskc);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    FrameTask* t = task_of(task);
    return t && t->info.running ? 1 : 0;
}

i32 sim_fmtskk(i32 task, i32, void*) {
    FR_ENTER(fmtskk);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    FrameTask* t = task_of(task);
    if (!t || !t->info.running) return 1;
    // A navigation display reads no input here and stays running until fmtskb or an "end" line
    // ends it.
    if (!t->actvars) return 0;
    show_prompt("ACTVARS: vars KIND text | vars DESC text | vars end");
    while (t->info.running) {
        // Peeks before taking, so a line meant for another prompt stays in the queue. The loop
        // leaves the task running when the input is used up or another kind of line comes next.
        std::optional<std::string> line = peek_line();
        if (!line || line->rfind("vars", 0) != 0) break;
        take_line();
        actvars_line(t, *line);
    }
    return 0;
}

i32 sim_fmtskb(i32 task, i32) {
    FR_ENTER(fmtskb);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    FrameTask* t = task_of(task);
    // A host task's own frame task cannot be ended this way.
    if (!t || !t->info.running || t->host_task) return 1;
    end_task(t);
    return 0;
}

const char* sim_afcache(void* context, i32 item) {
    Host& h = host();
    h.note_call(sig::afcache_v, sig::afcache_s);
    if (h.forced(sig::afcache_v, sig::afcache_s)) return nullptr;
    if (item == FRAME_ITEM_ENTRY) return kFrameEntryItem;
    if (item == FRAME_ITEM_TYPE) return kFrameTypeItem;
    return nullptr;
}

}  // namespace

void init_frame_context(FrameContext* fc) {
    std::memset(fc, 0, sizeof *fc);
    // Blanks go in after the zeroing, which would otherwise wipe them. message_line trims both
    // blanks and nulls from the end.
    std::memset(fc->message_line, ' ', sizeof fc->message_line);
    // Every context points to the same shared record, whose items bind_frame_routines fills in.
    fc->frame_record = &g_fr.record;
}

namespace {
std::vector<FrameContext*> g_contexts;  // the calls running, innermost last
}  // namespace

void push_frame_context(FrameContext* fc) {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    g_contexts.push_back(fc);
}

void pop_frame_context(FrameContext* fc) {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    // Searches from the innermost call outwards and removes one entry, so a context pushed twice
    // loses its latest push. An unknown context changes nothing.
    for (size_t i = g_contexts.size(); i-- > 0;)
        if (g_contexts[i] == fc) {
            g_contexts.erase(g_contexts.begin() + (ptrdiff_t)i);
            return;
        }
}

FrameContext* current_frame_context() {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    return g_contexts.empty() ? nullptr : g_contexts.back();
}

std::string message_line(const FrameContext* fc) {
    std::string s(fc->message_line, sizeof fc->message_line);
    while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
    return s;
}

FullScreenCommon* common_area() { return &g_fr.common; }

std::vector<FrameTaskInfo> frame_tasks() {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    std::vector<FrameTaskInfo> out;
    // Ended tasks are included, so the element at index i describes task i + 1.
    for (auto& t : g_fr.tasks) out.push_back(t->info);
    return out;
}

// Hands a line straight to a task without going through the input queue. False means that the task
// is unknown, has ended or did not accept the line.
bool frame_task_input(i32 task, const std::string& line) {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    FrameTask* t = task_of(task);
    if (!t || !t->info.running) return false;
    if (t->actvars) return actvars_line(t, line);
    // A BY-navigation display ends on "end" (its parameter list with it).
    if (line != "end" || !is_navigation_display(t->info.entry)) return false;
    end_task(t);
    return true;
}

std::vector<std::string> edit_buffer_problems();  // editbuf.cpp
std::vector<std::string> window_problems();       // windows/windows.cpp
std::vector<std::string> print_problems();        // print/printout.cpp

std::vector<std::string> frame_problems() {
    // Collected before the frame lock is taken, so the edit buffers' lock is not requested while
    // this one is held.
    std::vector<std::string> out = edit_buffer_problems();
    for (std::string& p : window_problems()) out.push_back(std::move(p));
    for (std::string& p : print_problems()) out.push_back(std::move(p));
    std::lock_guard<std::recursive_mutex> l(g_mu);
    for (auto& t : g_fr.tasks)
        if (t->info.running && !t->host_task)
            out.push_back("frame task " + std::to_string(t->info.number) + " (" + t->info.entry +
                          ") still running");
    return out;
}

void reset_objects();                        // objects.cpp
void bind_dialog_routines(Host& h);          // dialogs.cpp
void bind_edit_buffer_routines(Host& h);     // editbuf.cpp
void bind_catalog_routines(Host& h);         // catalogs.cpp
void bind_input(Host& h);                    // input.cpp
void bind_window_routines(Host& h);          // windows/windows.cpp
void bind_print_stream_routines(Host& h);    // print/printout.cpp

// A new host: no frame tasks but the ones of host tasks, made when asked
// for; the frame record and the common area of its screen.
void bind_frame_routines(Host& h) {
    {
        std::lock_guard<std::recursive_mutex> l(g_mu);
        // Destroys all tasks, so numbering starts again at 1 and descriptor addresses from the
        // previous host are no longer valid.
        g_fr.tasks.clear();
        g_fr.record = FrameRecord{};
        g_fr.record.entry_item = kFrameEntryItem;
        g_fr.record.type_item = kFrameTypeItem;
        g_fr.common = FullScreenCommon{};
        g_fr.screen = FrameScreenRecord{};
        g_fr.screen.value = (i16)h.options().screen_columns;
        // Set after both records are reset, since clearing the common area also clears this
        // pointer.
        g_fr.common.screen = &g_fr.screen;
    }
    reset_objects();
    bind_input(h);
    bind_catalog_routines(h);
    bind_edit_buffer_routines(h);
    bind_dialog_routines(h);
    bind_window_routines(h);
    bind_print_stream_routines(h);
    KORSIM_BIND(h, fmtskf, &sim_fmtskf);
    KORSIM_BIND(h, fmtskg, &sim_fmtskg);
    KORSIM_BIND(h, fmtskn, &sim_fmtskn);
    KORSIM_BIND(h, fmcomgt, &sim_fmcomgt);
    KORSIM_BIND(h, fmctsk2, &sim_fmctsk2);
    KORSIM_BIND(h, fmtskc, &sim_fmtskc);
    KORSIM_BIND(h, fmtskk, &sim_fmtskk);
    KORSIM_BIND(h, fmtskb, &sim_fmtskb);
    KORSIM_BIND(h, afcache, &sim_afcache);
}

}  // namespace korsim
