// The stand-in host object server and a client of it.
//
// The object server holds what the components read at fixed offsets
// (kor/obx.h, kor/dtden.h): the object service record behind the named
// anchor "__ZOSL_SERVICE", call contexts with their reply allocator, status
// object, lock object, text allocator and pool holder, the server session
// with its call statistics and text service, the module metadata (a class
// table holding a kind-10 entry per component class, with versions,
// identifiers and method descriptors), component references with their
// call lock and count, interface records, the notification service with
// its entry/exit service (en_service) for the request runner, the
// "qjobxen" extension and the kernel's tracing block.
//
// The client drives a component the way the host does: load the module,
// run its entry with a monitor, InitClassObject, ClassNew, the Init local
// stub with a context, calls by method name through the interface table or
// the marshalling stubs, teardown; everything it makes is counted, and
// obx_problems() (part of Host::problems()) lists what is left over.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kor/abi.h"
#include "kor/dtden.h"
#include "kor/obx.h"
#include "korsim/host.h"

namespace korsim {

// --- what the host knows of the five classes -------------------------------------

struct ObxMethodInfo {
    std::string name;
    int nargs;
    std::vector<std::string> args;  // the text arguments' names, in order
};
struct ObxClassInfo {
    std::string module;   // "korprty"
    std::string name;     // "CounterpartyTypes"
    std::string prefix;   // "cpty"
    u8 clsid[16];
    u8 iid[16];
    std::vector<ObxMethodInfo> methods;  // slot order
};
const std::vector<ObxClassInfo>& obx_classes();
const ObxClassInfo* obx_class(const std::string& module_or_class);
extern const u8 kRskModMetadataClsid[16];

// Method descriptors carry a word the tests can recognise:
// 0xDC000000 | class index << 16 | kind << 8 | entry (kind 1: class-level,
// 2: interface).
u32 descriptor_word(int class_index, int kind, int entry);

// --- knobs -----------------------------------------------------------------------

enum class EnStart { Sync, Delayed, Fail };

struct ObxConfig {
    // Module metadata service.
    i32 metadata_status = 0;           // nonzero: the request answers it
    bool metadata_null = false;        // answers 0 without an object
    bool metadata_negative_count = false;
    std::vector<std::string> metadata_omit;  // classes without a kind-10 entry
    bool metadata_duplicate = false;   // a second kind-10 entry per class (major 99), after the first
    // Calls.
    i32 new_ref_status = 0;            // making a component reference answers it
    std::optional<u32> set_status_answer;  // set status answers this instead of the status
    bool status_text_null = false;
    bool format_fails = false;
    bool session_enter = true;         // the session's enter answers 1
    // Notifications: kind-0 result; the entry/exit service.
    i32 kind0_result = 0;
    bool notify_null = false;          // call contexts carry no notification service
    EnStart en_start = EnStart::Sync;
    i32 en_start_code = 7;             // with EnStart::Fail
    i32 en_result = 0;                 // the result word the service writes
    int en_delay_ms = 20;              // with EnStart::Delayed
    bool en_identity = false;          // service flag bit 0
    i32 en_identity_status = 0;        // the identity service answers it
    bool en_alloc_fails = false;       // the call record cannot be had
    // Called on the serving side of every entry/exit request (sync or on
    // the worker), before the result is written.
    std::function<void(en_request*)> en_on_serve;
};
ObxConfig& obx_config();

// --- records for tests --------------------------------------------------------------

struct EnServed {
    u16 kind = 0, sequence = 0, three = 0;
    CompRef* ref = nullptr;         // the word ref_word points to
    u32 caller[2] = {0, 0};
    EnIdentity* identity = nullptr;
    u32 monitor = 0;
};
std::vector<EnServed> en_served();      // requests started through the runner
std::vector<EnServed> kind0_served();   // kind-0 requests served directly
en_service* en_service_record();
void* en_service_cell();
ObxNotifyService* notify_service();

struct ObxCounts {
    long refs_made = 0, refs_live = 0;
    long ifaces_live = 0;
    long metadata_refs = 0;           // module metadata handed out and not released
    long contexts_begun = 0, contexts_ended = 0;  // object-service contexts
    long status_texts = 0;            // handed out and not freed
    long replies = 0;                 // reply blocks not freed
    long usage = 0;                   // module usage count
    long usage_zero_calls = 0;        // usage calls with 0
    long en_calls_live = 0, cookies_live = 0, identities_live = 0;
    long session_enters = 0, session_leaves = 0;
    long statuses_set = 0;
};
ObxCounts obx_counts();
// The object service record behind the anchor "__ZOSL_SERVICE" of the
// process name table (type 1); tests remove or add anchors with
// set_anchor / remove_anchor (korsim/tasks.h).
ObxService* obx_service();
ServerSession* obx_session();
ObxCallStatistics* obx_statistics();
QJTraceBlock* trace_block();
// Monitor words for the trace block: the hooks record adoptions and ends.
struct TraceHookRecord {
    std::vector<u32> adopted;
    long ends = 0;
    std::vector<u32> reported;
};
TraceHookRecord trace_hooks();
void set_trace(bool on, u32 mode, u32 current_monitor);
u32* main_tracing_word();  // the word used when the mode is not 3
long obxen_loads();        // "qjobxen" extension loads not released

// Sets the seven notification words of a component reference (+0x10 + 4 i).
void set_notify_words(CompRef* ref, const std::vector<u32>& words);

// --- the client -----------------------------------------------------------------------

struct ObxClass {
    LoadedModule* module = nullptr;
    const ObxClassInfo* info = nullptr;
    ObxMonitor* monitor = nullptr;
    void* class_data = nullptr;     // ClassDataHead
    void* class_object = nullptr;   // ClassObject
    int M = 0;
};

struct ObxInstance {
    ObxClass* cls = nullptr;
    CompRef* ref = nullptr;
    ObxInterfaceRecord* iface = nullptr;
};

struct ObxReply {
    u32 rc = 0;
    bool has_reply = false;
    std::string text;   // the reply's bytes (its length is the block's)
};

class ObxClient {
public:
    explicit ObxClient(Host& h) : h_(h) {}
    // Loads the module and runs its entry; the class data then gets the
    // memory handler it is freed through.  Null on failure (*rc: the entry's
    // answer, or 1 when the module cannot be loaded).
    ObxClass* enter(const std::string& module, u32* rc = nullptr);
    // InitClassObject.
    u32 init_class(ObxClass* c, u32 host_word = 0x484F5354u);
    // enter and init_class.
    ObxClass* load(const std::string& module, u32* rc = nullptr);
    // A fresh call context of the host.
    CallContext* context();
    u32 create(ObxClass* c, CallContext* cc, ObxInstance** out);   // ClassNew
    u32 init(ObxInstance* in, CallContext* cc, void* context);     // the Init local stub
    // A method by name through the interface table (the host holds a count
    // of the reference for the call) or through the marshalling stub.
    ObxReply call(ObxInstance* in, CallContext* cc, const std::string& method,
                  const std::vector<const char*>& args);
    ObxReply call_marshalled(ObxInstance* in, CallContext* cc, const std::string& method,
                             const std::vector<const char*>& args);
    u32 destroy(ObxInstance* in, CallContext* cc);        // ClassDelete
    u32 destroy_self(ObxInstance* in, CallContext* cc);   // ClassDeleteSelf
    // ClassRelease of the host's class reference (TermClassObject at 0), then
    // TermClassData.
    void unload(ObxClass* c);
    // Replaces implementation k of the class (the methods in slot order,
    // then Init) in the class data and every component record's view.
    void set_impl(ObxClass* c, int k, void* fn);
    int method_index(ObxClass* c, const std::string& method) const;
    void* class_method(ObxClass* c, int entry) const;   // classMethodTable entry
    Host& host() { return h_; }

private:
    Host& h_;
};

// Reply blocks of the reply allocator (callContext +0x04 word 3): length
// bytes and a hidden NUL after them.
size_t reply_length(const void* block);
void free_reply(const void* block);

// The status the call context's status object holds (set status).
u32 context_status(CallContext* cc);

// --- installation ---------------------------------------------------------------------------

void bind_obx_routines(Host& h);   // from bind_core_routines
void uninstall_obx(Host& h);       // from the host's destructor
std::vector<std::string> obx_problems();
// Waits for the entry/exit service's workers to finish.
void obx_quiesce();
// Gives back the call records of requests whose waiter gave up (a test that
// makes the wait fail cleans up with it).
void obx_give_back_abandoned();

}  // namespace korsim
