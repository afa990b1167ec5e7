// The stand-in host's text-editor buffers (vector 47).
//
// A buffer holds lines, each kept whole up to 32,767 bytes (the display
// width of 200 in the set-up block is the window's business), a position
// between lines and a modification mark; bound to a window (xnewini) it
// has a first line shown and a browse or edit state (xnebrws).
//
// The host's own commands (xnepcmd) are the command line the full-screen
// I/O read last: TOP, BOTTOM, UP n and DOWN n move the lines shown (n
// defaults to the window's rows), INCLUDE PATH appends a file's lines; any
// other leaves a message in the line.  xnecopy appends a catalog member's
// lines as stored, xnerwio a file's.
//
// Routines served: vector 47 xnedspl 7, xneread 9, xnelnbk 19, xnequit 58,
// xneinit 60, xneseek 61, xnewrit 62, xnemodf 63, xnedelr 64, xnewini 65,
// xnebrws 66, xnepcmd 67, xnecopy 68, xnerwio 69.
#pragma once

#include <string>
#include <vector>

#include "kor/abi.h"

namespace korsim {

// The lines of a live buffer (empty for none).
std::vector<std::string> edit_buffer_lines(void* buffer);
// Replaces a live buffer's lines, marking it changed (a user's edit).
bool set_edit_buffer_lines(void* buffer, std::vector<std::string> lines);
// A user's edits of a live buffer, as the full-screen I/O makes them: a
// line inserted after line `after` (0: first), line n replaced or
// deleted.  False when the line is not there (nothing changed).
bool edit_buffer_insert(void* buffer, size_t after, const std::string& line);
bool edit_buffer_replace(void* buffer, size_t n, const std::string& line);
bool edit_buffer_delete(void* buffer, size_t n);
// The first line shown (from 1), the browse state and the window bound.
size_t edit_buffer_top(void* buffer);
bool edit_buffer_browse(void* buffer);
void* edit_buffer_window(void* buffer);
// Displays asked for (xnedspl) on this host.
long edit_buffer_displays();
// The set-up block's line width a buffer was made with, -1 for none.
i32 edit_buffer_width(void* buffer);
size_t open_edit_buffers();

}  // namespace korsim
