// Supervision timers A and B on the trunked configuration: B's timeline
// with the alert action, the repeat count of the alert repeats, the two
// machines' alert excluding each other, the channel check, the refused
// disable, the per-mille progress, the sensor request and the whole sensor
// path through the accelerometer model, the configuration's reports, the
// switch, the held alert and the list side's hand-over of event 0x2C5C.
#include "trunked_app/trkapp_supervision.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "drivers/panel_ind.h"
#include "mmi_screens/lists/uilist_nav.h"
#include "pers/pers_dispatch.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/storage/nv_support.h"
#include "tests/trunked_app/trkapp_config_support.h"
#include "tests/trunking/trk_support.h"

namespace trkapp_supervision_test {

namespace {

using Bytes = std::vector<uint8_t>;

// What the module posted to the "PERS task" (events included), in order.
std::vector<Bytes> g_sent;
// Whether the common dispatcher takes 0x2844 and 0x0C4B (the sensor path).
bool g_sensor_path = false;

uint16_t Number(const Bytes& m) {
    OS_Message h{};
    std::memcpy(&h, m.data(), sizeof h);
    return h.number;
}

// Runs the "PERS task"'s queue: call-messages run, the timers' events and
// 0x2C5C go through the list navigation's entry (its supervision rows and
// the list side), everything is recorded.
void Pump() {
    drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* m) {
        const auto* p = reinterpret_cast<const uint8_t*>(m);
        g_sent.emplace_back(p, p + m->length);
        switch (m->number) {
            case TRKAPP_EVT_SUP_A_EXPIRED:
            case TRKAPP_EVT_SUP_B_EXPIRED:
            case TRKAPP_EVT_SUP_REPEAT:
            case TRKAPP_EVT_SUP_SENSOR: UILIST_NavHandleMessage(m, 0); break;
            case TRKAPP_MSG_SUP_SENSOR:
            case 0x0C4B:
                if (g_sensor_path) PERS_DispatchGroup1C(m);
                break;
            default: break;
        }
    });
}

// Lets virtual time pass in 100 ms steps, running what the timers post.
void Pass(uint64_t ms) {
    while (ms > 0) {
        const uint32_t step = ms > 100 ? 100 : static_cast<uint32_t>(ms);
        OS_SleepMs(step);
        Pump();
        ms -= step;
    }
}

std::vector<Bytes> Take(uint16_t number) {
    std::vector<Bytes> out;
    for (const Bytes& m : g_sent) {
        if (Number(m) == number) out.push_back(m);
    }
    return out;
}

std::vector<uint32_t> Words12(uint16_t number) {
    std::vector<uint32_t> v;
    for (const Bytes& m : Take(number)) v.push_back(be::Get32(&m[12]));
    return v;
}

uint32_t Alerts() { return static_cast<uint32_t>(Take(TRKAPP_EVT_SUP_ALERT).size()); }

TRKAPP_SupervisionView View() {
    TRKAPP_SupervisionView v{};
    TRKAPP_SupervisionViewForTest(&v);
    return v;
}

bool Reported(uint32_t code) {
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) return true;
    }
    return false;
}

// A message with a word at 12 (the 0x1C00 shape).
Bytes Msg(uint16_t number, uint32_t word, uint8_t byte8 = 0) {
    Bytes m(16, 0);
    const OS_Message h{16, number, OS_MSG_KIND_QUEUED};
    std::memcpy(m.data(), &h, sizeof h);
    m[8] = byte8;
    be::Put32(&m[12], word);
    return m;
}
const OS_Message* AsMsg(const Bytes& m) { return reinterpret_cast<const OS_Message*>(m.data()); }

// Supervision always on (mode 1) with B only (kind 2), alert action 3 (an
// event; allowed on every channel with the entry-selection flag).
constexpr const char* kAlwaysB = "0x01D700 = 1\n0x01D702 = 2\n0x01D701 = 3\n";

class Supervision : public trkapptest::TrunkedDbFixture {
protected:
    void LoadConfig(const std::string& overlay) { LoadTrunked(overlay); }
    // Runs body on a booted board (virtual time, 8 hours at most).
    void Check(const std::function<void()>& body) {
        static std::function<void()> b;
        b = body;
        const drvtest::Result r = drvtest::OnBoard(
            [] {
                DB_ResetAccessors();
                SYSERR_ResetForTest();
                TRKAPP_SupervisionResetForTest();
                g_sent.clear();
                g_sensor_path = false;
                b();
            },
            8ull * 3600 * 1000);
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
    }
};

// 0x01D704 = 3600, 0x01D705 = 10: B goes 1 -> 2 after 3600 s, 2 -> 3 after
// 10 s with the alert action, 3 -> 1 after 20 s; each change is reported.
TEST_F(Supervision, BRunsThroughPreAlertAndAlertBackToRunning) {
    LoadConfig(std::string(kAlwaysB) + "0x01D704 = 3600\n0x01D705 = 10\n");
    Check([] {
        TRKAPP_LoadSupervisionTimerConfig(0, 1);
        Pump();
        EXPECT_EQ(View().b_state, 1u);
        struct Step {
            uint64_t ms;
            uint8_t state;
            uint32_t alerts;
        };
        const Step steps[] = {{3599500, 1, 0}, {1000, 2, 0}, {9000, 2, 0}, {1000, 3, 1}, {19000, 3, 1}, {1000, 1, 1}};
        uint64_t at = 0;
        for (const Step& s : steps) {
            Pass(s.ms);
            at += s.ms;
            EXPECT_EQ(View().b_state, s.state) << "at " << at << " ms";
            EXPECT_EQ(Alerts(), s.alerts) << "at " << at << " ms";
        }
        EXPECT_EQ(Words12(TRKAPP_MSG_SUP_STATE), (std::vector<uint32_t>{1, 2, 3, 1}));
        EXPECT_FALSE(Reported(TRKAPP_ERR_SUP_B_RUN_ZERO));
    });
}

// Repeat count 2 (suspend on alert): each alert repeat that expires runs the
// alert action again; once the count is used, the next change to 4 is 1.
TEST_F(Supervision, AlertRepeatsUseTheRepeatCount) {
    LoadConfig(std::string(kAlwaysB) + "0x01D704 = 5\n0x01D705 = 1\n0x01D70C = 2\n");
    Check([] {
        TRKAPP_LoadSupervisionTimerConfig(1, 1);
        Pass(6500);  // 1 -> 2 -> 3: suspended in the alert
        ASSERT_EQ(View().b_state, 3u);
        EXPECT_TRUE(View().b_suspended);
        EXPECT_EQ(Alerts(), 1u);
        Pass(30000);
        EXPECT_EQ(View().b_state, 3u) << "a suspended alert stays";
        for (uint32_t n = 1; n <= 2; ++n) {
            TRKAPP_SupervisionChannelLost(nullptr);  // resume with the repeat flag
            Pump();
            EXPECT_EQ(View().b_state, 4u) << n;
            EXPECT_EQ(View().repeat_count, 2 - n);
            Pass(2500);
            EXPECT_EQ(View().b_state, 3u) << n;
            EXPECT_EQ(Alerts(), 1 + n);
        }
        // The count carried by the events: 1, then 0.
        const auto events = Take(TRKAPP_EVT_SUP_ALERT);
        EXPECT_EQ(events[1][8], 1u);
        EXPECT_EQ(events[2][8], 0u);
        TRKAPP_SupervisionChannelLost(nullptr);
        Pump();
        EXPECT_EQ(View().b_state, 1u);
        EXPECT_EQ(Alerts(), 3u);
    });
}

// With both machines on, either one's alert sends the other to 0, and a
// machine cannot start while the other is in its alert.
TEST_F(Supervision, OneMachinesAlertIdlesTheOther) {
    LoadConfig("0x01D700 = 1\n0x01D702 = 3\n0x01D701 = 3\n");
    Check([] {
        TRKAPP_LoadSupervisionTimerConfig(0, 1);
        TRKAPP_SupervisionArm(2);
        Pump();
        ASSERT_EQ(View().a_state, 1u);
        ASSERT_EQ(View().b_state, 1u);

        TRKAPP_SupervisionSetA(3);
        EXPECT_EQ(View().a_state, 3u);
        EXPECT_EQ(View().b_state, 0u);
        TRKAPP_SupervisionSetB(1);
        EXPECT_EQ(View().b_state, 0u) << "A in its alert holds B at 0";

        TRKAPP_SupervisionSetA(1);
        TRKAPP_SupervisionSetB(3);
        EXPECT_EQ(View().b_state, 3u);
        EXPECT_EQ(View().a_state, 0u);
        TRKAPP_SupervisionSetA(2);
        EXPECT_EQ(View().a_state, 0u) << "B in its alert holds A at 0";
        Pump();
        EXPECT_EQ(Take(TRKAPP_MSG_SUP_STATE).back()[15], 3u);
    });
}

// Without entry selection the channel's 0x011509 decides: a channel with
// it clear gives state 6, an allowed one brings the machine to 1, and back.
TEST_F(Supervision, ChannelCheckGivesStateSix) {
    LoadConfig("0x01D700 = 1\n0x01D702 = 2\n0x011509[0] = 0\n0x011509[1] = 1\n");
    Check([] {
        TRKAPP_LoadSupervisionTimerConfig(0, 0);
        TRKAPP_SupervisionChannelChanged(0);
        EXPECT_EQ(View().b_state, 6u);
        EXPECT_FALSE(View().b_timer_running);
        TRKAPP_SupervisionChannelChanged(1);
        EXPECT_EQ(View().b_state, 1u);
        EXPECT_TRUE(View().b_timer_running);
        TRKAPP_SupervisionSetB(2);
        TRKAPP_SupervisionChannelChanged(1);
        EXPECT_EQ(View().b_state, 2u) << "an allowed channel leaves a running machine alone";
        TRKAPP_SupervisionChannelChanged(0);
        EXPECT_EQ(View().b_state, 6u);
        TRKAPP_SupervisionSetB(4);  // no repeat left: 1, which the channel turns to 6
        EXPECT_EQ(View().b_state, 6u);
    });
}

// The user's disable is refused during an alert (0x1C60 value 3) and
// accepted once the machines are back to running.
TEST_F(Supervision, DisableDuringAnAlertIsRefused) {
    LoadConfig("0x01D700 = 2\n0x01D70E = 1\n0x01D702 = 2\n0x01D701 = 3\n");
    Check([] {
        TRKAPP_LoadSupervisionTimerConfig(0, 1);
        Pump();
        EXPECT_EQ(Words12(TRKAPP_MSG_SUP_CONTROL), (std::vector<uint32_t>{TRKAPP_SUP_STARTED}));
        ASSERT_TRUE(View().enabled);
        TRKAPP_SupervisionSetB(3);
        TRKAPP_SupervisionControl(TRKAPP_SUP_CMD_DISABLE);
        Pump();
        EXPECT_TRUE(View().enabled);
        EXPECT_EQ(View().b_state, 3u);
        EXPECT_EQ(Words12(TRKAPP_MSG_SUP_CONTROL).back(), TRKAPP_SUP_DISABLE_REFUSED);

        TRKAPP_SupervisionSetB(1);
        TRKAPP_SupervisionControl(TRKAPP_SUP_CMD_DISABLE);
        Pump();
        EXPECT_FALSE(View().enabled);
        EXPECT_EQ(View().b_state, 0u);
        EXPECT_FALSE(View().progress_running);
        EXPECT_EQ(Words12(TRKAPP_MSG_SUP_CONTROL).back(), TRKAPP_SUP_DISABLED);
        TRKAPP_SupervisionControl(TRKAPP_SUP_CMD_ENABLE);
        Pump();
        EXPECT_EQ(View().b_state, 1u);
        EXPECT_EQ(Words12(TRKAPP_MSG_SUP_CONTROL).back(), TRKAPP_SUP_ENABLED);
    });
}

// B in 1 with 1800 s left of 3600: 1800 x 999 / 3600 = 499 per mille,
// posted as 0x1C5F with the seconds remaining.
TEST_F(Supervision, ProgressIsPerMilleOfTheGoverningMachine) {
    LoadConfig(std::string(kAlwaysB) + "0x01D704 = 3600\n");
    Check([] {
        TRKAPP_LoadSupervisionTimerConfig(0, 1);
        Pass(1800000);
        EXPECT_EQ(View().per_mille, 499u);
        const auto progress = Take(TRKAPP_MSG_SUP_PROGRESS);
        ASSERT_FALSE(progress.empty());
        const Bytes& last = progress.back();
        EXPECT_EQ(last.size(), 20u);
        EXPECT_EQ(be::Get16(&last[12]), 499u);
        const uint32_t seconds = be::Get32(&last[16]);
        EXPECT_GE(seconds, 1800u);
        EXPECT_LE(seconds, 1802u);
        // Every report is a change: the figure only falls while B runs.
        for (size_t i = 1; i < progress.size(); ++i) {
            EXPECT_LT(be::Get16(&progress[i][12]), be::Get16(&progress[i - 1][12]));
        }
    });
}

// The configuration's sensor request: kind -> direction, selector ->
// thresholds (high byte first); a bad selector is reported and sends
// 0x3C2D, a bad kind is reported; B alone sends nothing.
TEST_F(Supervision, SensorRequestCarriesDirectionAndThresholds) {
    struct Case {
        uint32_t kind, selector;
        bool sent;
        uint32_t direction;
        uint16_t pair;
        uint32_t report;
    };
    const Case cases[] = {
        {0, 0, true, 1, 0x3C2D, 0},  {1, 1, true, 0, 0x3C37, 0},
        {3, 2, true, 1, 0x2D28, 0},  {4, 3, true, 0, 0x1E19, 0},
        {1, 7, true, 0, 0x3C2D, TRKAPP_ERR_SUP_THRESHOLDS},
        {2, 2, false, 0, 0, 0},      {9, 2, false, 0, 0, TRKAPP_ERR_SUP_KIND},
    };
    for (const Case& c : cases) {
        LoadConfig("0x01D700 = 2\n0x01D702 = " + std::to_string(c.kind) + "\n0x01D70D = " +
                   std::to_string(c.selector) + "\n");
        static const Case* cur;
        cur = &c;
        Check([] {
            TRKAPP_LoadSupervisionTimerConfig(1, 1);
            Pump();
            const auto sent = Take(TRKAPP_MSG_SUP_SENSOR);
            ASSERT_EQ(sent.size(), cur->sent ? 1u : 0u) << cur->kind << "/" << cur->selector;
            if (cur->sent) {
                EXPECT_EQ(sent[0].size(), 20u);
                EXPECT_EQ(be::Get32(&sent[0][12]), cur->direction);
                EXPECT_EQ(be::Get16(&sent[0][16]), cur->pair);
            }
            if (cur->report != 0) {
                EXPECT_TRUE(Reported(cur->report)) << cur->kind << "/" << cur->selector;
            }
        });
    }
}

// Kind 1 (A, motion): 0x2844 becomes 0x9002 to the "IO_HI task", the
// accelerometer model still for the still time answers 0x0C4B 2, which
// comes back as event 0x2C5C and arms A (state 1); a jump answers 1 and
// A goes back to 0.
TEST_F(Supervision, MotionSensorArmsAndDisarmsA) {
    LoadConfig("0x01D700 = 1\n0x01D702 = 1\n0x01D701 = 3\n0x01D70D = 0\n");
    Check([] {
        IND_ResetForTest();
        g_sensor_path = true;
        TRKAPP_LoadSupervisionTimerConfig(1, 1);
        Pump();
        EXPECT_EQ(View().a_state, 0u) << "A waits for the sensor";

        // The "IO_HI task" takes the configuration.
        bool configured = false;
        drvtest::TakeMessages(OS_TASK_IO_HI, [&](OS_Message* m) {
            if (m->number != MOT_MSG_CONFIGURE) return;
            MOT_ConfigMessage c{};
            std::memcpy(&c, m, sizeof c);
            EXPECT_EQ(c.mode, MOT_MODE_MOTION);
            EXPECT_EQ(c.upper_angle, 60u);
            EXPECT_EQ(c.lower_angle, 45u);
            MOT_Configure(m);
            configured = true;
        });
        ASSERT_TRUE(configured);
        MOT_Sample();  // configures the chip
        cyg_thread_delay(6);
        drvtest::RunCalls(OS_TASK_IO_HI);

        auto feed = [](int16_t x, int samples) {
            for (int i = 0; i < samples; ++i) {
                drvtest::Board().accel.PushSample({static_cast<int16_t>(-x), 0, 0});
                MOT_Sample();
                Pump();
            }
        };
        feed(0, 30);
        EXPECT_TRUE(View().armed);
        EXPECT_EQ(View().a_state, 1u);
        EXPECT_TRUE(View().a_timer_running);
        feed(200, 1);
        EXPECT_FALSE(View().armed);
        EXPECT_EQ(View().a_state, 0u);
        const auto events = Take(TRKAPP_EVT_SUP_SENSOR);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0][8], 2u);
        EXPECT_EQ(events[1][8], 1u);
    });
}

// A zero duration is reported at every load, mode 0 included, and used: a
// B started into a state of 0 ms reports 835 and runs on within two ticks.
// The shipped values load without any report.
TEST_F(Supervision, ZeroDurationsAreReportedAndUsed) {
    struct Case {
        const char* field;
        uint32_t code;
    };
    static const Case cases[] = {{"0x01D704", TRKAPP_ERR_SUP_B_RUN_ZERO},
                          {"0x01D705", TRKAPP_ERR_SUP_B_PRE_ZERO},
                          {"0x01D707", TRKAPP_ERR_SUP_A_RUN_ZERO},
                          {"0x01D708", TRKAPP_ERR_SUP_A_PRE_ZERO}};
    for (const Case& c : cases) {
        LoadConfig(std::string(c.field) + " = 0\n");  // mode 0
        static const Case* cur;
        cur = &c;
        Check([] {
            TRKAPP_LoadSupervisionTimerConfig(0, 0);
            EXPECT_TRUE(Reported(cur->code)) << cur->field;
            for (const Case& other : cases) {
                if (other.code != cur->code) {
                    EXPECT_FALSE(Reported(other.code)) << cur->field;
                }
            }
        });
    }
    LoadConfig("");
    Check([] {
        TRKAPP_LoadSupervisionTimerConfig(1, 1);
        Pump();
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        EXPECT_EQ(View().b_duration[1], 3600000u);
        EXPECT_EQ(View().a_duration[1], 30000u);
        EXPECT_EQ(View().a_duration[4], 2000u);
        const auto config = Take(TRKAPP_MSG_SUP_CONFIG);
        ASSERT_EQ(config.size(), 1u);
        EXPECT_EQ(be::Get32(&config[0][24]), 0u) << "mode 0 reports no running time";
    });
    LoadConfig(std::string(kAlwaysB) + "0x01D704 = 0\n");
    Check([] {
        TRKAPP_LoadSupervisionTimerConfig(0, 1);
        EXPECT_TRUE(Reported(TRKAPP_ERR_SUP_B_NO_DURATION));
        EXPECT_EQ(View().b_state, 1u);
        Pass(20);
        EXPECT_EQ(View().b_state, 2u);
    });
}

// The user switch: off while enabled disables and broadcasts radio event
// 11, on while disabled enables with event 10, the other two combinations
// answer 0x1C60 value 4 (not for kind byte 4); with mode 0 it is ignored.
TEST_F(Supervision, SwitchEnablesAndDisables) {
    static std::vector<uint32_t> events;
    LoadConfig("0x01D700 = 2\n0x01D70E = 1\n0x01D702 = 2\n0x01D701 = 3\n");
    Check([] {
        events.clear();
        SIG_InitRadioEventListeners();
        SIG_AddRadioEventListener([](uint32_t code) { events.push_back(code); });
        TRKAPP_LoadSupervisionTimerConfig(0, 1);
        Pump();
        g_sent.clear();
        const Bytes on = Msg(0x1C5E, 0x01000000), off = Msg(0x1C5E, 0), off4 = Msg(0x1C5E, 0, 4);
        TRKAPP_SupervisionSwitch(AsMsg(on));  // already enabled
        TRKAPP_SupervisionSwitch(AsMsg(off));
        EXPECT_FALSE(View().enabled);
        TRKAPP_SupervisionSwitch(AsMsg(off4));  // already disabled, kind 4: silent
        TRKAPP_SupervisionSwitch(AsMsg(on));
        EXPECT_TRUE(View().enabled);
        EXPECT_EQ(View().b_state, 1u);
        Pump();
        EXPECT_EQ(Words12(TRKAPP_MSG_SUP_CONTROL),
                  (std::vector<uint32_t>{TRKAPP_SUP_SWITCH_IGNORED, TRKAPP_SUP_DISABLED, TRKAPP_SUP_ENABLED}));
        EXPECT_EQ(events, (std::vector<uint32_t>{11, 10}));
    });
    LoadConfig("0x01D700 = 0\n");
    Check([] {
        TRKAPP_LoadSupervisionTimerConfig(0, 1);
        Pump();
        g_sent.clear();
        TRKAPP_SupervisionSwitch(AsMsg(Msg(0x1C5E, 0x01000000)));
        Pump();
        EXPECT_EQ(Words12(TRKAPP_MSG_SUP_CONTROL), (std::vector<uint32_t>{TRKAPP_SUP_SWITCH_IGNORED}));
        EXPECT_FALSE(View().enabled);
    });
}

// An alert while the alert is held is kept back and fired at the release;
// meanwhile the machines do not change.
TEST_F(Supervision, HeldAlertFiresAtTheRelease) {
    LoadConfig(std::string(kAlwaysB) + "0x01D704 = 5\n0x01D705 = 1\n");
    Check([] {
        TRKAPP_LoadSupervisionTimerConfig(0, 1);
        TRKAPP_SupervisionHoldAlert();
        Pass(6500);
        EXPECT_EQ(Alerts(), 0u);
        EXPECT_TRUE(View().held_alert);
        TRKAPP_SupervisionSetB(1);
        EXPECT_EQ(View().b_state, 3u) << "no change while an alert is held";
        TRKAPP_SupervisionReleaseAlert();
        Pump();
        EXPECT_EQ(Alerts(), 1u);
        EXPECT_FALSE(View().held_alert);
    });
}

// The external hold keeps an expiring machine in the alert without the
// state-change steps; its release resumes it.
TEST_F(Supervision, ExternalHoldAndItsRelease) {
    LoadConfig(std::string(kAlwaysB) + "0x01D704 = 5\n");
    Check([] {
        TRKAPP_LoadSupervisionTimerConfig(1, 1);
        TRKAPP_SupervisionHoldEvent(AsMsg(Msg(0x1C89, 1)));
        Pass(5500);
        EXPECT_EQ(View().b_state, 3u);
        EXPECT_EQ(Alerts(), 0u);
        TRKAPP_SupervisionHoldEvent(AsMsg(Msg(0x1C89, 2)));
        EXPECT_FALSE(View().external_hold);
        TRKAPP_SupervisionHoldEvent(AsMsg(Msg(0x1C89, 4)));  // forced: B's suspend aside
        EXPECT_EQ(View().b_state, 1u);
    });
}

// Application state 2 entered (0x2C2D through the list navigation) loads
// the configuration with both flags set: entry selection picks the entry
// whose 0x01D70A is 1.
TEST_F(Supervision, TrunkedStateEnteredLoadsTheSelectedEntry) {
    LoadConfig("table 0x01D7 entries 2\n0x01D70A[1] = 1\n0x01D700[1] = 1\n0x01D702[1] = 2\n"
               "0x01D701[1] = 3\n0x01D704[1] = 60\n0x01D705[1] = 10\n0x01D707[1] = 30\n"
               "0x01D708[1] = 10\n0x01D70B[1] = 2\n");
    Check([] {
        // The application start rebuilds the directory's address index, which
        // yields through the BUSY_BEE task.
        const OS_TaskRecord* busy_bee = OS_GetTaskRecord(OS_TASK_BUSY_BEE);
        OS_QueueInit(OS_GetTaskQueue(OS_TASK_BUSY_BEE), busy_bee->pool.get(), busy_bee->pool_units, 0, 0, 0);
        uint8_t m[12] = {};
        const OS_Message h{12, 0x2C2D, OS_MSG_KIND_QUEUED};
        std::memcpy(m, &h, sizeof h);
        be::Put32(m + 8, 2);
        UILIST_NavHandleMessage(reinterpret_cast<OS_Message*>(m), 0);
        EXPECT_TRUE(View().configured);
        EXPECT_EQ(View().mode, 1u);
        EXPECT_EQ(View().b_duration[1], 60000u);
        EXPECT_EQ(View().b_state, 1u);
    });
}

// Mode 2 with switch default 2 takes the enable from settings item 98; the
// user's enable and disable are saved there (survive a restart).
TEST_F(Supervision, SwitchableModeKeepsTheEnableInItem98) {
    LoadConfig("0x01D700 = 2\n0x01D70E = 2\n0x01D702 = 2\n0x01D701 = 3\n");
    nvtest::FreshDevice();
    const plat::RunEnd end = nvtest::Boot([] {
        nvtest::StartStore();
        while (NV_GetNesting() > 0) NV_Commit(nullptr);  // the start-up's transaction
        const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_PERS);
        OS_QueueInit(OS_GetTaskQueue(OS_TASK_PERS), row->pool.get(), row->pool_units, 0, 0, 0);
        DB_ResetAccessors();
        TRKAPP_SupervisionResetForTest();
        uint8_t item = 9;
        TRKAPP_LoadSupervisionTimerConfig(0, 1);
        EXPECT_FALSE(View().enabled) << "item 98 starts clear";
        TRKAPP_SupervisionControl(TRKAPP_SUP_CMD_ENABLE);
        ASSERT_TRUE(NV_ReadItem(TRKAPP_SUP_ITEM_ENABLED, &item, 1));
        EXPECT_EQ(item, 1u);
        nvtest::Reload();
        TRKAPP_SupervisionResetForTest();
        TRKAPP_LoadSupervisionTimerConfig(0, 1);
        EXPECT_TRUE(View().enabled) << "taken from item 98";
        EXPECT_EQ(View().b_state, 1u);
        TRKAPP_SupervisionControl(TRKAPP_SUP_CMD_DISABLE);
        ASSERT_TRUE(NV_ReadItem(TRKAPP_SUP_ITEM_ENABLED, &item, 1));
        EXPECT_EQ(item, 0u);
        drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message*) {});
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << spine::Crash().code;
}

// The mode handler by value and combined state: 4 idles, 5 starts from
// idle, 3 maps to 2 (running) or 0 (pre-alert), 2 and 6 restart directly in
// the pre-alert, nothing happens during an alert; an event without body
// reads 0 (restart).
TEST_F(Supervision, ModeEventsByValueAndCombinedState) {
    LoadConfig(kAlwaysB);
    Check([] {
        TRKAPP_LoadSupervisionTimerConfig(0, 1);
        struct Step {
            int set_b;  // -1: as it is
            uint32_t h;
            uint8_t expected;
        };
        const Step steps[] = {{-1, 4, 0}, {-1, 5, 1}, {2, 3, 1}, {2, 4, 0}, {-1, 2, 0},
                              {1, 1, 1}, {2, 6, 1}, {4, 2, 1}, {3, 0, 3}, {3, 5, 3}};
        for (const Step& st : steps) {
            if (st.set_b >= 0) TRKAPP_SupervisionSetB(static_cast<uint32_t>(st.set_b));
            TRKAPP_SupervisionModeEvent(AsMsg(Msg(0x1C5D, st.h)));
            EXPECT_EQ(View().b_state, st.expected) << "set " << st.set_b << " h " << st.h;
        }
        TRKAPP_SupervisionSetB(1);
        TRKAPP_SupervisionModeEvent(AsMsg(Msg(0x1C5D, 4)));
        ASSERT_EQ(View().b_state, 0u);
        uint8_t event[12] = {};
        const OS_Message h{12, 0x1C5D, OS_MSG_KIND_QUEUED};
        std::memcpy(event, &h, sizeof h);
        TRKAPP_SupervisionModeEvent(reinterpret_cast<const OS_Message*>(event));
        EXPECT_EQ(View().b_state, 1u);

        // The value form the trunked-state handler uses for 0x2C25 (0):
        // a pre-alert restarts, an alert stays.
        TRKAPP_SupervisionSetB(2);
        TRKAPP_SupervisionEvent(0);
        EXPECT_EQ(View().b_state, 1u);
        TRKAPP_SupervisionSetB(3);
        TRKAPP_SupervisionEvent(0);
        EXPECT_EQ(View().b_state, 3u);
    });
}

// Kind 4: disarming A starts the 2000 ms repeat timer, whose ticks restart
// B while it runs and A is disarmed, so B never reaches its pre-alert;
// arming stops the ticks.
TEST_F(Supervision, RepeatTicksHoldBWhileADisarmed) {
    LoadConfig("0x01D700 = 1\n0x01D702 = 4\n0x01D701 = 3\n0x01D704 = 5\n");
    Check([] {
        TRKAPP_LoadSupervisionTimerConfig(0, 1);
        TRKAPP_SupervisionArm(2);
        ASSERT_EQ(View().a_state, 1u);
        TRKAPP_SupervisionArm(1);
        EXPECT_EQ(View().a_state, 0u);
        EXPECT_EQ(View().b_state, 1u);
        EXPECT_TRUE(View().repeat_running);
        Pass(12000);
        EXPECT_EQ(View().b_state, 1u);
        EXPECT_GE(Take(TRKAPP_EVT_SUP_REPEAT).size(), 5u);
        TRKAPP_SupervisionArm(2);
        EXPECT_FALSE(View().repeat_running);
        EXPECT_EQ(View().a_state, 1u);
        Pass(5500);
        EXPECT_EQ(View().b_state, 2u);
    });
}

// A state beyond 6 is a fatal stop.
TEST_F(Supervision, StateBeyondSixStops) {
    LoadConfig(kAlwaysB);
    const drvtest::Result r = drvtest::OnBoard([] {
        TRKAPP_SupervisionResetForTest();
        TRKAPP_LoadSupervisionTimerConfig(0, 1);
        TRKAPP_SupervisionSetB(7);
    });
    EXPECT_TRUE(r.fatal);
}

}  // namespace

}  // namespace trkapp_supervision_test
