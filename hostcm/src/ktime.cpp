// Time routines.
#include "kor/ktime.h"

#include <sys/time.h>
#include <time.h>

#include "kor/frame.h"

extern "C" {

i32 bkz_lasttime = 0;

int kor_os_gettimeofday(struct timeval* tv, void*) { return gettimeofday(tv, nullptr); }

kor_clock_fn kor_gettimeofday = &kor_os_gettimeofday;

// Refreshes the time zone when the clock went back or over 5 seconds passed: after 100, second 105
// does not refresh but 106 does. The 64-bit difference cannot overflow.
double bkztod(void) {
    struct timeval tv;
    kor_gettimeofday(&tv, nullptr);
    i32 s = (i32)tv.tv_sec;
    i32 u = (i32)tv.tv_usec;
    i32 last = bkz_lasttime;
    if (s < last || (i64)s - (i64)last > 5) {
        QJHandle* k = Exported_QJHandle;
        qj_timezone* tz = k ? k->timezone : nullptr;
        if (tz && tz->refresh) {
            tz->refresh();
            bkz_lasttime = s;
        }
    }
    return (double)s + (double)u / 1000000.0;
}

double qjzdttme(void) {
    // Must come before the offset is read, since bkztod may refresh the time zone.
    double t = bkztod();
    t = t + 315619200.0;
    QJHandle* k = Exported_QJHandle;
    qj_timezone* tz = k ? k->timezone : nullptr;
    if (tz) t = t - (double)tz->offset;
    return t;
}

// Uses the C library's local time, not the handle's offset; 7 s and 250000 us give 7.25 seconds.
i32 qjztime(i32* hour, i32* minute, double* seconds) {
    struct timeval tv;
    kor_gettimeofday(&tv, nullptr);
    time_t t = tv.tv_sec;
    struct tm tm;
    localtime_r(&t, &tm);
    if (hour) *hour = tm.tm_hour;
    if (minute) *minute = tm.tm_min;
    if (seconds) *seconds = (double)tm.tm_sec + (double)tv.tv_usec / 1000000.0;
    return 0;
}

}  // extern "C"
