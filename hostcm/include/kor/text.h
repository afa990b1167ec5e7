// The blank-padded text routines of the host style and integer
// min and max.
//
// A fixed-width field is a run of bytes padded on the right with blanks
// (0x20) and carries no terminator.  All lengths are signed 32-bit byte
// counts; the routines trust them (a negative width or count given to vzmp or
// wzstjls is outside their contract).
//
// min and max are plain functions with C linkage (never macros), so they do
// not disturb std::min and std::max: a file may include <algorithm> and this
// header together.
#pragma once

#include "kor/abi.h"

extern "C" {

// Moves srclen bytes of src into the dstlen-byte field dst.  srclen 0: the
// whole field becomes blanks; srclen > dstlen: only dstlen bytes are moved,
// nothing padded; else srclen bytes are moved and the rest of the field is
// blanked.  Overlap-safe.
KOR_LOCAL void vzmp(const void* src, i32 srclen, void* dst, i32 dstlen);

// Justifies the text inside a blank-padded field in place.  code 'L'/'l'
// moves it to the start, 'R'/'r' to the end, 'C'/'c' centres it (the blanks
// left of it number floor((width - len) / 2)); any other code moves nothing.
// Stores the text's length (without blanks) through length and its new
// 0-based offset in the field through offset; either may be null.  An
// all-blank field (or width 0) stores 0 through both and is left unchanged.
KOR_LOCAL void wzstjls(void* field, i32 width, char code, i32* length, i32* offset);

// Length of a fixed-width field without its trailing blanks: the 1-based
// position of the last non-blank byte, 0 when all blank; width <= 0 is
// returned unchanged.
KOR_LOCAL i32 wzstrip(const void* text, i32 width);

// Compares two counted texts, the shorter taken as padded with blanks to the
// longer's length; a null text counts as length 0.  0 when equal, else +-i
// with i the 1-based position of the first difference, negative when a's
// byte there (a blank past its end) is the lower unsigned byte.
KOR_LOCAL i32 wzstcom(const void* a, i32 alen, const void* b, i32 blen);

// Case-blind comparison of n bytes through the host's upper-case table
// (gcb word +0x18): 0 when all pairs agree (also for n <= 0), else
// upper(a_i) - upper(b_i) at the first pair that differs.
KOR_LOCAL i32 wzbcup(const void* a, const void* b, i32 n);

// Length of a zero-terminated text; 0 for null.
KOR_LOCAL i32 wzstlen(const char* text);

// 0-based index of the first of the first n bytes of text that equals c (as
// unsigned bytes); -1 when none does, when text is null or n <= 0.
KOR_LOCAL i32 wzstpos(const char* text, i32 n, char c);

// Writes the decimal text of value into buffer (a leading "-" when it is
// negative, no terminator; at most 11 bytes) and answers its length.
KOR_LOCAL i32 wzcichr(i32 value, char* buffer);

// Smaller and larger of two signed 32-bit integers.
KOR_LOCAL i32 min(i32 a, i32 b);
KOR_LOCAL i32 max(i32 a, i32 b);

}  // extern "C"
