// The stand-in host: control block, routine tables, records and the ledger.
#include "korsim/host.h"
#include "korsim/jnlservices.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korsim {

// The constructor builds one control block whose pointers lead into the Host's own storage, and
// modules reach a routine through vectors[v][s]. A vector starts on a shared trap table, moves to
// a table of its own at its first bind, and can be lent to an appendage's table and taken back.
// Only one Host can exist at a time; g_host holds it from the start of construction to the end of
// destruction. The destructor unloads modules and appendages while the services and tables are
// still there, and frees those afterwards.
Host* g_host = nullptr;

namespace {

// A routine that no one serves: say which vector was asked (its mark byte is
// the one the stub just cleared) and stop.
extern "C" int korsim_unbound_routine() {
    std::fprintf(stderr, "korsim: a module called a host routine that is not served");
    if (g_host) {
        for (int v = 0; v < kVectors; ++v)
            if (g_host->gcb()->marks[v] == 0) std::fprintf(stderr, " (vector %d marked)", v);
    }
    std::fprintf(stderr, "\n");
    std::abort();
}

// Each HOST_ROUTINE line of the included list becomes one entry, whose last field is true when the
// origin starts with G. HOST_TABLE lines expand to nothing.
const std::vector<RoutineInfo> kCatalogue = {
#define HOST_ROUTINE(v, s, name, origin, result, params) {v, s, #name, #origin[0] == 'G'},
#define HOST_TABLE(v, header)
#include "kor/host_routines.def"
#undef HOST_ROUTINE
#undef HOST_TABLE
};
}  // namespace

const std::vector<RoutineInfo>& routine_catalogue() { return kCatalogue; }

// The same list is read the other way round: each HOST_TABLE line becomes an if, and a vector
// without one gets 0.
int published_header_words(int v) {
#define HOST_ROUTINE(v, s, name, origin, result, params)
#define HOST_TABLE(vec, header) \
    if (v == (vec)) return (header);
#include "kor/host_routines.def"
#undef HOST_ROUTINE
#undef HOST_TABLE
    return 0;
}

void no_host() {
    std::fprintf(stderr, "korsim: no host is running\n");
    std::abort();
}

void bind_core_routines(Host& h);      // routines.cpp
vm_handler* make_memory_handler();     // ledger.cpp
void free_memory_handler(vm_handler*); // ledger.cpp
QJHandle* make_kernel(qj_timezone* tz);   // kernel.cpp
void free_kernel(QJHandle* k);            // kernel.cpp
void install_extensions(QJHandle* k);     // extensions.cpp
std::vector<std::string> extension_problems();  // extensions.cpp
std::vector<std::string> list_problems();       // lists.cpp
void install_journals(QJHandle* k);       // journal.cpp
void uninstall_journals(QJHandle* k);     // journal.cpp
std::vector<std::string> journal_problems();  // journal.cpp
void uninstall_obx(Host& h);              // objserver.cpp
std::vector<std::string> obx_problems();  // objserver.cpp
std::vector<std::string> catalog_problems();  // catalogs.cpp
std::vector<std::string> frame_problems();    // frames.cpp
std::vector<std::string> dataset_problems();  // datasets.cpp

Host::Host(HostOptions opts) : opts_(std::move(opts)) {
    if (g_host) {
        std::fprintf(stderr, "korsim: a host is already running\n");
        std::abort();
    }
    g_host = this;

    // The trailing () zeroes the counters. Slot s of vector v is at v * kSlots + s, the index
    // calls() uses.
    calls_.reset(new std::atomic<long>[(size_t)kVectors * kSlots]());
    trap_table_ = new void*[kSlots];
    for (int s = 0; s < kSlots; ++s) trap_table_[s] = (void*)&korsim_unbound_routine;
    // A null entry means the vector has no table of its own yet; bind allocates it on demand.
    tables_.assign(kVectors, nullptr);
    gcb_.vectors = new void**[kVectors];
    for (int v = 0; v < kVectors; ++v) gcb_.vectors[v] = trap_table_;

    // Mark bytes start at 1 so that a stub's clearing shows.
    marks_.assign(kVectors, 1);
    gcb_.marks = marks_.data();

    upcase_.resize(256);
    // Only ASCII letters change, so 'a' (97) becomes 65 and bytes above 127 map to themselves.
    for (int c = 0; c < 256; ++c) upcase_[c] = (u8)((c >= 'a' && c <= 'z') ? c - 32 : c);
    gcb_.upcase = upcase_.data();

    constants_.assign(0x200, 0);
    double missing = std::nan("");
    std::memcpy(constants_.data() + GCB_MISSING_OFFSET, &missing, sizeof missing);
    gcb_.constants = constants_.data();

    gcb_.session = &session_;
    // The control block holds the address of a cell, not of the task, so a later change of the
    // cell is seen without touching the block.
    main_cell_ = &main_task_;
    gcb_.main_task = &main_cell_;
    current_cell_ = nullptr;
    gcb_.current_task = &current_cell_;
    main_task_.task_env = &main_task_.w94[0];

    memory_ = make_memory_handler();
    gcb_.memory = memory_;
    kernel_ = make_kernel(&timezone_);
    gcb_.kernel = kernel_;
    install_extensions(kernel_);
    install_journals(kernel_);
    install_journal_services(kernel_);

    bind_core_routines(*this);
    for (const ForcedRoutine& f : opts_.forced) fail_routine(f.vector, f.slot, f.code);
}

Host::~Host() {
    while (!modules_.empty()) unload(modules_.back().get());
    // Withdrawing an appendage's vector looks at tables_ and trap_table_, so this must run before
    // they are deleted.
    unload_appendages();
    uninstall_obx(*this);
    uninstall_journal_services(kernel_);
    uninstall_journals(kernel_);
    // A runner that ends with pools still open (a component's context lives
    // as long as the process): give them back; tests see them in problems().
    while (!pools_.empty()) {
        // The first pool is fetched afresh each round because destroying one changes the set. The
        // loop ends only if destroy leads to pool_closed.
        SimPool* p = *pools_.begin();
        reinterpret_cast<QJPool*>(p)->destroy(reinterpret_cast<QJPool*>(p));
    }
    free_kernel(kernel_);
    free_memory_handler(memory_);
    // Tables set by install_vector are not in tables_, so they are not deleted here; null entries
    // are harmless to delete[].
    for (auto* t : tables_) delete[] t;
    delete[] gcb_.vectors;
    delete[] trap_table_;
    g_host = nullptr;
}

// The value is a NaN and compares unequal even to itself, so test for it with std::isnan, not ==.
double Host::missing() const {
    double d;
    std::memcpy(&d, constants_.data() + GCB_MISSING_OFFSET, sizeof d);
    return d;
}

void Host::bind(int v, int s, void* fn) {
    std::lock_guard<std::recursive_mutex> l(mu_);
    if (!tables_[v]) {
        tables_[v] = new void*[kSlots];
        // Slots not bound yet still lead to the trap, so calling one stops the program instead of
        // jumping through garbage.
        for (int i = 0; i < kSlots; ++i) tables_[v][i] = (void*)&korsim_unbound_routine;
    }
    tables_[v][s] = fn;
    // A table put in by install_vector stays in force; the new routine then shows only after
    // withdraw_vector.
    if (gcb_.vectors[v] == trap_table_) gcb_.vectors[v] = tables_[v];
}

void* Host::routine(int v, int s) const { return gcb_.vectors[v][s]; }

// True also for a vector that bind has filled, not just for one an appendage supplied.
bool Host::vector_installed(int v) const { return gcb_.vectors[v] != trap_table_; }

// The table is not copied, so it must stay valid until the vector is withdrawn.
void Host::install_vector(int v, void** table) { gcb_.vectors[v] = table; }

void Host::withdraw_vector(int v) { gcb_.vectors[v] = tables_[v] ? tables_[v] : trap_table_; }

void Host::fail_allocation(long nth, bool only_that) {
    // Restarting the counter makes nth count from this call, not from the start of the host.
    fail_.counter = 0;
    fail_.fail_at = nth;
    fail_.only_one = only_that;
}

void Host::fail_routine(int v, int s, i32 code) { forced_[{v, s}] = code; }

// An empty optional means not forced, which lets 0 be a forced code too.
std::optional<i32> Host::forced_at(int v, int s) const {
    auto it = forced_.find({v, s});
    if (it == forced_.end()) return std::nullopt;
    return it->second;
}


long Host::calls(int v, int s) const {
    // Without this check a slot equal to kSlots would read slot 0 of the next vector.
    if (v < 0 || v >= kVectors || s < 0 || s >= kSlots) return 0;
    return calls_[v * kSlots + s].load(std::memory_order_relaxed);
}

void Host::add_log(const std::string& text, bool failure) {
    std::lock_guard<std::recursive_mutex> l(mu_);
    log_.push_back({text, failure});
    // The two options are independent: one prints to standard output, the other to standard error,
    // and both may be on.
    if (opts_.log_lines) std::printf("log: %s\n", text.c_str());
    if (opts_.echo_log) std::fprintf(stderr, "%s%s\n", failure ? "ERROR: " : "", text.c_str());
}

void Host::add_debug(const std::string& text) {
    std::lock_guard<std::recursive_mutex> l(mu_);
    debug_.push_back(text);
    if (opts_.echo_log) std::fprintf(stderr, "DEBUG: %s\n", text.c_str());
}

size_t Host::open_pools() const {
    std::lock_guard<std::recursive_mutex> l(mu_);
    return pools_.size();
}

void Host::pool_opened(SimPool* p) {
    std::lock_guard<std::recursive_mutex> l(mu_);
    pools_.insert(p);
}

void Host::pool_closed(SimPool* p) {
    std::lock_guard<std::recursive_mutex> l(mu_);
    pools_.erase(p);
}

// Ask before the host is destroyed, since the destructor closes pools that are still open. An
// empty result means no part had a complaint.
std::vector<std::string> Host::problems() const {
    std::vector<std::string> out = const_cast<Ledger&>(ledger_).problems();
    for (auto& n : open_pool_names()) out.push_back("pool still open: " + n);
    for (auto& e : extension_problems()) out.push_back(e);
    for (auto& e : list_problems()) out.push_back(e);
    for (auto& j : journal_problems()) out.push_back(j);
    for (auto& o : obx_problems()) out.push_back(o);
    for (auto& j : journal_services_problems()) out.push_back(j);
    for (auto& c : catalog_problems()) out.push_back(c);
    for (auto& f : frame_problems()) out.push_back(f);
    for (auto& d : dataset_problems()) out.push_back(d);
    return out;
}

// The pointers are borrowed; unloading a module leaves its pointer dangling.
std::vector<LoadedModule*> Host::modules() {
    std::vector<LoadedModule*> out;
    for (auto& m : modules_) out.push_back(m.get());
    return out;
}

}  // namespace korsim
