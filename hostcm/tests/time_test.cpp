// Bkztod and its time-zone refresh, qjzdttme, qjztime.
#include <sys/time.h>
#include <time.h>

#include <cmath>
#include <ctime>

#include "helpers_fixture.h"
#include "kor/ktime.h"

using kortest::HelperTest;

namespace {

// Puts the tests on a simulated clock. A zero bkz_lasttime makes the first bkztod call find its
// last refresh long past, so it refreshes the zone at once.
class TimeTest : public HelperTest {
protected:
    void SetUp() override {
        HelperTest::SetUp();
        kor_gettimeofday = &korsim::sim_gettimeofday;
        bkz_lasttime = 0;
    }
};

TEST_F(TimeTest, ClockIsReadThroughTheHook) {
    korsim::set_clock(1000, 250000);
    long before = korsim::clock_reads();
    // 0.25 has an exact binary form, so plain equality holds. This call also refreshes the zone,
    // yet the clock is read just once.
    EXPECT_EQ(bkztod(), 1000.25);
    EXPECT_EQ(korsim::clock_reads(), before + 1);
    korsim::set_clock(1234567890, 999999);
    EXPECT_EQ(bkztod(), 1234567890.0 + 999999 / 1000000.0);
}

TEST_F(TimeTest, FirstCallRefreshesThenOnlyAfterMoreThanFiveSeconds) {
    korsim::set_clock(5000, 0);
    EXPECT_EQ(korsim::timezone_refreshes(), 0);
    bkztod();  // bkz_lasttime 0: a refresh
    EXPECT_EQ(korsim::timezone_refreshes(), 1);
    EXPECT_EQ(bkz_lasttime, 5000);

    korsim::advance_clock(7);  // 7 s later: refreshed once
    bkztod();
    EXPECT_EQ(korsim::timezone_refreshes(), 2);
    EXPECT_EQ(bkz_lasttime, 5007);

    // Ages are counted in whole seconds: 5012.999999 against 5007 gives 5, which is not more than
    // 5. One microsecond more gives 6.
    korsim::advance_clock(5, 999999);  // 5 s later: not
    bkztod();
    EXPECT_EQ(korsim::timezone_refreshes(), 2);
    EXPECT_EQ(bkz_lasttime, 5007);

    korsim::advance_clock(0, 1);  // now 6 s after: refreshed
    bkztod();
    EXPECT_EQ(korsim::timezone_refreshes(), 3);
    EXPECT_EQ(bkz_lasttime, 5013);

    // A stored time ahead of the clock counts as stale. Otherwise refreshing would stop until the
    // clock had passed 5018.
    korsim::set_clock(5012, 0);  // the clock went back: refreshed
    bkztod();
    EXPECT_EQ(korsim::timezone_refreshes(), 4);
    EXPECT_EQ(bkz_lasttime, 5012);

    bkztod();  // same second: not
    EXPECT_EQ(korsim::timezone_refreshes(), 4);
}

TEST_F(TimeTest, NothingRefreshedWithoutHandleBlockOrHook) {
    korsim::set_clock(9000, 0);
    // 100 lies far behind 9000, so a refresh is due at every call below. A value still at 100
    // shows that a call which could not refresh did not record one either.
    bkz_lasttime = 100;
    QJHandle* k = Exported_QJHandle;

    Exported_QJHandle = nullptr;
    EXPECT_EQ(bkztod(), 9000.0);
    EXPECT_EQ(bkz_lasttime, 100);
    Exported_QJHandle = k;

    qj_timezone* tz = k->timezone;
    k->timezone = nullptr;
    bkztod();
    EXPECT_EQ(bkz_lasttime, 100);
    k->timezone = tz;

    auto hook = tz->refresh;
    tz->refresh = nullptr;
    bkztod();
    EXPECT_EQ(bkz_lasttime, 100);
    tz->refresh = hook;
    EXPECT_EQ(korsim::timezone_refreshes(), 0);

    bkztod();  // all three there again: the next call tries again
    EXPECT_EQ(korsim::timezone_refreshes(), 1);
    EXPECT_EQ(bkz_lasttime, 9000);
}

long g_slow_hook_calls = 0;
// Moves the clock inside the refresh, so a reading taken after the hook would give 7100.5 and not
// 7000.5.
void slow_hook() {
    ++g_slow_hook_calls;
    korsim::advance_clock(100);  // time passes while the zone is refreshed
}

TEST_F(TimeTest, AnswerComesFromTheReadingBeforeTheHook) {
    korsim::set_clock(7000, 500000);
    qj_timezone* tz = Exported_QJHandle->timezone;
    auto hook = tz->refresh;
    tz->refresh = &slow_hook;
    g_slow_hook_calls = 0;
    EXPECT_EQ(bkztod(), 7000.5);
    EXPECT_EQ(g_slow_hook_calls, 1);
    // The stored refresh time comes from that same early reading, not from the clock as the hook
    // left it.
    EXPECT_EQ(bkz_lasttime, 7000);
    tz->refresh = hook;
}

TEST_F(TimeTest, HostDateTimeSubtractsTheZoneOffset) {
    korsim::set_clock(1000, 500000);
    korsim::set_zone_offset(3600);  // written by the refresh the first call makes
    EXPECT_EQ(qjzdttme(), 1000.5 + 315619200.0 - 3600.0);
    EXPECT_EQ(Exported_QJHandle->timezone->offset, 3600);
    // The clock still stands at 1000, so this value survives the next call; a refresh would write
    // 3600 back. Subtracting -7200 adds two hours.
    Exported_QJHandle->timezone->offset = -7200;  // no refresh within 5 s
    EXPECT_EQ(qjzdttme(), 1000.5 + 315619200.0 + 7200.0);
}

// Mend: a null time-zone block (or no kernel handle) subtracts no offset.
TEST_F(TimeTest, HostDateTimeWithoutATimeZoneBlock) {
    korsim::set_clock(2000, 250000);
    QJHandle* k = Exported_QJHandle;
    qj_timezone* tz = k->timezone;
    // A nonzero offset makes a wrong use of the detached block visible: the result would be 3600
    // too low.
    tz->offset = 3600;
    k->timezone = nullptr;
    EXPECT_EQ(qjzdttme(), 2000.25 + 315619200.0);
    Exported_QJHandle = nullptr;
    EXPECT_EQ(qjzdttme(), 2000.25 + 315619200.0);
    Exported_QJHandle = k;
    k->timezone = tz;
}

TEST_F(TimeTest, LocalTimeOfDay) {
    const i64 t = 1700000000 + 3 * 3600 + 25 * 60 + 17;
    korsim::set_clock(t, 125000);
    time_t tt = (time_t)t;
    struct tm want;
    // The expected fields come from the C library, so the test holds in whatever zone the machine
    // is set to.
    localtime_r(&tt, &want);
    // No valid time has a field of -1, so an output left unwritten fails the comparison.
    i32 hour = -1, minute = -1;
    double seconds = -1;
    EXPECT_EQ(qjztime(&hour, &minute, &seconds), 0);
    EXPECT_EQ(hour, want.tm_hour);
    EXPECT_EQ(minute, want.tm_min);
    EXPECT_EQ(seconds, want.tm_sec + 0.125);
    // Each output pointer may be null; the call still answers 0.
    EXPECT_EQ(qjztime(nullptr, nullptr, nullptr), 0);
}

TEST_F(TimeTest, DefaultClockIsTheSystemClock) {
    kor_gettimeofday = saved_clock_;
    EXPECT_EQ(kor_gettimeofday, &kor_os_gettimeofday);
    double now = bkztod();
    double sys = (double)std::time(nullptr);
    // std::time drops the fraction and is read a little later, so the two clocks can only be
    // compared within a margin.
    EXPECT_LT(std::fabs(now - sys), 5.0);
}

}  // namespace
