// Notifications of the supervision timers: the leading countdown's time
// left and state duration over the shared state, the indication 0x1C60 and
// the two expiry posts.
#include "location/trkapp_sup_notify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "tests/drivers/driver_support.h"
#include "trunked_app/trkapp_supervision.h"

namespace trkapp_sup_notify_test {

namespace {

using Bytes = std::vector<uint8_t>;

void NoExpiry(void) {}

std::vector<Bytes> TakePers() {
    std::vector<Bytes> out;
    drvtest::TakeMessages(OS_TASK_PERS, [&out](OS_Message* m) {
        const auto* p = reinterpret_cast<const uint8_t*>(m);
        out.emplace_back(p, p + m->length);
    });
    return out;
}

uint16_t Number(const Bytes& m) {
    OS_Message h{};
    std::memcpy(&h, m.data(), sizeof h);
    return h.number;
}

// A countdown: state, its durations (state 1 10 s, 2 4.5 s, 3 20 s, 4 2 s,
// times `scale`) and a timer that runs `left` ms (0: none; ~0u: a timer
// that is stopped).
void SetCountdown(TRKAPP_SupervisionCountdown& c, uint32_t state, uint32_t left, uint32_t scale) {
    const uint32_t d[TRKAPP_SUP_COUNTDOWN_STATES] = {0, 10000, 4500, 20000, 2000, 0, 0};
    for (uint32_t i = 0; i < TRKAPP_SUP_COUNTDOWN_STATES; ++i) c.duration[i] = d[i] * scale;
    c.state = state;
    c.timer = nullptr;
    if (left == 0) return;
    c.timer = OS_TimerCreateCall(NoExpiry);
    if (left != ~0u) OS_TimerStart(c.timer, left);
}

TEST(SupervisionNotify, RemainingAndDurationOfTheLeadingCountdown) {
    struct Case {
        const char* what;
        uint8_t on, suspended;
        uint32_t first_state, first_left, second_state, second_left;
        uint32_t remaining, duration;
    };
    const Case cases[] = {
        {"off", 0, 0, 2, 4000, 1, 0, 0, 0},
        {"suspended", 1, 1, 2, 4000, 1, 0, 0, 0},
        {"untimed states, no timers", 1, 0, 0, 0, 0, 0, 0, 0},
        {"first in state 2 leads state 1", 1, 0, 2, 4000, 1, 0, 4000, 4500},
        {"second in the higher state", 1, 0, 1, 3000, 2, 0, 18000, 9000},
        {"equal states and times: the second", 1, 0, 1, 7000, 1, 7000, 7000, 20000},
        {"equal states: the smaller time", 1, 0, 1, 7000, 1, 8000, 7000, 10000},
        {"a stopped timer counts twice its duration", 1, 0, 1, ~0u, 1, 19000, 19000, 20000},
        {"a null timer counts twice its duration", 1, 0, 4, 0, 1, 500, 4000, 2000},
        {"state 3 never asks its timer", 1, 0, 3, 5000, 1, 100, 40000, 20000},
        {"state 5 never asks its timer", 1, 0, 1, 100, 5, 100, 0, 0},
    };
    const auto r = drvtest::OnBoard([&cases] {
        for (const Case& c : cases) {
            TRKAPP_SupervisionResetForTest();
            TRKAPP_SupervisionState* s = TRKAPP_GetSupervisionState();
            s->switched_on = c.on;
            s->suspended = c.suspended;
            SetCountdown(s->first, c.first_state, c.first_left, 1);
            SetCountdown(s->second, c.second_state, c.second_left, 2);  // tells the two apart
            s->remaining = s->duration = 12345;
            TRKAPP_UpdateSupervisionRemaining();
            EXPECT_NEAR(s->remaining, c.remaining, 10) << c.what << " (a timer tick)";
            EXPECT_EQ(s->duration, c.duration) << c.what;
            if (s->first.timer != nullptr) OS_TimerDelete(&s->first.timer);
            if (s->second.timer != nullptr) OS_TimerDelete(&s->second.timer);
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(SupervisionNotify, StateBeyondSixStopsEvenWhenOff) {
    const auto r = drvtest::OnBoard([] {
        TRKAPP_SupervisionResetForTest();
        TRKAPP_GetSupervisionState()->first.state = 7;
        TRKAPP_UpdateSupervisionRemaining();
    });
    EXPECT_TRUE(r.fatal);
}

TEST(SupervisionNotify, IndicationAndExpiryPosts) {
    const auto r = drvtest::OnBoard([] {
        TakePers();
        TRKAPP_SendSupervisionIndication(3);
        std::vector<Bytes> m = TakePers();
        ASSERT_EQ(m.size(), 1u);
        ASSERT_EQ(m[0].size(), TRKAPP_SUP_INDICATION_BYTES);
        EXPECT_EQ(Number(m[0]), 0x1C60);
        EXPECT_EQ(m[0][8], OS_GetLocalNodeId());
        EXPECT_EQ(m[0][9], 0);
        EXPECT_EQ(m[0][10], OS_GetLocalNodeId());
        EXPECT_EQ(m[0][11], 0);
        EXPECT_EQ(be::Get32(&m[0][12]), 3u);

        // Timer context: one event per expiry, argument 0.
        OS_Timer* expiry = OS_TimerCreateCall(TRKAPP_PostSupervisionExpiry);
        OS_Timer* tick = OS_TimerCreateCall(TRKAPP_PostSupervisionRestartTick);
        OS_TimerStart(expiry, 1000);
        OS_TimerStartPeriodic(tick, 2000);
        OS_SleepMs(6500);
        OS_TimerStop(tick);
        m = TakePers();
        uint32_t expiries = 0, ticks = 0;
        for (const Bytes& b : m) {
            ASSERT_EQ(b.size(), sizeof(OS_EventMessage));
            EXPECT_EQ(b[8], 0);
            expiries += Number(b) == 0x2001 ? 1 : 0;
            ticks += Number(b) == 0x2002 ? 1 : 0;
        }
        EXPECT_EQ(expiries, 1u);
        EXPECT_EQ(ticks, 3u);
        OS_TimerDelete(&expiry);
        OS_TimerDelete(&tick);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace trkapp_sup_notify_test
