// The stand-in host's print streams and print options.
//
// A stream (fypopen) goes to the host's print output (Host::print_lines,
// which korhost shows as "print: " lines) or, for the destination
// "FILE    ", to the file whose path the options carry (appended to in mode
// 'A', written anew in mode 'O').  Its lines (fypputl; a page step,
// fypskip, is a line holding a form feed) are kept until the stream is
// closed (fypclos), which releases them to the destination.  fypinfo
// answers 0 (the destination stays) and fypfree 0 (the stream is kept).
//
// fmpopt reads a line: empty gives the defaults (no entry, no type, the
// print output), "-" or the end of the input cancels (-1), else
// "ENTRY[.TYPE] [>FILE|>>FILE]".  It answers 1 when the destination is not
// the one the last options named, else 0.  xprlstr writes the host's text
// for a return code.
//
// Routines served: vector 30 xprlstr 104; vector 63 fmpopt 54; vector 64
// fypclos 2, fypinfo 3, fypopen 4, fyppute 7, fypputi 8, fypskip 9,
// fypfree 14, fypputl 20.
#pragma once

#include <cstddef>
#include <string>

#include "kor/abi.h"

namespace korsim {

// Print streams open now, and opened so far.
size_t open_print_streams();
size_t print_streams_opened();
// The host's text for a return code (xprlstr).
std::string return_code_text(i32 code);

}  // namespace korsim
