// The stand-in kernel's journals, loggers, logging service, time-zone block
// and settable clock (see korsim/journal.h).
#include "korsim/journal.h"

#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "korsim/host.h"

namespace korsim {

namespace {

// live and known compare this before they use any other field of a pointer passed in from outside.
constexpr u32 kJournalMagic = 0x4A524E4Cu;  // "JRNL"
constexpr u32 kLineMagic = 0x4C494E45u;     // "LINE"
constexpr u32 kEventMagic = 0x45564E54u;    // "EVNT"

// api has to stay the first member, because the operations get a QJJnl* and cast it to this type.
// The records below it are what the query functions return.
struct SimJournal {
    QJJnl api;
    std::string name;
    // A copy of the creator's block; journal_attributes points here. It stays zeroed when no
    // attributes were given.
    QJJnlAttr attr{};
    bool is_default = false;
    bool destroyed = false;
    // The current messages: has-messages and list look at these, and clear empties them.
    std::vector<JournalEntry> messages;
    // Gets the same entries as messages but is not emptied by clear.
    std::vector<JournalEntry> history;
    // Text rendered into a caller's buffer is noted here only; it does not count as a message of
    // the journal.
    std::vector<BufferRender> renders;
    long clears = 0;
    long lists = 0;
    // When not 0, jnl_list answers this instead of listing.
    i32 list_status = 0;
};

// api has to stay first here as well, for the cast in sim_logger.
struct SimLogger {
    QJLogger api;
    std::string name;
    // 0 switches the logger off; otherwise it is the lowest level that lg_enabled accepts.
    u32 threshold = 0;
    bool fail_capture = false;
    bool fail_render = false;
};

// What lg_render hands out as an opaque pointer; lg_emit reads the text back from it.
struct SimLine {
    u32 magic;
    std::string logger;
    std::string text;
};

// The counterpart for lg_capture: the event and its inserts, kept until an emit refers to them.
struct SimEvent {
    u32 magic;
    std::string logger;
    u32 event;
    std::vector<std::string> inserts;
};

struct SimLogService {
    QJLogService api;
};

// Everything that belongs to one host. Journals, loggers, lines and events are held by pointer, so
// their addresses stay valid while the containers grow; they are freed together when the state is
// deleted.
struct State {
    std::recursive_mutex mu;
    std::vector<std::unique_ptr<SimJournal>> journals;  // zombies included
    SimJournal* default_journal = nullptr;
    // Counts journals made through the kernel's create call, not the default journal or those from
    // make_journal.
    long created = 0;
    // Entries of all journals in the order they were written, which the per-journal lists cannot
    // show.
    std::vector<JournalEntry> log;
    std::vector<BufferRender> render_log;
    std::map<std::string, std::unique_ptr<SimLogger>> loggers;
    std::set<std::string> refused;
    // How often each name was asked of the logging service, refused requests included.
    std::map<std::string, long> requests;
    std::deque<std::unique_ptr<SimLine>> lines;
    std::deque<std::unique_ptr<SimEvent>> events;
    // Addresses handed out by lg_render and lg_capture. lg_emit looks a pointer up here before it
    // casts it.
    std::set<const void*> line_set, event_set;
    std::vector<LoggerCaptureRec> captures;
    std::vector<LoggerRenderRec> renders;
    std::vector<LoggerEmitRec> emits;
    SimLogService service{};
    // The handle's own block, borrowed and not freed here.
    qj_timezone* tz = nullptr;
    long refreshes = 0;
    i32 zone_offset = 0;
};

State* g_state = nullptr;

// The clock outlives hosts: tests set it before or after making one.
std::mutex g_clock_mu;
i64 g_clock_sec = 1000000000;
i32 g_clock_usec = 0;
long g_clock_reads = 0;

// Stops the process when no state is installed, as the operations have no journal or logger to
// work on without it.
State& st() {
    if (!g_state) {
        std::fprintf(stderr, "korsim: journals used with no host running\n");
        std::abort();
    }
    return *g_state;
}

// The ledger belongs to the host, so without a running host the fault is dropped.
void fault(const std::string& what) {
    if (host_running()) host().ledger().note_fault(what);
}

// The journal behind j, or null (with a fault) when j is not a live journal.
SimJournal* live(QJJnl* j, const char* op) {
    auto* sj = reinterpret_cast<SimJournal*>(j);
    // The magic is tested before destroyed and name, which mean nothing unless this really is a
    // journal.
    if (!sj || sj->api.magic != kJournalMagic) {
        fault(std::string("journal ") + op + ": not a journal");
        return nullptr;
    }
    if (sj->destroyed) {
        fault("journal " + sj->name + ": " + op + " after destroy");
        return nullptr;
    }
    return sj;
}

// The quiet counterpart of live: it accepts destroyed journals and notes no fault, so that tests
// can inspect a journal after its end.
SimJournal* known(QJJnl* j) {
    auto* sj = reinterpret_cast<SimJournal*>(j);
    return sj && sj->api.magic == kJournalMagic ? sj : nullptr;
}

// Writes text into a wide buffer of capacity characters; a terminator when
// there is room.  0 when all of it fitted.
i32 put_wide(const std::u32string& text, u32* buffer, i32 capacity, i32* length) {
    // A null buffer or a capacity of 0 or less gives room for nothing: no character is written and
    // the length is 0.
    i32 cap = buffer && capacity > 0 ? capacity : 0;
    i32 n = (i32)text.size() < cap ? (i32)text.size() : cap;
    for (i32 i = 0; i < n; ++i) buffer[i] = (u32)text[i];
    if (n < cap) buffer[n] = 0;
    if (length) *length = n;
    // Only the characters must fit, not the terminator: "abcd" into 4 answers 0 without a
    // terminator, while into 3 it stores "abc", sets length 3 and answers kBufferTooSmall.
    return n == (i32)text.size() ? 0 : (i32)kBufferTooSmall;
}

// The caller holds the lock. The journal's name is put on first so that all three copies carry it;
// the last one can be moved, as e is not needed afterwards.
void record(SimJournal* sj, JournalEntry e) {
    e.journal = sj->name;
    sj->messages.push_back(e);
    sj->history.push_back(e);
    st().log.push_back(std::move(e));
}

// Works like record, for text that went to a buffer. The caller holds the lock.
void note_render(SimJournal* sj, BufferRender r) {
    r.journal = sj->name;
    sj->renders.push_back(r);
    st().render_log.push_back(std::move(r));
}

// --- journal operations ----------------------------------------------------

i32 jnl_destroy(QJJnl* j) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    SimJournal* sj = live(j, "destroy");
    if (!sj) return 1;
    // The default journal belongs to the kernel: an attempt to destroy it is a fault and leaves it
    // usable.
    if (sj->is_default) {
        fault("journal " + sj->name + ": the kernel's default journal destroyed");
        return 1;
    }
    // Only marks the journal. The object stays in the state, so later use is recognised and
    // reported under its name.
    sj->destroyed = true;
    return 0;
}

i32 jnl_clear(QJJnl* j) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    SimJournal* sj = live(j, "clear");
    if (!sj) return 1;
    // history and the overall log keep the entries.
    sj->messages.clear();
    ++sj->clears;
    return 0;
}

i32 jnl_message_to_buf(QJJnl* j, const u32* format, i32 format_length, u32* buffer, i32 capacity,
                       i32* length, va_list ap) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    SimJournal* sj = live(j, "message to buffer");
    if (!sj) return 1;
    std::u32string text = wformat(format, format_length, ap);
    BufferRender r;
    r.kind = BufferRender::Message;
    // Records the whole text, even when the buffer takes only part of it; result tells whether it
    // was cut.
    r.text = narrow(text);
    r.capacity = capacity;
    r.result = put_wide(text, buffer, capacity, length);
    // Read before r is moved into the record.
    i32 rc = r.result;
    note_render(sj, std::move(r));
    return rc;
}

i32 jnl_message_to_jnl(QJJnl* j, u32 kind, const u32* format, i32 format_length, va_list ap) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    SimJournal* sj = live(j, "message to journal");
    if (!sj) return 1;
    JournalEntry e;
    e.kind = JournalEntry::Message;
    e.severity = (i32)kind;
    // The text is formatted at once, as the caller's arguments are valid only during this call.
    e.text = narrow(wformat(format, format_length, ap));
    record(sj, std::move(e));
    return 0;
}

i32 jnl_status_to_buf(QJJnl* j, u32 status, u32* buffer, i32 capacity, i32* length, va_list ap) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    SimJournal* sj = live(j, "status to buffer");
    if (!sj) return 1;
    BufferRender r;
    r.kind = BufferRender::Status;
    r.status = status;
    // Fills r.inserts as well, so a test can check the arguments apart from the finished text. An
    // unknown status leaves them empty.
    std::u32string text = render_status(status, ap, &r.inserts);
    r.text = narrow(text);
    r.capacity = capacity;
    r.result = put_wide(text, buffer, capacity, length);
    i32 rc = r.result;
    note_render(sj, std::move(r));
    return rc;
}

i32 jnl_status_to_jnl(QJJnl* j, i32 severity, u32 status, va_list ap) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    SimJournal* sj = live(j, "status to journal");
    if (!sj) return 1;
    JournalEntry e;
    e.kind = JournalEntry::Status;
    e.severity = severity;
    e.status = status;
    // Takes the inserts into the entry along with the text, as jnl_status_to_buf does for buffers.
    e.text = narrow(render_status(status, ap, &e.inserts));
    record(sj, std::move(e));
    return 0;
}

u32 jnl_has_messages(QJJnl* j) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    SimJournal* sj = live(j, "has-messages");
    // The low byte is 0, so a journal that is not live reads as having no messages.
    if (!sj) return 0x7F000000u;
    // Only the low byte answers; the other bytes are noise on purpose.
    return 0x7F000000u | (sj->messages.empty() ? 0u : 1u);
}

i32 jnl_list(QJJnl* j, u32 mode, u32, QJJnlWriter* writer, u32, u32, u32, u32, u32) {
    std::vector<std::u32string> lines;
    {
        std::lock_guard<std::recursive_mutex> l(st().mu);
        SimJournal* sj = live(j, "list");
        if (!sj) return 1;
        // Counted before the forced status and the null writer are looked at, so failed and empty
        // listings count too.
        ++sj->lists;
        if (sj->list_status) return sj->list_status;
        if (!writer) return 0;
        // Copies the texts under the lock. What the writer adds or clears during the listing does
        // not change the lines it gets.
        for (auto& m : sj->messages) lines.push_back(widen(m.text));
    }
    // The writer is called without the lock: it may use the journal.
    for (auto& line : lines) {
        if (!writer->writeline) break;
        std::vector<u32> w(line.begin(), line.end());
        w.push_back(0);
        // The length leaves out the terminating zero that the data carries. A status other than 0
        // from the writer ends the listing and becomes the answer.
        i32 rc = writer->writeline(writer, w.data(), (i32)line.size());
        if (rc) return rc;
    }
    (void)mode;
    return 0;
}

// Builds the journal on the heap and hands it to the state, which owns it from then on. Needs
// g_state to be set; only the default journal gets is_default, from install_journals.
SimJournal* new_journal(const std::string& name, const QJJnlAttr* attr) {
    auto sj = std::make_unique<SimJournal>();
    sj->api = {};
    sj->api.magic = kJournalMagic;
    sj->name = name;
    // Points into the object's own string, so name must not change after this.
    sj->api.name = sj->name.c_str();
    if (attr) sj->attr = *attr;
    sj->api.destroy = &jnl_destroy;
    sj->api.clear = &jnl_clear;
    sj->api.message_to_buf = &jnl_message_to_buf;
    sj->api.message_to_jnl = &jnl_message_to_jnl;
    sj->api.status_to_buf = &jnl_status_to_buf;
    sj->api.status_to_jnl = &jnl_status_to_jnl;
    sj->api.has_messages = &jnl_has_messages;
    sj->api.list = &jnl_list;
    SimJournal* p = sj.get();
    st().journals.push_back(std::move(sj));
    return p;
}

QJJnl* kernel_journal_create(QJHandle*, const QJJnlAttr* attr, const char* name) {
    // Asked before anything is made, so a creation that is told to fail is not counted and leaves
    // no journal.
    if (host().fail().check()) return nullptr;
    std::lock_guard<std::recursive_mutex> l(st().mu);
    ++st().created;
    return &new_journal(name ? name : "", attr)->api;
}

// --- loggers ----------------------------------------------------------------

SimLogger* sim_logger(QJLogger* l) { return reinterpret_cast<SimLogger*>(l); }

void* lg_capture(QJLogger* l, u32 event, va_list ap) {
    std::lock_guard<std::recursive_mutex> g(st().mu);
    SimLogger* sl = sim_logger(l);
    LoggerCaptureRec r;
    r.logger = sl->name;
    r.event = event;
    StatusEntry e;
    // The event's catalogue signature decides which arguments are read; an event without an entry
    // is recorded with no inserts.
    if (find_status(event, &e))
        for (auto& i : read_inserts(e.inserts, ap)) r.inserts.push_back(i.text);
    // A forced failure answers null but is still recorded below, so tests see the attempt.
    if (!sl->fail_capture) {
        auto ev = std::make_unique<SimEvent>(SimEvent{kEventMagic, sl->name, event, r.inserts});
        r.answer = ev.get();
        st().event_set.insert(ev.get());
        st().events.push_back(std::move(ev));
    }
    st().captures.push_back(r);
    return r.answer;
}

u8 lg_enabled(QJLogger* l, u32 level) {
    std::lock_guard<std::recursive_mutex> g(st().mu);
    SimLogger* sl = sim_logger(l);
    // With threshold 3, levels 3 and 4 are enabled and 2 is not; with threshold 0 no level is.
    return sl->threshold != 0 && sl->threshold <= level ? 1 : 0;
}

void* lg_render(QJLogger* l, u32 zero, const u32* format, i32 format_length, va_list ap) {
    std::lock_guard<std::recursive_mutex> g(st().mu);
    SimLogger* sl = sim_logger(l);
    LoggerRenderRec r;
    r.logger = sl->name;
    r.zero = zero;
    // The raw format is kept beside the finished text. A null format is recorded as "(null)" with
    // an empty text.
    r.format = format ? narrow(format, format_length) : "(null)";
    r.text = narrow(wformat(format, format_length, ap));
    if (!sl->fail_render) {
        auto line = std::make_unique<SimLine>(SimLine{kLineMagic, sl->name, r.text});
        r.answer = line.get();
        // Makes the pointer acceptable to lg_emit. It is not taken out again, so a line may be
        // emitted more than once.
        st().line_set.insert(line.get());
        st().lines.push_back(std::move(line));
    }
    st().renders.push_back(r);
    return r.answer;
}

// Joins what lg_render and lg_capture handed out into one record. Line and event are each
// optional, but a pointer that is not known faults, answers 1 and leaves no emit record at all.
i32 lg_emit(QJLogger* l, u32 level, u32 w2, u32 w3, u32 w4, const char* line_number,
            const char* source_file, u32 w7, void* line, void* event) {
    std::lock_guard<std::recursive_mutex> g(st().mu);
    SimLogger* sl = sim_logger(l);
    LoggerEmitRec r;
    r.logger = sl->name;
    r.level = level;
    r.w2 = w2, r.w3 = w3, r.w4 = w4, r.w7 = w7;
    r.line_number = line_number ? line_number : "";
    r.source_file = source_file ? source_file : "";
    if (line) {
        // The set covers all loggers, so a line rendered by one may be emitted by another.
        if (!st().line_set.count(line)) {
            fault("logger " + sl->name + ": emit of a line no logger rendered");
            return 1;
        }
        r.has_line = true;
        r.text = static_cast<SimLine*>(line)->text;
    }
    if (event) {
        if (!st().event_set.count(event)) {
            fault("logger " + sl->name + ": emit of an event no logger captured");
            return 1;
        }
        r.has_event = true;
        r.event = static_cast<SimEvent*>(event)->event;
        r.event_inserts = static_cast<SimEvent*>(event)->inserts;
    }
    st().emits.push_back(std::move(r));
    return 0;
}

// One table shared by all loggers; each operation finds its logger through the pointer it is
// given. Operations not set here stay null.
const QJLoggerOps kLoggerOps = [] {
    QJLoggerOps o{};
    o.capture = &lg_capture;
    o.enabled = &lg_enabled;
    o.render = &lg_render;
    o.emit = &lg_emit;
    return o;
}();

SimLogger* get_logger_locked(const std::string& name) {
    // The lookup itself adds an empty slot for a new name, which the test below then fills. The
    // caller holds the lock.
    auto& slot = st().loggers[name];
    if (!slot) {
        slot = std::make_unique<SimLogger>();
        slot->name = name;
        slot->api = {};
        // The new slot is already counted, so the first logger gets 0x4C470001. Loggers are not
        // removed, so ids do not repeat within a host.
        slot->api.id = 0x4C470000u + (u32)st().loggers.size();
        slot->api.name = slot->name.c_str();
        slot->api.ops = &kLoggerOps;
    }
    return slot.get();
}

QJLogger* service_get_logger(QJLogService*, const u32* name, u32 length) {
    std::lock_guard<std::recursive_mutex> g(st().mu);
    if (!name) return nullptr;
    std::string n = narrow(name, (i32)length);
    // Counted before the refusal test, so logger_requests sees refused requests too.
    ++st().requests[n];
    if (st().refused.count(n)) return nullptr;
    return &get_logger_locked(n)->api;
}

// --- time zone ----------------------------------------------------------------

void tz_refresh() {
    std::lock_guard<std::recursive_mutex> g(st().mu);
    ++st().refreshes;
    // The block changes only on refresh: an offset from set_zone_offset is not seen until the
    // kernel's refresh is called.
    if (st().tz) st().tz->offset = st().zone_offset;
}

}  // namespace

// --- installation (host.cpp) ------------------------------------------------------

void install_journals(QJHandle* k) {
    delete g_state;
    // Has to come before new_journal, which reaches the state through st().
    g_state = new State;
    k->journal_create = &kernel_journal_create;
    SimJournal* d = new_journal("QJ default journal", nullptr);
    d->is_default = true;
    g_state->default_journal = d;
    k->journal = &d->api;
    g_state->service.api.get_logger = &service_get_logger;
    k->logging = &g_state->service.api;
    g_state->tz = k->timezone;
    if (k->timezone) k->timezone->refresh = &tz_refresh;
}

// Detaches the handle first, then frees the state. Journal, logger, line and event pointers handed
// out earlier are dead after this, and journal_problems has to be asked before it.
void uninstall_journals(QJHandle* k) {
    if (k) {
        k->journal_create = nullptr;
        k->journal = nullptr;
        k->logging = nullptr;
        // Unhooks refresh only when the handle still has the block seen at installation; the
        // comparison needs g_state, so it comes before the delete.
        if (g_state && k->timezone == g_state->tz && k->timezone) k->timezone->refresh = nullptr;
    }
    delete g_state;
    g_state = nullptr;
}

// Lists journals that were never destroyed. The default journal is left out, as it lives as long
// as the host.
std::vector<std::string> journal_problems() {
    std::vector<std::string> out;
    if (!g_state) return out;
    std::lock_guard<std::recursive_mutex> l(st().mu);
    for (auto& j : st().journals)
        if (!j->destroyed && !j->is_default) out.push_back("journal still open: " + j->name);
    return out;
}

// --- public ----------------------------------------------------------------------

std::vector<QJJnl*> open_journals() {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    // Includes the default journal, which is never marked destroyed.
    std::vector<QJJnl*> out;
    for (auto& j : st().journals)
        if (!j->destroyed) out.push_back(&j->api);
    return out;
}

QJJnl* find_journal(const std::string& name) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    // Searches from the newest, so of two open journals with one name the later one is found.
    for (auto it = st().journals.rbegin(); it != st().journals.rend(); ++it)
        if (!(*it)->destroyed && (*it)->name == name) return &(*it)->api;
    return nullptr;
}

// Goes past the host's failure switch and the created counter, so a test's own journals do not
// disturb either.
QJJnl* make_journal(const std::string& name) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    return &new_journal(name, nullptr)->api;
}

QJJnl* default_journal() { return &st().default_journal->api; }

long journals_created() {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    return st().created;
}

// Points at the journal's own copy, which stays readable after the journal is destroyed and until
// the state is deleted.
const QJJnlAttr* journal_attributes(QJJnl* j) {
    SimJournal* sj = known(j);
    return sj ? &sj->attr : nullptr;
}

std::string journal_name(QJJnl* j) {
    SimJournal* sj = known(j);
    return sj ? sj->name : "";
}

// False both for a live journal and for a pointer that is not a journal.
bool journal_destroyed(QJJnl* j) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    SimJournal* sj = known(j);
    return sj && sj->destroyed;
}

std::vector<JournalEntry> journal_messages(QJJnl* j) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    SimJournal* sj = known(j);
    // A copy, so the caller can keep it while the journal is written to or cleared.
    return sj ? sj->messages : std::vector<JournalEntry>{};
}

std::vector<JournalEntry> journal_history(QJJnl* j) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    SimJournal* sj = known(j);
    return sj ? sj->history : std::vector<JournalEntry>{};
}

std::vector<BufferRender> journal_renders(QJJnl* j) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    SimJournal* sj = known(j);
    return sj ? sj->renders : std::vector<BufferRender>{};
}

long journal_clears(QJJnl* j) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    SimJournal* sj = known(j);
    return sj ? sj->clears : 0;
}

long journal_lists(QJJnl* j) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    SimJournal* sj = known(j);
    return sj ? sj->lists : 0;
}

// Holds for every later listing of this journal until it is set back to 0.
void fail_journal_listing(QJJnl* j, i32 status) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    if (SimJournal* sj = known(j)) sj->list_status = status;
}

std::vector<JournalEntry> journal_log() {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    return st().log;
}

std::vector<BufferRender> render_log() {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    return st().render_log;
}

// Creates the logger when needed and ignores refusals and the request count, so a test can set one
// up before the code under test asks for it.
QJLogger* logger(const std::string& name) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    return &get_logger_locked(name)->api;
}

// Affects only later requests to the logging service; a logger already handed out goes on working.
void refuse_logger(const std::string& name, bool refuse) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    if (refuse)
        st().refused.insert(name);
    else
        st().refused.erase(name);
}

void set_logger_threshold(QJLogger* l, u32 threshold) {
    std::lock_guard<std::recursive_mutex> g(st().mu);
    sim_logger(l)->threshold = threshold;
}

void fail_logger_capture(QJLogger* l, bool fail) {
    std::lock_guard<std::recursive_mutex> g(st().mu);
    sim_logger(l)->fail_capture = fail;
}

void fail_logger_render(QJLogger* l, bool fail) {
    std::lock_guard<std::recursive_mutex> g(st().mu);
    sim_logger(l)->fail_render = fail;
}

std::string logger_name(QJLogger* l) { return l ? sim_logger(l)->name : ""; }

std::vector<LoggerCaptureRec> logger_captures() {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    return st().captures;
}

std::vector<LoggerRenderRec> logger_renders() {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    return st().renders;
}

std::vector<LoggerEmitRec> logger_emits() {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    return st().emits;
}

long logger_requests(const std::string& name) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    // Uses find, as operator[] would add an entry for a name nobody asked for.
    auto it = st().requests.find(name);
    return it == st().requests.end() ? 0 : it->second;
}

qj_timezone* timezone_block() { return st().tz; }

long timezone_refreshes() {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    return st().refreshes;
}

void set_zone_offset(i32 seconds) {
    std::lock_guard<std::recursive_mutex> l(st().mu);
    st().zone_offset = seconds;
}

// Stores both parts as given; only advance_clock carries between them.
void set_clock(i64 seconds, i32 microseconds) {
    std::lock_guard<std::mutex> l(g_clock_mu);
    g_clock_sec = seconds;
    g_clock_usec = microseconds;
}

// Keeps the microseconds from 0 to 999999 by carrying: 10 s 900000 plus 200000 gives 11 s 100000,
// and 10 s 100000 minus 200000 gives 9 s 900000.
void advance_clock(i64 seconds, i32 microseconds) {
    std::lock_guard<std::mutex> l(g_clock_mu);
    g_clock_sec += seconds;
    g_clock_usec += microseconds;
    while (g_clock_usec >= 1000000) g_clock_usec -= 1000000, ++g_clock_sec;
    while (g_clock_usec < 0) g_clock_usec += 1000000, --g_clock_sec;
}

// Does not count as a read, so tests can look at the clock without changing clock_reads.
i64 clock_seconds() {
    std::lock_guard<std::mutex> l(g_clock_mu);
    return g_clock_sec;
}

long clock_reads() {
    std::lock_guard<std::mutex> l(g_clock_mu);
    return g_clock_reads;
}

int sim_gettimeofday(struct timeval* tv, void*) {
    std::lock_guard<std::mutex> l(g_clock_mu);
    // Counted before the null test, so a failed call counts as well.
    ++g_clock_reads;
    if (!tv) return -1;
    tv->tv_sec = (time_t)g_clock_sec;
    tv->tv_usec = (suseconds_t)g_clock_usec;
    return 0;
}

// --- wide formatting ------------------------------------------------------------

namespace {
// strchr also matches the terminator, so 0 has to be ruled out first; the limit of 128 keeps a
// wide character from being cut down to a letter in the set.
bool one_of(char32_t c, const char* set) { return c < 128 && c && std::strchr(set, (char)c); }
}  // namespace

// A printf over 4-byte characters. It parses each conversion itself, leaves numbers to snprintf,
// and builds texts and characters directly. Arguments are taken in format order, so the format
// must match them; the caller must not read from ap afterwards.
std::u32string wformat(const u32* format, i32 length, va_list ap) {
    std::u32string f;
    if (!format) return f;
    if (length < 0)
        for (const u32* p = format; *p; ++p) f += (char32_t)*p;
    else
        f.assign((const char32_t*)format, (size_t)length);
    std::u32string out;
    const size_t n = f.size();
    size_t i = 0;
    // Pads by characters, where snprintf would count bytes. Text already longer than width is not
    // cut.
    auto pad = [](std::u32string text, int width, bool left) {
        if (width > 0 && (int)text.size() < width) {
            std::u32string p((size_t)width - text.size(), U' ');
            text = left ? text + p : p + text;
        }
        return text;
    };
    while (i < n) {
        if (f[i] != U'%') {
            out += f[i++];
            continue;
        }
        // Remembers the percent sign, so that an unknown conversion can be copied whole.
        size_t start = i++;
        if (i < n && f[i] == U'%') {
            out += U'%';
            ++i;
            continue;
        }
        std::string flags;
        while (i < n && one_of(f[i], "-+ #0")) flags += (char)f[i++];
        int width = -1;
        if (i < n && f[i] == U'*') {
            width = va_arg(ap, int);
            ++i;
            // As in printf, a negative star width means left-aligned: -6 becomes the flag '-' and
            // width 6.
            if (width < 0) {
                flags += '-';
                width = -width;
            }
        } else if (i < n && f[i] >= U'0' && f[i] <= U'9') {
            width = 0;
            while (i < n && f[i] >= U'0' && f[i] <= U'9') width = width * 10 + (int)(f[i++] - U'0');
        }
        int prec = -1;
        if (i < n && f[i] == U'.') {
            ++i;
            // A dot without digits means precision 0, so "%.s" prints nothing of its text. A
            // negative star precision stays negative and counts as not given.
            prec = 0;
            if (i < n && f[i] == U'*') {
                prec = va_arg(ap, int);
                ++i;
            } else {
                while (i < n && f[i] >= U'0' && f[i] <= U'9') prec = prec * 10 + (int)(f[i++] - U'0');
            }
        }
        std::string len;
        while (i < n && one_of(f[i], "hlLqjzwt")) len += (char)f[i++];
        // 0 when the format ends early, which leads to the default case: "50%" stays "50%".
        char32_t conv = i < n ? f[i++] : 0;
        bool left = flags.find('-') != std::string::npos;
        // Rebuilt with the star values written out: "%-*.2f" with width 8 becomes "%-8.2" and then
        // the letter. The length letters are left out, as each case adds what fits the type it
        // passes.
        std::string spec = "%" + flags;
        if (width >= 0) spec += std::to_string(width);
        if (prec >= 0) spec += "." + std::to_string(prec);
        char buf[512];
        switch (conv) {
            case U'd':
            case U'i': {
                long long v;
                if (len == "ll" || len == "q" || len == "j") v = va_arg(ap, long long);
                else if (len == "l") v = va_arg(ap, long);
                else v = va_arg(ap, int);
                // Short types arrive as int and are cut back here: 300 with "%hhd" prints 44.
                if (len == "h") v = (short)v;
                if (len == "hh") v = (signed char)v;
                // v is a long long by now, so the length is ll whatever the format said.
                std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), v);
                out += widen(buf);
                break;
            }
            case U'u':
            case U'o':
            case U'x':
            case U'X': {
                unsigned long long v;
                if (len == "ll" || len == "q" || len == "j") v = va_arg(ap, unsigned long long);
                else if (len == "l") v = va_arg(ap, unsigned long);
                else v = va_arg(ap, unsigned int);
                if (len == "h") v = (unsigned short)v;
                if (len == "hh") v = (unsigned char)v;
                std::snprintf(buf, sizeof buf, (spec + "ll" + (char)conv).c_str(), v);
                out += widen(buf);
                break;
            }
            case U'c':
            case U'C': {
                int c = va_arg(ap, int);
                // An 'h' means a byte character, taken through u8 so that values above 0x7F are
                // not sign-extended; otherwise the argument is a full 4-byte character.
                bool byte = len.find('h') != std::string::npos;
                out += pad(std::u32string(1, byte ? (char32_t)(u8)c : (char32_t)(u32)c), width, left);
                break;
            }
            case U's':
            case U'S': {
                // "%s" a wide text; "%S", "%hs", "%hS" a byte text; "%ls", "%lS" wide.
                bool wide = conv == U's';
                if (len.find('h') != std::string::npos) wide = false;
                if (len.find('l') != std::string::npos || len.find('w') != std::string::npos)
                    wide = true;
                // Precision counts characters and is tested before the next one is read, so with a
                // precision the text needs no terminator. A null pointer prints "(null)" in full,
                // whatever the precision.
                std::u32string text;
                if (wide) {
                    const u32* s = va_arg(ap, const u32*);
                    if (!s) text = U"(null)";
                    else
                        for (int k = 0; (prec < 0 || k < prec) && s[k]; ++k) text += (char32_t)s[k];
                } else {
                    const char* s = va_arg(ap, const char*);
                    if (!s) text = U"(null)";
                    else
                        for (int k = 0; (prec < 0 || k < prec) && s[k]; ++k) text += (char32_t)(u8)s[k];
                }
                out += pad(text, width, left);
                break;
            }
            case U'p': {
                std::snprintf(buf, sizeof buf, "%p", va_arg(ap, void*));
                // snprintf gets a plain "%p", so the width is applied here.
                out += pad(widen(buf), width, left);
                break;
            }
            case U'f':
            case U'F':
            case U'e':
            case U'E':
            case U'g':
            case U'G':
            case U'a':
            case U'A': {
                // A long double is read at its own size, then reduced to double, since spec passes
                // no 'L' to snprintf.
                double d = len == "L" ? (double)va_arg(ap, long double) : va_arg(ap, double);
                std::snprintf(buf, sizeof buf, (spec + (char)conv).c_str(), d);
                out += widen(buf);
                break;
            }
            // Also reached when the format ends inside a conversion. No value is taken from ap for
            // it beyond any star width or precision already read.
            default:
                // Not a conversion the kernel knows: keep the text as written.
                out.append(f, start, i - start);
                break;
        }
    }
    return out;
}

}  // namespace korsim
