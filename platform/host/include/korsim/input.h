// The user of the stand-in host: one source of input lines.
//
// Every host prompt (a dialog asking for a button or a name, a frame task
// reading its commands) prints itself first and then reads the next line of
// the one source, in order: standard input, a file of lines (korhost
// --events FILE) or, in tests, lines handed over with set_input_lines.
// Only the line feed ends a line; once the source is exhausted every prompt
// gets nothing, and the dialogs answer as cancelled, so no run waits.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korsim {

// Replaces the source with these lines (tests).
void set_input_lines(std::vector<std::string> lines);
// Shows the prompt, then reads the next line (without its line feed);
// nothing when the source is exhausted.
std::optional<std::string> prompt_line(const std::string& prompt);
// Shows a prompt without reading (a task that then peeks at its lines).
void show_prompt(const std::string& prompt);
// The next line without taking it (a task that reads only the lines meant
// for it); nothing when the source is exhausted.
std::optional<std::string> peek_line();
// Takes the line peek_line showed.
void take_line();
// The next line without a prompt (the full-screen I/O, which draws its own
// screen first); nothing when the source is exhausted.
std::optional<std::string> read_line();
// Whether the lines come from a terminal (standard input that is one).
bool input_from_terminal();
// Every prompt shown so far on this host, in order.
std::vector<std::string> prompts_shown();
// Lines left unread (tests).
size_t input_lines_left();

}  // namespace korsim
