// The trunked alerts: the best of the three alert slots, the deferral while
// transmitting, the refused raise answered once, the alert requests of other
// nodes (with a slot word outside the table), the alert channels' patterns
// and periods in virtual time, the alert timing, the call-back retries and
// the indication bits against the indication mode.
#include "trunked_app/trkapp_alerts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pers/pers_requests.h"
#include "system/os_timer.h"
#include "system/util_standin_log.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/trunked_app/trkapp_app_support.h"
#include "tests/trunking/trk_support.h"
#include "storage/db_accessors.h"
#include "trunked_app/standin_trkapp_req_links.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_callviews.h"
#include "trunked_app/trkapp_events.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_options.h"
#include "trunked_app/trkapp_posts.h"
#include "trunked_app/trkapp_requests.h"
#include "trunked_app/dial/trkapp_call_request.h"
#include "trunking/app_interface/trk_requests.h"

namespace trkapp_alerts_test {

namespace {

using perstest::Bytes;

// The provider's slots 14, 15, 16 and 18: calls counted, last byte kept.
struct Provider {
    uint32_t calls[TRKAPP_REQUEST_OPS];
    uint32_t last18;
    uint8_t last15;
};
Provider g_provider{};

const TRKAPP_RequestOps kOps = [] {
    TRKAPP_RequestOps o{};
    o.op[14] = [](const void*) -> uint32_t { return ++g_provider.calls[14], 0; };
    o.op[15] = [](const void* a) -> uint32_t {
        g_provider.last15 = *static_cast<const uint8_t*>(a);
        return ++g_provider.calls[15], 0;
    };
    o.op[16] = [](const void*) -> uint32_t { return ++g_provider.calls[16], 0; };
    o.op[18] = [](const void* a) -> uint32_t {
        g_provider.last18 = *static_cast<const uint32_t*>(a);
        return ++g_provider.calls[18], 0;
    };
    return o;
}();

// Every message queued for the "PERS task"; the alert steps 0x1428 run as
// the event handler runs them.
std::vector<Bytes> Drain() {
    return trkapptest::DrainPers([](const Bytes& m) {
        if (perstest::Number(m) == TRKAPP_MSG_ALERT_STEP) {
            Bytes copy = m;
            TRKAPP_HandleCoreMessage(reinterpret_cast<OS_Message*>(copy.data()));
        }
    });
}

std::vector<Bytes> Pass(uint32_t ms) {
    OS_SleepMs(ms);
    return Drain();
}

// 0x1C71 from node 5, sub-address 1.
Bytes AlertRequest(uint32_t kind, uint8_t on, uint32_t slot, uint8_t node = 5) {
    Bytes m = perstest::Request(0x1C71, node, 1, perstest::Words({kind}, {on, 0, 0, 0}));
    const Bytes tail = perstest::Words({slot}, {0, 0, 0, 0});
    m.insert(m.end(), tail.begin(), tail.end());
    m[8] = node;
    m[9] = 1;
    auto* h = reinterpret_cast<OS_Message*>(m.data());
    h->length = static_cast<uint16_t>(m.size());
    return m;
}

void Handle(Bytes m) { TRKAPP_HandleAlertRequest(reinterpret_cast<const OS_Message*>(m.data())); }

// The 0x1C70 answers as {slot, b, c, d} with their destination node.
struct Answer {
    uint8_t node;
    uint32_t slot, b;
    uint8_t c;
    uint32_t d;
    bool operator==(const Answer&) const = default;
};
std::vector<Answer> Answers(const std::vector<Bytes>& all) {
    std::vector<Answer> out;
    for (const Bytes& m : perstest::Numbered(all, PERS_MSG_1C70)) {
        const uint8_t* b = m.data();
        out.push_back(Answer{b[8], be::Get32(b + 12), be::Get32(b + 16), b[20], be::Get32(b + 24)});
    }
    return out;
}

TRKAPP_AlertSlotView SlotView(uint32_t slot) {
    TRKAPP_AlertSlotView v{};
    TRKAPP_GetAlertSlotForTest(slot, &v);
    return v;
}

class TrkappAlerts : public trkapptest::TrunkedAppFixture {
protected:
    // One store boot with the alerts initialised and, unless told, a
    // provider bound.
    static void Run(void (*body)(), bool bound = true) {
        static void (*s_body)();
        static bool s_bound;
        s_body = body;
        s_bound = bound;
        perstest::WithStore([] {
            TRKAPP_EventsResetForTest();
            TRKAPP_AlertsResetForTest();
            TRKAPP_CallViewsResetForTest();
            TRKAPP_ReqLinksResetForTest();
            g_provider = Provider{};
            if (s_bound) {
                trkapptest::BindProvider(&kOps);
            } else {
                TRKAPP_ResetBindingForTest();
            }
            TRKAPP_SetCallPhase(0);
            TRKAPP_InitAlertSlots();
            TRKAPP_InitIndicationMode();
            Drain();
            s_body();
            TRKAPP_StopAlertChannels();
            TRKAPP_EventsResetForTest();
            // The next boot starts a new heap: the timers are forgotten.
            TRKAPP_AlertsResetForTest();
        });
    }
};

TEST_F(TrkappAlerts, BestSlotIsTheFirstOfTheHighestPriority) {
    struct Case {
        const char* overlay;
        uint32_t expected;
    };
    const Case cases[] = {
        {"0x01190A[0..2] = 5\n", 1},        // equal: the lower index stays best
        {"0x01190A[0] = 1\n0x01190A[1] = 1\n0x01190A[2] = 9\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overlay);
        Configure(c.overlay);
        static uint32_t s_expected;
        s_expected = c.expected;
        Run([] {
            TRKAPP_RaiseAlert(2, 5, 1);
            TRKAPP_RaiseAlert(1, 5, 1);
            EXPECT_EQ(TRKAPP_SelectBestAlert(), 2u);
            EXPECT_EQ(TRKAPP_GetCurrentAlertSlot(), s_expected);
            // The provider heard of each raise that became current.
            EXPECT_GE(g_provider.calls[18], 1u);
            EXPECT_EQ(g_provider.last18, 0u);
            // Clearing everything withdraws the target and answers both.
            Drain();
            TRKAPP_ClearAlert(TRKAPP_ALERT_ANY);
            EXPECT_EQ(TRKAPP_GetCurrentAlertSlot(), TRKAPP_ALERT_ANY);
            const auto answers = Answers(Drain());
            ASSERT_EQ(answers.size(), 2u);
            EXPECT_EQ(answers[0], (Answer{5, 1, 0, 0, 3}));
            EXPECT_EQ(answers[1], (Answer{5, 2, 0, 0, 3}));
        });
    }
}

TEST_F(TrkappAlerts, ProviderHearsOfTheBindingStart) {
    Run([] {
        // The install posted the step: slot 18 with 1.
        EXPECT_EQ(g_provider.calls[18], 1u);
        EXPECT_EQ(g_provider.last18, 1u);
    });
}

// Every provider offers the transmit operation (slot 18); one bound without
// it cannot carry a raised alert, which stops the radio.
TEST_F(TrkappAlerts, ProviderWithoutTransmitOperationIsAFatalStopAtARaise) {
    nvtest::FreshDevice();
    nvtest::Boot([] {
        nvtest::StartStore();
        while (NV_GetNesting() > 0) NV_Commit(nullptr);
        SYSERR_ResetForTest();
        TRKAPP_EventsResetForTest();
        TRKAPP_AlertsResetForTest();
        TRKAPP_CallViewsResetForTest();
        static const TRKAPP_RequestOps kNone{};
        trkapptest::BindProvider(&kNone);
        TRKAPP_SetCallPhase(0);
        TRKAPP_InitAlertSlots();
        Drain();
        TRKAPP_SetCallPhase(3);
        TRKAPP_RaiseAlert(1, 5, 1);
        ADD_FAILURE() << "the raise went on without the provider's operation";
    });
    EXPECT_EQ(spine::Crash().count, 1u);
    EXPECT_EQ(spine::Crash().info, 18u);
    TRKAPP_AlertsResetForTest();
}

TEST_F(TrkappAlerts, RequestWhileTransmittingIsRaisedAtTransmitEnd) {
    Run([] {
        TRKAPP_OnModeRequest(0);
        ASSERT_TRUE(TRKAPP_IsTransmitting());
        Drain();
        Handle(AlertRequest(0, 1, 1));
        EXPECT_EQ(TRKAPP_GetAlertPendingSlot(), 1u) << "deferred";
        EXPECT_FALSE(TRKAPP_IsAlertActive());
        Bytes end = perstest::Request(0x0C06, 8, 0, {});
        EXPECT_TRUE(TRKAPP_HandleCoreMessage(reinterpret_cast<OS_Message*>(end.data())));
        EXPECT_EQ(TRKAPP_GetAlertPendingSlot(), TRKAPP_ALERT_ANY);
        EXPECT_TRUE(TRKAPP_IsAlertSlotActive(1));
        EXPECT_EQ(TRKAPP_GetCurrentAlertSlot(), 1u);
        EXPECT_EQ(SlotView(1).node, 5) << "the requester kept";
        // The requester of slot 1 hears that it is raised.
        const auto answers = Answers(Drain());
        ASSERT_FALSE(answers.empty());
        EXPECT_EQ(answers.back(), (Answer{5, 1, 0, 0, 2}));
    });
}

TEST_F(TrkappAlerts, RefusedRaiseIsAnsweredOnce) {
    Run(
        [] {
            TRKAPP_RaiseAlert(1, 6, 0);
            TRKAPP_RaiseAlert(2, 6, 0);
            const auto answers = Answers(Drain());
            ASSERT_EQ(answers.size(), 1u) << "the second refusal waits for the pending answer";
            EXPECT_EQ(answers[0], (Answer{6, 1, 1, 1, 1}));
            EXPECT_EQ(SlotView(1).answered, 1);
            EXPECT_FALSE(TRKAPP_IsAlertActive());
        },
        false);
}

TEST_F(TrkappAlerts, RequestsOfOtherNodes) {
    Configure("0x011906[0] = 0\n");  // slot 0 not allowed behind the gate
    Run([] {
        // Kind 1 stores the gate and answers the own node.
        Handle(AlertRequest(1, 1, 2));
        auto answers = Answers(Drain());
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], (Answer{8, 2, 0, 0, 1}));
        // Behind the gate a slot whose allowed flag is 0 is answered at once.
        Handle(AlertRequest(0, 1, 0));
        answers = Answers(Drain());
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], (Answer{5, 0, 1, 1, 1}));
        EXPECT_FALSE(TRKAPP_IsAlertActive());
        // Gate open: the request acknowledges and raises the slot, the on
        // phase runs; the release clears it and runs the off phase.
        Handle(AlertRequest(1, 0, 0));
        Drain();
        Handle(AlertRequest(0, 1, 0));
        EXPECT_TRUE(TRKAPP_IsAlertSlotActive(0));
        EXPECT_EQ(SlotView(0).acknowledged, 1);
        EXPECT_EQ(SlotView(0).onPhase, 1);
        Handle(AlertRequest(0, 0, 0));
        EXPECT_FALSE(TRKAPP_IsAlertSlotActive(0));
        EXPECT_EQ(SlotView(0).offPhase, 1);
        Drain();
    });
}

TEST_F(TrkappAlerts, SlotWordOutsideTheTableIsReportedAndTouchesNothing) {
    Run([] {
        struct Case {
            uint8_t on;
            uint32_t slot;
            uint32_t report;
        };
        const Case cases[] = {{1, 5, 401}, {0, 5, 479}, {1, 0xFFFFFFFFu, 401}, {1, 3, 401}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.slot);
            SYSERR_ResetForTest();
            Handle(AlertRequest(0, c.on, c.slot));
            EXPECT_TRUE(perstest::Reported(c.report));
            for (uint32_t i = 0; i < TRKAPP_ALERT_SLOTS; ++i) {
                EXPECT_EQ(SlotView(i).requested, 0);
                EXPECT_EQ(SlotView(i).node, 0);
            }
            EXPECT_EQ(TRKAPP_GetAlertPendingSlot(), TRKAPP_ALERT_ANY);
            EXPECT_TRUE(Answers(Drain()).empty());
        }
        // Acknowledge and release check their slot too.
        SYSERR_ResetForTest();
        TRKAPP_AcknowledgeAlert(3);
        TRKAPP_ReleaseAlert(4);
        EXPECT_TRUE(perstest::Reported(401));
        EXPECT_TRUE(perstest::Reported(479));
    });
}

TEST_F(TrkappAlerts, TimingFromTheTrunkingCore) {
    Run([] {
        struct Case {
            uint8_t a, b, c;
            uint32_t on, off;
        };
        const Case cases[] = {{2, 1, 1, 390, 110}, {0, 0, 0, 30, 30}, {3, 5, 0, 270, 430}};
        for (const Case& c : cases) {
            const uint8_t record[3] = {c.a, c.b, c.c};
            TRKAPP_PostTimingParams(record);  // posted into the "PERS task"
            Drain();
            uint32_t off = 0;
            EXPECT_EQ(TRKAPP_GetAlertTimesForTest(&off), c.on);
            EXPECT_EQ(off, c.off);
        }
    });
}

// The indicator of channel 0 sampled every 10 ms: the lengths of its on and
// off runs, starting with the first on.
std::vector<uint32_t> Runs(uint32_t total_ms) {
    std::vector<uint32_t> runs;
    uint8_t last = TRKAPP_GetAlertIndicatorForTest(0);
    uint32_t length = 0;
    for (uint32_t t = 0; t < total_ms; t += 10) {
        Pass(10);
        const uint8_t now = TRKAPP_GetAlertIndicatorForTest(0);
        length += 10;
        if (now != last) {
            runs.push_back(length);
            length = 0;
            last = now;
        }
    }
    return runs;
}

TEST_F(TrkappAlerts, ChannelPatterns) {
    Run([] {
        TRKAPP_SetAlertChannelConfigForTest(0, 0, 0, 2);
        TRKAPP_InitAlertChannels();
        TRKAPP_StartAlertChannels(0, 1);
        ASSERT_TRUE(TRKAPP_IsAlertChannelActive());
        ASSERT_EQ(TRKAPP_GetAlertIndicatorForTest(0), 1);
        // Long pattern: on 400, off 200, on 400, off 2000, and again.
        auto runs = Runs(6100);
        ASSERT_GE(runs.size(), 5u);
        const std::vector<uint32_t> expected = {400, 200, 400, 2000, 400};
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(runs[i], expected[i], 20) << i;
        }
        TRKAPP_StopAlertChannels();
        EXPECT_EQ(TRKAPP_GetAlertIndicatorForTest(0), 0);
        // Short mode: on 300, off 300 whatever the kind.
        TRKAPP_StartAlertChannels(1, 1);
        runs = Runs(1300);
        ASSERT_GE(runs.size(), 3u);
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(runs[i], 300, 20) << i;
        TRKAPP_StopAlertChannels();
        // Kind 0: the indicator stays on.
        TRKAPP_SetAlertChannelConfigForTest(0, 0, 0, 0);
        TRKAPP_InitAlertChannels();
        TRKAPP_StartAlertChannels(0, 1);
        EXPECT_TRUE(Runs(1000).empty());
        EXPECT_EQ(TRKAPP_GetAlertIndicatorForTest(0), 1);
    });
}

TEST_F(TrkappAlerts, ChannelPeriods) {
    struct Case {
        uint32_t delay_s, period_s;
        uint32_t check_ms;
        bool active;
    };
    const Case cases[] = {
        {0, 0, 30000, true},   // period 0 plays until stopped
        {0, 5, 4900, true},    // one period
        {0, 5, 5100, false},   // then it stops
        {2, 5, 6900, true},    // after the delay
        {2, 5, 7100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.delay_s << "/" << c.period_s << " at " << c.check_ms);
        static Case s_case;
        s_case = c;
        Run([] {
            TRKAPP_SetAlertChannelConfigForTest(1, s_case.delay_s, s_case.period_s, 1);
            TRKAPP_InitAlertChannels();
            TRKAPP_StartAlertChannels(0, 2);
            for (uint32_t t = 0; t < s_case.check_ms; t += 10) Pass(10);
            EXPECT_EQ(TRKAPP_IsAlertChannelActive(), s_case.active);
        });
    }
}

TEST_F(TrkappAlerts, ChannelsNeedEnableAndHeldStopsThem) {
    Configure("0x012216 = 1\n");
    Run([] {
        TRKAPP_SetAlertChannelConfigForTest(0, 0, 0, 1);
        TRKAPP_InitAlertChannels();
        TRKAPP_SetAlertChannelsEnabled(0);
        TRKAPP_StartAlertChannels(0, 1);
        EXPECT_FALSE(TRKAPP_IsAlertChannelActive()) << "disabled";
        TRKAPP_ToggleAlertChannelsEnable();
        TRKAPP_StartAlertChannels(0, 3);
        EXPECT_TRUE(TRKAPP_IsAlertChannelActive());
        TRKAPP_SetAlertChannelsHeld(1);
        EXPECT_FALSE(TRKAPP_IsAlertChannelActive()) << "held with 0x012216 set";
        // The notices of the two switches: kind 0 with 1 (off), then 0 (on).
        std::vector<uint32_t> values;
        for (const Bytes& m : perstest::Numbered(Drain(), 0x1C5C)) {
            if (be::Get32(m.data() + 12) == 0) values.push_back(be::Get32(m.data() + 16));
        }
        EXPECT_EQ(values, (std::vector<uint32_t>{1, 0}));
        // Not initialised: enabling disables.
        TRKAPP_ClearAlertChannelsInitialised();
        TRKAPP_SetAlertChannelsEnabled(1);
        EXPECT_EQ(TRKAPP_GetAlertChannelFlagsForTest() & 4u, 0u);
        Drain();
    });
}

TEST_F(TrkappAlerts, IndicationMaskTwoFollowsTheMode) {
    Configure("0x018211[0..1] = 2\n");
    Run([] {
        ASSERT_EQ(TRKAPP_GetIndicationMode(), 1) << "type 2: the mode starts on";
        TRKAPP_SetIndicationMask(2, 1);
        EXPECT_EQ(TRKAPP_GetIndicationMode(), 0) << "mask 2 switched the mode off";
        EXPECT_EQ(g_provider.last15, 0);
        TRKAPP_SetIndicationMask(1, 1);
        TRKAPP_SetIndicationMask(1, 0);
        EXPECT_EQ(TRKAPP_GetIndicationMode(), 0) << "mask 1 does not follow";
        TRKAPP_SetIndicationMask(2, 0);
        EXPECT_EQ(TRKAPP_GetIndicationMode(), 1) << "cleared: the mode on again";
        EXPECT_EQ(g_provider.last15, 1);
        EXPECT_EQ(g_provider.calls[14], 4u);
        const auto all = Drain();
        EXPECT_EQ(perstest::Numbered(all, 0x200B).size(), 1u);
        EXPECT_EQ(perstest::Numbered(all, 0x200A).size(), 1u);
        // A set mask 2 without the mode on leaves the mode alone.
        TRKAPP_IndicationModeOff(1);
        TRKAPP_SetIndicationMask(2, 1);
        TRKAPP_SetIndicationMask(2, 0);
        EXPECT_EQ(TRKAPP_GetIndicationMode(), 0);
        // Switching on by request clears a set indication bit.
        TRKAPP_SetIndicationMask(1, 1);
        EXPECT_TRUE(TRKAPP_SetIndicationModeOn(1));
        EXPECT_FALSE(TRKAPP_IsAnyIndicationBitSet());
        // Mode bit 0 of 0x2811 refuses the on request.
        TRKAPP_IndicationModeOff(1);
        TRKAPP_SetIndicationModeBits(1, 0, 0);
        EXPECT_EQ(g_provider.calls[16], 1u);
        Drain();
        EXPECT_FALSE(TRKAPP_SetIndicationModeOn(1));
        const auto refusals = perstest::Numbered(Drain(), PERS_MSG_1C4A);
        ASSERT_EQ(refusals.size(), 1u);
        EXPECT_EQ(be::Get32(refusals[0].data() + 12), 2u);
    });
}

TEST_F(TrkappAlerts, ModeCannotBeSwitchedForOtherTypes) {
    Run([] {
        EXPECT_EQ(TRKAPP_GetIndicationMode(), 0);
        EXPECT_FALSE(TRKAPP_IndicationModeOn(1));
        EXPECT_TRUE(perstest::Numbered(Drain(), PERS_MSG_1C4A).empty()) << "a quiet refusal";
        EXPECT_FALSE(TRKAPP_IndicationModeOff(0));
        EXPECT_EQ(perstest::Numbered(Drain(), PERS_MSG_1C4A).size(), 1u);
    });
}

uint32_t CallBackAttempts() {
    uint8_t running = 0;
    return TRKAPP_GetCallBackAttemptsForTest(&running);
}

TEST_F(TrkappAlerts, CallBackGivesUpAfterItsLastRetry) {
    Run([] {
        // Without the request client every submission is refused: a retry
        // every 2000 ms, 150 of them after the first attempt.
        TRKAPP_CallRequest request{};
        request.type = 3;
        TRKAPP_SetCallBackRequestForTest(&request);
        TRKAPP_StartCallBack();
        Pass(1990);
        EXPECT_EQ(CallBackAttempts(), 0u);
        Pass(20);
        EXPECT_EQ(CallBackAttempts(), 1u);
        // Steps of 100 ms: each retry runs within 100 ms of its time.
        for (int i = 0; i < 3400; ++i) Pass(100);
        EXPECT_EQ(CallBackAttempts(), TRKAPP_CALLBACK_MAX_RETRIES);
        // A second start while running does nothing; done ends the sequence.
        TRKAPP_StartCallBack();
        EXPECT_EQ(CallBackAttempts(), TRKAPP_CALLBACK_MAX_RETRIES);
        TRKAPP_CallBackResult(0);
        uint8_t running = 1;
        EXPECT_EQ(TRKAPP_GetCallBackAttemptsForTest(&running), 0u);
        EXPECT_EQ(running, 0);
    });
}

TEST_F(TrkappAlerts, CallBackRetryDelaysByResult) {
    Run([] {
        struct Case {
            uint32_t result;
            uint32_t delay_ms;  // 0: no retry
        };
        const Case cases[] = {{3, 10000}, {1, 2000}, {2, 2000}, {4, 2000}, {7, 0}, {0, 0}};
        TRKAPP_CallRequest request{};
        request.type = 3;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.result);
            TRKAPP_SetCallBackRequestForTest(&request);
            ASSERT_EQ(TRKAPP_GetCallBackRetryMsForTest(), 0u);
            TRKAPP_CallBackResult(c.result);
            // A timer runs at least its time: up to one tick more.
            EXPECT_NEAR(TRKAPP_GetCallBackRetryMsForTest(), c.delay_ms, c.delay_ms == 0 ? 0 : 10);
        }
        // A waiting retry is not restarted by a later result.
        TRKAPP_SetCallBackRequestForTest(&request);
        TRKAPP_CallBackResult(3);
        TRKAPP_CallBackResult(1);
        EXPECT_NEAR(TRKAPP_GetCallBackRetryMsForTest(), 10000u, 10);
        TRKAPP_SetCallBackRequestForTest(&request);
    });
}

}  // namespace

}  // namespace trkapp_alerts_test
