// The stand-in kernel's journals (QJJnl), loggers (QJLogger) and logging
// service, its time-zone block and a settable clock, with the records tests
// assert on.
//
// Journals: kernel +0x1C creates one (qj_create_journal); each creation is
// one allocation for the host's failure injection (host().fail()).  A
// journal keeps the messages it holds (status to journal, message to
// journal) until it is cleared; every record also goes to the journal's
// history and to the host-wide journal_log(), which outlive clearing and
// destruction.  Status texts come from the catalogue (korsim/catalogue.h).
// A destroyed journal stays a zombie until the host ends, so that every
// later use is caught as a ledger fault; a journal still open when a test
// ends is a problem (leak), except the kernel's default journal (+0x68).
//
// Loggers: the logging service (kernel +0x7C, operation +0x48) answers one
// logger per name, made on first request, owned by the kernel (never
// destroyed by a module).  Captures, renders and emits are recorded.
//
// Time zone: the kernel's block (+0xE0) has a refresh hook that counts its
// calls and writes the zone offset set with set_zone_offset.
//
// Clock: sim_gettimeofday reads a settable clock; point the module code's
// kor_gettimeofday (kor/ktime.h) at it in a test, and restore it.
#pragma once

#include <string>
#include <vector>

#include "kor/abi.h"
#include "kor/kernel.h"
#include "kor/qjl.h"
#include "korsim/catalogue.h"

struct timeval;

namespace korsim {

// Status answered by status/message to buffer when the text did not fit
// (the buffer then holds as much as fitted, length says how much).
constexpr u32 kBufferTooSmall = 0x803fc009u;

// --- journals ------------------------------------------------------------

struct JournalEntry {
    enum Kind { Status, Message } kind = Status;
    std::string journal;               // the journal's name
    i32 severity = 0;                  // Status: the severity; Message: the kind word
    u32 status = 0;                    // Status: the status word; Message: 0
    std::vector<std::string> inserts;  // Status: the inserts its signature names
    std::string text;                  // the rendered text (UTF-8)
};

// A status or message rendered into a caller's buffer.
struct BufferRender {
    enum Kind { Status, Message } kind = Status;
    std::string journal;
    u32 status = 0;
    std::vector<std::string> inserts;
    std::string text;   // the whole text, also when it did not fit
    i32 capacity = 0;
    i32 result = 0;
};

// Every open journal, oldest first (the default journal included).
std::vector<QJJnl*> open_journals();
// The newest open journal of that name, or null.
QJJnl* find_journal(const std::string& name);
// Made by the stand-in for a test (not counted as an allocation).
QJJnl* make_journal(const std::string& name);
QJJnl* default_journal();
long journals_created();        // by kernel +0x1C, this host
const QJJnlAttr* journal_attributes(QJJnl* j);  // as given at creation
std::string journal_name(QJJnl* j);
bool journal_destroyed(QJJnl* j);
// What the journal holds now, and everything it ever recorded.
std::vector<JournalEntry> journal_messages(QJJnl* j);
std::vector<JournalEntry> journal_history(QJJnl* j);
std::vector<BufferRender> journal_renders(QJJnl* j);
long journal_clears(QJJnl* j);
long journal_lists(QJJnl* j);   // listing calls
// The next listings of j answer status (0: list normally) without writing.
void fail_journal_listing(QJJnl* j, i32 status);
// Every record of every journal of this host, in order.
std::vector<JournalEntry> journal_log();
// Every buffer render of every journal of this host, in order.
std::vector<BufferRender> render_log();

// --- wide formatting -------------------------------------------------------

// Renders a wide format as the kernel does (see kor/qjl.h); length < 0: up
// to the zero character.
std::u32string wformat(const u32* format, i32 length, va_list ap);

// --- loggers ---------------------------------------------------------------

struct LoggerCaptureRec {
    std::string logger;
    u32 event = 0;
    std::vector<std::string> inserts;  // by the event's catalogue signature
    void* answer = nullptr;
};
struct LoggerRenderRec {
    std::string logger;
    u32 zero = 0;                      // the word the forwarder passes (0)
    std::string format;
    std::string text;                  // the rendered line
    void* answer = nullptr;
};
struct LoggerEmitRec {
    std::string logger;
    u32 level = 0;
    u32 w2 = 0, w3 = 0, w4 = 0, w7 = 0;
    std::string line_number, source_file;
    bool has_line = false;
    std::string text;                  // the emitted line's text
    bool has_event = false;
    u32 event = 0;                     // the emitted event's code
    std::vector<std::string> event_inserts;
};

// The logger of that name (made when new), as the logging service answers it.
QJLogger* logger(const std::string& name);
// The logging service answers null for this name while refused.
void refuse_logger(const std::string& name, bool refuse = true);
// The level-test operation (+0x14) answers enabled for level L when
// threshold != 0 and threshold <= L; the default threshold 0 enables none.
// (Module code reads the logger's level words +0x0C and +0x10 first.)
void set_logger_threshold(QJLogger* l, u32 threshold);
// Capture (+0x0C) or render (+0x2C) of this logger answers 0 while set.
void fail_logger_capture(QJLogger* l, bool fail = true);
void fail_logger_render(QJLogger* l, bool fail = true);
std::string logger_name(QJLogger* l);
std::vector<LoggerCaptureRec> logger_captures();
std::vector<LoggerRenderRec> logger_renders();
std::vector<LoggerEmitRec> logger_emits();
long logger_requests(const std::string& name);  // logging-service look-ups

// --- time zone and clock ----------------------------------------------------

qj_timezone* timezone_block();
long timezone_refreshes();
// The offset the refresh hook writes into the block (0 at start).
void set_zone_offset(i32 seconds);

void set_clock(i64 seconds, i32 microseconds = 0);
void advance_clock(i64 seconds, i32 microseconds = 0);
i64 clock_seconds();
long clock_reads();
// A gettimeofday on the settable clock (type of kor_gettimeofday).
int sim_gettimeofday(struct timeval* tv, void* tz);

}  // namespace korsim
