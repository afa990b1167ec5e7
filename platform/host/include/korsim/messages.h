// The stand-in host's message catalogue and current output line.
//
// Messages are addressed by group and number.  An entry holds the insert
// signature of the message and, optionally, its text; wkread answers the
// entry's template:
//   - its text when it has one (printf directives consume the inserts);
//   - otherwise "MSG 667/3334" followed by ": " and one directive per
//     insert, ", " between them, so "MSG 667/3334: 4, Risk control structure".
// A message without an entry is not found.  Signature letters:
//   i int32 (%d)   u uint32 (%u)   x uint32 (0x%x)   c a character (%c)
//   d double (%g)  s byte text (%s)  l int32 length, then a byte text (%.*s)
//
// The output line: xpslf formats into it, xpoflsh writes it (trailing
// blanks cut) to the destination xpselec chose and empties it: the log
// (-1, the host's log record), the print output (-2, the host's print
// record) or the default output (0, output_lines()).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kor/abi.h"

namespace korsim {

void register_message(i32 group, i32 number, const std::string& signature,
                      const std::string& text = "");
// One catalogue entry of a table that a service registers at start.
struct MessageEntry {
    i32 group;
    i32 number;
    const char* signature;
    const char* text;
};
template <std::size_t N>
void register_messages(const MessageEntry (&entries)[N]) {
    for (const MessageEntry& e : entries) register_message(e.group, e.number, e.signature, e.text);
}
void unregister_message(i32 group, i32 number);
// The template wkread answers, or false when there is no entry.
bool message_template(i32 group, i32 number, std::string* out);

// Lines written to the default output, in order (this host).
std::vector<std::string> output_lines();
// The destination selected now, and every selection made (this host).
i32 selected_destination();
std::vector<i32> destination_selections();
// The current output line: its text so far (width characters) and column.
std::string current_line();
i32 current_column();
// Gives the output line a new width (empties it); 132 at the start.
void set_line_width(i32 width);

// The session's character converter (gcb +0x84, +0x23104): one byte per
// 4-byte character; a character above 0xFF is stored as its low byte and
// makes the answer 1; no room answers 2.  The next n conversions fail (3,
// nothing written, length 0).
void fail_session_conversions(long n);
long session_conversions();

}  // namespace korsim
