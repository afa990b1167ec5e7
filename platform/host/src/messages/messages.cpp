// Message templates, the current output line and its destinations, the
// host date-time, upper-casing and the session's character converter.
#include "korsim/messages.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "kor/kernel.h"
#include "korsim/host.h"
#include "korsim/journal.h"

namespace korsim {

namespace {

// Keeps the message catalogue and the current output line, and answers the host routines that use
// them. Templates sit in a process-wide map behind cat_mu; the line, its destination and the kept
// output sit in OutputState, which bind_message_routines rebuilds. Text goes from sim_xpslf, which
// formats into the line at the current column, to sim_xpoflsh, which trims it and sends it to the
// log, the print record or the output list, as the last sim_xpselec chose. Binding comes first,
// since it gives the line its buffer.
#define MSG_ENTER(name)                                                  \
    Host& h = host();                                                    \
    h.note_call(sig::name##_v, sig::name##_s);                           \
    if (auto forced_ = h.forced(sig::name##_v, sig::name##_s)) return *forced_

// --- the catalogue (outlives hosts) -------------------------------------------

struct MessageEntry {
    std::string signature;
    std::string text;
    // What readers get: the text itself, or a generated form when the text is empty. sim_wkread
    // hands out a pointer into this string, so that pointer lasts until the entry is replaced or
    // erased.
    std::string tmpl;
};

std::mutex& cat_mu() {
    static std::mutex m;
    return m;
}

// Builds a template from the signature alone, with the number first. Group 667, number 16 and "ss"
// give "MSG 667/16: %s, %s"; an empty signature gives just "MSG 667/15".
std::string generic_template(i32 group, i32 number, const std::string& signature) {
    std::string t = "MSG " + std::to_string(group) + "/" + std::to_string(number);
    bool first = true;
    for (char c : signature) {
        const char* d = nullptr;
        switch (c) {
            case 'i': d = "%d"; break;
            case 'u': d = "%u"; break;
            case 'x': d = "0x%x"; break;
            case 'c': d = "%c"; break;
            case 'd': d = "%g"; break;
            case 's': d = "%s"; break;
            case 'l': d = "%.*s"; break;
            // A letter outside the list adds neither a placeholder nor a separator, and it leaves
            // `first` as it was, so the next known letter still gets the colon.
            default: continue;
        }
        t += first ? ": " : ", ";
        t += d;
        first = false;
    }
    return t;
}

MessageEntry make_entry(i32 g, i32 n, const std::string& signature, const std::string& text) {
    return {signature, text, text.empty() ? generic_template(g, n, signature) : text};
}

// The built-in entries are added once, on first use. The mutex is not taken here: callers hold
// cat_mu for as long as they use the map or an iterator into it.
std::map<std::pair<i32, i32>, MessageEntry>& catalogue() {
    static std::map<std::pair<i32, i32>, MessageEntry> m = [] {
        std::map<std::pair<i32, i32>, MessageEntry> t;
        auto add = [&](i32 g, i32 n, const char* sig) { t[{g, n}] = make_entry(g, n, sig, ""); };
        // The risk API's own messages.
        add(667, 3334, "is");  // the handle cannot be allocated: 4, what
        add(667, 15, "");      // a set name is missing
        add(667, 16, "ss");    // data source not in the container: source, set
        add(667, 17, "ss");    // data source not added to the set: source, set
        add(598, 7748, "s");   // sets table or set not made: set
        add(667, 18, "ll");    // positions data source unknown: source, name
        add(667, 19, "ll");    // positions data source not defined: source, name
        return t;
    }();
    return m;
}

// --- per host ------------------------------------------------------------------

struct SessionConverter {
    QJConverter api;
};

struct OutputState {
    i32 destination = 0;
    std::vector<i32> selections;
    std::vector<std::string> output;
    HostOutLine line{};
    std::unique_ptr<char[]> buffer;
    std::vector<u8> encoding;
    SessionConverter converter{};
    long fail_conversions = 0;
    long conversions = 0;
};
std::unique_ptr<OutputState> g_out;
std::mutex g_out_mu;

OutputState& out() {
    if (!g_out) g_out = std::make_unique<OutputState>();
    return *g_out;
}

void clear_line(OutputState& o) {
    std::memset(o.buffer.get(), ' ', (size_t)o.line.width);
    o.line.column = 0;
}

// Replaces the buffer and blanks the new one, so text already in the line is lost and a buffer
// pointer read from the line earlier is dead. A width below 1 becomes 1.
void new_line_buffer(OutputState& o, i32 width) {
    if (width < 1) width = 1;
    // Exactly width bytes: a write past the line's end is caught.
    o.buffer.reset(new char[(size_t)width]);
    o.line.width = width;
    o.line.buffer = o.buffer.get();
    clear_line(o);
}

// Formats from a copy of the argument list, because reading a va_list uses it up and the list
// belongs to the caller.
std::string format_with(const std::string& tmpl, va_list inserts) {
    va_list copy;
    va_copy(copy, inserts);
    std::string s = vformat(tmpl.c_str(), copy);
    va_end(copy);
    return s;
}

// Narrows 32-bit characters to bytes. It answers 0 when everything fitted, 1 when a character
// above 0xFF lost its high bits (0x141 becomes 0x41), 2 when the target was full, and 3 for a
// failure asked for by fail_session_conversions. A full target overrides an earlier 1.
i32 session_convert(QJConverter*, const void* src, i32 src_bytes, void* dst, i32 dst_capacity,
                    i32* dst_length, u32) {
    OutputState& o = out();
    ++o.conversions;
    if (o.fail_conversions > 0) {
        --o.fail_conversions;
        if (dst_length) *dst_length = 0;
        return 3;
    }
    const u32* in = static_cast<const u32*>(src);
    u8* to = static_cast<u8*>(dst);
    // Bytes short of a whole character at the end are ignored: 10 source bytes make 2 characters.
    i32 n = src_bytes / 4, made = 0, rc = 0;
    for (i32 i = 0; i < n; ++i) {
        if (made >= dst_capacity) {
            rc = 2;
            break;
        }
        if (in[i] > 0xFF) rc = 1;
        to[made++] = (u8)in[i];
    }
    if (dst_length) *dst_length = made;
    return rc;
}

// --- routines ------------------------------------------------------------------

i32 sim_wkread(i32 group, i32 number, char** text, i32* length) {
    // A forced answer returns from inside the macro, before text and length are set, so callers
    // must look at the return code first.
    MSG_ENTER(wkread);
    std::lock_guard<std::mutex> l(cat_mu());
    auto it = catalogue().find({group, number});
    if (it == catalogue().end()) return 1;
    // This points into the catalogue entry and is not a copy; the caller must neither free it nor
    // write to it.
    if (text) *text = const_cast<char*>(it->second.tmpl.c_str());
    if (length) *length = (i32)it->second.tmpl.size();
    return 0;
}

// The added constant is 3653 days of 86400 seconds, from 1 January 1960 to 1 January 1970: ten
// years with three leap days.
double sim_wzdttme() {
    Host& h = host();
    h.note_call(sig::wzdttme_v, sig::wzdttme_s);
    // The host's date-time counts seconds from 1 January 1960.
    return (double)clock_seconds() + 315619200.0;
}

void sim_wzstrup(char* text, i32 length) {
    Host& h = host();
    h.note_call(sig::wzstrup_v, sig::wzstrup_s);
    if (!text || length <= 0) return;
    const u8* up = h.gcb()->upcase;
    // The cast to u8 makes a byte such as 0xE9 index place 233; as a signed char it would be a
    // negative index.
    for (i32 i = 0; i < length; ++i) text[i] = (char)up[(u8)text[i]];
}

i32 sim_xpselec(i32, i32 destination) {
    MSG_ENTER(xpselec);
    std::lock_guard<std::mutex> l(g_out_mu);
    out().destination = destination;
    out().selections.push_back(destination);
    return 0;
}

i32 sim_xpoflsh(i32) {
    MSG_ENTER(xpoflsh);
    std::string text;
    i32 dest;
    {
        // The line is copied and cleared under the lock, and delivery follows after the block has
        // ended, so the host's log and print calls run without g_out_mu held.
        std::lock_guard<std::mutex> l(g_out_mu);
        OutputState& o = out();
        text.assign(o.buffer.get(), (size_t)o.line.width);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        clear_line(o);
        dest = o.destination;
        if (dest != -1 && dest != -2) o.output.push_back(text);
    }
    if (dest == -1) h.add_log(text, false);
    else if (dest == -2) h.add_print(text);
    else if (h.options().echo_log) std::fprintf(stderr, "OUTPUT: %s\n", text.c_str());
    return 0;
}

void* sim_xpoutl(i32, i32) {
    Host& h = host();
    h.note_call(sig::xpoutl_v, sig::xpoutl_s);
    std::lock_guard<std::mutex> l(g_out_mu);
    // The caller gets the live record, so it can move the column itself. The address holds until
    // the next bind replaces the state.
    return &out().line;
}

i32 sim_xpslf(i32, const char* text, i32 length, va_list inserts) {
    MSG_ENTER(xpslf);
    if (!text) return 1;
    // A negative length means zero-terminated text. Otherwise length is an upper limit, and an
    // earlier zero byte ends the template.
    std::string tmpl = length < 0 ? std::string(text) : std::string(text, strnlen(text, (size_t)length));
    std::string s = format_with(tmpl, inserts);
    std::lock_guard<std::mutex> l(g_out_mu);
    OutputState& o = out();
    i32 col = o.line.column < 0 ? 0 : o.line.column;
    // Text past the right edge is cut, not wrapped: with width 132 and column 130, a text of five
    // characters writes two and leaves the column at 132.
    i32 room = o.line.width - col;
    i32 n = (i32)s.size() < room ? (i32)s.size() : (room > 0 ? room : 0);
    if (n > 0) std::memcpy(o.buffer.get() + col, s.data(), (size_t)n);
    o.line.column = col + n;
    return 0;
}

i32 sim_xpmpstr(i32, char* buffer, i32 size, i32 group, i32 number, va_list inserts) {
    MSG_ENTER(xpmpstr);
    std::string tmpl;
    if (!message_template(group, number, &tmpl)) return 0;
    std::string s = format_with(tmpl, inserts);
    if (!buffer || size <= 0) return 0;
    i32 n = (i32)s.size() < size ? (i32)s.size() : size;
    std::memcpy(buffer, s.data(), (size_t)n);
    // The terminator is added only when there is room. A text of 8 or more characters in a buffer
    // of 8 fills it with no zero byte, so callers must use the returned count.
    if (n < size) buffer[n] = 0;
    return n;
}

}  // namespace

void register_message(i32 group, i32 number, const std::string& signature,
                      const std::string& text) {
    std::lock_guard<std::mutex> l(cat_mu());
    catalogue()[{group, number}] = make_entry(group, number, signature, text);
}

void unregister_message(i32 group, i32 number) {
    std::lock_guard<std::mutex> l(cat_mu());
    catalogue().erase({group, number});
}

bool message_template(i32 group, i32 number, std::string* tmpl) {
    std::lock_guard<std::mutex> l(cat_mu());
    auto it = catalogue().find({group, number});
    if (it == catalogue().end()) return false;
    // Copied under the lock, so the caller's template stays good even if the entry is replaced
    // afterwards.
    if (tmpl) *tmpl = it->second.tmpl;
    return true;
}

std::vector<std::string> output_lines() {
    std::lock_guard<std::mutex> l(g_out_mu);
    return out().output;
}

i32 selected_destination() {
    std::lock_guard<std::mutex> l(g_out_mu);
    return out().destination;
}

std::vector<i32> destination_selections() {
    std::lock_guard<std::mutex> l(g_out_mu);
    return out().selections;
}

std::string current_line() {
    std::lock_guard<std::mutex> l(g_out_mu);
    return std::string(out().buffer.get(), (size_t)out().line.width);
}

i32 current_column() {
    std::lock_guard<std::mutex> l(g_out_mu);
    return out().line.column;
}

void set_line_width(i32 width) {
    std::lock_guard<std::mutex> l(g_out_mu);
    new_line_buffer(out(), width);
}

// The next n conversions answer 3 and write nothing; 0 or less turns this off.
void fail_session_conversions(long n) {
    std::lock_guard<std::mutex> l(g_out_mu);
    out().fail_conversions = n;
}

long session_conversions() {
    std::lock_guard<std::mutex> l(g_out_mu);
    return out().conversions;
}

// A new host starts with the default destination, an empty line of 132
// characters and its own encoding record.
void bind_message_routines(Host& h) {
    {
        std::lock_guard<std::mutex> l(g_out_mu);
        // The old state goes at once, and with it the line, buffer and encoding record that
        // earlier callers may still point to.
        g_out = std::make_unique<OutputState>();
        OutputState& o = *g_out;
        new_line_buffer(o, 132);
        o.encoding.assign(GCB_SESSION_CONVERTER_OFFSET + 16, 0);
        o.converter.api.magic = 0x53434E56u;  // "SCNV"
        o.converter.api.convert = &session_convert;
        QJConverter* c = &o.converter.api;
        // The encoding record is a plain byte array, so the converter's address is copied in
        // bytewise at its offset. The converter lies in the same heap object, which keeps both
        // addresses fixed until the next bind.
        std::memcpy(o.encoding.data() + GCB_SESSION_CONVERTER_OFFSET, &c, sizeof c);
        h.gcb()->encoding = o.encoding.data();
    }
    KORSIM_BIND(h, wkread, &sim_wkread);
    KORSIM_BIND(h, wzdttme, &sim_wzdttme);
    KORSIM_BIND(h, wzstrup, &sim_wzstrup);
    KORSIM_BIND(h, xpselec, &sim_xpselec);
    KORSIM_BIND(h, xpoflsh, &sim_xpoflsh);
    KORSIM_BIND(h, xpoutl, &sim_xpoutl);
    KORSIM_BIND(h, xpslf, &sim_xpslf);
    KORSIM_BIND(h, xpmpstr, &sim_xpmpstr);
}

}  // namespace korsim
