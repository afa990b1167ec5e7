// The stand-in host's text-editor buffers (vector 47).
//
// A buffer holds lines, each kept whole up to 32,767 bytes (the display
// width of 200 in the set-up block is the window's business), a position
// between lines and a modification mark.
//
// Routines served: vector 47 xneread 9, xnelnbk 19, xnequit 58, xneinit
// 60, xneseek 61, xnewrit 62, xnemodf 63, xnedelr 64.
#pragma once

#include <string>
#include <vector>

#include "kor/abi.h"

namespace korsim {

// The lines of a live buffer (empty for none).
std::vector<std::string> edit_buffer_lines(void* buffer);
// Replaces a live buffer's lines, marking it changed (a user's edit).
bool set_edit_buffer_lines(void* buffer, std::vector<std::string> lines);
// The set-up block's line width a buffer was made with, -1 for none.
i32 edit_buffer_width(void* buffer);
size_t open_edit_buffers();

}  // namespace korsim
