// The stand-in kernel's message catalogue: what a status word's text is and
// which inserts it takes.
//
// Journals (status to buffer, status to journal) and loggers (event capture)
// read a status's inserts from the insert list by the status's insert
// signature, one letter per insert:
//   i  int32, shown in decimal          u  uint32, decimal
//   x  uint32, shown as 0x...           p  pointer
//   d  double ("%g")
//   s  byte text, NUL-terminated        S  wide text (4-byte characters), NUL-terminated
//   l  int32 length, then a byte text of that length (one insert)
//   L  int32 length, then a wide text of that length (one insert)
// A template marks insert k with %k (1 to 9); "%%" is a percent sign.
//
// Rendering is deterministic:
//   - a status with a template renders the template;
//   - a status registered without a template renders "STATUS 0x823fc007: a, b"
//     (its code in 8 lower-case hex digits, then its inserts, ", " between);
//     "STATUS 0x823fc007" when it takes none;
//   - a status not in the catalogue reads no inserts and renders
//     "STATUS 0x823fc0ff".
// Built in: the risk API's catalogue statuses 0x823fc001..0x823fc01f (their
// insert lists, no templates), 0x803fc002 "Out of memory.", 0x803fc003 (a
// text the maplist reader cannot read), 0x803fc004, the XML parser's
// 0x803fc0e1, the performance events 0x807fc109/0x807fc10a (five words)
// and the journal status kBufferTooSmall.  Later stand-in work adds its own
// with register_status.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "kor/abi.h"

namespace korsim {

struct StatusEntry {
    u32 status = 0;
    std::string inserts;   // the insert signature
    std::string text;      // the template; empty: the generic form
};

// Adds or replaces a catalogue entry.
void register_status(u32 status, const std::string& inserts, const std::string& text = "");
void unregister_status(u32 status);
// The entry, or false when the status is not catalogued.
bool find_status(u32 status, StatusEntry* out);

// One insert read from an insert list: its text (UTF-8) and its wide text.
struct Insert {
    std::string text;
    std::u32string wide;
};
// Reads the inserts the signature names from ap.
std::vector<Insert> read_inserts(const std::string& signature, va_list ap);
// The status's text with the given inserts (rules above).
std::u32string status_text(u32 status, const std::vector<Insert>& inserts);
// Reads the status's inserts from ap (none when not catalogued) and renders.
std::u32string render_status(u32 status, va_list ap, std::vector<std::string>* inserts = nullptr);

// UTF-8 and 4-byte-character texts.
std::string narrow(const std::u32string& w);
std::string narrow(const u32* w, i32 n);  // n < 0: up to the zero character
std::u32string widen(const std::string& s);  // UTF-8 in
// A zero-terminated wide copy of s, for passing to module code.
std::vector<u32> wide(const std::string& s);

}  // namespace korsim
