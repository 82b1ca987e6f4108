// The PERS host's services as call processing uses them before the host's
// modules exist: the call-kind mapping, the event switch holding events while the receiver is
// borrowed, the listener table filled through the "CP task" and the
// dispatcher start's settings read.
#include "pers/pers_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/drivers/driver_support.h"

namespace {

using drvtest::OnBoard;

TEST(PersHost, AnswersOfTheLeastForms) {
    PERS_HostResetForTest();
    const uint32_t kinds[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 1}, {6, 2}, {7, 1}, {13, 2}, {14, 1}, {0xFFFF, 1}};
    for (const auto& k : kinds) EXPECT_EQ(PERS_MapCallKind(k[0]), k[1]) << k[0];
}

// Event 17 (receiver borrowed) holds every further event back until 18;
// types above 18 are not events.
TEST(PersHost, BorrowedReceiverHoldsEventsBack) {
    PERS_HostResetForTest();
    PERS_PostEvent(0, 5, 0, 0);
    PERS_PostEvent(17, 0, 0, 0);
    PERS_PostEvent(1, 0, 0, 0);
    PERS_PostEvent(11, 0, 0, 0);
    PERS_PostEvent(17, 0, 0, 0);
    PERS_PostEvent(18, 0, 0, 0);
    PERS_PostEvent(1, 3, 0, 0);
    PERS_PostEvent(19, 0, 0, 0);
    const PERS_HostState* s = PERS_GetHostState();
    EXPECT_EQ(s->events[0], 1u);
    EXPECT_EQ(s->events[1], 1u);  // only the one after the release
    EXPECT_EQ(s->events[11], 0u);
    EXPECT_EQ(s->events[17], 1u);
    EXPECT_EQ(s->events[18], 1u);
    EXPECT_EQ(s->held_events, 3u);
    EXPECT_EQ(s->last_event_type, 1u);
    EXPECT_EQ(s->last_event_value, 3u);
}

std::vector<uint32_t> g_holds_a, g_holds_b;

// A listener posted from another task is registered in the "CP task"; a
// second registration of the same one is error 825 and changes nothing.
TEST(PersHost, ListenersRegisterInTheCpTaskOnce) {
    const auto r = OnBoard([] {
        PERS_HostResetForTest();
        g_holds_a.clear();
        g_holds_b.clear();
        PERS_PostToCpTask([](const uint32_t* hold) { g_holds_a.push_back(*hold); });
        PERS_SetReceiveHoldForTest(true);
        EXPECT_TRUE(g_holds_a.empty());  // not registered until the "CP task" runs the call
        drvtest::RunCalls(OS_TASK_CP);
        PERS_CpListener* b = [](const uint32_t* hold) { g_holds_b.push_back(*hold); };
        PERS_PostToCpTask(b);
        PERS_PostToCpTask(b);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_TRUE(drvtest::Reported(PERS_ERR_LISTENER_TWICE));
        PERS_SetReceiveHoldForTest(true);
        PERS_SetReceiveHoldForTest(false);
        EXPECT_EQ(g_holds_a, (std::vector<uint32_t>{1, 0}));
        EXPECT_EQ(g_holds_b, (std::vector<uint32_t>{1, 0}));  // called once per change
    });
    EXPECT_FALSE(r.fatal);
}

// Without the configuration loaded the channel is remembered.
TEST(PersHost, RememberChannelWithoutConfiguration) {
    const auto r = OnBoard([] {
        PERS_HostResetForTest();
        EXPECT_TRUE(PERS_GetRememberChannel());
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace
