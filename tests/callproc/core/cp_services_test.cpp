// The CP core's service functions: the value listener list (growth,
// duplicates, the kind check, the mutex held while listeners run), the DSP
// request hook with its record-list answer, the DSP status watch, the
// revert channel and the scan side's busy query.
#include "callproc/core/cp_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/core/cp_dsp_glue.h"
#include "callproc/core/cp_state.h"
#include "callproc/scan/cp_vote_sampler.h"
#include "signalling/stun/sig_stun.h"
#include "tests/callproc/scan/scan_support.h"
#include "tests/radio_hw/rf_support.h"

namespace cp_services_test {

namespace {

using drvtest::OnBoard;
using drvtest::RunCalls;

std::string g_log;

template <char Name>
void Listener(const CP_ValueNotice* n) {
    g_log += std::string(1, Name) + ":" + std::to_string(n->kind) + "/" + std::to_string(n->second) + "/" +
             std::to_string(n->value) + " ";
}

template <char Name>
void ValueHook(uint32_t code) {
    g_log += std::string(1, Name) + ":" + std::to_string(code) + " ";
}

// The "PERS task" start registers call processing's radio-event listener
// once (error 67 while the event list does not take listeners) and clears
// both value hooks; each radio event then reaches the hooks that are set.
TEST(CpServices, ValueHooksHearRadioEvents) {
    const auto r = OnBoard([] {
        SIG_StunResetForTest();
        CP_ServicesResetForTest();
        g_log.clear();
        CP_InitValueHooks();
        EXPECT_TRUE(drvtest::Reported(CP_ERR_VALUE_HOOKS_LISTENER));
        SIG_InitRadioEventList();
        CP_SetValueHook(0, ValueHook<'a'>);
        CP_InitValueHooks();
        CP_InitValueHooks();
        EXPECT_EQ(SIG_RadioEventListenerCount(), 1u);
        SIG_BroadcastRadioEvent(32);
        EXPECT_EQ(g_log, "") << "the hooks were cleared";
        CP_SetValueHook(0, ValueHook<'a'>);
        CP_SetValueHook(1, ValueHook<'b'>);
        CP_SetValueHook(2, ValueHook<'c'>);  // there are two
        SIG_BroadcastRadioEvent(31);
        EXPECT_EQ(g_log, "a:31 b:31 ");
        CP_SetValueHook(0, nullptr);
        SIG_BroadcastRadioEvent(32);
        EXPECT_EQ(g_log, "a:31 b:31 b:32 ");
        CP_ServicesResetForTest();
        SIG_StunResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(CpServices, ValueListeners) {
    const auto r = OnBoard([] {
        CP_ServicesResetForTest();
        EXPECT_FALSE(CP_AddValueListener(Listener<'a'>));  // not initialised yet
        CP_InitValueListeners();
        CP_InitValueListeners();  // once
        CP_NotifyValueListeners(1, 0, 7);
        EXPECT_EQ(CP_GetListenedValue(), 7);

        // Added: called at once with {0, 0, current value}; a second add of
        // the same listener keeps one entry and calls nobody.
        g_log.clear();
        EXPECT_TRUE(CP_AddValueListener(Listener<'a'>));
        EXPECT_TRUE(CP_AddValueListener(Listener<'a'>));
        EXPECT_EQ(g_log, "a:0/0/7 ");
        EXPECT_EQ(CP_ValueListenerCountForTest(), 1u);

        // Capacity 2, then 4 at the third and 6 at the fifth.
        const struct {
            CP_ValueListener* fn;
            uint32_t capacity;
        } adds[] = {{Listener<'b'>, 2}, {Listener<'c'>, 4}, {Listener<'d'>, 4}, {Listener<'e'>, 6}};
        for (const auto& a : adds) {
            EXPECT_TRUE(CP_AddValueListener(a.fn));
            EXPECT_EQ(CP_ValueListenerCapacityForTest(), a.capacity) << CP_ValueListenerCountForTest();
        }

        // Everyone in list order; removal closes the gap in order.
        g_log.clear();
        CP_RemoveValueListener(Listener<'b'>);
        CP_NotifyValueListeners(8, 3, 0x1234);
        EXPECT_EQ(g_log, "a:8/3/4660 c:8/3/4660 d:8/3/4660 e:8/3/4660 ");

        // Kind 9: the value is stored, error 211, nobody is told.
        g_log.clear();
        CP_NotifyValueListeners(9, 0, 55);
        EXPECT_EQ(g_log, "");
        EXPECT_EQ(CP_GetListenedValue(), 55);
        EXPECT_TRUE(drvtest::Reported(CP_ERR_VALUE_KIND));
        CP_ServicesResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Listeners run with the list's kernel mutex held: a thread that adds a
// listener meanwhile waits until the notification is over.
cyg_sem_t g_in_listener, g_release;
std::vector<std::string> g_order;
void SlowListener(const CP_ValueNotice* n) {
    if (n->kind != 2) return;
    g_order.push_back("listener begins");
    cyg_semaphore_post(&g_in_listener);
    cyg_semaphore_wait(&g_release);
    g_order.push_back("listener ends");
}

TEST(CpServices, ListenersRunUnderTheMutex) {
    const auto r = OnBoard([] {
        CP_ServicesResetForTest();
        CP_InitValueListeners();
        ASSERT_TRUE(CP_AddValueListener(SlowListener));
        g_order.clear();
        cyg_semaphore_init(&g_in_listener, 0);
        cyg_semaphore_init(&g_release, 0);
        drvtest::StartThread(
            [](cyg_addrword_t) {
                cyg_semaphore_wait(&g_in_listener);
                cyg_semaphore_post(&g_release);  // lets the listener end once this thread blocks
                CP_AddValueListener(Listener<'x'>);
                g_order.push_back("added");
            },
            1, 9);
        CP_NotifyValueListeners(2, 0, 1);
        cyg_thread_delay(2);
        EXPECT_EQ(g_order, (std::vector<std::string>{"listener begins", "listener ends", "added"}));
        EXPECT_EQ(CP_ValueListenerCountForTest(), 2u);
        CP_ServicesResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

void Wait(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
        RunCalls(OS_TASK_CP);
        cyg_thread_delay(1);
    }
    RunCalls(OS_TASK_CP);
}

// A status other than 1 stops the radio 10 s after the last such report,
// with that status as the code; a later 1 neither cancels the stop nor
// becomes its code; 1 alone never stops it.
TEST(CpServices, DspStatusWatch) {
    struct Case {
        std::vector<uint16_t> statuses;  // 2 s apart
        bool stops;
        uint32_t code;
        uint32_t after_last_ms;  // when it stops, counted from the last report other than 1
    };
    const Case cases[] = {
        {{1}, false, 0, 0},
        {{2}, true, 2, 10000},
        {{2, 1}, true, 2, 10000},  // the code is the 2, not the later 1
        {{3, 5}, true, 5, 10000},  // restarted by the second report
    };
    for (const Case& c : cases) {
        const auto r = OnBoard([&c] {
            CP_ServicesResetForTest();
            CP_SetCpState(CP_STATE_OPERATING);
            uint32_t since_last = 0;
            for (uint16_t s : c.statuses) {
                uint8_t payload[2] = {static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s)};
                CP_OnDspMessage91(payload);
                EXPECT_EQ(CP_DspLastStatusForTest(), s);
                if (s != 1) since_last = 0;
                Wait(2000);
                since_last += 2000;
            }
            if (c.stops) {
                Wait(c.after_last_ms - since_last - 50);
                g_log = "alive";
                Wait(100);
            } else {
                Wait(30000);
            }
            g_log = "ended";
        });
        EXPECT_EQ(r.fatal, c.stops) << c.statuses.size();
        if (c.stops) {
            EXPECT_EQ(r.code, c.code) << r.info;
            EXPECT_EQ(r.info, 0u);
            EXPECT_EQ(g_log, "alive");
        }
    }
}

// In CP states 1 and 4 the DSP's status and record list are dropped.
TEST(CpServices, DspReportsGatedByTheCpState) {
    const auto r = OnBoard([] {
        CP_ServicesResetForTest();
        uint8_t status[2] = {0, 2};
        uint8_t answer[8] = {0x00, 0x01, 3, 0};  // an error: a fatal stop if taken
        for (uint32_t state : {1u, 4u}) {
            CP_SetCpState(state);
            CP_OnDspMessage91(status);
            CP_OnDspMessage93(answer);
        }
        EXPECT_EQ(CP_DspLastStatusForTest(), 0);
        Wait(20000);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

std::vector<uint8_t> g_hook_data;
void Hook(const uint8_t* data) { g_hook_data.assign(data, data + 4); }

TEST(CpServices, DspRequestAndItsAnswer) {
    const auto r = dsptest::OnDsp([] {
        CP_ServicesResetForTest();
        CP_InitDspRequest();
        EXPECT_EQ(dsptest::Dsp().CountRequests(CP_DSP_MSG_ENABLE_STATUS), 1u);
        CP_InitDspRequest();  // once
        EXPECT_EQ(dsptest::Dsp().CountRequests(CP_DSP_MSG_ENABLE_STATUS), 1u);

        const uint8_t nothing[4] = {1, 2, 0, 4};  // third byte 0: nothing is asked
        CP_DspRequestWithHook(nothing, Hook);
        EXPECT_FALSE(CP_DspRequestPendingForTest());
        EXPECT_EQ(dsptest::Dsp().CountRequests(CP_DSP_MSG_REQUEST), 0u);

        const uint8_t ask[4] = {1, 2, 3, 4};
        CP_DspRequestWithHook(ask, Hook);
        EXPECT_TRUE(CP_DspRequestPendingForTest());
        const plat::DspModel::Request* sent = dsptest::Dsp().LastRequest(CP_DSP_MSG_REQUEST);
        ASSERT_NE(sent, nullptr);
        ASSERT_EQ(sent->items.size(), 1u);
        EXPECT_EQ(sent->items[0].bytes, (std::vector<uint8_t>{1, 2, 3, 4}));

        // A record with code 0 leaves the hook waiting; the next one is its answer.
        const uint8_t empty[8] = {0, 0, 0, 0, 9, 9, 9, 9};
        CP_OnDspRecordList(empty);
        EXPECT_TRUE(CP_DspRequestPendingForTest());
        const uint8_t answer[8] = {0, 0, 7, 0, 0xA, 0xB, 0xC, 0xD};
        CP_OnDspRecordList(answer);
        EXPECT_EQ(g_hook_data, (std::vector<uint8_t>{0xA, 0xB, 0xC, 0xD}));
        EXPECT_FALSE(CP_DspRequestPendingForTest());

        // An error value in the answer stops the radio: code byte, error value.
        CP_DspRequestWithHook(ask, Hook);
        const uint8_t failed[8] = {0x01, 0x02, 7, 0};
        CP_OnDspRecordList(failed);
        ADD_FAILURE() << "no stop";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, 7u);
    EXPECT_EQ(r.info, 0x0102u);
}

uint16_t g_current = 6;
bool CurrentChannel(uint16_t* out) {
    *out = g_current;
    return true;
}

// Revert modes: 0 none, 1 the current channel, 2 the configured one; a mode
// this radio does not know names no channel.
TEST(CpServices, RevertChannel) {
    const auto r = OnBoard([] {
        rftest::NoDatabases();
        rftest::Db0(1)
            .Set(0x010532, 0, {0})
            .Set(0x010532, 1, {1})
            .Set(0x010532, 2, {2})
            .Set(0x010533, 2, {5})
            .Set(0x010532, 3, {3})
            .Load();
        CP_InitChannelHooks();
        CP_InstallChannelProvider(CurrentChannel);
        const struct {
            uint16_t channel;
            bool answer;
            uint16_t out;
        } cases[] = {{0, false, 0xAAAA}, {1, true, 6}, {2, true, 5}, {3, false, 0xAAAA}};
        for (const auto& c : cases) {
            uint16_t out = 0xAAAA;
            EXPECT_EQ(CP_GetRevertChannel(c.channel, &out), c.answer) << c.channel;
            EXPECT_EQ(out, c.out) << c.channel;
        }
        CP_InstallChannelProvider(nullptr);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Busy while the sampler runs unheld, or while a scan runs that has not
// landed and is not paused.
TEST(CpServices, ScanSideBusy) {
    const auto r = scantest::OnTx([] {
        scantest::StartScanSide();
        const struct {
            uint32_t sampler;
            bool scanning;
            bool busy;
        } cases[] = {
            {CP_SAMPLER_IDLE, false, false},    {CP_SAMPLER_MEASURING, false, true},
            {CP_SAMPLER_TUNING, false, true},   {CP_SAMPLER_HELD, false, false},
            {CP_SAMPLER_HELD, true, true},      {CP_SAMPLER_IDLE, true, true},
        };
        for (const auto& c : cases) {
            CP_SamplerForceStateForTest(c.sampler);
            CP_ScanForceStateForTest(c.scanning ? CP_SCAN_ST_TUNING : CP_SCAN_ST_IDLE);
            EXPECT_EQ(CP_IsScanSideBusy(), c.busy) << c.sampler << " " << c.scanning;
        }
        CP_SamplerInit();
        CP_ScanForceStateForTest(CP_SCAN_ST_IDLE);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace cp_services_test
