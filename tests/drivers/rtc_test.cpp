// The clock: the UTC calendar, the start from the chip, the software clock
// with its two-minute refresh, the write-back and its retry, command 60 and
// the time quality.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "driver_support.h"

namespace rtc_test {

namespace {

using drvtest::Board;
using drvtest::OnBoard;

struct tm Calendar(int y, int mo, int d, int h, int mi, int s) {
    struct tm t;
    std::memset(&t, 0, sizeof t);
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return t;
}

TEST(Calendar, SecondsSince1970InUtcWhateverTheHostZone) {
    setenv("TZ", "America/New_York", 1);
    tzset();
    struct Case {
        struct tm t;
        int64_t seconds;
    };
    const Case cases[] = {
        {Calendar(1970, 1, 1, 0, 0, 0), 0},
        {Calendar(2000, 2, 29, 0, 0, 0), 951782400},
        {Calendar(2023, 12, 32, 0, 0, 0), 1704067200},  // normalised to 2024-01-01
        {Calendar(2038, 1, 19, 3, 14, 7), INT32_MAX},
        {Calendar(2038, 1, 19, 3, 14, 8), int64_t{INT32_MAX} + 1},  // past 32 signed bits
        {Calendar(2099, 12, 31, 23, 59, 59), 4102444799},
        {Calendar(2106, 2, 7, 6, 28, 15), UINT32_MAX},
    };
    for (Case c : cases) {
        EXPECT_EQ(IO_TimeFromCalendar(&c.t), c.seconds) << c.seconds;
    }
    struct tm back;
    IO_CalendarFromTime(951782400, &back);
    EXPECT_EQ(back.tm_year, 100);
    EXPECT_EQ(back.tm_mon, 1);
    EXPECT_EQ(back.tm_mday, 29);
    EXPECT_EQ(back.tm_wday, 2);  // a Tuesday
    EXPECT_EQ(back.tm_yday, 59);
    IO_CalendarFromTime(4102444799, &back);  // 2099-12-31 23:59:59, a Thursday
    EXPECT_EQ(back.tm_year, 199);
    EXPECT_EQ(back.tm_mon, 11);
    EXPECT_EQ(back.tm_mday, 31);
    EXPECT_EQ(back.tm_hour, 23);
    EXPECT_EQ(back.tm_wday, 4);
    EXPECT_EQ(back.tm_yday, 364);
    unsetenv("TZ");
    tzset();
}

int64_t Utc(int y, int mo, int d, int h, int mi, int s) {
    struct tm t = Calendar(y, mo, d, h, mi, s);
    return static_cast<int64_t>(timegm(&t));
}

TEST(Rtc, StartReadsTheChip) {
    struct Case {
        const char* name;
        int64_t chip;
        bool stopped;
        int64_t expected;
    };
    const Case cases[] = {
        {"running", Utc(2024, 5, 6, 7, 8, 9), false, Utc(2024, 5, 6, 7, 8, 9)},
        {"past 2038-01-19 03:14:07", Utc(2038, 1, 19, 3, 14, 8), false, Utc(2038, 1, 19, 3, 14, 8)},
        {"year 0x99", Utc(2099, 12, 31, 0, 0, 0), false, Utc(2099, 12, 31, 0, 0, 0)},
        {"oscillator stopped", Utc(2024, 5, 6, 7, 8, 9), true, -1},
    };
    for (const Case& c : cases) {
        int64_t got = 0;
        unsigned resets = 0;
        uint8_t clock_out = 0, year = 0;
        OnBoard([&] {
            Board().rtc.SetTime(c.chip);
            Board().rtc.SetOscillatorStopped(c.stopped);
            const unsigned before = Board().rtc.resets();
            year = Board().rtc.reg(8);
            RTC_Init();
            got = IO_GetTime(nullptr);
            resets = Board().rtc.resets() - before;
            clock_out = Board().rtc.reg(14);
        });
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(resets, c.stopped ? 1u : 0u) << c.name;
        if (c.stopped) {
            EXPECT_EQ(clock_out & 0x70, 0x70) << c.name;
        }
        if (c.chip == Utc(2099, 12, 31, 0, 0, 0)) {
            EXPECT_EQ(year, 0x99);
        }
    }
}

TEST(Rtc, TwelveHourModeStops) {
    const auto r = OnBoard([] {
        Board().rtc.SetTime(Utc(2024, 5, 6, 17, 8, 9));
        Board().rtc.SetTwelveHour(true);
        RTC_Init();
    });
    EXPECT_TRUE(r.fatal);
}

// The "IO_LO_HP task"'s 50 ms service.
volatile unsigned g_passes;
void ServiceLoop(cyg_addrword_t) {
    for (;;) {
        RTC_Service();
        g_passes = g_passes + 1;
        cyg_thread_delay(5);
    }
}

// Sets the time `offset_ticks` after a service pass (0: in the same tick,
// just before it), waits 180 s and two passes, and returns what the clock says,
// with the number of chip refreshes in between.
//
// The refresh reads whole seconds from the chip and restamps the base, so it
// drops the chip's phase within the second. A set just before the pass has
// the chip restarted a fraction of a millisecond later: the refresh, one pass
// past the two minutes, finds the chip 50 ms into its second and loses
// nothing that a later query would see. A set between passes waits for the
// next pass to reach the chip, which then lags the software clock, and the
// refresh two minutes later finds it just short of the whole second.
struct ThreeMinutes {
    int64_t set;
    int64_t later;
    unsigned refreshes;
    int64_t chip_later;
};
ThreeMinutes SetAndWait(cyg_tick_count_t offset_ticks) {
    ThreeMinutes out{};
    OnBoard([&] {
        Board().rtc.SetTime(Utc(2024, 1, 1, 0, 0, 0));
        RTC_Init();
        g_passes = 0;
        drvtest::StartThread(&ServiceLoop, 1, 11);
        cyg_thread_delay(5 + offset_ticks);
        // The setter's own work in its tick before it reads the clock.
        const uint64_t busy_until = OS_GetTimeUs() + 20;
        while (OS_GetTimeUs() < busy_until) {
        }
        struct tm t = Calendar(2025, 6, 7, 8, 9, 10);
        out.set = IO_SetTime(&t);
        const unsigned reads = Board().rtc.reads_of(8);
        cyg_thread_delay(18010);  // 180 s and two passes
        out.later = IO_GetTime(nullptr);
        // Register 8 is read by a refresh, never by the write-back.
        out.refreshes = Board().rtc.reads_of(8) - reads;
        out.chip_later = Board().rtc.Time();
    });
    return out;
}

TEST(Rtc, ThreeMinutesAfterASetOnTheServiceTick) {
    const ThreeMinutes on = SetAndWait(0);
    EXPECT_EQ(on.later, on.set + 180);
    EXPECT_EQ(on.refreshes, 1u);
    EXPECT_EQ(on.chip_later, on.set + 180);
    const ThreeMinutes off = SetAndWait(2);
    EXPECT_EQ(off.later, off.set + 179);  // the refresh dropped the chip's lag
    EXPECT_EQ(off.refreshes, 1u);
}

TEST(Rtc, UnconfirmedWriteIsRetriedEvery50ms) {
    unsigned during = 0, after = 0;
    bool stopped_flag = true;
    OnBoard([&] {
        Board().rtc.SetTime(Utc(2024, 1, 1, 0, 0, 0));
        RTC_Init();
        Board().rtc.RefuseSecondsWrites(true);
        Board().rtc.SetOscillatorStopped(true);
        struct tm t = Calendar(2025, 6, 7, 8, 9, 10);
        IO_SetTime(&t);
        drvtest::StartThread(&ServiceLoop, 1, 11);
        const unsigned r0 = Board().rtc.reads_of(2);
        cyg_thread_delay(20);  // 200 ms: four passes
        during = Board().rtc.reads_of(2) - r0;
        Board().rtc.RefuseSecondsWrites(false);
        cyg_thread_delay(5);
        const unsigned r1 = Board().rtc.reads_of(2);
        cyg_thread_delay(20);
        after = Board().rtc.reads_of(2) - r1;
        stopped_flag = Board().rtc.oscillator_stopped();
    });
    EXPECT_GE(during, 4u);
    EXPECT_LE(during, 5u);
    EXPECT_EQ(after, 0u);
    EXPECT_FALSE(stopped_flag);
}

// The chip holds 2000..2099: a year outside is refused and the clock keeps
// its time; every year inside reads back as set, the chip too (its BCD
// registers), past 2038-01-19 03:14:07 as well.
TEST(Rtc, YearsTheChipHoldsReadBackAsSet) {
    struct Case {
        struct tm t;
        int64_t expected;  // -1: refused
    };
    const Case cases[] = {
        {Calendar(1999, 12, 31, 23, 59, 59), -1},  // a receiver's week rollover
        {Calendar(2000, 1, 1, 0, 0, 0), Utc(2000, 1, 1, 0, 0, 0)},
        {Calendar(2038, 1, 19, 3, 14, 0), Utc(2038, 1, 19, 3, 14, 0)},
        {Calendar(2040, 6, 1, 9, 0, 0), Utc(2040, 6, 1, 9, 0, 0)},
        {Calendar(2099, 12, 31, 23, 59, 50), Utc(2099, 12, 31, 23, 59, 50)},
        {Calendar(2100, 1, 1, 0, 0, 0), -1},
    };
    for (Case c : cases) {
        int64_t set = 0, later = 0, chip = 0;
        OnBoard([&] {
            Board().rtc.SetTime(Utc(2024, 1, 1, 0, 0, 0));
            RTC_Init();
            set = IO_SetTime(&c.t);
            drvtest::StartThread(&ServiceLoop, 1, 11);
            cyg_thread_delay(1010);  // 10.1 s: the chip written
            later = IO_GetTime(nullptr);
            chip = Board().rtc.Time();
        });
        // A refused time leaves the clock at the chip's.
        const int64_t kept = c.expected == -1 ? Utc(2024, 1, 1, 0, 0, 0) : c.expected;
        EXPECT_EQ(set, c.expected) << c.expected;
        EXPECT_EQ(later, kept + 10) << c.expected;
        EXPECT_EQ(chip, kept + 10) << c.expected;
    }
}

TEST(Rtc, Command60) {
    struct Case {
        const char* line;
        bool clock_set;  // at 2024-05-06 12:34:56
        uint32_t status;
        const char* text;
        int64_t time_after;  // -1: unchanged
    };
    const Case cases[] = {
        {"", false, 0, "RTC does NOT have valid time.", -1},
        {"", true, 0, "2024-05-06 12:34:56", -1},
        {"2024-01-02", true, 0, "", Utc(2024, 1, 2, 12, 34, 56)},
        {"2024-01-02", false, 3, "RTC does NOT have valid time, please specify date AND time..", -1},
        {"2030-02-03 04:05:06", false, 0, "", Utc(2030, 2, 3, 4, 5, 6)},
        {"2100-01-01 00:00:00", true, 3, "Invalid date/time string", -1},
        {"1999-12-31 23:59:59", true, 3, "Invalid date/time string", -1},
        {"2024-13-01 00:00:00", true, 3, "Invalid date/time string", -1},
        {"2024-01-01 25:00:00", true, 3, "Invalid date/time string", -1},
        {"2099-12-31 23:59:59", false, 0, "", Utc(2099, 12, 31, 23, 59, 59)},
        {"2037-12-31 23:59:59xx", true, 3, "Invalid date/time string", -1},
        {"2024-01-02-0000000000000000000000 12:00:00", true, 3, "Invalid date/time string", -1},
        {"2024-01-02 12:00:00000000000000000000000000000", true, 3, "Invalid date/time string", -1},
        {"a b c", true, 3, "", -1},
    };
    for (const Case& c : cases) {
        SICCTM_ReplyBody reply;
        int64_t after = 0;
        OnBoard([&] {
            if (c.clock_set) {
                struct tm t = Calendar(2024, 5, 6, 12, 34, 56);
                IO_SetTime(&t);
            }
            const SICCTM_Request req = drvtest::LineRequest(c.line);
            SICCTM_InitReplyBody(&reply, 60);
            IO_Cmd60(&req, &reply);
            after = IO_GetTime(nullptr);
        });
        EXPECT_EQ(reply.status, c.status) << c.line;
        EXPECT_STREQ(sidata_GetString(&reply.results), c.text) << c.line;
        if (c.time_after != -1) {
            EXPECT_EQ(after, c.time_after) << c.line;
        } else if (c.clock_set) {
            EXPECT_EQ(after, Utc(2024, 5, 6, 12, 34, 56)) << c.line;
        }
    }
}

uint32_t g_told;
uint32_t g_quality_told;
void Listener(const struct tm*, uint32_t quality, bool valid) {
    ++g_told;
    g_quality_told = quality + (valid ? 10 : 0);
}

TEST(Rtc, QualityAndTheFirstSynchronisation) {
    g_told = 0;
    OnBoard([] {
        struct tm t = Calendar(2024, 5, 6, 12, 34, 56);
        IO_SetTime(&t);
        EXPECT_EQ(IO_GetTimeQuality(), 0u);  // the clock source is disabled, even with a valid time
        IO_SetTimeListener(&Listener);       // ignored while disabled
        IO_SetTimeSynchronised(1);
        EXPECT_EQ(g_told, 0u);
        IO_SetClockSourceEnabled(1);
        EXPECT_EQ(IO_GetTimeQuality(), 2u);
        IO_SetTimeSynchronised(0);
        EXPECT_EQ(IO_GetTimeQuality(), 1u);
        IO_SetTimeListener(&Listener);
        IO_SetTimeSynchronised(1);
        IO_SetTimeSynchronised(1);
        EXPECT_EQ(g_told, 1u);
        EXPECT_EQ(g_quality_told, 12u);
    });
}

TEST(Rtc, PeriodicReportsRunInThePersTask) {
    g_told = 0;
    unsigned calls = 0;
    OnBoard([&] {
        IO_SetTimeReporter(2, &Listener);
        cyg_thread_delay(500);  // 5 s: two expiries
        calls = drvtest::RunCalls(OS_TASK_PERS);
    });
    EXPECT_EQ(calls, 2u);
    EXPECT_EQ(g_told, 2u);
    EXPECT_EQ(g_quality_told, 0u);  // time not set, source disabled
}

// The deferred read: a clock never set gives no answer at once; once set,
// the answer comes at once (valid) and, with a period, again each period
// through the time reporter in the "PERS task".
TEST(Rtc, DeferredReadAnswersWhenTheClockIsSet) {
    struct Case {
        bool set;
        uint16_t period;
        uint32_t at_once, later;  // answers at once, answers in the next 5 s
    } const cases[] = {{false, 0, 0, 0}, {false, 2, 0, 2}, {true, 0, 1, 0}, {true, 2, 1, 2}};
    for (const Case& c : cases) {
        g_told = 0;
        g_quality_told = 0;
        unsigned calls = 0;
        uint32_t at_once = 0;
        OnBoard([&] {
            if (c.set) {
                struct tm t = Calendar(2024, 5, 6, 12, 34, 56);
                IO_SetTime(&t);
            }
            IO_DeferredTimeRead(c.period, &Listener);
            at_once = g_told;
            cyg_thread_delay(500);
            calls = drvtest::RunCalls(OS_TASK_PERS);
        });
        EXPECT_EQ(at_once, c.at_once) << c.set << " " << c.period;
        EXPECT_EQ(calls, c.later) << c.set << " " << c.period;
        EXPECT_EQ(g_told, c.at_once + c.later) << c.set << " " << c.period;
        if (c.set) {
            EXPECT_GE(g_quality_told, 10u) << "a set clock answers valid";
        }
    }
}

}  // namespace

}  // namespace rtc_test
