// The class binding's logic: class data and class object, instances and
// their teardown, the call path with its tracing, timing and call lock.
#include "bindcore.h"

#include <math.h>
#include <string.h>

#include "kor/dtden.h"
#include "kor/frame.h"
#include "kor/host.h"
#include "kor/ktime.h"
#include "kor/qjl.h"
#include "kor/sk.h"

namespace {

// --- wide texts and trace lines ----------------------------------------------

// A wide format built from byte pieces.
struct WFmt {
    // z() needs one more element for the terminator, so both append methods stop at 399
    // characters. A longer format is cut without notice.
    u32 s[400];
    i32 n = 0;
    // A null piece adds nothing. Bytes are widened as unsigned, so a byte such as 0xE4 becomes
    // 0x000000E4 and not a sign-extended value.
    WFmt& a(const char* t) {
        while (t && *t && n < 399) s[n++] = (u8)*t++;
        return *this;
    }
    // Unlike the overload above, this one goes by the length alone, so zero bytes inside the piece
    // are copied too.
    WFmt& a(const char* t, i32 len) {
        for (i32 i = 0; t && i < len && n < 399; ++i) s[n++] = (u8)t[i];
        return *this;
    }
    // The terminator does not advance n, so further pieces may still be appended after a call to
    // z().
    const u32* z() {
        s[n] = 0;
        return s;
    }
};

// Passed with length 0 where a trace line has no status text, so that %.*s never gets a null
// pointer.
const u32 kEmptyW[] = {0};
const char kSource[] = "bindings/src/bindcore.cpp";

// Two steps are needed: # does not expand its operand, so BIND_STR_(__LINE__) alone would give the
// text "__LINE__" and not the number.
#define BIND_STR_(x) #x
#define BIND_STR(x) BIND_STR_(x)
#define BIND_AT BIND_STR(__LINE__)

// A null line is passed over, so a failed render costs the trace line but not the call being
// traced.
void emit_line(QJLogger* l, u32 level, const char* at, void* line) {
    if (l && line) l->ops->emit(l, level, 0, 0, 0, at, kSource, 27, line, nullptr);
}

// A performance event on the Perf logger.
void perf_event(QJLogger* perf, u32 code, const char* at) {
    // Performance events count as level 3, so a logger whose threshold is above 3 skips the
    // capture altogether.
    if (!perf || !bind_level_on(perf, 3)) return;
    void* ev = LoggerCapture(perf, code, perf->id, 0, 0, 0, 0);
    if (ev) perf->ops->emit(perf, 3, 0, 0, 0, at, kSource, 27, nullptr, ev);
}

// A trace line: the format is built only when the logger enables the level.
#define BIND_TRACE(lg, level, BUILD, ...)                                                    \
    do {                                                                                     \
        QJLogger* lg_ = (lg);                                                                \
        if (lg_ && bind_level_on(lg_, (level))) {                                            \
            WFmt f_;                                                                         \
            f_ BUILD;                                                                        \
            emit_line(lg_, (level), BIND_AT, LoggerRender(lg_, f_.z(), f_.n, __VA_ARGS__));  \
        }                                                                                    \
    } while (0)

// Answers null when the host handle, its logging service or the lookup function is missing, so
// each caller must be ready for null.
QJLogger* find_logger(const char* prefix, const char* cls, const char* method) {
    QJLogService* svc = Exported_QJHandle ? (QJLogService*)Exported_QJHandle->logging : nullptr;
    if (!svc || !svc->get_logger) return nullptr;
    WFmt f;
    f.a(prefix).a(cls);
    // The class name appears twice in a method logger's name: prefix "App.", class Foo and method
    // Bar give "App.Foo.Foo.Bar", while the class logger is just "App.Foo".
    if (method) f.a(".").a(cls).a(".").a(method);
    return svc->get_logger(svc, f.z(), skStrTLen(f.z()));
}

// Null at either step gives a null session, which session_enter, session_leave and the text
// functions accept.
ServerSession* session_of(CallContext* cc) {
    return cc && cc->session ? cc->session->session : nullptr;
}
// The result tells the caller whether it owes a session_leave. It is false when there is no
// session or when the enter operation answers 0, and then no leave may follow.
bool session_enter(ServerSession* ss, CallContext* cc) {
    return ss && ss->ops && ss->ops->enter && ss->ops->enter(ss, cc) != 0;
}
void session_leave(ServerSession* ss, CallContext* cc) {
    if (ss && ss->ops && ss->ops->leave) ss->ops->leave(ss, cc);
}

// A level-2 line: the session's format operation with compRef, one append
// per traced value, emitted at level 2.
void trace_values(CallContext* cc, QJLogger* app, WFmt& f, CompRef* ref, i32 n,
                  const char* const* names, const char* const* const* values, const char* at) {
    // A null cc ends here too, because session_of then answers null. That is why cc is used
    // without a check further down.
    ServerSession* ss = session_of(cc);
    if (!ss || !ss->text || !ss->text->format) return;
    // The holder carries the line under construction: format fills it and each append works on it.
    // If format fails, nothing is emitted.
    ObxTextHolder holder = {nullptr, nullptr};
    if (ss->text->format(cc, ss, &holder, f.z(), f.n, ref) != 0) return;
    for (i32 i = 0; i < n; ++i) {
        WFmt label;
        label.a(" ").a(names[i]).a("=");
        // A value is handed over as the address of the text pointer, not as the text pointer
        // itself.
        if (cc->ops && cc->ops->append) cc->ops->append(cc, &holder, label.z(), label.n, values[i]);
    }
    emit_line(app, 2, at, holder.line);
}

// The call's status text, when the call context has a status object; the
// caller frees it with free_status_text.
const u32* status_text(CallContext* cc, i32* length) {
    *length = 0;
    ServerSession* ss = session_of(cc);
    // cc must not be null here. Whenever the answer is null the length is 0, so callers can pass
    // both straight to %.*s.
    if (!cc->status_object || !ss || !ss->text || !ss->text->status_text) return nullptr;
    const u32* t = ss->text->status_text(cc, ss, 0, cc->status_object, length);
    if (!t) *length = 0;
    return t;
}
// The text goes back through the allocator of the same call context that supplied it, so cc must
// be the one given to status_text.
void free_status_text(CallContext* cc, const u32* text) {
    if (text && cc->text_allocator) cc->text_allocator->free(cc->text_allocator, text);
}

// set status answers the status to return; 0 would read as success, so a
// failure keeps its own code then.
u32 failure_status(CallContext* cc, u32 code) {
    // The code is stored before set_status runs. With no status operation s is 0, and the caller
    // gets the original code back.
    cc->result = code;
    u32 s = cc->status_ops && cc->status_ops->set_status ? cc->status_ops->set_status(cc, code) : 0;
    return s ? s : code;
}

// --- implementation calls ----------------------------------------------------------

i32 invoke_impl(void* impl, i32 nargs, Comp* comp, CallContext* cc, const char* const* a,
                char** retval, void* context) {
    // The casts must agree with the signatures that methods.h declares. Init is the case without
    // arguments: it takes context and has no reply pointer, while the others take retval and
    // ignore context.
    switch (nargs) {
        case 0: return ((kor_init_impl)impl)(comp, cc, context);
        case 1: return ((kor_method1_impl)impl)(comp, cc, a[0], retval);
        case 2: return ((kor_method2_impl)impl)(comp, cc, a[0], a[1], retval);
        default: return ((kor_method3_impl)impl)(comp, cc, a[0], a[1], a[2], retval);
    }
}

// These stubs take the component reference where the implementations take the component itself,
// and they answer u32. There is no shape for Init.
typedef u32 (*local1_fn)(CompRef*, CallContext*, const char*, char**);
typedef u32 (*local2_fn)(CompRef*, CallContext*, const char*, const char*, char**);
typedef u32 (*local3_fn)(CompRef*, CallContext*, const char*, const char*, const char*, char**);

u32 invoke_local(void* stub, i32 nargs, CompRef* ref, CallContext* cc, const char* const* a,
                 char** retval) {
    // nargs must be 1, 2 or 3. Anything else would take the default branch and read three
    // arguments.
    switch (nargs) {
        case 1: return ((local1_fn)stub)(ref, cc, a[0], retval);
        case 2: return ((local2_fn)stub)(ref, cc, a[0], a[1], retval);
        default: return ((local3_fn)stub)(ref, cc, a[0], a[1], a[2], retval);
    }
}

// The descriptor of the method in slot k + 2 of the class's interface.
ObxMethodDescriptor* iface_descriptor(ClassObject* co, i32 iface, i32 entry) {
    // The entry indexes the methods array directly: bind_iface_call passes k + 3, bind_pe_call the
    // index carried by its request. Neither index is range-checked, so callers must pass valid
    // ones.
    ObxComponentMetadata* m = co ? co->meta : nullptr;
    if (!m || !m->interfaces || !m->interfaces[iface].iface) return nullptr;
    ObxMethodDescriptor* d = m->interfaces[iface].iface->methods;
    return d ? &d[entry] : nullptr;
}

// --- notifications ---------------------------------------------------------------

const u16 kNotifyKind[7] = {0, 1, 2, 1, 1, 2, 1};

// Sends the notification for slot i, which must be 0 to 6. A null context or a missing service
// answers 1, which bind_comp_dtor counts as a failure.
i32 send_notification(i32 i, CompRef* ref, CallContext* cc) {
    ObxNotifyService* ns = cc ? cc->notify : nullptr;
    if (!ns) return 1;
    en_request rq;
    // Clears the fields that are not set below, among them the result that the kind 0 path
    // returns.
    memset(&rq, 0, sizeof rq);
    CompRef* word = ref;
    // The kind comes from the table and the sequence is the slot counted from 1: slot 2 is sent as
    // kind 2 with sequence 3.
    rq.kind = kNotifyKind[i];
    rq.sequence = (u16)(i + 1);
    rq.three = 3;
    // This points at a local variable, so the receiver may use it only until this function
    // returns.
    rq.ref_word = &word;
    rq.caller[0] = (u32)(uintptr_t)cc->text_allocator;
    rq.caller[1] = (u32)(uintptr_t)cc->lock;
    // Kind 0 calls the service's own function and reads the answer from the request. The other
    // kinds go through dtdENCall, whose return value is the answer.
    if (rq.kind == 0) {
        if (!ns->kind0) return 1;
        ns->kind0(ns->handle, &rq, 0);
        return rq.result;
    }
    return dtdENCall(ns->service_cell, &rq);
}

// Drops one count of a component reference; at 0 the host releases it.
void drop_ref(CompRef* ref, CallContext* cc) {
    // The comparison relies on qjAtomicAdd answering the new count, so just the caller that takes
    // it to 0 releases the reference. After this call the caller must treat ref as gone.
    if (qjAtomicAdd(&ref->count, -1) == 0 && cc && cc->ops && cc->ops->release_ref)
        cc->ops->release_ref(cc, ref);
}

const ObxComponentMetadata* find_class(ObxModuleMetadata* mm, const u8* clsid) {
    ObxModuleInfo* info = mm ? mm->info : nullptr;
    ObxClassTable* t = info ? info->classes : nullptr;
    // A missing table and a negative count both read as "class not found".
    if (!t || t->count < 0 || !t->entries) return nullptr;
    for (i32 i = 0; i < t->count; ++i) {
        // Entries are 16 bytes apart and begin 8 bytes into the area: entry 0 is at offset 8,
        // entry 2 at offset 40.
        const ObxClassEntry* e = (const ObxClassEntry*)(t->entries + 8 + 16 * i);
        if (e->kind != OBX_CLASS_ENTRY_KIND || !e->record) continue;
        const ObxComponentMetadata* c = (const ObxComponentMetadata*)e->record;
        // The result points into the module metadata, so it is valid only while that metadata is
        // held. bind_load_metadata therefore stores the two together.
        if (memcmp(c->clsid, clsid, 16) == 0) return c;
    }
    return nullptr;
}

}  // namespace

// --- tracing -------------------------------------------------------------------

bool bind_level_on(QJLogger* l, u32 level) {
    // A level of 0 means not set: the logger's own level is tried first, then the inherited one,
    // then its enabled operation. A threshold enables its own level and higher numbers, so 2 lets
    // levels 2 and 3 through, while 3 lets level 3 through but not level 2.
    if (!l) return false;
    if (l->level) return l->level <= level;
    if (l->inherited_level) return l->inherited_level <= level;
    return l->ops && l->ops->enabled && l->ops->enabled(l, level) != 0;
}

// --- class level -------------------------------------------------------------

void bind_class_data_init(const BindInfo* bi, ClassDataHead* cd) {
    memcpy(cd->tag, "CLAD", 4);
    memcpy(cd->clsid, bi->clsid, 16);
    // The name is copied without a terminator; its length is kept beside it, as for the class name
    // below.
    memcpy(cd->library, "KORRSKI", 7);
    cd->library_length = 7;
    i32 n = (i32)skStrLen(bi->class_name);
    // No limit is applied to n, so a class name given in BindInfo has to fit the field.
    memcpy(cd->class_name, bi->class_name, (size_t)n);
    cd->class_name_length = n;
    cd->iface_count = 1;
    cd->iid = bi->iid;
    cd->iface_table = bind_iface_table(cd, bi->M);
    cd->w90 = 0;

    cd->app = find_logger("App.", bi->class_name, nullptr);
    cd->perf = find_logger("Perf.ARM.OBX.", bi->class_name, nullptr);
    // Both class loggers are required. Returning here leaves the method logger tables unset, and
    // bind_entry sees the null logger and frees the record.
    if (!cd->app || !cd->perf) return;
    QJLogger** app = bind_app_loggers(cd, bi->M);
    QJLogger** perf = bind_perf_loggers(cd, bi->M);
    // The loop includes M because the methods table holds Init at index M, after methods 0 to M -
    // 1. A logger that is not found is stored as null, and bind_local_call refuses that method
    // with OBX_NO_LOGGER.
    for (i32 k = 0; k <= bi->M; ++k) {
        app[k] = find_logger("App.", bi->class_name, bi->methods[k].name);
        perf[k] = find_logger("Perf.ARM.OBX.", bi->class_name, bi->methods[k].name);
    }
    // Published after the loop, so a null table pointer means the loggers were not set up, a case
    // bind_local_call also checks.
    cd->app_methods = app;
    cd->perf_methods = perf;
}

// io[0] is the monitor and io[1] the address that receives the class data pointer. That address is
// written only on success, so on KOR_CLASS_NOMEM the caller's pointer keeps its old value.
u32 bind_entry(const BindInfo* bi, u32 flag, void** io, void (*init)(ClassDataHead* cd)) {
    ObxMonitor* mon = io ? (ObxMonitor*)io[0] : nullptr;
    if (!mon || !io[1] || !mon->memory) return KOR_CLASS_NOMEM;
    ClassDataHead* cd = (ClassDataHead*)vmalloc_handler(mon->memory, bi->class_data_size, VM_ZERO);
    if (!cd) return KOR_CLASS_NOMEM;
    // Later code reaches the class functions through the class data: bind_class_release, for one,
    // calls term_class_object from here when the last count goes.
    cd->init_class_object = bi->class_fns[0];
    cd->term_class_object = bi->class_fns[1];
    cd->term_class_data = bi->class_fns[2];
    init(cd);
    // A null logger is how init reports failure, having no return value. The size given to the
    // free must be the one used for the allocation.
    if (!cd->app || !cd->perf) {
        vmfree_handler(mon->memory, cd, bi->class_data_size, VM_FREE_SIZED);
        return KOR_CLASS_NOMEM;
    }
    const char* cls = bi->class_name;
    BIND_TRACE(cd->app, 3, .a("OBX ENTRY ").a(cls).a("U_MAIN() : monitor={%p}"), mon);
    BIND_TRACE(cd->app, 3, .a("OBX NEW-CLASSDATA ").a(cls).a(" {%p}"), cd);
    // bind_init_class_object takes its memory from this monitor, so it must be set before the
    // class data is handed out.
    cd->monitor = mon;
    *(ClassDataHead**)io[1] = cd;
    return 0;
}

// Builds the class object in zeroed storage, loads its metadata and then fills in its tables. On
// success the object starts with one count, which belongs to the caller; on failure *out is left
// alone.
u32 bind_init_class_object(const BindInfo* bi, ClassDataHead* cd, u32 host_word, ClassObject** out) {
    if (!cd) return KOR_CLASS_NOMEM;
    const char* cls = bi->class_name;
    BIND_TRACE(cd->app, 3, .a("OBX ENTRY ").a(cls).a("InitClassObject()"), 0);
    u32 status = 0;
    vm_handler* vm = cd->monitor && cd->monitor->class_memory ? cd->monitor->class_memory->memory : nullptr;
    // Zeroed storage matters for the failure path: bind_term_class_object skips extra and
    // module_meta while they are still null.
    ClassObject* co = vm ? (ClassObject*)vmalloc_handler(vm, sizeof(ClassObject), VM_ZERO) : nullptr;
    if (!co) {
        status = KOR_CLASS_NOMEM;
    } else {
        co->methods = bind_class_method_table(cd, bi->M);
        memcpy(co->tag, "CLAS", 4);
        memcpy(co->clsid, bi->clsid, 16);
        co->w6 = 0;
        // Known before the metadata is asked for, so a failure can free it.
        co->memory = vm;
        co->class_data = cd;
        if (bind_load_metadata(bi, co) != 0) {
            // The terminate call below frees co, so it must not be touched afterwards. The closing
            // trace uses only the class data.
            status = KOR_CLASS_NOMETA;
            ((u32(*)(ClassObject*))cd->term_class_object)(co);
        } else {
            co->count = 0;
            co->impl = bind_impl_table(cd);
            co->local = bind_local_table(cd, bi->M);
            co->pe = bind_pe_table(cd, bi->M);
            co->iface_count = 1;
            // This points into the class data, which must therefore outlive every class object
            // built from it.
            co->iids = &cd->iid;
            co->host_word = host_word;
            BIND_TRACE(cd->app, 3, .a("OBX NEW-CLASS ").a(cls).a(" {%p}"), co);
            co->count = 1;
            if (out) *out = co;
        }
    }
    BIND_TRACE(cd->app, 3, .a("OBX RETURN %d=").a(cls).a("InitClassObject()"), (i32)status);
    return status;
}

// Opens a call context of its own, asks the host for the module metadata and looks up the entry
// with the class id of co. It answers 0 only when co holds both the module metadata and its own
// entry.
i32 bind_load_metadata(const BindInfo* bi, ClassObject* co) {
    QJLogger* app = find_logger("App.", bi->class_name, nullptr);
    if (!app) return 1;
    CallContext ctx;
    if (woiContextInitializeHVX(&ctx, sizeof ctx, nullptr) != 0) return 1;
    ServerSession* ss = session_of(&ctx);
    bool entered = session_enter(ss, &ctx);
    ObxModuleMetadata* mm = nullptr;
    bool kept = false;
    i32 status = ctx.ops && ctx.ops->module_metadata
                     ? ctx.ops->module_metadata(&ctx, RSK_MOD_METADATA_CLSID, &mm)
                     : 1;
    // Success from the host is not enough: null metadata, or metadata without this class id, turns
    // into status 1.
    if (status == 0) {
        const ObxComponentMetadata* found = mm ? find_class(mm, co->clsid) : nullptr;
        if (!found) {
            status = 1;
        } else {
            // From here co owns the module metadata, and bind_term_class_object releases it. The
            // kept flag stops the release further down.
            co->module_meta = mm;
            co->meta = (ObxComponentMetadata*)found;
            kept = true;
            BIND_TRACE(app, 3,
                       .a("OBX load component metadata - ").a(bi->class_name)
                           .a(": majorVersion=%d, minorVersion=%d, majorUUID=%hs, minorUUID=%hs"),
                       found->major, found->minor, found->major_uuid, found->minor_uuid);
        }
    }
    if (entered) session_leave(ss, &ctx);
    // Metadata that was received but not stored in co has no other owner, so it is given back
    // here.
    if (mm && !kept) bind_unload_metadata(mm);
    // Reached after success and failure alike, since past the initialization there is no early
    // return that would leave the context open.
    if (ctx.ctx_ops && ctx.ctx_ops->end) ctx.ctx_ops->end(&ctx);
    return status;
}

// Needs no context from its caller, because it opens and ends one itself. The answer is 1 only if
// that context cannot be set up; the outcome of the release itself is not reported.
i32 bind_unload_metadata(ObxModuleMetadata* mm) {
    CallContext ctx;
    if (woiContextInitializeHVX(&ctx, sizeof ctx, nullptr) != 0) return 1;
    if (mm && mm->ops && mm->ops->release) mm->ops->release(mm, &ctx, 0);
    if (ctx.ctx_ops && ctx.ctx_ops->end) ctx.ctx_ops->end(&ctx);
    return 0;
}

// Also accepts a partly built object from bind_init_class_object. The logger is copied out first,
// because the last trace line is written after co is freed and prints only its address.
u32 bind_term_class_object(const BindInfo* bi, ClassObject* co) {
    ClassDataHead* cd = co ? co->class_data : nullptr;
    QJLogger* app = cd ? cd->app : nullptr;
    const char* cls = bi->class_name;
    BIND_TRACE(app, 3, .a("OBX ENTRY ").a(cls).a("TermClassObject() : classObject={%p}"), co);
    if (co) {
        // The record goes last, since the extra area, the metadata pointer and the memory handler
        // are all read from it.
        if (co->extra && co->memory) vmfree_handler(co->memory, co->extra, co->extra_size, VM_FREE_SIZED);
        if (co->module_meta) bind_unload_metadata(co->module_meta);
        if (co->memory) vmfree_handler(co->memory, co, sizeof(ClassObject), VM_FREE_SIZED);
    }
    BIND_TRACE(app, 3, .a("OBX RETURN 0=").a(cls).a("TermClassObject() : classObject={%p}"), co);
    return 0;
}

u32 bind_term_class_data(const BindInfo* bi, ClassDataHead* cd) {
    QJLogger* app = cd ? cd->app : nullptr;
    const char* cls = bi->class_name;
    BIND_TRACE(app, 3, .a("OBX ENTRY ").a(cls).a("TermClassData() : classData={%p}"), cd);
    // Storage is freed only if a free_handler is set in the record. The trace below uses the saved
    // logger and the bare address, so it does not read the freed record.
    if (cd && cd->free_handler) vmfree_handler(cd->free_handler, cd, bi->class_data_size, VM_FREE_SIZED);
    BIND_TRACE(app, 3, .a("OBX RETURN W_OK=").a(cls).a("TermClassData() : classData={%p}"), cd);
    return 0;
}

u32 bind_class_add_ref(ClassObject* co, CallContext*, i32* count) {
    i32 n = qjAtomicAdd(&co->count, 1);
    if (count) *count = n;
    return 0;
}

// The new count is reported before the object can go away. At 0 the terminate function frees co,
// so a caller that gave up its count must not use it again.
u32 bind_class_release(ClassObject* co, CallContext*, i32* count) {
    i32 n = qjAtomicAdd(&co->count, -1);
    if (count) *count = n;
    if (n == 0) ((u32(*)(ClassObject*))co->class_data->term_class_object)(co);
    return 0;
}

// --- instances --------------------------------------------------------------------

u32 bind_ctor(const BindInfo*, Comp* comp, CallContext* cc) {
    // Without a memory handler this counts as out of memory, and failure_status makes sure the
    // answer is not 0.
    InstanceData* inst =
        comp->memory ? (InstanceData*)vmalloc_handler(comp->memory, sizeof(InstanceData), VM_F2002) : nullptr;
    if (!inst) return failure_status(cc, KOR_CLASS_NOMEM);
    memset(inst, 0, sizeof *inst);
    // Set only on success. bind_comp_dtor takes a non-null instance as the sign that there is
    // something to tear down.
    comp->instance = inst;
    return 0;
}

u32 bind_dtor(const BindInfo* bi, Comp* comp, CallContext*) {
    InstanceData* inst = comp->instance;
    if (!inst) return 0;
    // The class's own hook must run while the instance data still exists. The pointer in comp is
    // not cleared here; bind_comp_dtor does that.
    if (bi->end_instance) bi->end_instance(inst);
    vmfree_handler(comp->memory, inst, sizeof(InstanceData), VM_FREE_SIZED);
    return 0;
}

// Creates a component reference through the host, then the component behind it, then its instance
// data. All paths meet at one cleanup section, which undoes a partial creation and restores the
// caller's loggers; *out is set only when everything succeeded.
u32 bind_class_new(const BindInfo* bi, ClassObject* co, CallContext* cc, CompRef** out) {
    ClassDataHead* cd = co->class_data;
    const char* cls = bi->class_name;
    ServerSession* ss = session_of(cc);
    bool entered = session_enter(ss, cc);
    QJLogger* saved_app = cc->app;
    QJLogger* saved_perf = cc->perf;
    u32 status = 0;
    CompRef* ref = nullptr;
    Comp* comp = nullptr;
    bool handed_out = false;

    // Without both class loggers the caller's stay in place.
    if (!cd->app || !cd->perf) {
        status = OBX_NO_LOGGER;
    } else {
        cc->app = cd->app;
        cc->perf = cd->perf;
        perf_event(cd->perf, OBX_CALL_START, BIND_AT);
        BIND_TRACE(cd->app, 3, .a("OBX LOGIC ENTRY {class:%p}->").a(cls).a("ClassNew()"), co);
        i32 rc = cc->ops->new_ref(co, cc, &ref);
        if (rc != 0) {
            status = (u32)rc;
            // With ref null the cleanup below has nothing to undo.
            ref = nullptr;
        } else {
            vm_handler* vm = cc->pool_holder ? cc->pool_holder->memory : nullptr;
            comp = vm ? (Comp*)vmalloc_handler(vm, sizeof(Comp), VM_ZERO) : nullptr;
            ref->comp = comp;
            if (!comp) {
                status = failure_status(cc, KOR_CLASS_NOMEM);
            } else {
                // Counts the new component as used; bind_comp_dtor makes the matching call with
                // -1. When no component could be allocated, the cleanup calls usage with 0
                // instead.
                cc->ops->usage(cc, 1);
                comp->impl = bind_impl_table(cd);
                memcpy(comp->tag, "COMP", 4);
                memcpy(comp->clsid, bi->clsid, 16);
                comp->class_object = co;
                comp->ref = ref;
                // The component holds a count on its class object, so the class object cannot go
                // before bind_comp_dtor releases it.
                bind_class_add_ref(co, cc, nullptr);
                comp->pool_holder = cc->pool_holder;
                comp->memory = vm;
                // This count belongs to the component, separate from the one that goes out with
                // *out. bind_comp_dtor drops it.
                qjAtomicAdd(&ref->count, 1);
                host::wtsini(comp->task_lock);
                u32 c = bind_ctor(bi, comp, cc);
                if (c != 0) {
                    // Makes bind_comp_dtor skip bind_dtor, so the class's end hook is not run for
                    // an instance that was never built.
                    comp->instance = nullptr;
                    status = c;
                } else {
                    BIND_TRACE(cd->app, 3, .a("OBX NEW ").a(cls).a(" (compRef:%p, comp:%p)"), ref, comp);
                    *out = ref;
                    handed_out = true;
                }
            }
        }
    }

    if (cc->perf) perf_event(cc->perf, OBX_CALL_END, BIND_AT);
    if (ref && !handed_out) {
        if (comp) {
            // Unhooked first, so that the reference no longer leads to a component being torn
            // down. bind_comp_dtor drops the component's count, and drop_ref below gives up the
            // one the caller would have received.
            ref->comp = nullptr;
            bind_comp_dtor(bi, comp, cc);
        } else {
            cc->ops->usage(cc, 0);
        }
        drop_ref(ref, cc);
    }
    if (entered) session_leave(ss, cc);
    if (status != 0) {
        i32 len = 0;
        const u32* text = status_text(cc, &len);
        BIND_TRACE(cd->app, 3, .a("OBX NEW ").a(cls).a(" failed (rc:%d), text=%.*s"), (i32)status, len,
                   text ? text : kEmptyW);
        free_status_text(cc, text);
    }
    cc->app = saved_app;
    cc->perf = saved_perf;
    return status;
}

// Gives up the caller's count on ref whether or not destroy succeeds, so ref must not be used
// after this call.
u32 bind_class_delete(const BindInfo* bi, ClassObject* co, CallContext* cc, CompRef* ref) {
    if (!ref) return 1;
    u32 rc = (u32)cc->ops->destroy(ref, cc, *bind_comp_dtor_word(co->class_data, bi->M), 0);
    drop_ref(ref, cc);
    return rc;
}

u32 bind_class_delete_self(const BindInfo* bi, ClassObject* co, CallContext* cc, Comp* comp) {
    if (!comp || !comp->ref) return 1;
    ServerSession* ss = session_of(cc);
    bool entered = session_enter(ss, cc);
    CompRef* ref = comp->ref;
    // Destroying the component drops its own count on the reference. This extra count keeps ref
    // alive until destroy has returned.
    qjAtomicAdd(&ref->count, 1);
    u32 rc = (u32)cc->ops->destroy(ref, cc, *bind_comp_dtor_word(co->class_data, bi->M), 1);
    drop_ref(ref, cc);
    if (entered) session_leave(ss, cc);
    return rc;
}

// Tears a component down in a fixed order: unhook from the reference, instance data,
// notifications, reference, class object, storage. A failing step does not stop the later ones,
// and the first failure is the one returned.
u32 bind_comp_dtor(const BindInfo* bi, Comp* comp, CallContext* cc) {
    if (!comp) return 1;
    ClassObject* co = comp->class_object;
    ClassDataHead* cd = co->class_data;
    const char* cls = bi->class_name;
    // Kept for the last trace line, after the record is gone.
    CompRef* ref = comp->ref;
    QJLogger* app = cd->app;
    QJLogger* perf = cd->perf;
    ServerSession* ss = session_of(cc);
    bool entered = session_enter(ss, cc);
    QJLogger* saved_app = cc->app;
    QJLogger* saved_perf = cc->perf;
    cc->app = app;
    cc->perf = perf;
    BIND_TRACE(app, 3, .a("OBX ENTRY ").a(cls).a(" {compRef:%p}->CompDtor()"), ref);

    // A call on another task holds the call lock while it uses the record:
    // wait for it, then unhook the record so that later calls are refused.
    if (ref) {
        u32 t = bind_lock_take(ref);
        if (ref->comp == comp) ref->comp = nullptr;
        // Both statuses mean the lock is held and has to be released. With any other status the
        // record is still unhooked, but there is nothing to release.
        if (t == 0 || t == OBX_LOCK_AGAIN) bind_lock_release(ref);
    }

    u32 result = 0;
    if (comp->instance) {
        result = bind_dtor(bi, comp, cc);
        comp->instance = nullptr;
    }
    // The loop length matches kNotifyKind, and a slot is sent only if its entry in the reference
    // is set. This has to come before the reference is dropped, because each request carries it.
    for (i32 i = 0; i < 7 && ref; ++i) {
        if (ref->notify[i] == 0) continue;
        if (send_notification(i, ref, cc) != 0 && result == 0) result = 1;
    }
    if (comp->ref) {
        comp->ref = nullptr;
        drop_ref(ref, cc);
    }
    if (comp->extra && comp->memory) vmfree_handler(comp->memory, comp->extra, comp->extra_size, VM_FREE_SIZED);
    // This may free the class object, so co must not be used below. That is why the loggers were
    // copied at the start.
    u32 rr = bind_class_release(co, cc, nullptr);
    if (result == 0) result = rr;
    // The handler is read out of the record before the record is freed. The pool holder's memory
    // is preferred, with the component's own handler as the fallback.
    vm_handler* vm = comp->pool_holder && comp->pool_holder->memory ? comp->pool_holder->memory : comp->memory;
    vmfree_handler(vm, comp, sizeof(Comp), VM_FREE_SIZED);
    cc->ops->usage(cc, -1);
    if (entered) session_leave(ss, cc);
    BIND_TRACE(app, 3, .a("OBX RETURN ").a(cls).a(" %d={compRef:%p}->CompDtor()"), (i32)result, ref);
    cc->app = saved_app;
    cc->perf = saved_perf;
    return result;
}

// --- call lock --------------------------------------------------------------------

u32 bind_lock_take(CompRef* ref) {
    // Tries a short path first: if the lock is ready and unattached, the task hangs its own wait
    // record on it with one atomic swap. In all other cases the host's lock service does the
    // waiting. A result of 0 or OBX_LOCK_AGAIN means the lock is held and must be given back with
    // bind_lock_release.
    ObxCallLock* lk = &ref->lock;
    Gcb* g = v_global_gcb_anchor;
    if (lk->state == OBX_LOCK_READY &&
        __atomic_load_n(&lk->attached, __ATOMIC_SEQ_CST) == nullptr) {
        // Records are reused from a shared free stack, and the host supplies one only when the
        // stack is empty. If neither has one, the host path below still works.
        ObxLockWait* rec = (ObxLockWait*)qjAStackPop(&g->lockwait_free, 0);
        if (!rec) rec = (ObxLockWait*)host::vtsgtfr();
        if (rec) {
            // The record must be complete before the swap, because from then on other tasks can
            // see it through the lock.
            rec->state = OBX_LOCKWAIT_STATE;
            rec->hold = 1;
            rec->owner = kor_task_word(g);
            rec->self = rec;
            rec->lock = lk;
            // The swap succeeds only if attached is still 0, so of several tasks that saw the lock
            // free, just one gets it.
            if (qjAtomicSet((i32*)&lk->attached, 0, (i32)(uintptr_t)rec)) {
                u32 status = lk->status;
                if (status == 0 || status == OBX_LOCK_AGAIN) return status;
                // Refused: the lock is not held, so it must not stay attached.
                rec->hold = 0;
                qjAtomicSet((i32*)&lk->attached, (i32)(uintptr_t)rec, 0);
                qjAStackPush(&g->lockwait_free, rec, 0);
                return status;
            }
            // Another task attached first: give the record back and wait
            // through the host.
            rec->hold = 0;
            qjAStackPush(&g->lockwait_free, rec, 0);
        }
    }
    return (u32)host::vtsgt(lk, 3);
}

// Undoes the short path when the attached record belongs to this task, is held and is not busy.
// Otherwise the host releases the lock, which also covers locks taken through it.
void bind_lock_release(CompRef* ref) {
    ObxCallLock* lk = &ref->lock;
    Gcb* g = v_global_gcb_anchor;
    ObxLockWait* rec = __atomic_load_n(&lk->attached, __ATOMIC_SEQ_CST);
    if (lk->state == OBX_LOCK_READY && rec && rec->hold == 1 && rec->owner == kor_task_word(g) &&
        rec->busy == 0) {
        rec->state = OBX_LOCKWAIT_STATE;
        // Cleared before the swap, since a detached record goes back to the free stack, where
        // another task may pick it up at once.
        rec->hold = 0;
        if (qjAtomicSet((i32*)&lk->attached, (i32)(uintptr_t)rec, 0)) {
            qjAStackPush(&g->lockwait_free, rec, 0);
            return;
        }
        // The swap failed because attached changed in the meantime. The record is marked held
        // again so that the host finds it as it was.
        rec->hold = 1;
    }
    host::vtsfr(lk);
}

// --- call path ----------------------------------------------------------------------

u32 bind_local_call(const BindInfo* bi, i32 k, CompRef* ref, CallContext* cc,
                    const char* const* args, char** retval, void* context) {
    // The path for method k, with k equal to M meaning Init. It switches cc to the method's
    // loggers, takes the call lock, runs the implementation in the component's surroundings and
    // then puts things back at the end label. The ran flag tells that part whether the lock is
    // held.
    Gcb* g = v_global_gcb_anchor;
    // Taken from the reference and not from the component, which may already have been unhooked.
    ClassObject* co = (ClassObject*)ref->class_object;
    ClassDataHead* cd = co->class_data;
    const BindMethod* m = &bi->methods[k];
    const char* cls = bi->class_name;
    const bool is_init = k == bi->M;

    ServerSession* ss = session_of(cc);
    bool entered = session_enter(ss, cc);
    QJLogger* saved_app = cc->app;
    QJLogger* saved_perf = cc->perf;
    void* saved_descriptor = cc->class_descriptor;
    QJLogger* app = cd->app_methods ? cd->app_methods[k] : nullptr;
    QJLogger* perf = cd->perf_methods ? cd->perf_methods[k] : nullptr;
    i32 result = 0;
    bool ran = false;
    // Declared up here because C++ does not let a goto jump over an initialized variable into its
    // scope. The braces around the later blocks serve the same purpose.
    ObxPoolHolder* saved_holder = nullptr;
    u32 saved_word = 0;
    void* prev_frame = nullptr;
    u32 frame_local = 0;
    u32 task = 0;

    cc->app = app;
    if (!app) {
        cc->perf = perf;
        cc->app = saved_app;
        result = OBX_NO_LOGGER;
        goto end;
    }
    if (!perf) {
        result = OBX_NO_LOGGER;
        goto end;
    }
    cc->perf = perf;
    perf_event(perf, OBX_CALL_START, BIND_AT);

    // Only one of the two lines is written: at level 2 the call with its argument values,
    // otherwise the plain level 3 line.
    if (bind_level_on(app, 2)) {
        WFmt f;
        f.a("OBX CALL {compRef:%p}->").a(cls).a("::").a(m->name).a("():");
        const char* const* values[3] = {nullptr, nullptr, nullptr};
        // Passes the address of each argument pointer, as trace_values expects. args may be null,
        // as a call without arguments has none to trace.
        for (i32 i = 0; args && i < m->nargs; ++i) values[i] = args + i;
        trace_values(cc, app, f, ref, m->nargs, m->args, values, BIND_AT);
    } else {
        BIND_TRACE(app, 3, .a("OBX CALL {compRef:%p}->").a(cls).a("::").a(m->name).a("()"), ref);
    }

    // Method k is described by entry k + 3 of the class metadata, so method 0 uses entry 3.
    if (co->meta && co->meta->methods) cc->class_descriptor = &co->meta->methods[k + 3];

    {
        // A task inside an entry/exit request runs nothing else.
        EnExitRecord* er = kor_task_enexit(g);
        if (er && er->anchor && *er->anchor) {
            result = OBX_REFUSED;
        } else {
            u32 t = bind_lock_take(ref);
            cc->result = t;
            // The lock was not obtained, so this branch must not release it.
            if (t != 0 && t != OBX_LOCK_AGAIN) {
                result = OBX_REFUSED;
            } else if (!ref->comp) {
                // The lock is held, but bind_comp_dtor has unhooked the component. This test is
                // reliable only under the lock, which has to be given back before the call is
                // refused.
                bind_lock_release(ref);
                result = OBX_REFUSED;
            }
        }
    }
    if (result == OBX_REFUSED) {
        BIND_TRACE(app, 3, .a("OBX RETURN (early) %d={compRef:%p}->").a(cls).a("::").a(m->name).a("()"),
                   result, ref);
        goto end;
    }

    {
        Comp* comp = (Comp*)ref->comp;
        // From here on the end label must restore the context and release the lock.
        ran = true;
        saved_holder = cc->pool_holder;
        // The implementation runs with the component's own pool holder in place of the caller's.
        cc->pool_holder = comp->pool_holder;
        task = kor_task_word(g);
        // The previous frame is kept so that the second vtrcset call, after the implementation,
        // can put it back.
        prev_frame = host::vtrcset(task, comp->pool_holder, &frame_local);
        saved_word = cc->call_word;
        cc->call_word = ref->call_word;
        result = invoke_impl(comp->impl[k], m->nargs, comp, cc, args, retval, context);
    }

end:
    if (cc->perf) perf_event(cc->perf, OBX_CALL_END, BIND_AT);
    // On failure the caller gets null as its reply, even if the implementation had already stored
    // something there.
    if (result != 0 && retval) *retval = nullptr;
    if (ran) {
        cc->pool_holder = saved_holder;
        host::vtrcset(task, prev_frame, &frame_local);
        cc->call_word = saved_word;
        // Once released, another task may destroy the component, so nothing below reads it.
        bind_lock_release(ref);
    }
    if (result == 0) {
        if (bind_level_on(app, 2)) {
            WFmt f;
            f.a("OBX RETURN 0={compRef:%p}->").a(cls).a("::").a(m->name).a("():");
            const char* names[1] = {"retval"};
            const char* const* values[1] = {(const char* const*)retval};
            // Init has no reply, so it passes a count of 0 and the names and values are not read.
            trace_values(cc, app, f, ref, is_init ? 0 : 1, names, values, BIND_AT);
        } else {
            BIND_TRACE(app, 3, .a("OBX RETURN 0={compRef:%p}->").a(cls).a("::").a(m->name).a("()"), ref);
        }
    } else if (ran) {
        i32 len = 0;
        const u32* text = status_text(cc, &len);
        BIND_TRACE(app, 3,
                   .a("OBX RETURN %d={compRef:%p}->").a(cls).a("::").a(m->name).a("(): text=%.*s"),
                   result, ref, len, text ? text : kEmptyW);
        free_status_text(cc, text);
    }
    if (entered) session_leave(ss, cc);
    // The former class descriptor comes back only for a result of -1. After other results cc keeps
    // the one set for this method.
    if (result == -1) cc->class_descriptor = saved_descriptor;
    cc->app = saved_app;
    cc->perf = saved_perf;
    return (u32)result;
}

// Calls method k through the class's local table on behalf of an interface record. It takes no
// count on the reference, so the record must keep it alive during the call.
u32 bind_iface_call(const BindInfo* bi, i32 k, ObxInterfaceRecord* rec, CallContext* cc,
                    const char* const* args, char** retval) {
    CompRef* ref = rec->ref;
    ClassObject* co = (ClassObject*)ref->class_object;
    void* saved = cc->iface_descriptor;
    cc->iface_descriptor = iface_descriptor(co, 0, k + 3);
    u32 r = invoke_local(co->local[k], bi->methods[k].nargs, ref, cc, args, retval);
    // After a failure cc keeps the descriptor of the method that failed.
    if (r == 0) cc->iface_descriptor = saved;
    return r;
}

u32 bind_iface_add_ref(ObxInterfaceRecord* rec, CallContext*, i32* count) {
    i32 n = qjAtomicAdd(&rec->count, 1);
    if (count) *count = n;
    return 0;
}

u32 bind_iface_release(ObxInterfaceRecord* rec, CallContext* cc, i32* count) {
    i32 n = qjAtomicAdd(&rec->count, -1);
    if (count) *count = n;
    // The last release passes the record to the host, whose answer becomes the result. The count
    // has been reported by then, so rec is not read again.
    if (n == 0) return (u32)cc->ops->release_iface(cc, rec);
    return 0;
}

// Serves a call that arrives as a request with numbered slots: it unpacks them, calls the local
// stub and stores the result in the request. If the session keeps statistics, it also updates the
// call count and the time spent.
void bind_pe_call(const BindInfo* bi, i32 k, ObxCallRequest* rq, CallContext* cc) {
    CompRef* ref = rq->ref;
    ServerSession* ss = session_of(cc);
    ObxCallStatistics* st = ss ? ss->stats : nullptr;
    double start = qjzdttme();
    if (st) {
        st->stamp = start;
        qjAtomicAdd(&st->count, 1);
    }
    // Keeps the reference alive during the call, even if the component is destroyed meanwhile.
    // drop_ref below may release it, so ref is not used after that.
    qjAtomicAdd(&ref->count, 1);
    ClassObject* co = (ClassObject*)ref->class_object;
    cc->iface_descriptor = iface_descriptor(co, rq->iface_index, rq->method_index);
    const BindMethod* m = &bi->methods[k];
    const char* a[3] = {nullptr, nullptr, nullptr};
    for (i32 i = 0; i < m->nargs; ++i) a[i] = (const char*)obx_slot_value(rq, i);
    // The reply pointer follows the arguments: with two arguments they are in slots 0 and 1, and
    // the reply in slot 2.
    char** retval = (char**)obx_slot_value(rq, m->nargs);
    u32 result = invoke_local(co->local[k], m->nargs, ref, cc, a, retval);
    drop_ref(ref, cc);
    rq->result = (i32)result;
    double end = qjzdttme();
    double d = end - start;
    if (st) {
        // The time is cut down to whole milliseconds: 0.0127 seconds adds 0.012, and a call under
        // one millisecond adds 0. A clock that went backwards adds nothing.
        if (d > 0) st->seconds += floor(d * 1000.0) / 1000.0;
        st->stamp = end;
    }
}

void bind_pe_add_ref(ObxCallRequest* rq) {
    i32 n = qjAtomicAdd(&rq->ref->count, 1);
    // Slot 0 may be empty; the count is then raised without being reported.
    i32* out = (i32*)obx_slot_value(rq, 0);
    if (out) *out = n;
    rq->result = 0;
}

void bind_pe_release(ObxCallRequest* rq, CallContext* cc) {
    CompRef* ref = rq->ref;
    i32 n = qjAtomicAdd(&ref->count, -1);
    i32* out = (i32*)obx_slot_value(rq, 0);
    if (out) *out = n;
    // At 0 the host releases the reference and its answer becomes the request's result. The count
    // was stored first, and ref must not be used afterwards.
    rq->result = n == 0 ? cc->ops->release_ref(cc, ref) : 0;
}
