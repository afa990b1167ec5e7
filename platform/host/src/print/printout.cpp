// Print streams and print options (vectors 30, 63, 64).
#include "korsim/printout.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "kor/fsframe.h"
#include "kor/print.h"
#include "korsim/host.h"
#include "korsim/input.h"

namespace korsim {

namespace {

// Keeps print streams in memory and hands their lines over only at close. An open registers a
// Stream under its own address, which is the caller's handle; puts and skips append to it, and the
// close takes it out of the table and sends the lines to the host's print list or to a file. The
// options routine stands apart: it turns one prompted line into a PrintOptions record. Streams,
// the open count and the last chosen destination sit in g_pr under g_mu, and binding the routines
// resets them.
#define PR_ENTER(name)                                                   \
    Host& h = host();                                                    \
    h.note_call(sig::name##_v, sig::name##_s);                           \
    if (auto forced_ = h.forced(sig::name##_v, sig::name##_s)) return *forced_

// fypclos negates PR_CANNOT_WRITE on return, so a close whose file cannot be written answers -16.
enum : i32 {
    PR_OK = 0,
    PR_BAD_STREAM = -2,   // not a stream of this host
    PR_BAD = 8,           // arguments that cannot be used
    PR_NO_MEMORY = 12,
    PR_CANNOT_WRITE = 16, // the file cannot be written
};

// The path is only stored here; the file is first opened at close, so a path that cannot be
// written goes unnoticed until then.
struct Stream {
    bool to_file = false;
    std::string path;
    bool append = false;
    std::vector<std::string> lines;
};

struct PrintState {
    std::map<void*, std::unique_ptr<Stream>> streams;
    // Counts successful opens and is not lowered by a close.
    size_t opened = 0;
    // Empty stands for the printer, anything else is a file path.
    std::string last_destination;
};

std::mutex g_mu;
PrintState g_pr;

// Compares the handle with the keys and does not follow it, so a foreign or closed handle gives
// null. The caller holds g_mu.
Stream* stream_of(void* s) {
    auto it = g_pr.streams.find(s);
    return it == g_pr.streams.end() ? nullptr : it->second.get();
}

// The field is eight bytes and may lack a terminator; "FILE" padded with four blanks gives "FILE".
std::string text8(const char* p) {
    std::string s(p, strnlen(p, 8));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The field is padded with blanks and gets no terminator; text beyond eight characters is cut.
void put8(char* field, const std::string& s) {
    std::memset(field, ' ', 8);
    std::memcpy(field, s.data(), std::min<size_t>(8, s.size()));
}

// The stream's lines to its destination; false when the file cannot be
// written.
bool release(Stream* s) {
    if (!s->to_file) {
        for (const std::string& l : s->lines) host().add_print(l);
        return true;
    }
    FILE* f = std::fopen(s->path.c_str(), s->append ? "ab" : "wb");
    if (!f) return false;
    for (const std::string& l : s->lines) std::fprintf(f, "%s\n", l.c_str());
    // fclose flushes what is still buffered, so a write that fails at that point is reported too.
    return std::fclose(f) == 0;
}

i32 sim_fypopen(void*, void*, const void*, const void*, const char* path, void** stream, const char* destination8,
                i32 mode, u32) {
    PR_ENTER(fypopen);
    if (!stream || !destination8 || (mode != PRINT_APPEND && mode != PRINT_OVERWRITE)) return PR_BAD;
    *stream = nullptr;
    auto s = std::make_unique<Stream>();
    s->to_file = text8(destination8) == "FILE";
    if (s->to_file) {
        if (!path || !*path) return PR_BAD;
        s->path = std::string(path, strnlen(path, PRINT_PATH_MAX));
    }
    s->append = mode == PRINT_APPEND;
    // Comes before the stream is registered, so this answer leaves the caller's handle null and
    // the table unchanged.
    if (h.fail().check()) return PR_NO_MEMORY;
    std::lock_guard<std::mutex> l(g_mu);
    // The key is taken before the move, which leaves s null.
    void* key = s.get();
    g_pr.streams[key] = std::move(s);
    ++g_pr.opened;
    *stream = key;
    return PR_OK;
}

i32 sim_fypputl(void* stream, const char* text, i32 length) {
    PR_ENTER(fypputl);
    std::lock_guard<std::mutex> l(g_mu);
    Stream* s = stream_of(stream);
    if (!s || length < 0 || (length > 0 && !text)) return PR_BAD_STREAM;
    if (h.fail().check()) return PR_NO_MEMORY;
    // The length rules, so text needs no terminator. A null text gets this far only with length 0
    // and adds an empty line.
    s->lines.emplace_back(text ? text : "", (size_t)length);
    return PR_OK;
}

i32 sim_fypputi(void* stream) {
    PR_ENTER(fypputi);
    std::lock_guard<std::mutex> l(g_mu);
    return stream_of(stream) ? PR_OK : PR_BAD_STREAM;
}

i32 sim_fyppute(void* stream) {
    PR_ENTER(fyppute);
    std::lock_guard<std::mutex> l(g_mu);
    return stream_of(stream) ? PR_OK : PR_BAD_STREAM;
}

i32 sim_fypskip(void* stream, i32) {
    PR_ENTER(fypskip);
    std::lock_guard<std::mutex> l(g_mu);
    Stream* s = stream_of(stream);
    if (!s) return PR_BAD_STREAM;
    if (h.fail().check()) return PR_NO_MEMORY;
    // The page break is a line of its own, put out in sequence with the text at close; the count
    // argument is not used.
    s->lines.push_back("\f");
    return PR_OK;
}

i32 sim_fypinfo(void* stream, i32, i32, i32, i32, i32, i32* answer) {
    PR_ENTER(fypinfo);
    std::lock_guard<std::mutex> l(g_mu);
    if (!stream_of(stream)) return PR_BAD_STREAM;
    if (answer) *answer = 0;
    return PR_OK;
}

i32 sim_fypfree() {
    PR_ENTER(fypfree);
    return 0;
}

i32 sim_fypclos(void* stream) {
    PR_ENTER(fypclos);
    std::unique_ptr<Stream> s;
    {
        std::lock_guard<std::mutex> l(g_mu);
        auto it = g_pr.streams.find(stream);
        if (it == g_pr.streams.end()) return PR_BAD_STREAM;
        // Ownership leaves the table under the lock, and the slow output follows without it. The
        // stream is gone even when the output fails, so a second close answers PR_BAD_STREAM.
        s = std::move(it->second);
        g_pr.streams.erase(it);
    }
    return release(s.get()) ? PR_OK : -PR_CANNOT_WRITE;
}

// ENTRY[.TYPE] [>FILE|>>FILE]; "" the defaults, "-" cancels.
i32 sim_fmpopt(void* options, i32, char*) {
    // Answers -1 when cancelled or unusable, 1 when the destination differs from the last accepted
    // one, otherwise 0.
    PR_ENTER(fmpopt);
    if (!options) return -1;
    const std::optional<std::string> line = prompt_line("PRINT ENTRY[.TYPE] [>FILE|>>FILE]?");
    if (!line || *line == "-") return -1;
    PrintOptions* o = static_cast<PrintOptions*>(options);
    // From here on the caller's record loses its old contents, even if the line is then refused
    // with -1.
    std::memset(o, 0, sizeof *o);
    std::memset(o->type, ' ', sizeof o->type);
    std::memset(o->entry.text, ' ', sizeof o->entry.text);
    std::memset(o->form, ' ', sizeof o->form);
    std::memset(o->form_entry.text, ' ', sizeof o->form_entry.text);
    std::string name = *line, file;
    // In "A.B >>out" the first '>' is at 4 and another follows at 5, so append is set, the file is
    // "out" and the name is "A.B" once trimmed.
    if (size_t gt = line->find('>'); gt != std::string::npos) {
        name = line->substr(0, gt);
        o->append = gt + 1 < line->size() && (*line)[gt + 1] == '>';
        file = line->substr(gt + (o->append ? 2 : 1));
        while (!file.empty() && file.front() == ' ') file.erase(file.begin());
        while (!file.empty() && file.back() == ' ') file.pop_back();
        if (file.empty() || file.size() >= PRINT_PATH_MAX) return -1;
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    std::string entry = name, type;
    // The first dot splits: "A.B.C" gives entry "A" and type "B.C". Without a dot the type stays
    // blank.
    if (size_t dot = name.find('.'); dot != std::string::npos) {
        entry = name.substr(0, dot);
        type = name.substr(dot + 1);
    }
    // Checked before the copy below, which takes the entry's full size.
    if (entry.size() > CAT_NAME_MAX || type.size() > 8) return -1;
    // Only a to z change, 'a' 97 becoming 'A' 65; the file path keeps its case.
    for (char& c : entry) c = (char)(c >= 'a' && c <= 'z' ? c - 32 : c);
    for (char& c : type) c = (char)(c >= 'a' && c <= 'z' ? c - 32 : c);
    std::memcpy(o->entry.text, entry.data(), entry.size());
    o->entry.length = (i16)entry.size();
    put8(o->type, type);
    put8(o->destination, file.empty() ? "PRINT" : "FILE");
    std::memcpy(o->path, file.data(), file.size());
    const std::string destination = file.empty() ? "" : file;
    std::lock_guard<std::mutex> l(g_mu);
    // Append does not count: after ">out", ">>out" answers 0. The first choice of the printer also
    // answers 0, because the stored destination starts empty.
    const bool changed = destination != g_pr.last_destination;
    g_pr.last_destination = destination;
    return changed ? 1 : 0;
}

// The buffer is padded with blanks, not terminated, and the result is the number of text bytes.
// Code 5 makes 39 characters: size 80 answers 39, size 20 cuts the text and answers 20.
i32 sim_xprlstr(i32, char* buffer, i32 code, i32 size, i32, i32) {
    PR_ENTER(xprlstr);
    if (!buffer || size <= 0) return 0;
    const std::string t = return_code_text(code);
    std::memset(buffer, ' ', (size_t)size);
    const size_t n = std::min<size_t>((size_t)size, t.size());
    std::memcpy(buffer, t.data(), n);
    return (i32)n;
}

}  // namespace

std::string return_code_text(i32 code) {
    return "ERROR: The host answered return code " + std::to_string(code) + ".";
}

size_t open_print_streams() {
    std::lock_guard<std::mutex> l(g_mu);
    return g_pr.streams.size();
}

size_t print_streams_opened() {
    std::lock_guard<std::mutex> l(g_mu);
    return g_pr.opened;
}

std::vector<std::string> print_problems() {
    std::lock_guard<std::mutex> l(g_mu);
    std::vector<std::string> out;
    for (auto& [k, s] : g_pr.streams)
        out.push_back("print stream still open (" + std::to_string(s->lines.size()) + " lines)");
    return out;
}

// A new host starts with no stream.
void bind_print_stream_routines(Host& h) {
    {
        std::lock_guard<std::mutex> l(g_mu);
        // Streams still open are dropped here without their lines being put out.
        g_pr = PrintState{};
    }
    KORSIM_BIND(h, fypopen, &sim_fypopen);
    KORSIM_BIND(h, fypputl, &sim_fypputl);
    KORSIM_BIND(h, fypputi, &sim_fypputi);
    KORSIM_BIND(h, fyppute, &sim_fyppute);
    KORSIM_BIND(h, fypskip, &sim_fypskip);
    KORSIM_BIND(h, fypinfo, &sim_fypinfo);
    KORSIM_BIND(h, fypfree, &sim_fypfree);
    KORSIM_BIND(h, fypclos, &sim_fypclos);
    KORSIM_BIND(h, fmpopt, &sim_fmpopt);
    KORSIM_BIND(h, xprlstr, &sim_xprlstr);
}

}  // namespace korsim
