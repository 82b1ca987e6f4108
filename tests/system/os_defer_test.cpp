// Deferral through the "BUSY_BEE task": the caller runs the function itself
// when only its own message is queued; otherwise the function comes back to
// the caller's task once the others' messages are done, or one tick after
// the "BUSY_BEE task" takes the request up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os_spine_support.h"
#include "system/os_defer.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"

namespace os_defer_test {

namespace {

struct Event {
    const char* what;
    uint32_t task;
    cyg_tick_count_t tick;
};
std::vector<Event> g_events;

void Note(const char* what) { g_events.push_back({what, OS_GetCurrentTaskId(), cyg_current_time()}); }

uint32_t g_deferred_arg;
void Deferred(uint32_t arg) {
    g_deferred_arg = arg;
    Note("deferred");
}

void PersQuick(void*) { Note("pers"); }
void PersLong(void*) {
    Note("pers start");
    OS_SleepMs(100);
    Note("pers end");
}

bool g_answer;
enum class Other { kNone, kQueued, kBusyLong };
Other g_other;

// Runs in the "CP task".
void DeferFromCp(void*) {
    if (g_other == Other::kQueued) {
        OS_PostCall(OS_TASK_PERS, &PersQuick);  // queued behind the CP task's work
    }
    Note("request");
    g_answer = OS_DeferToBusyBee(&Deferred, 0xC0FFEE);
    if (g_answer) {
        Deferred(0xC0FFEE);
    }
}

void Driver(cyg_addrword_t) {
    cyg_thread_delay(20);
    if (g_other == Other::kBusyLong) {
        OS_PostCall(OS_TASK_PERS, &PersLong);
        cyg_thread_delay(1);
    }
    OS_PostCall(OS_TASK_CP, &DeferFromCp);
    cyg_thread_delay(20);
    plat::RequestStop();
}

std::vector<std::string> RunWith(Other other) {
    g_other = other;
    g_events.clear();  // the events an earlier test in this process noted
    spine::FormatStorage();
    spine::ClearCrash();
    spine::Boot([] {
        cyg_user_start();
        spine::SpawnThread(&Driver);
    });
    std::vector<std::string> order;
    for (const Event& e : g_events) order.push_back(e.what);
    return order;
}

const Event* Find(const char* what) {
    for (const Event& e : g_events) {
        if (std::string(e.what) == what) return &e;
    }
    return nullptr;
}

TEST(OsDefer, CallerRunsTheFunctionWhenOnlyItsOwnMessageIsQueued) {
    EXPECT_EQ(RunWith(Other::kNone), (std::vector<std::string>{"request", "deferred"}));
    EXPECT_TRUE(g_answer);
    EXPECT_EQ(Find("deferred")->tick, Find("request")->tick);
}

TEST(OsDefer, WithAnotherMessageQueuedTheFunctionComesBackToTheCallerAfterIt) {
    EXPECT_EQ(RunWith(Other::kQueued), (std::vector<std::string>{"request", "pers", "deferred"}));
    EXPECT_FALSE(g_answer);
    EXPECT_EQ(Find("deferred")->task, OS_TASK_CP);
    EXPECT_EQ(g_deferred_arg, 0xC0FFEEu);
    EXPECT_EQ(OS_GetQueuedMessageCount(), 0u);
}

TEST(OsDefer, BusyBeeWaitsAtMostOneTickForABusyTask) {
    EXPECT_EQ(RunWith(Other::kBusyLong),
              (std::vector<std::string>{"pers start", "request", "deferred", "pers end"}));
    EXPECT_FALSE(g_answer);
    EXPECT_EQ(Find("deferred")->task, OS_TASK_CP);
    EXPECT_LE(Find("deferred")->tick, Find("request")->tick + 1);
}

void SecondWaiter(void*) { OS_WaitSystemIdle(cyg_current_time() + 100); }

TEST(OsDefer, SecondIdleWaiterIsAFatalStop) {
    spine::ClearCrash();
    const plat::RunEnd end = spine::Boot([] {
        cyg_user_start();
        spine::SpawnThread([](cyg_addrword_t) {
            cyg_thread_delay(20);
            OS_PostCall(OS_TASK_PERS, &PersLong);  // keeps the system from going idle
            OS_PostCall(OS_TASK_BUSY_BEE, &SecondWaiter);
            OS_PostCall(OS_TASK_CP, &SecondWaiter);
            cyg_thread_delay(20);
        });
    });
    EXPECT_EQ(end, plat::RunEnd::kResetEntry);
    EXPECT_EQ(spine::Crash().code, 0u);
}

}  // namespace

}  // namespace os_defer_test
