// The time routines and the time-zone refresh.
//
// Module code reads the clock only through kor_gettimeofday, a hidden
// function pointer that is the operating system's gettimeofday by default.
// Tests that link the module code directly may point it at a clock of their
// own (korsim::sim_gettimeofday) and must restore it afterwards.
#pragma once

#include "kor/abi.h"

struct timeval;

extern "C" {

// Seconds of the clock at the last time-zone refresh; 0 at load.
KOR_LOCAL extern i32 bkz_lasttime;

// The clock (test hook): (timeval, ignored) -> 0 on success.
typedef int (*kor_clock_fn)(struct timeval* tv, void* tz);
KOR_LOCAL extern kor_clock_fn kor_gettimeofday;
// The default of kor_gettimeofday: the operating system's gettimeofday.
KOR_LOCAL int kor_os_gettimeofday(struct timeval* tv, void* tz);

// Time of day: seconds + microseconds / 1000000.0.  When the clock is more
// than 5 seconds past bkz_lasttime, or went back, and the kernel's time-zone
// block (Exported_QJHandle word +0xE0) has a refresh hook (word +0x58), the
// hook is called and bkz_lasttime set to the seconds read.
KOR_LOCAL double bkztod(void);
// The host date-time "now": bkztod() + 315619200.0 (1960 to 1970) minus the
// zone offset (word 0 of the time-zone block).  Mend: without a kernel
// handle or a time-zone block no offset is subtracted.
KOR_LOCAL double qjzdttme(void);
// Local time of day: hour and minute of the broken-down local time, seconds
// its seconds + microseconds / 1000000.0; any pointer may be null.  0.
KOR_LOCAL i32 qjztime(i32* hour, i32* minute, double* seconds);

}  // extern "C"
