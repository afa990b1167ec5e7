// Windows and the full-screen I/O over an editor buffer (vectors 32, 39,
// 63, 114, 201).
#include "korsim/windows.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>

#include "kor/fsframe.h"
#include "korsim/editbuf.h"
#include "korsim/frames.h"
#include "korsim/host.h"
#include "korsim/input.h"

namespace korsim {

namespace {

// Opens a routine that returns an i32: it declares h, notes the call, then returns a forced result
// if one is set. The call is noted first, so a forced call is noted too, and a forced result skips
// every argument check and state change below. Routines that return a pointer write these steps
// out themselves.
#define WN_ENTER(name)                                                   \
    Host& h = host();                                                    \
    h.note_call(sig::name##_v, sig::name##_s);                           \
    if (auto forced_ = h.forced(sig::name##_v, sig::name##_s)) return *forced_

// WN_CANCELLED shares the value 1 with WN_BAD, so a caller of the file dialog cannot tell a cancel
// from a bad argument.
enum : i32 { WN_OK = 0, WN_BAD = 1, WN_NO_MEMORY = 2, WN_CANCELLED = 1 };

// Owns everything handed out for one window. The caller's handle is the address of record, and
// panes and io sit behind unique_ptr, so their addresses stay fixed while the vector grows.
// Freeing the window ends them all.
struct Window {
    WindowRecord record{};
    std::vector<std::unique_ptr<WindowPane>> panes;
    std::unique_ptr<FrameIoRecord> io;
    std::map<i32, i32> items;
};

// The command input the full-screen I/O hands the call it serves: the
// command line and its operands as argument records of kind 22.
struct CommandInput {
    // Owns the bytes that line_record.text points to, as words does for the arguments' text.
    // Changing either string store without rebuilding the records leaves those pointers stale.
    std::string line;
    std::vector<std::string> words;         // the operands
    FrameCommandLine line_record{};
    FrameCommandLine* line_array[1] = {};
    std::vector<FrameArgument> arguments;
    std::vector<FrameArgument*> argument_array;
    FrameCommandInput input{};
    size_t operand = 0;                     // the operand xncnxcm stepped to
    bool stepped = false;
};

// The state shared by the routines here. The map is keyed by the handle given to the caller;
// screens, actions and keys are logs that only grow until the next bind.
struct WindowState {
    std::map<void*, std::unique_ptr<Window>> windows;
    size_t made = 0;
    std::vector<std::string> screens, actions, keys;
    CommandInput command;
    FrameScreenRecord screen{};
    u32 layout[4] = {};
};

// Guards g_wn. Being recursive, it lets a thread that already holds it enter another locking
// routine here. The helpers window_of, set_command, clear_command and draw take no lock and rely
// on the caller's.
std::recursive_mutex g_mu;
WindowState g_wn;

// Looks the handle up without dereferencing it, so an unknown or already freed pointer that
// matches no open window gives null.
Window* window_of(void* w) {
    auto it = g_wn.windows.find(w);
    return it == g_wn.windows.end() ? nullptr : it->second.get();
}

// Fills exactly size bytes, padding with blanks and cutting longer text. No terminating zero is
// written, so readers must go by the size.
void put_line(char* line, size_t size, const std::string& text) {
    std::memset(line, ' ', size);
    std::memcpy(line, text.data(), std::min(size, text.size()));
}

// Changes only ASCII a to z, whatever the locale; other bytes pass through.
std::string upper(std::string s) {
    for (char& c : s) c = (char)(c >= 'a' && c <= 'z' ? c - 32 : c);
    return s;
}

// Runs of white space count as one separator, so a blank line gives an empty vector.
std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The call's command input becomes the line read (the records live until
// the next line or fmdrcmd).
void set_command(const std::string& line) {
    // The strings are settled before any record takes their address. For "copy a.b c" the words
    // become "a.b" and "c", two arguments point at them, and argument_array gets three entries.
    CommandInput& c = g_wn.command;
    c.line = line;
    c.words = words_of(line);
    if (!c.words.empty()) c.words.erase(c.words.begin());
    c.operand = 0;
    c.stepped = false;
    c.line_record = FrameCommandLine{};
    // The length field has 16 bits, so a longer line is reported as 65535 bytes.
    c.line_record.length = (u16)std::min<size_t>(c.line.size(), 0xFFFF);
    c.line_record.text = c.line.c_str();
    c.line_array[0] = &c.line_record;
    c.arguments.assign(c.words.size(), FrameArgument{});
    // One entry more than there are operands: the last stays null and ends the list.
    c.argument_array.assign(c.words.size() + 1, nullptr);
    for (size_t i = 0; i < c.words.size(); ++i) {
        c.arguments[i].kind = FRAME_ARGUMENT_TEXT;
        c.arguments[i].text = c.words[i].c_str();
        c.argument_array[i] = &c.arguments[i];
    }
    c.input.line = c.line_array;
    c.input.arguments = c.argument_array.data();
    // Without a current frame context the records are still built, and fmcmprs can use them
    // through g_wn.
    if (FrameContext* fc = current_frame_context()) fc->command_input = &c.input;
}

void clear_command() {
    CommandInput& c = g_wn.command;
    // Detaches the context before the strings go away, and only if it points at this record, so a
    // command input set by someone else is left alone.
    if (FrameContext* fc = current_frame_context(); fc && fc->command_input == &c.input) fc->command_input = nullptr;
    c.line.clear();
    c.words.clear();
    c.arguments.clear();
    c.argument_array.clear();
}

// The screen of a window over a buffer: the title, the window's rows from
// the first line shown, the message line and the command prompt.
std::string draw(const Window* w, void* buffer) {
    // Rows and columns come from the window's record, so a resize by xuszwnd shows at the next
    // drawing.
    const WindowRecord& r = w->record;
    const size_t columns = r.columns > 0 ? (size_t)r.columns : 80;
    // Cuts by bytes, and the line number counts too: with 80 columns and a five-digit number, 74
    // bytes of the text remain.
    auto cut = [&](std::string s) { return s.size() > columns ? s.substr(0, columns) : s; };
    std::string out;
    out += cut(r.title ? std::string(r.title, strnlen(r.title, WINDOW_TITLE_MAX)) : std::string()) + "\n";
    const std::vector<std::string> lines = edit_buffer_lines(buffer);
    const size_t top = edit_buffer_top(buffer);
    for (i32 row = 0; row < r.rows; ++row) {
        const size_t n = top + (size_t)row;
        if (n >= 1 && n <= lines.size()) {
            char number[16];
            std::snprintf(number, sizeof number, "%5zu ", n);
            out += cut(number + lines[n - 1]) + "\n";
        } else {
            out += "    ~\n";
        }
    }
    const FrameContext* fc = current_frame_context();
    out += cut("-- " + (fc ? message_line(fc) : std::string())) + "\n";
    // No newline follows, so what the user types appears behind the prompt.
    out += "===> ";
    return out;
}

// The codes of the command words the full-screen I/O knows.
struct CommandCode {
    const char* word;
    i32 code;
};
// The words must be in upper case, because command_code compares them with the upper-cased first
// word.
const CommandCode kCommands[] = {
    {"END", 3001},   {"COPY", 3007},    {"SAVE", 3008},  {"CLOSE", 3029}, {"CANCEL", 3030},
    {"PRINT", 3045}, {"FREE", 3047},    {"INCLUDE", 4005}, {"CHECK", 6020}, {"OPEN", 6265},
};

i32 command_code(const std::string& line) {
    // Only the first word decides: "save x" gives 3008. An empty line or an unknown word gives -1,
    // which fmio returns like any other code.
    const std::vector<std::string> w = words_of(line);
    if (w.empty()) return -1;
    const std::string first = upper(w[0]);
    // A number sign with digits gives the code directly, so "#3001" is the same as END. If
    // anything follows the digits, as in "#12x", the word goes on to the table.
    if (first.size() > 1 && first[0] == '#') {
        char* end = nullptr;
        const long n = std::strtol(first.c_str() + 1, &end, 10);
        if (end && *end == 0) return (i32)n;
    }
    for (const CommandCode& c : kCommands)
        if (first == c.word) return c.code;
    return -1;
}

// A line number of an editing line (">", "+N", "=N", "-N"); 0 when none.
size_t line_number(const std::string& s, size_t* after) {
    // Starts behind the sign. For "+12 abc" it reads 12, skips one blank and sets *after to 4, the
    // index of "abc". Further blanks belong to the text.
    size_t i = 1, n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 100000000) n = n * 10 + (size_t)(s[i++] - '0');
    // With no digit *after is left untouched.
    if (i == 1) return 0;
    if (i < s.size() && s[i] == ' ') ++i;
    *after = i;
    return n;
}

// Serves an editing line; false when the line is a command.
bool edit_line(void* buffer, const std::string& line) {
    // Only lower-case "vars", alone or followed by a blank, goes to a dialog; "varset" is treated
    // as a command.
    if (line.rfind("vars", 0) == 0 && (line.size() == 4 || line[4] == ' ')) {
        // Offers the line to the running child tasks in turn and stops at the first that takes it.
        for (const FrameTaskInfo& t : frame_tasks())
            if (t.running && t.parent && frame_task_input(t.number, line)) return true;
        host_message("no variables dialog is running");
        return true;
    }
    if (line.empty() || (line[0] != '>' && line[0] != '+' && line[0] != '=' && line[0] != '-')) return false;
    // A sign other than ">" needs a digit right behind it, so "-x" stays a command.
    if (line[0] != '>' && (line.size() < 2 || line[1] < '0' || line[1] > '9')) return false;
    // Checked after the line is known to be an editing line, so commands still work while
    // browsing.
    if (edit_buffer_browse(buffer)) {
        host_message("browse: the lines cannot be changed");
        return true;
    }
    // ">" has no number, so its text starts at index 1 and keeps a leading blank: "> a" adds " a",
    // while "+3 a" inserts "a".
    size_t at = 1;
    const size_t n = line[0] == '>' ? 0 : line_number(line, &at);
    if (line.size() - at > (size_t)EDITBUF_MAX_LINE) {
        host_message("a line holds at most " + std::to_string(EDITBUF_MAX_LINE) + " bytes");
        return true;
    }
    bool done = false;
    switch (line[0]) {
        // Passes the buffer's line count as the position, which puts the text at the end.
        case '>': done = edit_buffer_insert(buffer, edit_buffer_lines(buffer).size(), line.substr(1)); break;
        case '+': done = edit_buffer_insert(buffer, n, line.substr(at)); break;
        case '=': done = edit_buffer_replace(buffer, n, line.substr(at)); break;
        // Nothing may follow the number: "-5 x" deletes nothing and ends in the message below.
        case '-': done = at == line.size() && edit_buffer_delete(buffer, n); break;
    }
    if (!done) host_message("no line " + std::to_string(n) + ": " + line);
    // A refused edit also counts as served, so fmio redraws with the message instead of returning
    // a command.
    return true;
}

i32 sim_yurgwnd(void*, void** window, u32 flags, char* title, i32) {
    WN_ENTER(yurgwnd);
    if (!window) return WN_BAD;
    *window = nullptr;
    // Tested before anything is made, so a failure leaves *window null and the state as it was.
    if (h.fail().check()) return WN_NO_MEMORY;
    auto w = std::make_unique<Window>();
    w->record.flags = flags;
    // Keeps the caller's pointer, not a copy. The title must stay valid as long as the window,
    // since draw and window_info read it later.
    w->record.title = title;
    w->record.rows = h.options().screen_rows;
    w->record.columns = h.options().screen_columns;
    std::lock_guard<std::recursive_mutex> l(g_mu);
    // Taken before the move, which leaves w empty. The Window itself does not move on the heap, so
    // the address holds.
    void* key = &w->record;
    g_wn.windows[key] = std::move(w);
    ++g_wn.made;
    *window = key;
    return WN_OK;
}

i32 sim_xugtpan(void* window, void** pane, i32, i32, i32, i32, i32) {
    WN_ENTER(xugtpan);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    Window* w = window_of(window);
    if (!w || !pane) return WN_BAD;
    if (h.fail().check()) return WN_NO_MEMORY;
    w->panes.push_back(std::make_unique<WindowPane>());
    // The record points at the first pane made; later panes do not replace it.
    if (!w->record.pane) w->record.pane = w->panes.front().get();
    *pane = w->panes.back().get();
    return WN_OK;
}

i32 sim_xuszwnd(void* window, i32, i32, i32 rows, i32 columns) {
    WN_ENTER(xuszwnd);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    Window* w = window_of(window);
    if (!w || rows < 1 || columns < 1) return WN_BAD;
    // Sizes above the screen are lowered to it: 100 rows on a 24-row screen become 24.
    w->record.rows = std::min(rows, h.options().screen_rows);
    w->record.columns = std::min(columns, h.options().screen_columns);
    return WN_OK;
}

// Only checks the handle; fmio does the drawing.
i32 sim_xuupwnd(void* window) {
    WN_ENTER(xuupwnd);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    return window_of(window) ? WN_OK : WN_BAD;
}

// Also destroys the panes and the io record, so pointers to them end here, even if fmioe was not
// called.
i32 sim_xufrwnd(void* window) {
    WN_ENTER(xufrwnd);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    return g_wn.windows.erase(window) ? WN_OK : WN_BAD;
}

void* sim_xucpp() {
    Host& h = host();
    h.note_call(sig::xucpp_v, sig::xucpp_s);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    // All callers get the same record, refreshed at each call.
    g_wn.screen.value = (i16)h.options().screen_columns;
    return &g_wn.screen;
}

// The entry types this host knows.
i32 sim_xletinf(const char* type8, i32, i32) {
    WN_ENTER(xletinf);
    if (!type8) return WN_BAD;
    // Reads at most 8 bytes, so the type needs no terminating zero. "list" padded with blanks
    // becomes "LIST" and matches.
    std::string t(type8, strnlen(type8, 8));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    t = upper(t);
    for (const char* k : {"CBT", "SOURCE", "RISK24", "FORMAT", "LIST", "HELP"})
        if (t == k) return WN_OK;
    return WN_BAD;
}

i32 sim_yugritm(void* window, i32 item, i32 state) {
    WN_ENTER(yugritm);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    Window* w = window_of(window);
    if (!w) return WN_BAD;
    // The last state set for an item wins, and an item number not seen before is simply added.
    w->items[item] = state;
    return WN_OK;
}

i32 sim_yurldky(void*, void*, void*, const void* key_name, void*, i32, i32) {
    WN_ENTER(yurldky);
    if (!key_name) return WN_BAD;
    const CatalogName* k = static_cast<const CatalogName*>(key_name);
    // The length is checked before the text is read; zero is allowed and logs an empty name.
    if (k->length < 0 || k->length > CAT_NAME_MAX) return WN_BAD;
    std::lock_guard<std::recursive_mutex> l(g_mu);
    g_wn.keys.push_back(std::string(k->text, (size_t)k->length));
    return WN_OK;
}

void* sim_fmioi(void* window, i32, i32, i32) {
    Host& h = host();
    h.note_call(sig::fmioi_v, sig::fmioi_s);
    // A forced value cannot be passed on through a pointer, so any forced result means null.
    if (h.forced(sig::fmioi_v, sig::fmioi_s)) return nullptr;
    std::lock_guard<std::recursive_mutex> l(g_mu);
    Window* w = window_of(window);
    // A window has one io record at a time; fmioe must end it before another can be made.
    if (!w || w->io || h.fail().check()) return nullptr;
    w->io = std::make_unique<FrameIoRecord>();
    return w->io.get();
}

i32 sim_fmioe(void* window, void* io) {
    WN_ENTER(fmioe);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    Window* w = window_of(window);
    // The io record must be the one this window owns, not just any live one.
    if (!w || !w->io || w->io.get() != io) return WN_BAD;
    w->io.reset();
    return WN_OK;
}

// Draws the window, then reads lines until one is a command.
i32 sim_fmio(void* window, void* io, void* buffer, i32) {
    WN_ENTER(fmio);
    const bool show = h.options().show_prompts;
    for (;;) {
        std::string screen;
        {
            // The lock covers the checks and the drawing but not the wait for input, so other
            // threads can use the windows meanwhile. The handle is checked again on each turn, as
            // the window may have been freed during the wait.
            std::lock_guard<std::recursive_mutex> l(g_mu);
            Window* w = window_of(window);
            if (!w || !w->io || w->io.get() != io) return WN_BAD;
            clear_command();
            screen = draw(w, buffer);
            g_wn.screens.push_back(screen);
        }
        if (show) {
            if (::isatty(1)) std::fputs("\033[H\033[2J", stdout);
            std::fputs(screen.c_str(), stdout);
            std::fflush(stdout);
        }
        const std::optional<std::string> line = read_line();
        // Input that is not typed at a terminal is not echoed by one, so the line is printed to
        // keep the output readable.
        if (show && !input_from_terminal()) {
            std::printf("%s\n", line ? line->c_str() : "");
            std::fflush(stdout);
        }
        std::lock_guard<std::recursive_mutex> l(g_mu);
        // The end of the input acts as CANCEL, with the code from kCommands, so the loop cannot
        // wait forever.
        if (!line) {
            set_command("CANCEL");
            return 3030;
        }
        std::string text = *line;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        // An edited line leads to a new turn, which draws the changed buffer and any message.
        if (edit_line(buffer, text)) continue;
        set_command(text);
        return command_code(text);
    }
}

i32 sim_fmdrcmd() {
    WN_ENTER(fmdrcmd);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    clear_command();
    return WN_OK;
}

i32 sim_xncnxcm() {
    WN_ENTER(xncnxcm);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    g_wn.command.stepped = true;
    // Goes to the first operand at every call, so repeated calls do not advance through the list.
    g_wn.command.operand = 0;
    return g_wn.command.words.empty() ? WN_BAD : WN_OK;
}

void counted_field(void* field, const std::string& s) {
    if (!field) return;
    CatalogName* f = static_cast<CatalogName*>(field);
    const size_t n = std::min<size_t>(s.size(), CAT_NAME_MAX);
    // The whole text area is blanked first, so nothing of a longer earlier name remains. Names
    // above CAT_NAME_MAX are cut.
    std::memset(f->text, ' ', CAT_NAME_MAX);
    std::memcpy(f->text, s.data(), n);
    f->length = (i16)n;
}

// ENTRY, CATALOG.ENTRY, LIBRARY.CATALOG.ENTRY or LIBRARY.CATALOG.ENTRY.TYPE;
// missing parts stay empty.
i32 sim_fmcmprs(void* library, void* catalog, void* entry, void* type, i32) {
    WN_ENTER(fmcmprs);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    const CommandInput& c = g_wn.command;
    // The operand is not used up: a second call parses the same one again.
    if (c.operand >= c.words.size()) return WN_BAD;
    std::vector<std::string> parts;
    std::string part;
    for (char ch : c.words[c.operand]) {
        if (ch == '.') {
            parts.push_back(part);
            part.clear();
        } else {
            part += ch;
        }
    }
    parts.push_back(part);
    if (parts.size() > 4) return WN_BAD;
    void* fields[4] = {library, catalog, entry, type};
    // One to three parts are aligned so that the last is the entry: "a.b" has first 1 and sets
    // catalog A and entry B. Four parts start at the library. Fields without a part are not
    // written.
    const size_t first = parts.size() == 4 ? 0 : 3 - parts.size();
    for (size_t i = 0; i < parts.size(); ++i) counted_field(fields[first + i], upper(parts[i]));
    return WN_OK;
}

std::string text8(const char* p) {
    if (!p) return "";
    std::string s(p, strnlen(p, 8));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

i32 sim_fmabedt(const char* library8, const void* catalog, i32 code, void*, void*, char* message_line) {
    WN_ENTER(fmabedt);
    const CatalogName* c = static_cast<const CatalogName*>(catalog);
    // A null catalog or a length out of range is logged as an empty name.
    std::string cat = c && c->length > 0 && c->length <= CAT_NAME_MAX ? std::string(c->text, (size_t)c->length) : "";
    const std::string what = "fmabedt " + text8(library8) + "." + cat + " " + std::to_string(code);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    // The action is only logged, for example as "fmabedt LIB.CAT 5"; nothing is done to an entry.
    g_wn.actions.push_back(what);
    if (message_line) put_line(message_line, FRAME_MESSAGE_LINE, "host entry action " + std::to_string(code));
    return WN_OK;
}

i32 sim_abprtop(u32 word, char* message_line) {
    WN_ENTER(abprtop);
    std::lock_guard<std::recursive_mutex> l(g_mu);
    g_wn.actions.push_back("abprtop " + std::to_string(word));
    if (message_line) put_line(message_line, FRAME_MESSAGE_LINE, "host action done");
    return WN_OK;
}

// The file dialog: a path read from the input (an empty line or the end of
// the input cancels).
i32 sim_wuxopsl(void*, void* name_area, i32, i32, const void* filters, i32, i32) {
    WN_ENTER(wuxopsl);
    if (!name_area) return WN_BAD;
    std::string prompt = "FILE";
    if (const FileFilters* f = static_cast<const FileFilters*>(filters); f && f->filters)
        for (i32 i = 0; i < f->count && i < 16; ++i)
            if (f->filters[i].text && f->filters[i].length > 0)
                prompt += " " + std::string(f->filters[i].text, (size_t)f->filters[i].length);
    prompt += " path?";
    const std::optional<std::string> path = prompt_line(prompt);
    // A path longer than the name area also counts as cancelled, and the area is left unchanged.
    if (!path || path->empty() || path->size() > FILE_NAME_MAX) return WN_CANCELLED;
    FileNameArea* a = static_cast<FileNameArea*>(name_area);
    // No terminating zero is added; length tells where the name ends.
    std::memcpy(a->name, path->data(), path->size());
    a->length = (i32)path->size();
    return WN_OK;
}

i32 sim_wzsxeqn(const char* a, i32 alen, const char* b, i32 blen) {
    WN_ENTER(wzsxeqn);
    // Here 1 means equal and 0 different, unlike the WN_ codes. Two lengths of zero are equal
    // without either text being read.
    if (alen != blen || alen < 0) return 0;
    for (i32 i = 0; i < alen; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = (char)(x - 32);
        if (y >= 'a' && y <= 'z') y = (char)(y - 32);
        if (x != y) return 0;
    }
    return 1;
}

void* sim_fmgwlm3(void*) {
    Host& h = host();
    h.note_call(sig::fmgwlm3_v, sig::fmgwlm3_s);
    // The same four words are handed out each time; they start at zero, and a new bind does not
    // reset them.
    return g_wn.layout;
}

}  // namespace

// Returns a copy, so the caller can go through it without the lock. It holds one screen per turn
// of fmio, redraws after editing lines included.
std::vector<std::string> screens() {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    return g_wn.screens;
}

std::string current_command() {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    return g_wn.command.line;
}

void host_message(const std::string& text) {
    // Without a current frame context the message is dropped.
    if (FrameContext* fc = current_frame_context()) put_line(fc->message_line, FRAME_MESSAGE_LINE, text);
}

std::optional<WindowInfo> window_info(void* window) {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    Window* w = window_of(window);
    if (!w) return std::nullopt;
    // A snapshot: later changes to the window do not show in it.
    WindowInfo i;
    i.rows = w->record.rows;
    i.columns = w->record.columns;
    i.flags = w->record.flags;
    i.title = w->record.title ? std::string(w->record.title, strnlen(w->record.title, WINDOW_TITLE_MAX)) : "";
    i.panes = w->panes.size();
    i.io = w->io != nullptr;
    i.items = w->items;
    return i;
}

size_t windows_made() {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    // Counts the windows made since the last bind; freeing one does not lower it, unlike
    // open_windows.
    return g_wn.made;
}

size_t open_windows() {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    return g_wn.windows.size();
}

std::vector<std::string> host_actions() {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    return g_wn.actions;
}

std::vector<std::string> key_loads() {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    return g_wn.keys;
}

std::vector<std::string> window_problems() {
    std::lock_guard<std::recursive_mutex> l(g_mu);
    std::vector<std::string> out;
    // One entry per window not yet freed, such as "window still open (2 panes, an io record)"; an
    // empty result means that all were freed.
    for (auto& [k, w] : g_wn.windows)
        out.push_back("window still open (" + std::to_string(w->panes.size()) + " panes" +
                      (w->io ? ", an io record" : "") + ")");
    return out;
}

// A new host starts with no window.
void bind_window_routines(Host& h) {
    {
        std::lock_guard<std::recursive_mutex> l(g_mu);
        // Destroys windows left over from an earlier host, so their handles are no longer valid.
        g_wn.windows.clear();
        g_wn.made = 0;
        g_wn.screens.clear();
        g_wn.actions.clear();
        g_wn.keys.clear();
        g_wn.command = CommandInput{};
    }
    KORSIM_BIND(h, yurgwnd, &sim_yurgwnd);
    KORSIM_BIND(h, xugtpan, &sim_xugtpan);
    KORSIM_BIND(h, xuszwnd, &sim_xuszwnd);
    KORSIM_BIND(h, xuupwnd, &sim_xuupwnd);
    KORSIM_BIND(h, xufrwnd, &sim_xufrwnd);
    KORSIM_BIND(h, xucpp, &sim_xucpp);
    KORSIM_BIND(h, xletinf, &sim_xletinf);
    KORSIM_BIND(h, yugritm, &sim_yugritm);
    KORSIM_BIND(h, yurldky, &sim_yurldky);
    KORSIM_BIND(h, fmioi, &sim_fmioi);
    KORSIM_BIND(h, fmioe, &sim_fmioe);
    KORSIM_BIND(h, fmio, &sim_fmio);
    KORSIM_BIND(h, fmdrcmd, &sim_fmdrcmd);
    KORSIM_BIND(h, xncnxcm, &sim_xncnxcm);
    KORSIM_BIND(h, fmcmprs, &sim_fmcmprs);
    KORSIM_BIND(h, fmabedt, &sim_fmabedt);
    KORSIM_BIND(h, abprtop, &sim_abprtop);
    KORSIM_BIND(h, wuxopsl, &sim_wuxopsl);
    KORSIM_BIND(h, wzsxeqn, &sim_wzsxeqn);
    KORSIM_BIND(h, fmgwlm3, &sim_fmgwlm3);
}

}  // namespace korsim
