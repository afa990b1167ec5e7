// Text-editor buffers (vector 47).
#include "korsim/editbuf.h"

#include <map>
#include <memory>
#include <mutex>

#include "kor/fsframe.h"
#include "korsim/host.h"

namespace korsim {

namespace {

#define EB_ENTER(name)                                                   \
    Host& h = host();                                                    \
    h.note_call(sig::name##_v, sig::name##_s);                           \
    if (auto forced_ = h.forced(sig::name##_v, sig::name##_s)) return *forced_

struct EditBuffer {
    u32 magic = 0x53454442u;  // "SEDB"
    std::vector<std::string> lines;
    size_t position = 0;      // lines before the position
    bool changed = false;
    i32 width = 0;
    u32 options = 0;
};

std::mutex g_mu;
std::map<void*, std::unique_ptr<EditBuffer>> g_buffers;

EditBuffer* buffer_of(void* b) {
    auto it = g_buffers.find(b);
    return it == g_buffers.end() ? nullptr : it->second.get();
}

void* sim_xneinit(void* setup) {
    Host& h = host();
    h.note_call(sig::xneinit_v, sig::xneinit_s);
    if (h.forced(sig::xneinit_v, sig::xneinit_s)) return nullptr;
    if (!setup || h.fail().check()) return nullptr;
    auto b = std::make_unique<EditBuffer>();
    const EditBufferSetup* s = static_cast<const EditBufferSetup*>(setup);
    b->width = s->line_width;
    b->options = s->options;
    std::lock_guard<std::mutex> l(g_mu);
    void* key = b.get();
    g_buffers[key] = std::move(b);
    return key;
}

i32 sim_xnequit(void* buffer) {
    EB_ENTER(xnequit);
    std::lock_guard<std::mutex> l(g_mu);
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
    if (length < 0 || length > EDITBUF_MAX_LINE || (length > 0 && !text)) return 1;
    if (h.fail().check()) return 2;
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
    if (mode == EDITBUF_CHANGED) return b->changed ? 1 : 0;
    b->changed = mode == EDITBUF_MARK;
    return 0;
}

i32 sim_xnedelr(void* buffer, i32 first, i32 count) {
    EB_ENTER(xnedelr);
    std::lock_guard<std::mutex> l(g_mu);
    EditBuffer* b = buffer_of(buffer);
    if (!b || first < 1 || count < 0 || (size_t)first - 1 + (size_t)count > b->lines.size()) return 1;
    b->lines.erase(b->lines.begin() + (first - 1), b->lines.begin() + (first - 1 + count));
    if (b->position > b->lines.size()) b->position = b->lines.size();
    if (count) b->changed = true;
    return 0;
}

}  // namespace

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
    b->position = 0;
    b->changed = true;
    return true;
}

i32 edit_buffer_width(void* buffer) {
    std::lock_guard<std::mutex> l(g_mu);
    EditBuffer* b = buffer_of(buffer);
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
        std::lock_guard<std::mutex> l(g_mu);
        g_buffers.clear();
    }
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
