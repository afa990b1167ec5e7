// Entry protocol of the modules that register component-language routines.
#pragma once

#include "kor/abi.h"

// Runs the host's entry protocol for a routine table of `count` routines:
// when flag or io is 0 it answers 0 and registers nothing; otherwise it takes
// a block of 4 bytes per routine from the gcb memory handler (flags 0x2004),
// registers the table with virv2g and, on success, writes 0 into the status
// word io[1] points to and {count, block} into the record io[0] points to.
// When virv2g refuses, its code goes into the status word (and *refusal),
// the block is given back and the answer is 1.  No block: answer 1.
KOR_LOCAL u32 kor_routine_entry(u32 flag, void** io, void* const* table, i32 count, i32* refusal);
