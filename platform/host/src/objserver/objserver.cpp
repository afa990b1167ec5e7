// The stand-in host object server and its client (see korsim/objserver.h).
#include "korsim/objserver.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "kor/qjl.h"
#include "kor/qjxml.h"
#include "korsim/journal.h"
#include "korsim/tasks.h"

namespace korsim {

// Plays the host side of an object server for component modules, together with a client that
// drives them. bind_obx_routines builds one State, fills its operation tables and hooks the
// kernel's extension loader and tracing block; components then call back through those tables.
// ObxClient enters a module, initialises its class, creates instances and calls methods directly
// or through argument slots. Objects handed out are tracked in sets, flags and counts, from which
// obx_problems reports faults and leftovers. Ask for that report before uninstall_obx, which joins
// the workers and deletes State.
void install_tasks(Host& h);    // tasks.cpp
void uninstall_tasks(Host& h);  // tasks.cpp

namespace {

// Turns an 8-4-4-4-12 text into 16 bytes. The first three fields are stored low byte first and the
// rest in reading order: a04c2b04-b06b-11da-8765-... becomes 04 2b 4c a0, 6b b0, da 11, 87 65 and
// so on. The text must be complete, as the scan result is not checked.
void guid(const char* t, u8* out) {
    unsigned a, b, c, d[8];
    std::sscanf(t, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &a, &b, &c, &d[0], &d[1], &d[2], &d[3],
                &d[4], &d[5], &d[6], &d[7]);
    out[0] = (u8)a, out[1] = (u8)(a >> 8), out[2] = (u8)(a >> 16), out[3] = (u8)(a >> 24);
    out[4] = (u8)b, out[5] = (u8)(b >> 8), out[6] = (u8)c, out[7] = (u8)(c >> 8);
    for (int i = 0; i < 8; ++i) out[8 + i] = (u8)d[i];
}

// The order of methods is part of the calling contract: a method's place in its list is what the
// client uses to index the component's tables. Moving an entry makes calls reach a different
// routine.
std::vector<ObxClassInfo> make_classes() {
    auto cls = [](const char* module, const char* name, const char* prefix, const char* clsid,
                  const char* iid, std::vector<ObxMethodInfo> methods) {
        ObxClassInfo c;
        c.module = module;
        c.name = name;
        c.prefix = prefix;
        guid(clsid, c.clsid);
        guid(iid, c.iid);
        c.methods = std::move(methods);
        return c;
    };
    auto m = [](std::string name, std::vector<std::string> args) {
        // The argument count covers the input texts and leaves out the reply pointer that follows
        // them. call_text_fn picks the function signature by it.
        return ObxMethodInfo{std::move(name), (int)args.size(), std::move(args)};
    };
    auto types = [&](const std::string& t) {
        return std::vector<ObxMethodInfo>{m("Get" + t + "Count", {"env_identifier"}),
                                          m("Get" + t + "Names", {"env_identifier", "inputXML"}),
                                          m("Get" + t + "Defaults", {"env_identifier"}),
                                          m("Get" + t + "Attributes", {"env_identifier", "name"}),
                                          m("Set" + t + "Attributes", {"env_identifier", "inputXML"}),
                                          m("Delete" + t + "Attributes", {"env_identifier", "name"})};
    };
    auto cpty = types("CounterpartyType");
    cpty.push_back(m("GetRPXScoringModelNames", {"env_identifier"}));
    return {
        cls("korprty", "CounterpartyTypes", "cpty", "a04c2b04-b06b-11da-8765-001083ffdf46",
            "a8ce18f0-b06b-11da-a7c1-001083ffdf46", cpty),
        cls("korsrc", "PortfolioDataSources", "pds", "7b88cf88-c042-11db-a64e-001083ffdf46",
            "b88afe8e-c041-11db-8540-001083ffdf46",
            {m("GetPortfolioDataSourceCount", {"env_identifier", "type"}),
             m("GetPortfolioDataSourceNames", {"env_identifier", "type", "inputXML"}),
             m("GetPortfolioDataSourceDefaults", {"type", "env_identifier"}),
             m("GetPortfolioDataSourceAttributes", {"env_identifier", "type", "name"}),
             m("SetPortfolioDataSourceAttributes", {"env_identifier", "type", "inputXML"}),
             m("DeletePortfolioDataSourceAttributes", {"env_identifier", "type", "name"})}),
        cls("korins", "InstrumentTypes", "itp", "4cf71e94-6036-11da-acf9-001083ff8e01",
            "4bd7b1b8-6036-11da-9ff2-001083ff8e01", types("InstrumentType")),
        cls("kormitg", "MitigationTypes", "rkmt", "34649a7e-b9b8-11da-a50b-001083ff8e62",
            "3481ab3c-b9b8-11da-88ec-001083ff8e62", types("MitigationType")),
        cls("kormth", "Methods", "trn", "a23b6439-9e2e-4d18-8c8f-a440a04b0530",
            "b600e9da-32e5-4eae-b3fb-4abffb166335",
            {m("GetEntry", {"MethodName"}),
             m("DeleteEntry", {"MethodName"}),
             m("NewEntry", {"MethodName", "Kind", "Description"}),
             m("CheckEntry", {"xmlEntry"}),
             m("SaveEntry", {"xmlEntry"}),
             m("CheckMethodVGL", {"Environment", "xmlEntry"})}),
    };
}

// Offsets of the class binding's records that the host reads.
constexpr size_t kCdFreeHandler = 0x20;
constexpr size_t kCdIfaceTable = 0x8C;
constexpr size_t kCdImpl = 0x94;
// These are word indexes into the class object, multiplied by 4 where they are used, while the
// offsets above are already in bytes.
constexpr int kCoMethods = 0, kCoLocal = 11, kCoPe = 12;

// Reads a field of a component's record at a byte offset. Copying the bytes avoids assumptions
// about the alignment or declared type of the record.
template <class T>
T word(const void* base, size_t off) {
    T v;
    std::memcpy(&v, (const u8*)base + off, sizeof v);
    return v;
}

// --- records ------------------------------------------------------------------

struct SimStatus {
    u32 status = 0;
};

struct SimContext {
    // Must stay the first member: components see only the CallContext, and op_set_status and
    // context_status cast that pointer back to SimContext. The other Sim records with an api
    // member rely on the same layout.
    CallContext api;
    SimStatus status;
};

struct SimHolder {
    std::u32string text;
};

struct SimRef {
    CompRef api;
};

struct SimIface {
    ObxInterfaceRecord api;
};

// One metadata answer with everything it points to, freed as a whole by meta_release. The deques
// matter: addresses of their elements are stored while more are appended, and a growing vector
// would move them.
struct SimMeta {
    ObxModuleMetadata api{};
    ObxModuleInfo info{};
    ObxClassTable table{};
    std::vector<u8> entries;
    std::deque<ObxComponentMetadata> classes;
    std::deque<std::vector<ObxMethodDescriptor>> descriptors;
    std::deque<ObxIfaceMetadata> ifaces;
    std::deque<std::vector<ObxIfaceEntry>> iface_lists;
};

struct SimCookie;
struct Job;

struct SimCompletion {
    EnCompletion api;
    Job* job;
};

struct SimCookie {
    EnCookie api;
    Job* job;
    // Release sets this flag and keeps the memory, so a second release can be recognised, and
    // serve can see that the waiter has gone.
    bool released = false;
};

struct SimIdentity {
    EnIdentity api;
    bool released = false;
};

// One started request. Jobs stay in State until it is deleted, so a worker can still use its job
// after the waiter has released the cookie.
struct Job {
    en_request* rq = nullptr;
    QJWait* wait = nullptr;
    SimCookie cookie{};
    SimCompletion completion{};
    std::thread worker;
};

struct SimMonitor {
    ObxMonitor api{};
    ObxMonitorClassMemory class_memory{};
    ObxMonitorJournal journal{};
    QJJnl* journal_word = nullptr;
};

struct SimObxExt {
    QJObxExtension api;
    bool released = false;
};

struct SimContextObject {
    u32 w[11];
    void** table;  // +0x2C
};

// Everything the server owns for one host. Records whose addresses go to components are kept in
// deques, behind unique_ptr or as plain members, so adding more does not move them. The sets and
// the replies map hold what is currently lent out, and a pointer given back is looked up there
// before it is followed.
struct State {
    // Recursive, so a thread that already holds it may enter another function that locks it again.
    std::recursive_mutex mu;
    ObxConfig config;
    ObxCounts counts;
    std::vector<std::string> faults;
    // Ops tables.
    ObxContextOps ctx_ops{};
    ObxCallOps ops{};
    ObxStatusOps status_ops{};
    ObxSessionOps session_ops{};
    ObxTextService text_service{};
    ObxMetadataOps meta_ops{};
    // The session.
    ServerSession session{};
    ObxSessionHolder holder{};
    ObxCallStatistics stats{};
    // Allocators and objects of the contexts.
    ObxTextAllocator text_alloc{};
    ObxTextAllocatorSource text_source{};
    // The object service refers to this cell, not to the source itself, so a component follows two
    // pointers to reach it. en_word plays the same part for the notify service.
    ObxTextAllocatorSource* text_source_word = nullptr;
    ObxLockObject lock_object{};
    ObxPoolHolder pool_holder{};
    ObxPoolHolder service_pool_holder{};
    ObxNotifyService notify{};
    en_service en{};
    en_service* en_word = nullptr;
    EnIdentityService identity{};
    ObxService service{};
    std::deque<SimContext> contexts;
    std::deque<SimHolder> holders;
    std::set<const void*> texts;
    std::map<const void*, size_t> replies;
    std::set<SimRef*> refs;
    std::set<SimIface*> ifaces;
    std::set<SimMeta*> metas;
    std::set<void*> en_calls;
    std::deque<std::unique_ptr<Job>> jobs;
    std::deque<SimIdentity> identities;
    std::vector<EnServed> served, kind0;
    std::deque<std::unique_ptr<ObxClass>> classes;
    std::deque<SimMonitor> monitors;
    // Tracing block and hooks.
    QJTraceBlock* trace = nullptr;
    TraceHookRecord hooks;
    u32 current_monitor = 0;
    u8 trace_a[0x40] = {};
    u8 trace_b[0x40] = {};
    // Extension loading.
    qj_load_extension_fn previous_load = nullptr;
    std::deque<SimObxExt> extensions;
    void* ext_context_table[1] = {nullptr};
    std::deque<SimContextObject> context_objects;
};

State* g = nullptr;

// The way most functions here reach the state. Without a running host there is nothing sensible to
// answer, so it ends the process with a message.
State& st() {
    if (!g) {
        std::fprintf(stderr, "korsim: object server used with no host running\n");
        std::abort();
    }
    return *g;
}

void fault(const std::string& what) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    st().faults.push_back(what);
}

// Collects its variable arguments into the va_list that the logger's render operation takes.
void* render_va(QJLogger* l, const u32* fmt, i32 len, ...) {
    va_list ap;
    va_start(ap, len);
    void* r = l->ops->render(l, 0, fmt, len, ap);
    va_end(ap);
    return r;
}

std::u32string wide_format(const u32* fmt, i32 len, ...) {
    va_list ap;
    va_start(ap, len);
    std::u32string s = wformat(fmt, len, ap);
    va_end(ap);
    return s;
}

// Finished texts are rendered as the insert of this format, so a percent sign inside them is not
// taken for a placeholder.
const u32 kPercentS[] = {'%', 's', 0};

// A reply of a few megabytes is placed, copied into the client's text and
// freed on every call.  Left to the C library, each such block is mapped
// and unmapped again (32-bit glibc maps every block past 512 KiB), so every
// call pays a page fault per 4 KiB twice over, which costs more than the
// reply itself.  The object server keeps large blocks in the heap instead,
// as a long-running server's allocator does.
void keep_large_blocks_in_heap() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    // mallopt acts on the whole process, so a static initialiser runs it once however many hosts
    // are started.
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 128 << 20);
        return true;
    }();
    (void)done;
#endif
}

// --- context operations ---

void ctx_end(CallContext*) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    ++st().counts.contexts_ended;
}

// Lends a reply block of length + 1 bytes. Success answers the word 0x52504C59 and not 0, while
// bad arguments answer 1 and lack of memory answers 2 with a null reply. A length of 0 is valid
// and still yields a block.
u32 ctx_alloc_reply(CallContext*, u32, i32 length, char** reply) {
    if (!reply || length < 0) return 1;
    if (host().fail().check()) {
        *reply = nullptr;
        return 2;
    }
    char* b = (char*)std::malloc((size_t)length + 1);
    if (!b) {
        *reply = nullptr;
        return 2;
    }
    // The component writes every byte of the reply.  The sanitizer build
    // fills the block with a pattern, so that a reply left short shows; the
    // byte past the end stays 0, so that writing past the length shows.
#if defined(__SANITIZE_ADDRESS__)
    std::memset(b, 0xA5, (size_t)length);
#endif
    b[length] = 0;
    {
        std::lock_guard<std::recursive_mutex> l(st().mu);
        // The length is kept by address, so take_reply need not search for a terminator and
        // free_reply knows where the guard byte lies.
        st().replies[b] = (size_t)length;
        ++st().counts.replies;
    }
    *reply = b;
    return 0x52504C59u;  // "RPLY"
}

ObxModuleMetadata* build_metadata();

// The configured outcomes are tried in order: a foreign class id is refused first, then a set
// status is returned, then success with a null result, and only then is real metadata built. Each
// answer built is a new object that the caller has to release.
i32 op_module_metadata(CallContext*, const u8* clsid, ObxModuleMetadata** out) {
    ObxConfig& c = st().config;
    if (!clsid || std::memcmp(clsid, kRskModMetadataClsid, 16) != 0) return 0x8003c804;
    if (c.metadata_status) return c.metadata_status;
    if (c.metadata_null) {
        if (out) *out = nullptr;
        return 0;
    }
    if (out) *out = build_metadata();
    return 0;
}

i32 meta_release(ObxModuleMetadata* m, CallContext*, u32) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    auto* sm = (SimMeta*)m;
    // The pointer is compared with the set before it is followed, so a second release is recorded
    // as a fault and does not free twice.
    if (!st().metas.count(sm)) {
        st().faults.push_back("release of module metadata not handed out");
        return 1;
    }
    st().metas.erase(sm);
    --st().counts.metadata_refs;
    delete sm;
    return 0;
}

i32 op_usage(CallContext*, i32 delta) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    st().counts.usage += delta;
    // A delta of 0 leaves the balance alone, so such calls are counted separately to make them
    // visible.
    if (delta == 0) ++st().counts.usage_zero_calls;
    return 0;
}

i32 op_new_ref(void* co, CallContext*, CompRef** out) {
    if (st().config.new_ref_status) return st().config.new_ref_status;
    if (host().fail().check()) return 0x80000803;
    auto* r = new SimRef;
    std::memset(&r->api, 0, sizeof r->api);
    r->api.class_object = co;
    // The creator's own hold. Whoever brings the count down to 0 has to call op_release_ref.
    r->api.count = 1;
    r->api.call_word = 0x5043574Bu;  // "KWCP"
    init_call_lock(&r->api.lock);
    {
        std::lock_guard<std::recursive_mutex> l(st().mu);
        st().refs.insert(r);
        ++st().counts.refs_made;
        ++st().counts.refs_live;
    }
    *out = &r->api;
    return 0;
}

i32 op_release_ref(CallContext*, CompRef* ref) {
    auto* r = (SimRef*)ref;
    {
        std::lock_guard<std::recursive_mutex> l(st().mu);
        if (!st().refs.count(r)) {
            st().faults.push_back("release of a component reference not made or already released");
            return 1;
        }
        // A wrong count or a held lock is recorded as a fault, but the release still goes ahead,
        // so one mistake is not reported again as a leaked reference.
        if (r->api.count != 0) st().faults.push_back("component reference released with count " +
                                                     std::to_string(r->api.count));
        if (r->api.lock.attached) st().faults.push_back("component reference released with its lock held");
        st().refs.erase(r);
        --st().counts.refs_live;
    }
    std::memset(&r->api, 0xDD, sizeof r->api);
    delete r;
    return 0;
}

// Runs the component's destructor and, when flag is set, drops one hold on the reference. The
// reference goes back once no hold is left, so a caller still inside a method keeps it in being.
// The answer is the destructor's own code, or 1 if there is no component.
i32 op_destroy(CompRef* ref, CallContext* cc, void* dtor, i32 flag) {
    if (!ref || !dtor) return 1;
    void* comp = ref->comp;
    if (!comp) return 1;
    u32 rc = ((u32(*)(void*, CallContext*))dtor)(comp, cc);
    // This comes after the destructor, so the reference is still there while the component shuts
    // down.
    if (flag && __atomic_add_fetch(&ref->count, -1, __ATOMIC_SEQ_CST) == 0) op_release_ref(cc, ref);
    return (i32)rc;
}

i32 op_release_iface(CallContext*, ObxInterfaceRecord* rec) {
    auto* s = (SimIface*)rec;
    std::lock_guard<std::recursive_mutex> l(st().mu);
    if (!st().ifaces.count(s)) {
        st().faults.push_back("release of an interface record not made");
        return 1;
    }
    st().ifaces.erase(s);
    --st().counts.ifaces_live;
    delete s;
    return 0;
}

i32 op_trace(CallContext*, const u32* format, u32, va_list ap) {
    std::u32string s = wformat(format, -1, ap);
    std::string t;
    // The log takes narrow text, so a character outside ASCII shows as a question mark.
    for (char32_t c : s) t += c < 0x80 ? (char)c : '?';
    host().add_log("trace: " + t, false);
    return 0;
}

// Adds label and value to the text that text_format began, then renders the complete line again. A
// null label is skipped, a null value shows as "(null)", and a holder without text is refused with
// 1. Bytes of the value are widened unsigned, so 0xE9 becomes character 0xE9.
i32 op_append(CallContext* cc, ObxTextHolder* holder, const u32* label, i32 length, const char* const* value) {
    if (!holder || !holder->text) return 1;
    auto* sh = (SimHolder*)holder->text;
    for (i32 i = 0; label && i < length; ++i) sh->text += (char32_t)label[i];
    const char* v = value ? *value : nullptr;
    if (v) {
        for (const char* p = v; *p; ++p) sh->text += (char32_t)(u8)*p;
    } else {
        sh->text += U"(null)";
    }
    QJLogger* app = cc->app;
    if (app) holder->line = render_va(app, kPercentS, 2, (const u32*)sh->text.c_str());
    return 0;
}

u32 op_set_status(CallContext* cc, u32 status) {
    auto* sc = (SimContext*)cc;
    std::lock_guard<std::recursive_mutex> l(st().mu);
    // The status is stored even when the configuration overrides the answer, so context_status
    // still shows what the component set.
    sc->status.status = status;
    ++st().counts.statuses_set;
    return st().config.set_status_answer ? *st().config.set_status_answer : status;
}

u8 session_enter(ServerSession*, CallContext*) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    // A refused entry is not counted, so enters and leaves can be compared to see whether the
    // component left only what it had entered.
    if (!st().config.session_enter) return 0;
    ++st().counts.session_enters;
    return 1;
}

void session_leave(ServerSession*, CallContext*) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    ++st().counts.session_leaves;
}

// Makes a new text for a status: 5 gives "status 0x00000005", with length 17 and a zero after it.
// The component owns the text and has to return it through text_free. A null answer leaves the
// length at 0.
const u32* text_status(CallContext* cc, ServerSession*, u32, void* status_object, i32* length) {
    if (length) *length = 0;
    if (st().config.status_text_null || !status_object) return nullptr;
    u32 s = ((SimStatus*)status_object)->status;
    std::string t = format("status 0x%08x", s);
    u32* w = new u32[t.size() + 1];
    for (size_t i = 0; i < t.size(); ++i) w[i] = (u8)t[i];
    w[t.size()] = 0;
    {
        std::lock_guard<std::recursive_mutex> l(st().mu);
        st().texts.insert(w);
        ++st().counts.status_texts;
    }
    if (length) *length = (i32)t.size();
    return w;
}

i32 text_free(ObxTextAllocator*, const void* text) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    if (!st().texts.count(text)) {
        st().faults.push_back("free of a text the text allocator did not hand out");
        return 1;
    }
    st().texts.erase(text);
    --st().counts.status_texts;
    delete[] (const u32*)text;
    return 0;
}

ObxTextAllocator* text_source_op(ObxTextAllocatorSource*) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    // Fetching the allocator counts as the start of an object-service context. ctx_end has to
    // balance it, or obx_problems reports the difference.
    ++st().counts.contexts_begun;
    return &st().text_alloc;
}

i32 text_format(CallContext* cc, ServerSession*, ObxTextHolder* holder, const u32* fmt, i32 len, CompRef* ref) {
    if (st().config.format_fails || !holder) return 1;
    std::lock_guard<std::recursive_mutex> l(st().mu);
    // The formatted text stays in State, not in the caller's holder, so op_append can extend it
    // later. The deque keeps its address as more are added.
    st().holders.push_back({wide_format(fmt, len, (void*)ref)});
    SimHolder* sh = &st().holders.back();
    holder->text = sh;
    holder->line = cc->app ? render_va(cc->app, kPercentS, 2, (const u32*)sh->text.c_str()) : nullptr;
    return 0;
}

// The lock operations always succeed and hold nothing, so they do not show whether a component
// pairs them.
i32 lock_take(ObxLockObject*, u32, u32) { return 0; }
i32 lock_release(ObxLockObject*) { return 0; }

// --- notifications ---

EnServed served_of(en_request* rq) {
    EnServed e;
    e.kind = rq->kind;
    e.sequence = rq->sequence;
    e.three = rq->three;
    // ref_word is the address of a cell holding the reference, hence the double step. The values
    // are copied because the request belongs to the caller and may be gone when the record is
    // read.
    e.ref = rq->ref_word ? *(CompRef**)rq->ref_word : nullptr;
    e.caller[0] = rq->caller[0];
    e.caller[1] = rq->caller[1];
    e.identity = rq->identity;
    e.monitor = rq->monitor;
    return e;
}

// Requests of this kind are finished within the call: the result is written straight into the
// request, with no cookie, wait or worker.
i32 notify_kind0(void*, void* request, u32) {
    auto* rq = (en_request*)request;
    std::lock_guard<std::recursive_mutex> l(st().mu);
    st().kind0.push_back(served_of(rq));
    rq->result = st().config.kind0_result;
    return 0;
}

void* en_alloc(en_service*, u32 size) {
    if (st().config.en_alloc_fails) return nullptr;
    void* p = std::calloc(1, size);
    std::lock_guard<std::recursive_mutex> l(st().mu);
    st().en_calls.insert(p);
    ++st().counts.en_calls_live;
    return p;
}

i32 en_free(en_service*, void* rec) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    if (!st().en_calls.count(rec)) {
        st().faults.push_back("entry/exit call record given back twice or never lent");
        return 1;
    }
    st().en_calls.erase(rec);
    --st().counts.en_calls_live;
    // Records lent by en_alloc must have at least 24 bytes, since this fill covers that many
    // whatever size was asked for.
    std::memset(rec, 0xDD, 24);
    std::free(rec);
    return 0;
}

i32 cookie_release(EnCookie* c) {
    auto* sc = (SimCookie*)c;
    std::lock_guard<std::recursive_mutex> l(st().mu);
    if (sc->released) {
        st().faults.push_back("cookie released twice");
        return 1;
    }
    sc->released = true;
    --st().counts.cookies_live;
    return 0;
}

i32 completion_done(EnCompletion* c, u32) {
    auto* sc = (SimCompletion*)c;
    // Wakes the waiter. From here on the request may be gone, so the result has to be in it
    // already.
    post_wait(sc->job->wait);
    return 0;
}

i32 identity_release(EnIdentity* id) {
    auto* si = (SimIdentity*)id;
    std::lock_guard<std::recursive_mutex> l(st().mu);
    if (si->released) {
        st().faults.push_back("identity released twice");
        return 1;
    }
    si->released = true;
    --st().counts.identities_live;
    return 0;
}

i32 identity_make(EnIdentityService*, void*, EnIdentity** out, QJJnl*) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    if (st().config.en_identity_status) return st().config.en_identity_status;
    st().identities.emplace_back();
    SimIdentity* si = &st().identities.back();
    si->api = {};
    si->api.release = &identity_release;
    ++st().counts.identities_live;
    *out = &si->api;
    return 0;
}

// Serves a started request: the result word, then completion.  A request
// whose waiter has gone (its cookie released) only has its wait object
// posted: the request record itself is no longer the service's to write.
void serve(Job* job) {
    bool abandoned;
    std::function<void(en_request*)> on_serve;
    i32 result;
    {
        // The settings are copied under the lock and the callback runs after it is released, so a
        // slow or blocking callback does not hold up other threads.
        std::lock_guard<std::recursive_mutex> l(st().mu);
        abandoned = job->cookie.released;
        on_serve = st().config.en_on_serve;
        result = st().config.en_result;
    }
    if (abandoned) {
        post_wait(job->wait);
        return;
    }
    if (on_serve) on_serve(job->rq);
    // The order matters: done posts the wait object, and the woken waiter may read the result and
    // give up the request at once.
    job->rq->result = result;
    job->completion.api.done(&job->completion.api, 0);
}

// Records the request, then fails, serves it before returning, or leaves it to a worker thread
// after the configured delay. A failing start is recorded too, but creates no job and leaves the
// cookie untouched.
i32 en_start(en_service*, en_request* rq, QJWait* wait, EnCookie** cookie) {
    Job* job;
    EnStart mode;
    int delay;
    {
        std::lock_guard<std::recursive_mutex> l(st().mu);
        st().served.push_back(served_of(rq));
        mode = st().config.en_start;
        delay = st().config.en_delay_ms;
        if (mode == EnStart::Fail) return st().config.en_start_code;
        st().jobs.push_back(std::make_unique<Job>());
        job = st().jobs.back().get();
        job->rq = rq;
        job->wait = wait;
        job->cookie.api = {};
        job->cookie.api.release = &cookie_release;
        job->cookie.job = job;
        job->completion.api = {};
        job->completion.api.done = &completion_done;
        job->completion.job = job;
        ++st().counts.cookies_live;
    }
    // Completion and cookie are set before serving begins, because a synchronous serve ends inside
    // this call and a worker may finish before it returns.
    rq->completion = &job->completion.api;
    if (cookie) *cookie = &job->cookie.api;
    if (mode == EnStart::Sync) {
        serve(job);
    } else {
        // The worker captures the job pointer and the delay by value, since this function's locals
        // are gone when it wakes. obx_quiesce joins the thread later.
        job->worker = std::thread([job, delay] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            serve(job);
        });
    }
    return 0;
}

// --- module metadata ---

ObxModuleMetadata* build_metadata() {
    // Builds a fresh set of records on each call, so changes to the configuration show in the next
    // answer.
    ObxConfig& c = st().config;
    auto* m = new SimMeta;
    m->api.ops = &st().meta_ops;
    m->api.info = &m->info;
    m->info.classes = &m->table;
    std::vector<ObxClassEntry> entries;
    // An entry of another kind first: the search passes over it.
    entries.push_back({3, &m->info, {0, 0}});
    const auto& classes = obx_classes();
    // Appends one class with its two descriptor lists. The class's place in obx_classes goes into
    // minor, while major tells an ordinary entry (1) from a duplicate (99).
    auto add = [&](int ci, i32 major) {
        const ObxClassInfo& k = classes[(size_t)ci];
        ObxComponentMetadata cm;
        std::memset(&cm, 0, sizeof cm);
        cm.major = major;
        cm.minor = ci;
        std::memcpy(cm.clsid, k.clsid, 16);
        std::snprintf(cm.minor_uuid, sizeof cm.minor_uuid, "minor-%s", k.prefix.c_str());
        std::snprintf(cm.major_uuid, sizeof cm.major_uuid, "major-%s", k.prefix.c_str());
        int M = (int)k.methods.size();
        // The class's own list has four entries more than its methods and the interface's list
        // three more. For six methods that makes 10 and 9. Each entry's first word carries its
        // class, list kind and position, so a wrong pick can be recognised.
        m->descriptors.emplace_back((size_t)(M + 4));
        for (int i = 0; i < M + 4; ++i) m->descriptors.back()[(size_t)i].w[0] = descriptor_word(ci, 1, i);
        cm.methods = m->descriptors.back().data();
        m->descriptors.emplace_back((size_t)(M + 3));
        for (int i = 0; i < M + 3; ++i) m->descriptors.back()[(size_t)i].w[0] = descriptor_word(ci, 2, i);
        ObxIfaceMetadata im;
        std::memset(&im, 0, sizeof im);
        im.methods = m->descriptors.back().data();
        m->ifaces.push_back(im);
        m->iface_lists.push_back({{&m->ifaces.back(), 0}});
        cm.interfaces = m->iface_lists.back().data();
        m->classes.push_back(cm);
        entries.push_back({OBX_CLASS_ENTRY_KIND, &m->classes.back(), {0, 0}});
    };
    for (int ci = 0; ci < (int)classes.size(); ++ci) {
        bool omit = false;
        // A class is left out when either its name or its module appears in the list.
        for (auto& o : c.metadata_omit)
            if (o == classes[(size_t)ci].name || o == classes[(size_t)ci].module) omit = true;
        if (!omit) add(ci, 1);
    }
    // The duplicates follow the ordinary entries and ignore the omission list, so an omitted class
    // still turns up once, with major 99.
    if (c.metadata_duplicate)
        for (int ci = 0; ci < (int)classes.size(); ++ci) add(ci, 99);
    // The entries start 8 bytes into the block. With nothing omitted or duplicated there are six:
    // the leading one of another kind and five classes.
    m->entries.assign(8 + entries.size() * sizeof(ObxClassEntry), 0);
    std::memcpy(m->entries.data() + 8, entries.data(), entries.size() * sizeof(ObxClassEntry));
    m->table.count = c.metadata_negative_count ? (i16)-1 : (i16)entries.size();
    m->table.entries = m->entries.data();
    std::lock_guard<std::recursive_mutex> l(st().mu);
    st().metas.insert(m);
    ++st().counts.metadata_refs;
    return &m->api;
}

// --- the "qjobxen" extension ---

i32 ext_release(QJObxExtension* e) {
    auto* se = (SimObxExt*)e;
    std::lock_guard<std::recursive_mutex> l(st().mu);
    if (se->released) {
        st().faults.push_back("qjobxen extension released twice");
        return 1;
    }
    se->released = true;
    return 0;
}

// Succeeds only with a block and three wait objects; the array must have at least three places, as
// they are read without a count.
i32 ext_init(QJObxExtension*, i32, void* block, QJWait** waits) {
    return block && waits && waits[0] && waits[1] && waits[2] ? 0 : 1;
}

u32 ext_context_op(void*, CallContext* ctx, u32, void* const*) {
    // Overwrites the whole context with the template. The text allocator is set afterwards because
    // the template leaves it null.
    std::memcpy(ctx, st().service.context_template, sizeof *ctx);
    ctx->text_allocator = &st().text_alloc;
    std::lock_guard<std::recursive_mutex> l(st().mu);
    ++st().counts.contexts_begun;
    return 0;
}

void* ext_make_context_object(QJObxExtension*, u32, u32, void*) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    st().context_objects.emplace_back();
    SimContextObject* o = &st().context_objects.back();
    std::memset(o, 0, sizeof *o);
    o->table = st().ext_context_table;
    return o;
}

// Answers for "qjobxen" itself, comparing seven 32-bit characters, and passes other names to the
// loader that was installed before. The host's failure setting can make this load return null.
QJExtension* load_extension(QJHandle* k, const u32* name, i32 length, void* journal) {
    static const u32 kObxen[] = {'q', 'j', 'o', 'b', 'x', 'e', 'n'};
    if (name && length == 7 && std::memcmp(name, kObxen, sizeof kObxen) == 0) {
        if (host().fail().check()) return nullptr;
        std::lock_guard<std::recursive_mutex> l(st().mu);
        st().extensions.emplace_back();
        SimObxExt* e = &st().extensions.back();
        std::memset(&e->api, 0, sizeof e->api);
        e->api.magic = 0x4F42584Eu;  // "OBXN"
        e->api.release = &ext_release;
        e->api.init = &ext_init;
        e->api.make_context_object = &ext_make_context_object;
        return (QJExtension*)&e->api;
    }
    qj_load_extension_fn prev = st().previous_load;
    return prev ? prev(k, name, length, journal) : nullptr;
}

// --- tracing block hooks ---

void tb_adopt(QJTraceBlock*, u32, u32 monitor, u32) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    st().hooks.adopted.push_back(monitor);
}
u32 tb_current(QJTraceBlock*, u32, u32) { return st().current_monitor; }
u32 tb_end() {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    ++st().hooks.ends;
    return 0x454E44u;
}
void tb_report(u32 v) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    st().hooks.reported.push_back(v);
}

// Makes a context for the client's own calls. It is not counted in contexts_begun, since that
// balance concerns the contexts a component starts itself. The record stays valid until State is
// deleted.
SimContext* new_context() {
    State& s = st();
    std::lock_guard<std::recursive_mutex> l(s.mu);
    s.contexts.emplace_back();
    SimContext* c = &s.contexts.back();
    std::memset(&c->api, 0, sizeof c->api);
    c->api.ctx_ops = &s.ctx_ops;
    c->api.ops = &s.ops;
    c->api.status_ops = &s.status_ops;
    c->api.session = &s.holder;
    c->api.text_allocator = &s.text_alloc;
    c->api.lock = &s.lock_object;
    // The status lies beside the context in the same record, so text_status receives the status
    // that op_set_status stored.
    c->api.status_object = &c->status;
    c->api.notify = s.config.notify_null ? nullptr : &s.notify;
    c->api.pool_holder = &s.pool_holder;
    return c;
}

}  // namespace

const u8 kRskModMetadataClsid[16] = {0x01, 0x4a, 0x60, 0x24, 0xb6, 0xd9, 0xd6, 0x4c,
                                     0x9a, 0x30, 0x87, 0x8a, 0xfa, 0xea, 0xe2, 0x29};

// Built once and kept for the life of the process, so pointers to its entries stay good across
// hosts. Indexes into it serve as class numbers in the metadata.
const std::vector<ObxClassInfo>& obx_classes() {
    static const std::vector<ObxClassInfo> k = make_classes();
    return k;
}

const ObxClassInfo* obx_class(const std::string& n) {
    for (auto& c : obx_classes())
        if (c.module == n || c.name == n || c.prefix == n) return &c;
    return nullptr;
}

// Packs class, list kind and position into one word: class 2, kind 1, entry 3 gives 0xDC020103.
// Kind and entry must stay below 256, or they run into the field above.
u32 descriptor_word(int ci, int kind, int entry) {
    return 0xDC000000u | (u32)ci << 16 | (u32)kind << 8 | (u32)entry;
}

ObxConfig& obx_config() { return st().config; }

std::vector<EnServed> en_served() {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    return st().served;
}
std::vector<EnServed> kind0_served() {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    return st().kind0;
}
en_service* en_service_record() { return &st().en; }
void* en_service_cell() { return &st().en_word; }
ObxNotifyService* notify_service() { return &st().notify; }

ObxCounts obx_counts() {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    return st().counts;
}
ServerSession* obx_session() { return &st().session; }
ObxService* obx_service() { return &st().service; }
ObxCallStatistics* obx_statistics() { return &st().stats; }
QJTraceBlock* trace_block() { return st().trace; }

TraceHookRecord trace_hooks() {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    return st().hooks;
}

void set_trace(bool on, u32 mode, u32 current_monitor) {
    State& s = st();
    s.trace->on = on ? 1 : 0;
    s.trace->mode = mode;
    s.current_monitor = current_monitor;
}

// The word a component reaches from the main task: the task's word at 0x28 leads to trace_a,
// offset 0x30 there leads to trace_b, and the tracing word is at 0x2C of that.
u32* main_tracing_word() { return (u32*)(st().trace_b + 0x2C); }

long obxen_loads() {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    long n = 0;
    for (auto& e : st().extensions)
        if (!e.released) ++n;
    return n;
}

void set_notify_words(CompRef* ref, const std::vector<u32>& words) {
    // Sets seven words: missing ones become 0 and extra ones are ignored.
    for (size_t i = 0; i < 7; ++i) ref->notify[i] = i < words.size() ? words[i] : 0;
}

size_t reply_length(const void* block) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    auto it = st().replies.find(block);
    // An unknown block answers 0, the same as an empty reply.
    return it == st().replies.end() ? 0 : it->second;
}

void free_reply(const void* block) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    auto it = st().replies.find(block);
    if (it == st().replies.end()) {
        st().faults.push_back("free of a reply block not handed out");
        return;
    }
    // ctx_alloc_reply put a zero just past the reply. Another value here means the component wrote
    // beyond the length it asked for; the block is freed all the same.
    if (((const char*)block)[it->second] != 0) st().faults.push_back("reply block written past its length");
    std::free(const_cast<void*>(block));
    st().replies.erase(it);
    --st().counts.replies;
}

u32 context_status(CallContext* cc) { return ((SimContext*)cc)->status.status; }

// --- the client ---------------------------------------------------------------------

ObxClass* ObxClient::enter(const std::string& module, u32* rc) {
    // Loads the module and calls its entry with code 1 to obtain the class data. A load failure
    // sets rc to 1, and an entry failure passes on the component's status; both answer null. The
    // class object does not exist yet: init_class makes it.
    std::string err;
    LoadedModule* m = h_.load(module, &err);
    if (!m) {
        if (rc) *rc = 1;
        std::fprintf(stderr, "korsim: %s\n", err.c_str());
        return nullptr;
    }
    State& s = st();
    SimMonitor* mon;
    {
        std::lock_guard<std::recursive_mutex> l(s.mu);
        // The monitor goes into State because its address is given to the component and kept in
        // the ObxClass after this function returns.
        s.monitors.emplace_back();
        mon = &s.monitors.back();
    }
    mon->api.memory = h_.memory();
    mon->class_memory.memory = h_.memory();
    mon->api.class_memory = &mon->class_memory;
    mon->journal_word = default_journal();
    mon->journal.journal = &mon->journal_word;
    mon->api.journal = &mon->journal;
    void* cd = nullptr;
    // The entry takes two pointers: the monitor as input and the cell that receives the class
    // data.
    void* io[2] = {&mon->api, &cd};
    u32 r = m->record->entry(1, io);
    m->entered = true;
    m->entry_status = r;
    if (rc) *rc = r;
    if (r != 0) return nullptr;
    m->class_data = cd;
    // The host fills the handler the class data is freed through.
    vm_handler* vm = h_.memory();
    std::memcpy((u8*)cd + kCdFreeHandler, &vm, sizeof vm);
    auto c = std::make_unique<ObxClass>();
    c->module = m;
    c->info = obx_class(module);
    c->monitor = &mon->api;
    c->class_data = cd;
    c->M = c->info ? (int)c->info->methods.size() : 0;
    std::lock_guard<std::recursive_mutex> l(s.mu);
    s.classes.push_back(std::move(c));
    return s.classes.back().get();
}

u32 ObxClient::init_class(ObxClass* c, u32 host_word) {
    // The first word of the class data is the component's initialising function. It stores the
    // class object, which create, init and the calls depend on.
    auto fn = word<u32 (*)(void*, u32, void**)>(c->class_data, 0);
    return fn(c->class_data, host_word, &c->class_object);
}

// Joins enter and init_class. When initialising fails the answer is null and rc holds the
// component's status.
ObxClass* ObxClient::load(const std::string& module, u32* rc) {
    ObxClass* c = enter(module, rc);
    if (!c) return nullptr;
    u32 r = init_class(c);
    if (rc) *rc = r;
    return r == 0 ? c : nullptr;
}

CallContext* ObxClient::context() { return &new_context()->api; }

void* ObxClient::class_method(ObxClass* c, int entry) const {
    // The class object's first word leads to this table. The client uses entry 1 to end the class
    // object, 2 to create, 3 to destroy by reference and 4 to destroy by component.
    void* const* table = word<void* const*>(c->class_object, kCoMethods * 4);
    return table[entry];
}

int ObxClient::method_index(ObxClass* c, const std::string& method) const {
    for (size_t i = 0; i < c->info->methods.size(); ++i)
        if (c->info->methods[i].name == method) return (int)i;
    // "Init" answers the place just after the listed methods. call and call_marshalled refuse that
    // index, so initialising goes through init.
    if (method == "Init") return c->M;
    return -1;
}

// Asks the class for a component reference, then builds the interface record the calls go through,
// using the table from the class data and a count of 1. On failure the component's status is
// returned and *out is left alone. The instance is given up through destroy or destroy_self.
u32 ObxClient::create(ObxClass* c, CallContext* cc, ObxInstance** out) {
    CompRef* ref = nullptr;
    auto fn = (u32(*)(void*, CallContext*, CompRef**))class_method(c, 2);
    u32 rc = fn(c->class_object, cc, &ref);
    if (rc != 0) return rc;
    auto* in = new ObxInstance;
    in->cls = c;
    in->ref = ref;
    auto* si = new SimIface;
    std::memset(&si->api, 0, sizeof si->api);
    si->api.table = word<void* const*>(c->class_data, kCdIfaceTable);
    si->api.ref = ref;
    si->api.count = 1;
    in->iface = &si->api;
    {
        std::lock_guard<std::recursive_mutex> l(st().mu);
        st().ifaces.insert(si);
        ++st().counts.ifaces_live;
    }
    *out = in;
    return 0;
}

u32 ObxClient::init(ObxInstance* in, CallContext* cc, void* context) {
    void* const* local = word<void* const*>(in->cls->class_object, kCoLocal * 4);
    // The initialiser follows the methods in the local table, so its index is the method count. It
    // takes the reference, while the interface methods take the interface record.
    auto fn = (u32(*)(CompRef*, CallContext*, void*))local[in->cls->M];
    return fn(in->ref, cc, context);
}

namespace {
// Casts the routine to the signature for its argument count and calls it. Texts that were not
// supplied are passed as null. Counts other than 1 and 2 are called with three texts, so a method
// with four would need a case of its own.
u32 call_text_fn(void* fn, int n, void* self, CallContext* cc, const std::vector<const char*>& a, char** r) {
    auto arg = [&](int i) { return i < (int)a.size() ? a[(size_t)i] : nullptr; };
    switch (n) {
        case 1: return ((u32(*)(void*, CallContext*, const char*, char**))fn)(self, cc, arg(0), r);
        case 2: return ((u32(*)(void*, CallContext*, const char*, const char*, char**))fn)(self, cc, arg(0), arg(1), r);
        default:
            return ((u32(*)(void*, CallContext*, const char*, const char*, const char*, char**))fn)(
                self, cc, arg(0), arg(1), arg(2), r);
    }
}

ObxReply take_reply(u32 rc, char* r) {
    ObxReply out;
    out.rc = rc;
    if (r) {
        out.has_reply = true;
        size_t n = reply_length(r);
        // Copies by the recorded length, so zero bytes inside the reply survive. The block is
        // freed here whatever rc says, and has_reply tells an empty reply from none.
        out.text.assign(r, n);
        free_reply(r);
    }
    return out;
}
}  // namespace

ObxReply ObxClient::call(ObxInstance* in, CallContext* cc, const std::string& method,
                         const std::vector<const char*>& args) {
    int k = method_index(in->cls, method);
    if (k < 0 || k >= in->cls->M) {
        fault("call of an unknown method " + method);
        return {1, false, ""};
    }
    int n = in->cls->info->methods[(size_t)k].nargs;
    // Methods start at entry 2 of the interface table; entry 1 is the release routine that destroy
    // uses.
    void* fn = in->iface->table[k + 2];
    CompRef* ref = in->ref;
    // The host holds the reference for the call.
    __atomic_add_fetch(&ref->count, 1, __ATOMIC_SEQ_CST);
    char* r = nullptr;
    u32 rc = call_text_fn(fn, n, in->iface, cc, args, &r);
    // If the component was destroyed during the call, the host's hold was the last one, and the
    // reference is released here.
    if (__atomic_add_fetch(&ref->count, -1, __ATOMIC_SEQ_CST) == 0) op_release_ref(cc, ref);
    return take_reply(rc, r);
}

ObxReply ObxClient::call_marshalled(ObxInstance* in, CallContext* cc, const std::string& method,
                                    const std::vector<const char*>& args) {
    int k = method_index(in->cls, method);
    if (k < 0 || k >= in->cls->M) {
        fault("call of an unknown method " + method);
        return {1, false, ""};
    }
    int n = in->cls->info->methods[(size_t)k].nargs;
    // One slot per argument and a last one for the address of the reply pointer. CheckMethodVGL
    // takes two texts, so slots 0 and 1 hold them and slot 2 holds &r.
    std::vector<u8> slots((size_t)(n + 1) * OBX_SLOT_SIZE, 0);
    char* r = nullptr;
    for (int i = 0; i <= n; ++i) {
        const void* v = i < n ? (const void*)(i < (int)args.size() ? args[(size_t)i] : nullptr) : (const void*)&r;
        std::memcpy(slots.data() + OBX_SLOT_VALUE + OBX_SLOT_SIZE * (size_t)i, &v, sizeof v);
    }
    ObxCallRequest rq;
    std::memset(&rq, 0, sizeof rq);
    rq.ref = in->ref;
    rq.iface_index = 0;
    // The request's index is one higher than the place in the call table: CheckMethodVGL is method
    // 5, so the request says 8 and entry 7 is called.
    rq.method_index = (i16)(k + 3);
    rq.slots = slots.data();
    // If the component stores no result, the caller sees this value and not a 0 that would pass
    // for success.
    rq.result = -12345;
    void* const* pe = word<void* const*>(in->cls->class_object, kCoPe * 4);
    ((void (*)(ObxCallRequest*, CallContext*))pe[k + 2])(&rq, cc);
    return take_reply((u32)rq.result, r);
}

// Releases the interface record first, then has the class destroy the component through its
// reference. The instance is deleted whatever status comes back, so the pointer must not be used
// again.
u32 ObxClient::destroy(ObxInstance* in, CallContext* cc) {
    auto release = (u32(*)(ObxInterfaceRecord*, CallContext*, i32*))in->iface->table[1];
    release(in->iface, cc, nullptr);
    auto fn = (u32(*)(void*, CallContext*, CompRef*))class_method(in->cls, 3);
    u32 rc = fn(in->cls->class_object, cc, in->ref);
    delete in;
    return rc;
}

u32 ObxClient::destroy_self(ObxInstance* in, CallContext* cc) {
    auto release = (u32(*)(ObxInterfaceRecord*, CallContext*, i32*))in->iface->table[1];
    release(in->iface, cc, nullptr);
    auto fn = (u32(*)(void*, CallContext*, void*))class_method(in->cls, 4);
    // Here the class receives the component itself, read from the reference after the interface
    // release, so the reference must still be alive at that point.
    u32 rc = fn(in->cls->class_object, cc, in->ref->comp);
    delete in;
    return rc;
}

// Ends the class object before the class data it was made from. The pointers are cleared as it
// goes, so a second unload does nothing. Destroy the instances beforehand, since destroy calls
// through the class object.
void ObxClient::unload(ObxClass* c) {
    if (c->class_object) {
        auto fn = (u32(*)(void*, CallContext*, i32*))class_method(c, 1);
        fn(c->class_object, context(), nullptr);
        c->class_object = nullptr;
    }
    if (c->class_data) {
        auto term = word<u32 (*)(void*)>(c->class_data, 8);
        term(c->class_data);
        c->class_data = nullptr;
        c->module->class_data = nullptr;
    }
}

// Overwrites entry k of the implementation pointers in the class data, so a test can put its own
// routine in place of the component's. The old pointer is not kept.
void ObxClient::set_impl(ObxClass* c, int k, void* fn) {
    std::memcpy((u8*)c->class_data + kCdImpl + 4 * (size_t)k, &fn, sizeof fn);
}

// --- installation ------------------------------------------------------------------------

void bind_obx_routines(Host& h) {
    keep_large_blocks_in_heap();
    install_tasks(h);
    // Drops a State left from an earlier host, so counts, faults and settings start afresh.
    delete g;
    g = new State;
    State& s = st();
    s.ctx_ops.end = &ctx_end;
    s.ctx_ops.alloc_reply = &ctx_alloc_reply;
    s.ops.module_metadata = &op_module_metadata;
    s.ops.usage = &op_usage;
    s.ops.new_ref = &op_new_ref;
    s.ops.release_ref = &op_release_ref;
    s.ops.destroy = &op_destroy;
    s.ops.release_iface = &op_release_iface;
    s.ops.trace = &op_trace;
    s.ops.append = &op_append;
    s.status_ops.set_status = &op_set_status;
    s.session_ops.enter = &session_enter;
    s.session_ops.leave = &session_leave;
    s.text_service.status_text = &text_status;
    s.text_service.format = &text_format;
    s.meta_ops.release = &meta_release;
    s.session.ops = &s.session_ops;
    s.session.stats = &s.stats;
    s.session.text = &s.text_service;
    s.holder.session = &s.session;
    s.text_alloc.free = &text_free;
    s.text_source.text_allocator = &text_source_op;
    s.text_source_word = &s.text_source;
    s.lock_object.take = &lock_take;
    s.lock_object.release = &lock_release;
    s.pool_holder.memory = h.memory();
    s.service_pool_holder.memory = h.memory();
    s.en.alloc = &en_alloc;
    s.en.free = &en_free;
    s.en.start = &en_start;
    s.en.journal = default_journal();
    s.en.identity = &s.identity;
    s.identity.make = &identity_make;
    s.en_word = &s.en;
    s.notify.handle = &s.notify;
    s.notify.service_cell = &s.en_word;
    s.notify.kind0 = &notify_kind0;
    s.ext_context_table[0] = (void*)&ext_context_op;

    // The object service: its context template is a context of the host.
    CallContext tmpl;
    std::memset(&tmpl, 0, sizeof tmpl);
    tmpl.ctx_ops = &s.ctx_ops;
    tmpl.ops = &s.ops;
    tmpl.status_ops = &s.status_ops;
    tmpl.session = &s.holder;
    tmpl.iface_descriptor = (void*)0x11111111;  // cleared by the component
    tmpl.class_descriptor = (void*)0x22222222;
    tmpl.status_object = (void*)0x33333333;
    std::memcpy(s.service.context_template, &tmpl, sizeof tmpl);
    s.service.source = &s.text_source_word;
    s.service.w90 = (u32)(uintptr_t)&s.service_pool_holder;
    // Publishes the service under a name in the process-wide anchors. The address is stored as a
    // 32-bit word, here and in the task record below, so this works only where pointers have 32
    // bits.
    set_anchor(process_names(), 1, "__ZOSL_SERVICE", (u32)(uintptr_t)&s.service);

    // The kernel's tracing block and the main task's tracing word.
    s.trace = (QJTraceBlock*)std::calloc(1, sizeof(QJTraceBlock));
    s.trace->adopt = &tb_adopt;
    s.trace->current = &tb_current;
    s.trace->end = &tb_end;
    s.trace->report = &tb_report;
    h.kernel()->trace = s.trace;
    u8* a = s.trace_a;
    u8* b = s.trace_b;
    // Links the two tracing blocks, so the main task's word can be followed to the one
    // main_tracing_word returns.
    std::memcpy(a + 0x30, &b, sizeof b);
    HostTask* main = *h.gcb()->main_task;
    main->w00[0x28 / 4] = (u32)(uintptr_t)a;

    // The old loader is saved before it is replaced: load_extension passes other names on to it,
    // and uninstall_obx puts it back.
    s.previous_load = (qj_load_extension_fn)h.kernel()->load_extension;
    h.kernel()->load_extension = (void*)static_cast<qj_load_extension_fn>(&load_extension);
}

void obx_quiesce() {
    if (!g) return;
    std::vector<Job*> jobs;
    {
        // The jobs are collected under the lock but joined without it. serve takes the same lock,
        // so joining while holding it would wait for a worker that cannot go on.
        std::lock_guard<std::recursive_mutex> l(g->mu);
        for (auto& j : g->jobs) jobs.push_back(j.get());
    }
    for (Job* j : jobs)
        if (j->worker.joinable()) j->worker.join();
}

// Frees the call records still lent out and takes them off the count, so obx_problems no longer
// reports them.
void obx_give_back_abandoned() {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    for (void* p : st().en_calls) std::free(p);
    st().counts.en_calls_live -= (long)st().en_calls.size();
    st().en_calls.clear();
}

void uninstall_obx(Host& h) {
    if (g) {
        // Workers use State, so they must have ended before anything below is freed.
        obx_quiesce();
        // The tracing block, like the loader below, is taken out of the kernel only if it is still
        // the one installed here.
        if (h.kernel()->trace == g->trace) h.kernel()->trace = nullptr;
        std::free(g->trace);
        if (h.kernel()->load_extension == (void*)static_cast<qj_load_extension_fn>(&load_extension))
            h.kernel()->load_extension = (void*)g->previous_load;
        HostTask* main = *h.gcb()->main_task;
        main->w00[0x28 / 4] = 0;
        // What components did not give back is freed now. The normal release functions are
        // bypassed, so no faults are recorded.
        for (auto* r : g->refs) delete r;
        for (auto* i : g->ifaces) delete i;
        for (auto* m : g->metas) delete m;
        for (auto* p : g->en_calls) std::free(p);
        for (auto& t : g->texts) delete[] (const u32*)t;
        for (auto& r : g->replies) std::free(const_cast<void*>(r.first));
        delete g;
        g = nullptr;
    }
    uninstall_tasks(h);
}

std::vector<std::string> obx_problems() {
    std::vector<std::string> out = task_problems();
    if (!g) return out;
    std::lock_guard<std::recursive_mutex> l(g->mu);
    for (auto& f : g->faults) out.push_back("object server: " + f);
    const ObxCounts& c = g->counts;
    // A balance other than 0 is reported, so a negative one, from more given back than taken,
    // shows as well.
    auto left = [&](long n, const char* what) {
        if (n) out.push_back("object server: " + std::to_string(n) + " " + what);
    };
    left(c.refs_live, "component reference(s) not released");
    left(c.ifaces_live, "interface record(s) not released");
    left(c.metadata_refs, "module metadata object(s) not released");
    left(c.status_texts, "status text(s) not freed");
    left(c.replies, "reply block(s) not freed");
    left(c.usage, "module usage count(s) not given back");
    left(c.en_calls_live, "entry/exit call record(s) not given back");
    left(c.cookies_live, "request cookie(s) not released");
    left(c.identities_live, "identity object(s) not released");
    left(c.contexts_begun - c.contexts_ended, "object-service context(s) not ended");
    for (auto& e : g->extensions)
        if (!e.released) out.push_back("object server: qjobxen extension not released");
    return out;
}

}  // namespace korsim
