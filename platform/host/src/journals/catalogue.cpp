// The stand-in kernel's message catalogue (see korsim/catalogue.h).
#include "korsim/catalogue.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "korsim/journal.h"

namespace korsim {

namespace {

// Built on first use, so a caller that runs during static initialisation still finds a constructed
// mutex. It is not recursive: no function here may call find_status or register_status while
// holding it.
std::mutex& mu() {
    static std::mutex m;
    return m;
}

std::map<u32, StatusEntry> builtin() {
    std::map<u32, StatusEntry> t;
    // An entry with an empty text is still useful: its insert letters tell read_inserts what to
    // take from the argument list, and status_text then falls back to the bare status form.
    auto add = [&](u32 s, const char* ins, const char* text = "") { t[s] = {s, ins, text}; };
    add(0x803fc002u, "", "Out of memory.");
    add(0x803fc003u, "", "The XML text cannot be read: a value is malformed or the text is too large.");
    add(0x803fc0e1u, "", "The XML text is not well-formed.");  // the XML parser's status
    add(0x803fc004u, "", "Unsupported kernel service.");
    add(kBufferTooSmall, "", "The buffer is too small for the text.");
    // The risk API's catalogue statuses: insert lists only.
    add(0x823fc001u, "is");
    add(0x823fc002u, "ss");
    for (u32 s : {0x823fc003u, 0x823fc004u, 0x823fc005u, 0x823fc006u, 0x823fc007u, 0x823fc008u,
                  0x823fc00au, 0x823fc00cu, 0x823fc00du, 0x823fc00eu, 0x823fc00fu, 0x823fc010u,
                  0x823fc011u, 0x823fc012u, 0x823fc014u, 0x823fc016u, 0x823fc017u, 0x823fc019u})
        add(s, "s");
    for (u32 s : {0x823fc01au, 0x823fc01bu, 0x823fc01cu, 0x823fc01eu, 0x823fc01fu}) add(s, "l");
    // Each 'l' takes two arguments, a length and a pointer, so this signature reads four arguments
    // for two inserts.
    add(0x823fc01du, "ll");
    // Performance events of the interface call path: the logger's word 0 and four zero words.
    add(0x807fc109u, "xxxxx");
    add(0x807fc10au, "xxxxx");
    return t;
}

// Filled from builtin() once per process. Callers hold mu() for as long as they use the reference,
// as other threads may insert or erase.
std::map<u32, StatusEntry>& table() {
    static std::map<u32, StatusEntry> t = builtin();
    return t;
}

// Appends c as one to four UTF-8 bytes, six bits in each byte after the first. For example U+00E9
// gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
void put_utf8(std::string& out, u32 c) {
    if (c < 0x80) {
        out += (char)c;
    } else if (c < 0x800) {
        out += (char)(0xC0 | (c >> 6));
        out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += (char)(0xE0 | (c >> 12));
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    } else {
        out += (char)(0xF0 | ((c >> 18) & 0x07));
        out += (char)(0x80 | ((c >> 12) & 0x3F));
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    }
}

// A byte text as 4-byte characters: each byte its own character.
std::u32string bytes_wide(const char* s, size_t n) {
    std::u32string w;
    // The step through u8 stops sign extension: byte 0xE9 becomes U+00E9 and not 0xFFFFFFE9.
    for (size_t i = 0; i < n; ++i) w += (char32_t)(u8)s[i];
    return w;
}

std::string hex8(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

}  // namespace

// Replaces an existing entry, built-in ones included. The table outlives hosts, so a change stays
// until it is replaced or unregistered.
void register_status(u32 status, const std::string& inserts, const std::string& text) {
    std::lock_guard<std::mutex> l(mu());
    table()[status] = {status, inserts, text};
}

void unregister_status(u32 status) {
    std::lock_guard<std::mutex> l(mu());
    table().erase(status);
}

// Copies the entry out under the lock, so the caller can go on using it when another thread
// changes the table. A null out only asks whether the status exists.
bool find_status(u32 status, StatusEntry* out) {
    std::lock_guard<std::mutex> l(mu());
    auto it = table().find(status);
    if (it == table().end()) return false;
    if (out) *out = it->second;
    return true;
}

std::string narrow(const std::u32string& w) {
    std::string out;
    for (char32_t c : w) put_utf8(out, (u32)c);
    return out;
}

// A negative n means the text ends at its first zero; otherwise exactly n characters are taken,
// embedded zeros included.
std::string narrow(const u32* w, i32 n) {
    if (!w) return "(null)";
    std::u32string s;
    if (n < 0)
        for (const u32* p = w; *p; ++p) s += (char32_t)*p;
    else
        s.assign((const char32_t*)w, (size_t)n);
    return narrow(s);
}

// Reads UTF-8 leniently: a byte that cannot start a sequence, or whose sequence runs past the end,
// becomes a character of its own. Every round uses at least one byte, so the loop ends.
std::u32string widen(const std::string& s) {
    std::u32string w;
    for (size_t i = 0; i < s.size();) {
        u8 c = (u8)s[i];
        u32 cp;
        int extra;
        if (c < 0x80) cp = c, extra = 0;
        else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, extra = 1;
        else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, extra = 2;
        else if ((c & 0xF8) == 0xF0) cp = c & 0x07, extra = 3;
        else cp = c, extra = 0;  // not UTF-8: the byte itself
        if (i + extra >= s.size()) cp = c, extra = 0;  // cut short: the byte itself
        // Each further byte adds six bits: C3 A9 starts with cp 3, and 3 << 6 | 0x29 gives 0xE9.
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | ((u8)s[i + k] & 0x3F);
        w += (char32_t)cp;
        i += 1 + extra;
    }
    return w;
}

// The terminating zero is part of the vector, so its size is one more than the number of
// characters.
std::vector<u32> wide(const std::string& s) {
    std::u32string w = widen(s);
    std::vector<u32> out(w.begin(), w.end());
    out.push_back(0);
    return out;
}

// Takes arguments strictly in signature order, so the letters must match what the caller passed;
// one wrong letter misreads the ones after it. The caller must not read from ap again after this
// call.
std::vector<Insert> read_inserts(const std::string& signature, va_list ap) {
    std::vector<Insert> out;
    char b[64];
    for (char t : signature) {
        Insert ins;
        switch (t) {
            case 'i':
                std::snprintf(b, sizeof b, "%d", va_arg(ap, int));
                ins.text = b;
                break;
            case 'u':
                std::snprintf(b, sizeof b, "%u", va_arg(ap, unsigned));
                ins.text = b;
                break;
            case 'x':
                std::snprintf(b, sizeof b, "0x%x", va_arg(ap, unsigned));
                ins.text = b;
                break;
            case 'p':
                std::snprintf(b, sizeof b, "%p", va_arg(ap, void*));
                ins.text = b;
                break;
            case 'd':
                std::snprintf(b, sizeof b, "%g", va_arg(ap, double));
                ins.text = b;
                break;
            case 's': {
                const char* s = va_arg(ap, const char*);
                // Bytes are not decoded as UTF-8 here: C3 A9 becomes two characters, and narrowing
                // them again gives four bytes.
                ins.wide = s ? bytes_wide(s, std::char_traits<char>::length(s)) : U"(null)";
                break;
            }
            case 'S': {
                const u32* s = va_arg(ap, const u32*);
                if (!s) {
                    ins.wide = U"(null)";
                } else {
                    for (const u32* q = s; *q; ++q) ins.wide += (char32_t)*q;
                }
                break;
            }
            case 'l': {
                // Length and pointer are both taken before the null test, which keeps the
                // following inserts aligned. The text needs no terminator, and a negative length
                // counts as zero.
                int n = va_arg(ap, int);
                const char* s = va_arg(ap, const char*);
                ins.wide = s ? bytes_wide(s, n < 0 ? 0 : (size_t)n) : U"(null)";
                break;
            }
            case 'L': {
                int n = va_arg(ap, int);
                const u32* s = va_arg(ap, const u32*);
                ins.wide = s ? std::u32string((const char32_t*)s, n < 0 ? 0 : (size_t)n) : U"(null)";
                break;
            }
            default:
                // Continues the loop over the letters, so an unknown letter takes no argument and
                // adds no insert.
                continue;  // not an insert letter
        }
        // Each case fills only one of the two forms, and the other is derived here. An empty
        // string leaves both empty but is still added, so later inserts keep their numbers.
        if (ins.wide.empty() && !ins.text.empty()) ins.wide = widen(ins.text);
        if (ins.text.empty() && !ins.wide.empty()) ins.text = narrow(ins.wide);
        out.push_back(std::move(ins));
    }
    return out;
}

std::u32string status_text(u32 status, const std::vector<Insert>& inserts) {
    StatusEntry e;
    if (!find_status(status, &e) || e.text.empty()) {
        // With no entry or no text the status is spelled out with its inserts: 0x823fc002 with "a"
        // and "b" gives "STATUS 0x823fc002: a, b".
        std::u32string out = widen("STATUS " + hex8(status));
        for (size_t i = 0; i < inserts.size(); ++i) {
            out += i == 0 ? U": " : U", ";
            out += inserts[i].wide;
        }
        return out;
    }
    // Works on characters, not UTF-8 bytes. Inserted text goes straight to out and is not scanned
    // again, so a percent sign inside an insert stays as it is.
    std::u32string t = widen(e.text), out;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == U'%' && i + 1 < t.size()) {
            char32_t c = t[i + 1];
            if (c == U'%') {
                out += U'%';
                ++i;
                continue;
            }
            if (c >= U'1' && c <= U'9') {
                // "%1" is index 0. Only one digit is read, so "%10" is insert 1 followed by a 0. A
                // number with no insert stays as written: "%1 (%2)" with the single insert "a"
                // gives "a (%2)".
                size_t k = (size_t)(c - U'1');
                if (k < inserts.size()) {
                    out += inserts[k].wide;
                    ++i;
                    continue;
                }
            }
        }
        out += t[i];
    }
    return out;
}

std::u32string render_status(u32 status, va_list ap, std::vector<std::string>* inserts) {
    StatusEntry e;
    std::vector<Insert> ins;
    // An unknown status has no signature, so nothing is read from ap and the result is the bare
    // "STATUS 0x..." form.
    if (find_status(status, &e)) ins = read_inserts(e.inserts, ap);
    if (inserts) {
        inserts->clear();
        for (auto& i : ins) inserts->push_back(i.text);
    }
    return status_text(status, ins);
}

}  // namespace korsim
