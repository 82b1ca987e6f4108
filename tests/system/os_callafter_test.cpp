// The call-after service on timer 2 and busy waits: calls run at their due
// time in due order (equal due times in the order of the requests), a full
// table refuses without stalling the pending calls, overdue and far
// entries, calls made from call-after functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "os_spine_support.h"
#include "system/os_callafter.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"

namespace os_callafter_test {

namespace {

std::vector<uint32_t> ReportCodes() {
    std::vector<uint32_t> codes;
    for (unsigned k = 0; k < SYSERR_RecentCount(); ++k) codes.push_back(SYSERR_RecentAt(k)->code);
    return codes;
}

struct Call {
    uint32_t arg;
    uint64_t at;       // raw time of the call
    uint32_t context;  // OS_GetCurrentTaskId inside the call
};
std::vector<Call> g_calls;

void Record(uint32_t arg) { g_calls.push_back({arg, OS_GetRawTime(), OS_GetCurrentTaskId()}); }

void (*g_body)();
plat::RunEnd RunAfterRelease(void (*body)(), uint64_t ms = 60000) {
    spine::FormatStorage();
    spine::ClearCrash();
    g_calls.clear();  // the calls an earlier test in this process recorded
    g_body = body;
    return spine::Boot(
        [] {
            cyg_user_start();
            spine::SpawnThread([](cyg_addrword_t) {
                cyg_thread_delay(20);
                SYSERR_ResetForTest();
                g_body();
                plat::RequestStop();
            });
        },
        ms);
}

// Due time of every active entry, by argument.
std::map<uint32_t, uint64_t> ActiveDue() {
    std::map<uint32_t, uint64_t> due;
    uint16_t active, free;
    const OS_CallAfterEntry* table = OS_CallAfterTable(&active, &free);
    for (uint16_t i = active; i != OS_CALL_AFTER_NONE; i = table[i].next) due[table[i].arg] = table[i].due;
    return due;
}

// A call runs at its due time: the busy-waited last stretch ends on it,
// give or take the few counts the register reads themselves take.
constexpr uint64_t kSlack = 40;

TEST(OsCallAfter, FullTableRefusesTheFifteenthAndThePendingStillRunInDueOrder) {
    static std::map<uint32_t, uint64_t> due;
    static uint32_t fifteenth;
    static std::vector<uint32_t> codes;
    RunAfterRelease([] {
        const uint32_t delays_us[OS_CALL_AFTER_ENTRIES] = {7000, 1500, 9000, 400, 2500, 12000, 600,
                                                           3300, 5000, 800, 20000, 1000, 4100, 450};
        for (uint32_t k = 0; k < OS_CALL_AFTER_ENTRIES; ++k) {
            EXPECT_EQ(OS_CallAfterUsArg(delays_us[k], k, &Record), 0u);
        }
        due = ActiveDue();
        fifteenth = OS_CallAfterUsArg(100, 99, &Record);
        cyg_thread_delay(5);
        codes = ReportCodes();
    });
    EXPECT_EQ(fifteenth, 1u);
    ASSERT_EQ(g_calls.size(), OS_CALL_AFTER_ENTRIES);
    for (size_t k = 0; k < g_calls.size(); ++k) {
        const Call& c = g_calls[k];
        ASSERT_TRUE(due.count(c.arg)) << c.arg;
        EXPECT_GE(c.at, due[c.arg]) << c.arg;
        EXPECT_LE(c.at, due[c.arg] + kSlack) << c.arg;
        EXPECT_EQ(c.context, OS_CONTEXT_CALL_AFTER);
        if (k > 0) {
            EXPECT_GT(c.at, g_calls[k - 1].at);
        }
    }
    EXPECT_EQ(codes, std::vector<uint32_t>{});
    uint16_t active, free;
    OS_CallAfterTable(&active, &free);
    EXPECT_EQ(active, OS_CALL_AFTER_NONE);
}

// Calls with the same due time run in the order of the requests. Raw time
// moves on between two requests (the timer reads take counts), so each
// delay after the first is chosen to land on the first one's due time.
TEST(OsCallAfter, EqualDueTimesRunInTheOrderOfTheRequests) {
    static std::map<uint32_t, uint64_t> due;
    RunAfterRelease([] {
        const uint32_t args[] = {5, 3, 8, 1};
        cyg_scheduler_lock();
        const uint64_t before = OS_GetRawTime();
        EXPECT_EQ(OS_CallAfterUsArg(2000, args[0], &Record), 0u);
        const uint64_t target = ActiveDue()[args[0]];
        // Counts between a read here and the request's own read of the time.
        const uint64_t lag = target - before - OS_UsToRaw(2000);
        for (size_t k = 1; k < std::size(args); ++k) {
            for (bool made = false; !made;) {
                const uint64_t now = OS_GetRawTime() + lag;
                const uint64_t counts = target - now;
                const uint64_t us = counts * 1000 / 1024;
                for (uint64_t u = us; u <= us + 1 && !made; ++u) {
                    if (OS_UsToRaw(u) != counts) continue;
                    EXPECT_EQ(OS_CallAfterUsArg(static_cast<uint32_t>(u), args[k], &Record), 0u);
                    made = true;
                }
            }
        }
        due = ActiveDue();
        cyg_scheduler_unlock();
        cyg_thread_delay(5);
    });
    ASSERT_EQ(due.size(), 4u);
    for (const auto& [arg, at] : due) ASSERT_EQ(at, due.begin()->second) << arg;
    std::vector<uint32_t> order;
    for (const Call& c : g_calls) order.push_back(c.arg);
    EXPECT_EQ(order, (std::vector<uint32_t>{5, 3, 8, 1}));
}

// An entry whose interrupt is served late (here: the scheduler held locked
// past its due time) runs at once; a later one still runs on time.
TEST(OsCallAfter, OverdueEntryRunsAtOnceAndFarEntriesWakeOnTime) {
    static std::map<uint32_t, uint64_t> due;
    static uint64_t unlocked_at;
    static std::vector<uint32_t> codes;
    RunAfterRelease([] {
        OS_CallAfterUsArg(1000, 1, &Record);
        OS_CallAfterUsArg(8000, 2, &Record);
        OS_CallAfterUsArg(20000000, 3, &Record);  // beyond timer 2's 24 bits
        due = ActiveDue();
        cyg_scheduler_lock();
        OS_BusyWaitUs(3000);
        unlocked_at = OS_GetRawTime();
        cyg_scheduler_unlock();
        cyg_thread_delay(2100);
        codes = ReportCodes();
    });
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[0].arg, 1u);
    EXPECT_GT(g_calls[0].at, due[1] + 1000);
    EXPECT_LE(g_calls[0].at, unlocked_at + kSlack);
    EXPECT_EQ(g_calls[1].arg, 2u);
    EXPECT_GE(g_calls[1].at, due[2]);
    EXPECT_LE(g_calls[1].at, due[2] + kSlack);
    EXPECT_EQ(g_calls[2].arg, 3u);
    EXPECT_GE(g_calls[2].at, due[3]);
    EXPECT_LE(g_calls[2].at, due[3] + kSlack);
    EXPECT_EQ(codes, std::vector<uint32_t>{OS_ERR_CALL_AFTER_DELAY_RANGE});
}

// The millisecond form: within the range it runs like the microsecond one;
// beyond it (also where ms x 1000 would wrap in 32 bits) it is refused with
// report 287 and schedules nothing.
uint32_t g_ms_calls;
void MsCall() { ++g_ms_calls; }

TEST(OsCallAfter, MillisecondFormRefusesDelaysBeyondTheRange) {
    static std::vector<uint32_t> answers;
    static std::vector<uint32_t> codes;
    static uint64_t start_us, first_us;
    g_ms_calls = 0;
    RunAfterRelease([] {
        start_us = OS_GetTimeUs();
        answers = {OS_CallAfterMs(17000, &MsCall), OS_CallAfterMs(4294968, &MsCall),
                   OS_CallAfterMs(16000, &MsCall)};
        codes = ReportCodes();
        while (g_ms_calls == 0) cyg_thread_delay(10);
        first_us = OS_GetTimeUs();
        cyg_thread_delay(200);
    });
    EXPECT_EQ(answers, (std::vector<uint32_t>{1, 1, 0}));
    EXPECT_EQ(codes, (std::vector<uint32_t>{OS_ERR_CALL_AFTER_DELAY_RANGE, OS_ERR_CALL_AFTER_DELAY_RANGE}));
    EXPECT_EQ(g_ms_calls, 1u);
    EXPECT_GE(first_us - start_us, 16000000u);
    EXPECT_LE(first_us - start_us, 16000000u + 110000u);
}

// A call-after function may schedule further calls; they run from the
// same processing, without nesting reports.
void Chain(uint32_t depth) {
    Record(depth);
    if (depth < 3) {
        OS_CallAfterUsArg(500, depth + 1, &Chain);
    }
}
uint32_t g_plain_calls;
void Plain() { ++g_plain_calls; }

TEST(OsCallAfter, CallsMadeFromCallAfterFunctionsRunInTurn) {
    static std::vector<uint32_t> codes;
    RunAfterRelease([] {
        OS_CallAfterUsArg(500, 1, &Chain);
        EXPECT_EQ(OS_CallAfterUs(3000, &Plain), 0u);
        cyg_thread_delay(2);
        codes = ReportCodes();
    });
    ASSERT_EQ(g_calls.size(), 3u);
    for (size_t k = 1; k < g_calls.size(); ++k) {
        EXPECT_EQ(g_calls[k].arg, k + 1);
        const uint64_t gap = g_calls[k].at - g_calls[k - 1].at;
        EXPECT_GE(gap, OS_UsToRaw(500));
        EXPECT_LE(gap, OS_UsToRaw(500) + kSlack);
    }
    EXPECT_EQ(g_plain_calls, 1u);
    EXPECT_EQ(codes, std::vector<uint32_t>{});
}

TEST(OsCallAfter, BusyWaitsLastTheirTimeAndReportLongOnes) {
    struct Case {
        uint32_t us;
        bool reported;
    };
    static const Case cases[] = {{10, false}, {1000, false}, {9500, false}, {11000, true}};
    static uint64_t elapsed[4];
    static std::vector<uint32_t> codes[4];
    RunAfterRelease([] {
        // The boot's periodic timers (the power limiter's scan among them)
        // would run inside the waits and lengthen them: stopped first.
        OS_TimerStopAll();
        cyg_thread_delay(2);
        for (size_t k = 0; k < 4; ++k) {
            SYSERR_ResetForTest();
            const uint64_t t0 = OS_GetRawTime();
            OS_BusyWaitUs(cases[k].us);
            elapsed[k] = OS_GetRawTime() - t0;
            codes[k] = ReportCodes();
        }
    });
    for (size_t k = 0; k < 4; ++k) {
        const uint64_t want = OS_UsToRaw(cases[k].us);
        EXPECT_GE(elapsed[k], want) << cases[k].us;
        EXPECT_LE(elapsed[k], want + kSlack) << cases[k].us;
        EXPECT_EQ(codes[k], cases[k].reported ? std::vector<uint32_t>{OS_ERR_BUSY_WAIT_LONG}
                                              : std::vector<uint32_t>{})
            << cases[k].us;
    }
}

}  // namespace

}  // namespace os_callafter_test
