// Text-editor buffers (vector 47).
#include "korsim/editbuf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "kor/fsframe.h"
#include "korsim/catalogs.h"
#include "korsim/host.h"
#include "korsim/windows.h"

namespace korsim {

namespace {

// Records the call, then lets a forced result end the routine before it touches a buffer. It also
// declares h, which some bodies use later.
#define EB_ENTER(name)                                                   \
    Host& h = host();                                                    \
    h.note_call(sig::name##_v, sig::name##_s);                           \
    if (auto forced_ = h.forced(sig::name##_v, sig::name##_s)) return *forced_

struct EditBuffer {
    u32 magic = 0x53454442u;  // "SEDB"
    std::vector<std::string> lines;
    // Runs from 0 to lines.size(). It is both the index where a write inserts and the index the
    // next read takes, so with 3 lines the value 3 means the end.
    size_t position = 0;      // lines before the position
    bool changed = false;
    i32 width = 0;
    u32 options = 0;
    size_t top = 1;           // the first line shown
    bool browse = false;
    // Not owned. window_rows reads through it, so the window record must stay valid while commands
    // may still run on this buffer.
    void* window = nullptr;   // the window it is bound to
};

// Guards the map and the display count. It is not recursive: buffer_of, append_lines and
// window_rows expect the caller to hold it and must not lock it again.
std::mutex g_mu;
// The key is the buffer's own address, which is also the handle callers get. A handle is only
// compared and not followed, so an unknown or closed one is simply not found.
std::map<void*, std::unique_ptr<EditBuffer>> g_buffers;
long g_displays = 0;

// The lines of a text: every line feed ends one; a last line without one
// counts too.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t from = 0;
    // "a\n\nb" gives "a", "" and "b"; "a\n" gives one line and an empty text gives none. Without a
    // final line feed, from ends at size + 1, which stops the loop.
    while (from < text.size()) {
        size_t nl = text.find('\n', from);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(from, nl - from));
        from = nl + 1;
    }
    return out;
}

// Appends lines; false (nothing appended) when one is too long or no
// memory is left.
bool append_lines(EditBuffer* b, const std::vector<std::string>& lines) {
    // Every length is tested before the insert, so a single long line rejects the whole batch.
    // Lines go to the end of the buffer, whatever the position is, and the position stays put.
    for (const std::string& l : lines)
        if (l.size() > (size_t)EDITBUF_MAX_LINE) return false;
    if (host().fail().check()) return false;
    b->lines.insert(b->lines.end(), lines.begin(), lines.end());
    if (!lines.empty()) b->changed = true;
    return true;
}

// Reads at most n characters and stops earlier at a null, so fixed-width fields need no
// terminator. "ABC     " with n = 8 gives "ABC".
std::string unpadded(const char* text, size_t n) {
    std::string s(text, strnlen(text, n));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Never less than 1, so paging still moves by a line when no window is bound or it has no rows.
size_t window_rows(const EditBuffer* b) {
    const WindowRecord* w = static_cast<const WindowRecord*>(b->window);
    return w && w->rows > 0 ? (size_t)w->rows : 1;
}

EditBuffer* buffer_of(void* b) {
    auto it = g_buffers.find(b);
    return it == g_buffers.end() ? nullptr : it->second.get();
}

void* sim_xneinit(void* setup) {
    Host& h = host();
    h.note_call(sig::xneinit_v, sig::xneinit_s);
    // This routine returns a pointer, so any forced result becomes null, which is also the answer
    // to a null setup or a failed allocation check.
    if (h.forced(sig::xneinit_v, sig::xneinit_s)) return nullptr;
    if (!setup || h.fail().check()) return nullptr;
    auto b = std::make_unique<EditBuffer>();
    const EditBufferSetup* s = static_cast<const EditBufferSetup*>(setup);
    b->width = s->line_width;
    b->options = s->options;
    std::lock_guard<std::mutex> l(g_mu);
    // Taken before the move, because b is null afterwards.
    void* key = b.get();
    g_buffers[key] = std::move(b);
    return key;
}

i32 sim_xnequit(void* buffer) {
    EB_ENTER(xnequit);
    std::lock_guard<std::mutex> l(g_mu);
    // erase counts what it removed, so a second close of the same handle returns 1. Closing also
    // ends the life of text pointers handed out by xneread.
    return g_buffers.erase(buffer) ? 0 : 1;
}

i32 sim_xnelnbk(void* buffer) {
    EB_ENTER(xnelnbk);
    std::lock_guard<std::mutex> l(g_mu);
    EditBuffer* b = buffer_of(buffer);
    return b ? (i32)b->lines.size() : 0;
}

i32 sim_xneseek(void* buffer, i32 where) {
    EB_ENTER(xneseek);
    std::lock_guard<std::mutex> l(g_mu);
    EditBuffer* b = buffer_of(buffer);
    if (!b) return 1;
    // The two named positions are tested before line numbers, which start at 1. With 3 lines, 1
    // gives position 0 and 4 gives position 3, the end; anything above 4 is refused and the
    // position is kept.
    if (where == EDITBUF_END) b->position = b->lines.size();
    else if (where == EDITBUF_TOP) b->position = 0;
    else if (where >= 1 && (size_t)where <= b->lines.size() + 1) b->position = (size_t)where - 1;
    else return 1;
    return 0;
}

i32 sim_xnewrit(void* buffer, const char* text, i32, i32 length, i32, i32 mode) {
    EB_ENTER(xnewrit);
    std::lock_guard<std::mutex> l(g_mu);
    EditBuffer* b = buffer_of(buffer);
    if (!b) return 1;
    // A null text is accepted with length 0 and writes an empty line.
    if (length < 0 || length > EDITBUF_MAX_LINE || (length > 0 && !text)) return 1;
    if (h.fail().check()) return 2;
    // Inserts before the line at the position and then steps past it, so successive writes keep
    // their order. Writing x at position 1 of [a, b] gives [a, x, b] with position 2.
    b->lines.insert(b->lines.begin() + (ptrdiff_t)b->position, std::string(length ? text : "", (size_t)length));
    ++b->position;
    b->changed = true;
    return 0;
}

i32 sim_xneread(void* buffer, const char** text, i32* other, i32* length, i32) {
    EB_ENTER(xneread);
    std::lock_guard<std::mutex> l(g_mu);
    EditBuffer* b = buffer_of(buffer);
    if (!b || b->position >= b->lines.size()) return 1;
    const std::string& s = b->lines[b->position++];
    // Points into the stored line, not a copy. It holds only until the line is changed or removed
    // or the line vector is altered by an insert or a delete.
    if (text) *text = s.c_str();
    if (other) *other = 0;
    if (length) *length = (i32)s.size();
    return 0;
}

i32 sim_xnemodf(void* buffer, i32 mode) {
    EB_ENTER(xnemodf);
    std::lock_guard<std::mutex> l(g_mu);
    EditBuffer* b = buffer_of(buffer);
    if (!b) return 0;
    // Asking does not alter the mark. Of the other modes, EDITBUF_MARK sets it and the rest clear
    // it.
    if (mode == EDITBUF_CHANGED) return b->changed ? 1 : 0;
    b->changed = mode == EDITBUF_MARK;
    return 0;
}

i32 sim_xnedelr(void* buffer, i32 first, i32 count) {
    EB_ENTER(xnedelr);
    std::lock_guard<std::mutex> l(g_mu);
    EditBuffer* b = buffer_of(buffer);
    // With 5 lines, first 4 and count 2 passes (3 + 2 = 5) but count 3 is refused. A count of 0 is
    // valid, removes nothing and leaves the changed mark alone.
    if (!b || first < 1 || count < 0 || (size_t)first - 1 + (size_t)count > b->lines.size()) return 1;
    b->lines.erase(b->lines.begin() + (first - 1), b->lines.begin() + (first - 1 + count));
    // Keeps the position within the shortened buffer; otherwise the next write would insert beyond
    // the end.
    if (b->position > b->lines.size()) b->position = b->lines.size();
    if (count) b->changed = true;
    return 0;
}

i32 sim_xnedspl(void* buffer) {
    EB_ENTER(xnedspl);
    std::lock_guard<std::mutex> l(g_mu);
    if (!buffer_of(buffer)) return 1;
    // Showing a buffer only adds to the count that edit_buffer_displays reports.
    ++g_displays;
    return 0;
}

i32 sim_xnewini(void* buffer, void* window) {
    EB_ENTER(xnewini);
    std::lock_guard<std::mutex> l(g_mu);
    EditBuffer* b = buffer_of(buffer);
    if (!b || !window) return 1;
    b->window = window;
    b->top = 1;
    return 0;
}

i32 sim_xnebrws(void* buffer, i32 browse, i32, i32) {
    EB_ENTER(xnebrws);
    std::lock_guard<std::mutex> l(g_mu);
    EditBuffer* b = buffer_of(buffer);
    if (!b) return 1;
    b->browse = browse != 0;
    return 0;
}

// TOP, BOTTOM, UP n, DOWN n and INCLUDE PATH of the command line read last.
i32 sim_xnepcmd(void* buffer, i32* code) {
    EB_ENTER(xnepcmd);
    std::istringstream words(current_command());
    std::string word, operand;
    words >> word;
    // The operand is the whole rest of the line, so a path with blanks stays in one piece. Only
    // the command word is upper-cased; the operand keeps its case.
    std::getline(words >> std::ws, operand);
    for (char& c : word) c = (char)(c >= 'a' && c <= 'z' ? c - 32 : c);
    // A unique_lock, so that it can be released before host_message is called on the error paths.
    std::unique_lock<std::mutex> l(g_mu);
    EditBuffer* b = buffer_of(buffer);
    if (!b || !code) return 1;
    const size_t count = b->lines.size(), rows = window_rows(b);
    // No operand means a full window of rows. Text that is not a number reads as 0 and does not
    // move, and a negative count is treated as 0.
    long n = operand.empty() ? (long)rows : std::strtol(operand.c_str(), nullptr, 10);
    if (n < 0) n = 0;
    if (word == "TOP") {
        b->top = 1;
    } else if (word == "BOTTOM") {
        // Puts the last full window in view: 50 lines and 20 rows give top 31, showing 31 to 50. A
        // text that fits the window starts at 1.
        b->top = count > rows ? count - rows + 1 : 1;
    } else if (word == "UP") {
        b->top = b->top > (size_t)n ? b->top - (size_t)n : 1;
    } else if (word == "DOWN") {
        // Stops with the last line at the top, or at 1 for an empty buffer. UP stops at 1 in the
        // same way.
        b->top = std::min(b->top + (size_t)n, count > 0 ? count : 1);
    } else if (word == "INCLUDE" && !operand.empty()) {
        std::ifstream f(operand, std::ios::binary);
        std::stringstream text;
        text << f.rdbuf();
        // f fails here when the file could not be opened. An empty file sets the failure on the
        // string stream instead, so it adds no lines and still succeeds.
        if (!f || !append_lines(b, lines_of(text.str()))) {
            l.unlock();
            host_message("INCLUDE: " + operand + " cannot be read");
            return 1;
        }
    } else if (!word.empty()) {
        l.unlock();
        host_message(word + " is not a command");
        return 1;
    }
    return 0;
}

i32 sim_xnecopy(void* buffer, const char* library, const void* catalog, const void* entry, const char* type8,
                void*) {
    EB_ENTER(xnecopy);
    if (!library || !catalog || !entry || !type8) return 1;
    const CatalogName* c = static_cast<const CatalogName*>(catalog);
    const CatalogName* e = static_cast<const CatalogName*>(entry);
    // The lengths are checked before the names are read, because they bound how far unpadded looks
    // into the text.
    if (c->length < 0 || c->length > CAT_NAME_MAX || e->length < 0 || e->length > CAT_NAME_MAX) return 1;
    MemberName m{unpadded(library, CAT_LIBRARY_MAX), unpadded(c->text, (size_t)c->length),
                 unpadded(e->text, (size_t)e->length), unpadded(type8, CAT_LIBRARY_MAX)};
    if (!name_part_ok(m.library, CAT_LIBRARY_MAX) || !name_part_ok(m.catalog, CAT_NAME_MAX) ||
        !name_part_ok(m.entry, CAT_NAME_MAX) || !name_part_ok(m.type, CAT_LIBRARY_MAX))
        return 1;
    std::string bytes, error;
    // The member is read before the lock is taken, so other buffer calls do not wait for it.
    if (!read_member(m, &bytes, &error)) return 1;
    std::lock_guard<std::mutex> l(g_mu);
    EditBuffer* b = buffer_of(buffer);
    if (!b) return 1;
    // 2 means that the text was read but not added, because of a long line or a failed allocation
    // check; earlier failures return 1.
    return append_lines(b, lines_of(bytes)) ? 0 : 2;
}

i32 sim_xnerwio(void* buffer, const char* path, i32 length, i32, i32) {
    EB_ENTER(xnerwio);
    if (!path || length <= 0) return 1;
    // The path is counted, so it needs no terminating null.
    std::ifstream f(std::string(path, (size_t)length), std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    if (!f) return 1;
    std::lock_guard<std::mutex> l(g_mu);
    EditBuffer* b = buffer_of(buffer);
    if (!b) return 1;
    return append_lines(b, lines_of(text.str())) ? 0 : 2;
}

}  // namespace

// after is the number of lines that stay in front: 0 puts the line first and the line count puts
// it last. Unlike xnewrit, this does not move the position.
bool edit_buffer_insert(void* buffer, size_t after, const std::string& line) {
    std::lock_guard<std::mutex> l(g_mu);
    EditBuffer* b = buffer_of(buffer);
    if (!b || after > b->lines.size() || line.size() > (size_t)EDITBUF_MAX_LINE) return false;
    b->lines.insert(b->lines.begin() + (ptrdiff_t)after, line);
    b->changed = true;
    return true;
}

bool edit_buffer_replace(void* buffer, size_t n, const std::string& line) {
    std::lock_guard<std::mutex> l(g_mu);
    EditBuffer* b = buffer_of(buffer);
    if (!b || n < 1 || n > b->lines.size() || line.size() > (size_t)EDITBUF_MAX_LINE) return false;
    b->lines[n - 1] = line;
    b->changed = true;
    return true;
}

bool edit_buffer_delete(void* buffer, size_t n) {
    std::lock_guard<std::mutex> l(g_mu);
    EditBuffer* b = buffer_of(buffer);
    if (!b || n < 1 || n > b->lines.size()) return false;
    b->lines.erase(b->lines.begin() + (ptrdiff_t)(n - 1));
    if (b->position > b->lines.size()) b->position = b->lines.size();
    b->changed = true;
    return true;
}

size_t edit_buffer_top(void* buffer) {
    std::lock_guard<std::mutex> l(g_mu);
    EditBuffer* b = buffer_of(buffer);
    return b ? b->top : 1;
}

bool edit_buffer_browse(void* buffer) {
    std::lock_guard<std::mutex> l(g_mu);
    EditBuffer* b = buffer_of(buffer);
    return b && b->browse;
}

void* edit_buffer_window(void* buffer) {
    std::lock_guard<std::mutex> l(g_mu);
    EditBuffer* b = buffer_of(buffer);
    return b ? b->window : nullptr;
}

long edit_buffer_displays() {
    std::lock_guard<std::mutex> l(g_mu);
    return g_displays;
}

// Returns a copy, which stays valid when the buffer is changed or closed later.
std::vector<std::string> edit_buffer_lines(void* buffer) {
    std::lock_guard<std::mutex> l(g_mu);
    EditBuffer* b = buffer_of(buffer);
    return b ? b->lines : std::vector<std::string>();
}

bool set_edit_buffer_lines(void* buffer, std::vector<std::string> lines) {
    std::lock_guard<std::mutex> l(g_mu);
    EditBuffer* b = buffer_of(buffer);
    if (!b) return false;
    b->lines = std::move(lines);
    // The old position could lie beyond the end of the new lines.
    b->position = 0;
    b->changed = true;
    return true;
}

i32 edit_buffer_width(void* buffer) {
    std::lock_guard<std::mutex> l(g_mu);
    EditBuffer* b = buffer_of(buffer);
    // -1 tells an unknown buffer from one whose width is 0.
    return b ? b->width : -1;
}

size_t open_edit_buffers() {
    std::lock_guard<std::mutex> l(g_mu);
    return g_buffers.size();
}

std::vector<std::string> edit_buffer_problems() {
    std::lock_guard<std::mutex> l(g_mu);
    std::vector<std::string> out;
    for (auto& [k, b] : g_buffers)
        out.push_back("editor buffer still open (" + std::to_string(b->lines.size()) + " lines)");
    return out;
}

// A new host starts with no buffer.
void bind_edit_buffer_routines(Host& h) {
    {
        // Dropping the map destroys buffers left open by the previous host, so their handles are
        // no longer found. The lock ends before the routines are bound.
        std::lock_guard<std::mutex> l(g_mu);
        g_buffers.clear();
        g_displays = 0;
    }
    KORSIM_BIND(h, xnedspl, &sim_xnedspl);
    KORSIM_BIND(h, xnewini, &sim_xnewini);
    KORSIM_BIND(h, xnebrws, &sim_xnebrws);
    KORSIM_BIND(h, xnepcmd, &sim_xnepcmd);
    KORSIM_BIND(h, xnecopy, &sim_xnecopy);
    KORSIM_BIND(h, xnerwio, &sim_xnerwio);
    KORSIM_BIND(h, xneinit, &sim_xneinit);
    KORSIM_BIND(h, xnequit, &sim_xnequit);
    KORSIM_BIND(h, xnelnbk, &sim_xnelnbk);
    KORSIM_BIND(h, xneseek, &sim_xneseek);
    KORSIM_BIND(h, xnewrit, &sim_xnewrit);
    KORSIM_BIND(h, xneread, &sim_xneread);
    KORSIM_BIND(h, xnemodf, &sim_xnemodf);
    KORSIM_BIND(h, xnedelr, &sim_xnedelr);
}

}  // namespace korsim
