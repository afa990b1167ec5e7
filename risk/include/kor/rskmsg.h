// Messages from the host's message catalogue, by group and number.
//
// The system keeps its message texts in the host's catalogue; these routines
// fetch one and write it with its inserts to the log, the print output, the
// current output line or a caller's buffer.  Every deliverable that reports
// catalogue messages carries them (library kor_riskmsg).
//
// alias: the address of an alias word, or 0 (the risk API passes the
// engine's word, RSKCON +0x1188).  It only redirects group 874: alias value
// 1 keeps 874, 21 gives 875, 41 gives 876, 61 gives 877.
#pragma once

#include "kor/abi.h"

extern "C" {
// The group after the alias rule.
KOR_LOCAL i32 get_alias_groupno(const i32* alias, i32 group);
// To the log, then flushed; the default destination is selected afterwards.
KOR_LOCAL void rskmlog(const i32* alias, i32 group, i32 number, ...);
// To the print output, then flushed; the default destination afterwards.
KOR_LOCAL void rskmprn(const i32* alias, i32 group, i32 number, ...);
// To the destination selected now, then flushed.
KOR_LOCAL void rskmout(const i32* alias, i32 group, i32 number, ...);
// Into the current output line, not flushed; the rest of the line is
// blank-filled.
KOR_LOCAL void rskm(const i32* alias, i32 group, i32 number, ...);
// Into buffer (at most size bytes, as the host's formatter decides);
// answers the length written.
KOR_LOCAL i32 rskmstr(const i32* alias, char* buffer, i32 size, i32 group, i32 number, ...);
// The message text without formatting; the host's answer (0: found).
KOR_LOCAL i32 rskkread(const i32* alias, i32 group, i32 number, char** text, i32* length);
}
