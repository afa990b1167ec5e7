// The stand-in host supervisor.
//
// A small but real host: the global control block, routine vectors built
// from the host-routine catalogue, a memory handler with a ledger, the kernel
// with its pools, a loader for modules and appendages, and a record of what
// the modules logged and called.  One Host exists at a time; the routines it
// serves reach it through host().
#pragma once

#include <atomic>
#include <cstdarg>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/single_threaded.h>
#include <unordered_map>
#include <vector>

#include "kor/abi.h"
#include "kor/frame.h"
#include "kor/gcb.h"
#include "kor/kernel.h"

namespace korsim {

// Types and places of the catalogued routines: sig::name_t, name_v, name_s.
namespace sig {
#define HOST_ROUTINE(v, s, name, origin, result, params) \
    using name##_t = result params;                      \
    constexpr int name##_v = v, name##_s = s;
#define HOST_TABLE(v, header)
#include "kor/host_routines.def"
#undef HOST_ROUTINE
#undef HOST_TABLE
}  // namespace sig

constexpr int kVectors = 1024;
constexpr int kSlots = 512;

// Number of header words before slot 0 in a published table of vector v.
int published_header_words(int v);
// The catalogue as data.
struct RoutineInfo {
    int vector;
    int slot;
    const char* name;
    bool given;
};
const std::vector<RoutineInfo>& routine_catalogue();

// Failure injection for every allocation the host serves (memory handler,
// pool creation, pool allocation and reallocation), from any thread.
struct FailPlan {
    std::atomic<long> counter{0};   // allocations seen so far
    std::atomic<long> fail_at{0};   // 1-based; 0: never fail
    std::atomic<bool> only_one{false};
    // Counts one allocation; true when it must fail.  Asked on every
    // allocation, so inline; while the process has one thread no other can
    // count at the same time, and a plain add spares a locked instruction.
    bool check() {
        long n;
        if (__libc_single_threaded) {
            n = counter.load(std::memory_order_relaxed) + 1;
            counter.store(n, std::memory_order_relaxed);
        } else {
            n = counter.fetch_add(1, std::memory_order_relaxed) + 1;
        }
        long at = fail_at.load(std::memory_order_relaxed);
        if (at <= 0) return false;
        return only_one.load(std::memory_order_relaxed) ? n == at : n >= at;
    }
};

// The largest block the memory handler and the pools serve (2 GB): more
// than a 32-bit process can hold in one piece is refused (null) in every
// build, and a block with its header and alignment never wraps.
constexpr u32 kLargestBlock = 0x80000000u;

struct LedgerBlock {
    u32 size;
    u32 flags;
    long seq;
};

// The memory handler's ledger: every block out, every fault seen.
class Ledger {
public:
    void* alloc(u32 size, u32 flags);
    int free(void* block, u32 size, u32 flags);
    size_t outstanding() const;
    std::vector<std::string> problems() const;  // faults, then blocks still out
    std::vector<std::string> faults() const { return faults_; }
    void clear_faults() { faults_.clear(); }
    void note_fault(const std::string& what);
    bool owns(const void* p) const;
    // Blocks the host took over (registered routine blocks): not leaks.
    void adopt(void* block);

private:
    mutable std::mutex mu_;
    std::unordered_map<void*, LedgerBlock> blocks_;
    std::set<void*> adopted_;
    std::vector<std::string> faults_;
    long seq_ = 0;
};

struct SimPool;

struct LogLine {
    std::string text;
    bool failure;  // the line began with "%1z" or "%z"
};

struct Registration {
    std::vector<void*> routines;
    void* block;
    i32 count;
    void* task_env;
    void* pidb;
};

struct Export {
    u32 vector_id;
    void** table;
    void* pidb;
};

enum class EntryKind { Routines, Component, Vector, Unknown };
const char* entry_kind_name(EntryKind k);
EntryKind entry_kind_of(const std::string& module_name);

struct LoadedModule {
    std::string name;
    std::string path;
    void* dl = nullptr;
    const ImageInfo* info = nullptr;
    const ModuleRecord* record = nullptr;
    EntryKind kind = EntryKind::Unknown;
    bool entered = false;
    u32 entry_status = 0;
    // Routine modules: what the entry handed back.
    u32 routine_count = 0;
    void* routine_block = nullptr;
    i32 entry_code = 0;
    // Component modules: the class data record.
    void* class_data = nullptr;
};

// Where the user's input lines come from (korsim/input.h).
enum class InputSource { None, Stdin, File };

// A routine told to answer a code from the start (korhost --fail-routine).
struct ForcedRoutine {
    int vector;
    int slot;
    i32 code;
};

struct HostOptions {
    std::string module_dir;  // where modules and appendages are found
    bool echo_log = false;   // copy log and debug lines to stderr
    bool log_lines = false;  // write each log line to standard output as "log: TEXT"
    // The catalog store's root (korsim/catalogs.h); empty: $KOR_LIBRARIES,
    // else ./korlib.
    std::string libraries;
    InputSource input = InputSource::None;
    std::string events;      // the file of input lines (InputSource::File)
    bool show_prompts = false;  // print each prompt to standard output before it reads
    i32 screen_rows = 24, screen_columns = 80;
    std::vector<ForcedRoutine> forced;
};

class Host {
public:
    explicit Host(HostOptions opts = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    Gcb* gcb() { return &gcb_; }
    QJHandle* kernel() { return kernel_; }
    vm_handler* memory() { return memory_; }
    const HostOptions& options() const { return opts_; }
    double missing() const;

    // Routine tables.
    void bind(int v, int s, void* fn);
    void* routine(int v, int s) const;
    void** table(int v) const { return gcb_.vectors[v]; }
    bool vector_installed(int v) const;
    void install_vector(int v, void** table);
    void withdraw_vector(int v);
    bool is_exported(int v) const { return exported_.count(v) != 0; }
    void set_exported(int v, bool on) { on ? (void)exported_.insert(v) : (void)exported_.erase(v); }

    // Failure injection.
    FailPlan& fail() { return fail_; }
    void fail_allocation(long nth, bool only_that = false);
    void fail_routine(int v, int s, i32 code);  // the routine answers code
    void clear_routine_failures() { forced_.clear(); }
    // The chosen answer of a routine told to fail; checked on every call of
    // the hot routines, so the common case (none chosen) is inline.
    std::optional<i32> forced(int v, int s) const {
        if (forced_.empty()) return std::nullopt;
        return forced_at(v, s);
    }

    // Call records.
    // Counts a call of routine (v, s).  With one thread no other can count
    // at the same time, and a plain add spares a locked instruction on every
    // routine call.
    void note_call(int v, int s) {
        if (v < 0 || v >= kVectors || s < 0 || s >= kSlots) return;
        std::atomic<long>& c = calls_[v * kSlots + s];
        if (__libc_single_threaded)
            c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        else
            c.fetch_add(1, std::memory_order_relaxed);
    }
    long calls(int v, int s) const;
    const std::vector<LogLine>& log() const { return log_; }
    const std::vector<std::string>& debug_lines() const { return debug_; }
    // Lines written with the print-output routine xpsout, one per call.
    const std::vector<std::string>& print_lines() const { return print_; }
    void add_print(const std::string& text) {
        std::lock_guard<std::recursive_mutex> l(mu_);
        print_.push_back(text);
    }
    const std::vector<Registration>& registrations() const { return registrations_; }
    const std::vector<Export>& exports() const { return exports_; }
    const std::vector<std::pair<i32, i32>>& exit_requests() const { return exits_; }
    void add_log(const std::string& text, bool failure);
    // Forgets the lines logged so far (a bench's rounds).
    void clear_log() {
        std::lock_guard<std::recursive_mutex> l(mu_);
        log_.clear();
    }
    void add_debug(const std::string& text);
    void add_registration(Registration r) { registrations_.push_back(std::move(r)); }
    void add_export(Export e) { exports_.push_back(e); }
    void add_exit(i32 code, i32 flags) { exits_.emplace_back(code, flags); }

    // Memory and pools.
    Ledger& ledger() { return ledger_; }
    size_t open_pools() const;
    std::vector<std::string> open_pool_names() const;
    // Faults and leaks: ledger faults, blocks out, pools left open.
    std::vector<std::string> problems() const;

    // Modules.
    LoadedModule* load(const std::string& name, std::string* error);
    u32 enter(LoadedModule* m, std::string* error);
    void unload(LoadedModule* m);
    std::vector<LoadedModule*> modules();
    // Appendages (risk engine and others), loaded by wiinstl.
    i32 load_appendage(u32 code, const std::string& name, i32 mode);
    bool appendage_loaded(const std::string& name) const;

    // Pool bookkeeping used by the kernel.
    void pool_opened(SimPool* p);
    void pool_closed(SimPool* p);

private:
    void unload_appendages();
    std::optional<i32> forced_at(int v, int s) const;

    HostOptions opts_;
    Gcb gcb_{};
    std::vector<void**> tables_;
    void** trap_table_ = nullptr;
    std::vector<u8> marks_;
    std::vector<u8> upcase_;
    std::vector<u8> constants_;
    HostSession session_{};
    HostTask main_task_{};
    HostTask* main_cell_ = nullptr;
    HostTask* current_cell_ = nullptr;
    QJHandle* kernel_ = nullptr;
    qj_timezone timezone_{};
    vm_handler* memory_ = nullptr;
    Ledger ledger_;
    FailPlan fail_;
    std::map<std::pair<int, int>, i32> forced_;
    std::unique_ptr<std::atomic<long>[]> calls_;
    std::vector<LogLine> log_;
    std::vector<std::string> debug_;
    std::vector<std::string> print_;
    std::vector<Registration> registrations_;
    std::vector<Export> exports_;
    std::vector<std::pair<i32, i32>> exits_;
    std::set<SimPool*> pools_;
    std::set<int> exported_;
    std::vector<std::unique_ptr<LoadedModule>> modules_;
    struct Appendage {
        std::string name;
        void* dl;
        int vector;
    };
    std::vector<Appendage> appendages_;
    mutable std::recursive_mutex mu_;
};

// The host now running; aborts when there is none.
// The running host; aborts when there is none.
extern Host* g_host;
[[noreturn]] void no_host();
inline Host& host() {
    if (!g_host) [[unlikely]] no_host();
    return *g_host;
}
inline bool host_running() { return g_host != nullptr; }

// printf-style formatting as the host's print routines do it.
std::string vformat(const char* format, va_list ap);
// The same with the log routines' own directives (%Nb, %u: see
// kor/host_routines.def, xps).
std::string vformat_log(const char* format, va_list ap);
std::string format(const char* format, ...);
// "%W.99f": a number in at most W characters, fixed where it fits, else in
// exponent form, keeping the most significant digits.
std::string best_fit_number(double d, int width);
// The same into out (at least width bytes, at least 1); answers the length.
int best_fit_number(char* out, int width, double d);

// What the host lends an appendage (fourth argument of its entry point): the
// host's failure injection and call records for the appendage's routines.
struct AppendageServices {
    u32 size;  // sizeof(AppendageServices)
    // 1 and *code set when routine v/s has been told to answer code, else 0.
    i32 (*forced)(i32 v, i32 s, i32* code);
    // Records one call of routine v/s.
    void (*note_call)(i32 v, i32 s);
};
const AppendageServices* appendage_services();  // appendage_services.cpp

// The entry point an appendage exports: answers its routine table (slot S at
// word S) or null when it cannot be loaded.
typedef void** (*appendage_main_fn)(Gcb* gcb, u32 code, i32 mode,
                                    const AppendageServices* services);
constexpr const char* kAppendageMain = "kor_appendage_main";

// Binds a routine to its catalogued vector and slot; the function must have
// the catalogued type.
#define KORSIM_BIND(h, name, fn)                                           \
    (h).bind(::korsim::sig::name##_v, ::korsim::sig::name##_s,             \
             (void*)static_cast<::korsim::sig::name##_t*>(fn))

}  // namespace korsim
