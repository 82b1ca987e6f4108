// The conventional emergency on a radio on channel 1: the controller's
// requests and top machine, the stop and exit sequences, the channel switch
// with its kind-31 transaction, the alarm transfers and the voice cycles.
#include "data_services/rds_emergency.h"

#include <gtest/gtest.h>

#include <cyg/kernel/kapi.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "data_services/rds_emg_alarm.h"
#include "data_services/rds_emg_switch.h"
#include "data_services/rds_emg_voice.h"
#include "data_services/rds_starters.h"
#include "platform/board/nor_flash.h"
#include "signalling/stun/sig_stun.h"
#include "sim/supervisor.h"
#include "storage/flash.h"
#include "system/util_standin_log.h"
#include "pers/pers_slots.h"
#include "tests/data_services/rds_out_support.h"
#include "tests/drivers/board_start.h"

namespace rds_emergency_test {

namespace {

using rdsout::Seen;

// Call processing as the request slots hear it: a call request 0x1809 (an
// alarm transfer's call) is accepted and completes (or fails with
// `fail_bits`), a voice call 0x1804 is accepted and runs until its slot is
// cancelled (0x1806), which completes it.
struct CpModel {
    bool answer = true;
    bool accept_calls = true;  // 0x1804
    uint32_t fail_bits = 0;
    size_t seen = 0;
};
CpModel& Model() {
    static CpModel m;
    return m;
}

void Reply(uint16_t number, uint8_t slot, uint32_t word = 0) {
    std::vector<uint8_t> body{slot, 0, 0, 0, 0, 0, 0, 0};
    be::Put32(body.data() + 4, word);
    chtest::PostToPers(number, body);
}

bool AnswerCp() {
    auto& log = jobtest::CpLog();
    bool any = false;
    for (; Model().seen < log.size(); ++Model().seen) {
        if (!Model().answer) continue;
        const auto& m = log[Model().seen];
        if (m.body.size() < 5) continue;
        const uint8_t slot = m.body[4];
        if (m.number == RDS_MSG_CP_REQUEST_1809) {
            Reply(PERS_MSG_SLOT_ACCEPTED, slot);
            if (Model().fail_bits != 0) {
                Reply(PERS_MSG_SLOT_FAILED, slot, Model().fail_bits);
            } else {
                Reply(PERS_MSG_SLOT_DONE, slot);
            }
            any = true;
        } else if (m.number == RDS_MSG_CP_REQUEST_1804 && Model().accept_calls) {
            Reply(PERS_MSG_SLOT_ACCEPTED, slot);
            any = true;
        } else if (m.number == PERS_MSG_SLOT_REQUEST) {
            Reply(PERS_MSG_SLOT_DONE, slot);
            any = true;
        }
    }
    return any;
}

// Everything the "PERS task" takes is recorded; the data services' and the
// emergency's own numbers are routed; the "CP task" is served and answered.
void Pump() {
    bool again = true;
    while (again) {
        again = drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* msg) {
                    const auto* b = reinterpret_cast<const uint8_t*>(msg);
                    rdsout::Log().push_back(Seen{msg->number, std::vector<uint8_t>(b, b + msg->length)});
                    const uint16_t n = msg->number;
                    if ((n >> 8) == 0x14 || (n >> 8) == 0x0C || n == RDS_MSG_EMG_REQUEST) drvtest::RoutePers(msg);
                }) != 0;
        again = jobtest::Serve() || again;
        again = AnswerCp() || again;
    }
}

void RunFor(unsigned ms) {
    for (unsigned t = 0; t < ms; t += 10) {
        cyg_thread_delay(1);
        Pump();
    }
}

std::vector<uint16_t> CpNumbers() {
    std::vector<uint16_t> out;
    for (const auto& m : jobtest::CpLog()) out.push_back(m.number);
    return out;
}

RDS_EmergencyView View() {
    RDS_EmergencyView v{};
    RDS_GetEmergencyView(&v);
    return v;
}

void Request1C88(uint32_t request) {
    std::vector<uint8_t> body{8, 1, 8, 1, 0, 0, 0, 0};
    be::Put32(body.data() + 4, request);
    chtest::PostToPers(RDS_MSG_EMG_REQUEST, body);
    Pump();
}

class Emergency : public rdsout::Fixture {};

void OnEmergency(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    rdsout::OnRadio([] {
        boardstart::InitTaskQueue(OS_TASK_BLUETOOTH_MAIN);  // the audio mode's headset request waits there
        Model() = CpModel{};
        jobtest::CpLog().clear();
        RDS_EmergencyInit();
        b();
        RDS_EmergencyInit();
    });
}

void CpReady() {
    chtest::PostToPers(0x0C0D);
    Pump();
}

// The fixture has no DSP: the calls ask for an audio mode call processing
// refuses (reported), so no DSP message is sent.
void Base(chtest::ConfigEdit& c) { c.Set(RDS_PARAM_EMG_AUDIO_MODE, 0, {3}); }

void Full(chtest::ConfigEdit& c) {
    Base(c);
    c.Set(RDS_PARAM_EMG_PERMITTED, 0, {1})
        .Set(RDS_PARAM_ALARM_MODE, 0, {2})
        .Set(RDS_PARAM_ALARM_LIMIT, 0, {3})
        .Set(RDS_PARAM_ALARM_INTERVAL, 0, {2000})
        .Set(0x013515, 0, {1})
        .Set(RDS_PARAM_VOICE_MODE, 0, {2})
        .Set(RDS_PARAM_VOICE_LIMIT, 0, {2})
        .Set(RDS_PARAM_VOICE_CALL, 0, {5})
        .Set(RDS_PARAM_VOICE_PAUSE, 0, {3});
}

// The indications 0x1C89 seen: {code, value, qualifier}.
struct Ind {
    uint32_t code, value, qualifier;
    bool operator==(const Ind&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Ind& i) {
    return o << "{" << i.code << "," << i.value << "," << i.qualifier << "}";
}
std::vector<Ind> Indications() {
    std::vector<Ind> out;
    for (const Seen& m : rdsout::Taken(RDS_MSG_EMG_INDICATION)) {
        out.push_back(Ind{be::Get32(m.bytes.data() + 12), m.bytes[18], be::Get32(m.bytes.data() + 20)});
    }
    return out;
}
std::vector<uint32_t> Codes() {
    std::vector<uint32_t> out;
    for (const Ind& i : Indications()) out.push_back(i.code);
    return out;
}
unsigned CpCount(uint16_t number) {
    unsigned n = 0;
    for (const auto& m : jobtest::CpLog()) n += m.number == number ? 1 : 0;
    return n;
}
RDS_AlarmView Alarm() {
    RDS_AlarmView v{};
    RDS_GetAlarmView(&v);
    return v;
}
RDS_VoiceView Voice() {
    RDS_VoiceView v{};
    RDS_GetVoiceView(&v);
    return v;
}

// A request through 0x1C88 up to the alarm: the switch's transaction
// started and call processing ready.
void StartToAlarm(uint32_t request = 0) {
    Request1C88(request);
    CpReady();
}

// ---- the controller

TEST_F(Emergency, AFullRunSwitchesAlarmsCallsAndExits) {
    edit = Full;
    SetUp();
    OnEmergency([] {
        StartToAlarm();
        EXPECT_EQ(View().state, 5u);
        EXPECT_EQ(rdsout::Taken(RDS_MSG_EMG_STARTED).size(), 1u);
        // Three transfers 2 s apart whatever else happens, then two voice
        // cycles of a 5 s call and a 3 s pause.
        EXPECT_EQ(Alarm().transfers, 1u);
        RunFor(1900);
        EXPECT_EQ(Alarm().transfers, 1u);
        RunFor(200);
        EXPECT_EQ(Alarm().transfers, 2u);
        RunFor(2000);
        EXPECT_EQ(Alarm().transfers, 3u);
        RunFor(2000);
        EXPECT_EQ(View().state, 9u) << "the limit reached at the next attempt: the voice stage";
        RunFor(20000);
        EXPECT_EQ(Alarm().transfers, 3u);
        EXPECT_EQ(Voice().calls, 2u);
        EXPECT_EQ(View().state, 0u);
        const std::vector<uint16_t> cp{0x1805, RDS_MSG_EMG_MODE, 0x1809, 0x1809, 0x1809, 0x1804, 0x1806,
                                       0x1804, 0x1806, 0x182E, 0x182E, RDS_MSG_EMG_MODE};
        EXPECT_EQ(CpNumbers(), cp);
        const auto& log = jobtest::CpLog();
        EXPECT_EQ(log[1].body[0], 1u) << "emergency mode on";
        EXPECT_EQ(log[1].body[1], 1u) << "kind 0";
        EXPECT_EQ(log.back().body[0], 0u) << "off at the exit";
        // Start (kind 0, qualifier 4), a call indication per cycle, the exit
        // with qualifier 4: the alarm was cancelled at its limit on a channel
        // that wants no marker.
        EXPECT_EQ(Indications(), (std::vector<Ind>{{0, 0, 4}, {3, 0, 4}, {3, 0, 4}, {2, 0, 4}}));
        EXPECT_EQ(rdsout::RadioEvents().back(), (std::pair<uint32_t, uint32_t>{1, 5}));
        EXPECT_EQ(RDS_GetEmergencyKind(), RDS_EMG_KIND_NONE);
    });
}

TEST_F(Emergency, RequestsStartUpgradeAndCancelByStateAndKind) {
    edit = Full;
    SetUp();
    OnEmergency([] {
        // A cancel with nothing running: refused, nothing posted.
        EXPECT_FALSE(RDS_EmergencyRequest(2, 8, 1, 16, true));
        Pump();
        EXPECT_TRUE(rdsout::Log().empty());

        StartToAlarm();
        ASSERT_EQ(View().state, 5u);
        // Requests 3 and 4 start only when none runs: ignored now.
        rdsout::Log().clear();
        Request1C88(4);
        EXPECT_EQ(RDS_GetEmergencyKind(), 0u);
        EXPECT_TRUE(rdsout::Taken(RDS_MSG_EMG_START).empty());
        // Kind 0 while active cancels with end reason 1.
        Request1C88(0);
        RunFor(2000);
        EXPECT_FALSE(RDS_IsEmergencyActive());
        ASSERT_FALSE(Indications().empty());
        EXPECT_EQ(Indications().back(), (Ind{2, 0, 1}));
        EXPECT_EQ(Alarm().state, RDS_ALARM_IDLE);
        EXPECT_EQ(Voice().calls, 0u) << "cancelled before the voice stage";

        // Request 3 with none running starts a kind-0 emergency, 4 kind 1.
        Request1C88(3);
        EXPECT_TRUE(RDS_IsEmergencyActive());
        EXPECT_EQ(RDS_GetEmergencyKind(), 0u);
        Request1C88(2);
        RunFor(2000);
        EXPECT_FALSE(RDS_IsEmergencyActive());
        Request1C88(4);
        EXPECT_EQ(RDS_GetEmergencyKind(), 1u);
        // A kind-1 request upgrades a running kind 0 only: a second kind 1 is refused.
        EXPECT_FALSE(RDS_EmergencyRequest(1, 8, 1, 16, true));
    });
}

// A stunned radio refuses every start, from a request and from 0x1C88
// alike; once revived the same request starts. The stun is kept in the
// flash stun record (region 1, switched on by the boot loader's arguments).
TEST_F(Emergency, AStunnedRadioRefusesToStart) {
    edit = Full;
    SetUp();
    OnEmergency([] {
        FLASH_Init();
        SIG_StunResetForTest();
        const uint32_t base = FLASH_GetRegion(SIG_STUN_REGION)->device_offset;
        const std::vector<uint8_t> erased(0x2000, 0xFF);
        plat::MappedNorFlash()->PokeBytes(base, erased.data(), static_cast<uint32_t>(erased.size()));
        const sim::ArgBlockBytes block = sim::BuildArgBlock(sim::LoaderArguments(sim::LoaderPolicy{}, 'H'));
        std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(sim::kRamBase)), block.data(), block.size());
        OS_ParseBootArgs();
        ASSERT_TRUE(SIG_FlashStunRecordSet(true));
        ASSERT_TRUE(SIG_IsStunned());

        EXPECT_FALSE(RDS_EmergencyRequest(0, 8, 1, 16, true));
        EXPECT_FALSE(RDS_EmergencyRequest(1, 8, 1, 16, true));
        Request1C88(0);
        RunFor(1000);
        EXPECT_FALSE(RDS_IsEmergencyActive());
        EXPECT_EQ(View().state, 0u);
        EXPECT_TRUE(rdsout::Taken(RDS_MSG_EMG_START).empty());
        EXPECT_TRUE(rdsout::Taken(RDS_MSG_EMG_STARTED).empty());
        EXPECT_TRUE(Indications().empty());
        EXPECT_TRUE(jobtest::CpLog().empty()) << "no switch, no emergency mode";

        ASSERT_TRUE(SIG_FlashStunRecordSet(false));
        ASSERT_FALSE(SIG_IsStunned());
        StartToAlarm();
        EXPECT_EQ(View().state, 5u);
        EXPECT_EQ(rdsout::Taken(RDS_MSG_EMG_STARTED).size(), 1u);
        SIG_StunResetForTest();
    });
}

TEST_F(Emergency, WithoutTheNotifyFlagNoIndicationIsPosted) {
    edit = Full;
    SetUp();
    OnEmergency([] {
        ASSERT_TRUE(RDS_EmergencyRequest(0, 8, 1, 16, false));
        Pump();
        CpReady();
        RunFor(25000);
        EXPECT_EQ(Voice().calls, 2u);
        EXPECT_FALSE(RDS_IsEmergencyActive());
        EXPECT_TRUE(rdsout::Taken(RDS_MSG_EMG_STARTED).empty());
        EXPECT_TRUE(Indications().empty());
    });
}

TEST_F(Emergency, TheTriggerStartsByTheChannelFlagAndCancelsOnlyForItsRequester) {
    edit = Full;
    SetUp();
    OnEmergency([] {
        SYSERR_ResetForTest();
        RDS_EmergencyTrigger(12, 8, 4);  // type 12 needs the flag: reported, dropped
        EXPECT_TRUE(drvtest::Reported(RDS_ERR_EMG_TRIGGER));
        EXPECT_FALSE(RDS_IsEmergencyActive());
        RDS_EmergencyTrigger(1, 8, 4);  // type 1 without the flag: kind 1
        Pump();
        CpReady();
        EXPECT_EQ(RDS_GetEmergencyKind(), 1u);
        RDS_EmergencyTrigger(2, 9, 4);  // another node: ignored
        Pump();
        EXPECT_TRUE(RDS_IsEmergencyActive());
        RDS_EmergencyTrigger(4, 8, 4);
        RunFor(2000);
        EXPECT_FALSE(RDS_IsEmergencyActive());
    });
}

// ---- the alarm

TEST_F(Emergency, AlarmModeZeroSendsNothingAndTheEmergencyMovesOn) {
    edit = [](chtest::ConfigEdit& c) {
        Full(c);
        c.Set(RDS_PARAM_ALARM_MODE, 0, {0}).Set(RDS_PARAM_VOICE_MODE, 0, {0});
    };
    SetUp();
    OnEmergency([] {
        StartToAlarm();
        RunFor(2000);
        EXPECT_EQ(Alarm().transfers, 0u);
        EXPECT_EQ(CpCount(0x1809), 0u);
        EXPECT_FALSE(RDS_IsEmergencyActive()) << "kind 0: the alarm's end cancels";
        EXPECT_EQ(Codes(), (std::vector<uint32_t>{0, 2}));
    });
}

TEST_F(Emergency, AlarmLimitThreeCountsFailuresAndSuccessesAlike) {
    edit = Full;
    SetUp();
    OnEmergency([] {
        Model().fail_bits = 32;  // every transfer's call is refused
        StartToAlarm();
        RunFor(7000);
        EXPECT_EQ(Alarm().transfers, 3u);
        EXPECT_EQ(Alarm().attempts, 3u);
        EXPECT_EQ(View().state, 9u);
    });
}

// The alarm's data: bit 7 of byte 18 is set when the profile's alarm-data
// option (0x013512) is off and clear when it is on; the word 5 leads.
TEST_F(Emergency, AlarmDataByte18InvertsTheAlarmDataOption) {
    for (const uint32_t option : {0u, 1u}) {
        SCOPED_TRACE(option);
        edit = [option](chtest::ConfigEdit& c) {
            Full(c);
            c.Set(0x013512, 0, {option});
        };
        SetUp();
        static uint32_t expected;
        expected = option != 0 ? 0x00 : 0x80;
        OnEmergency([] {
            StartToAlarm();
            ASSERT_EQ(Alarm().transfers, 1u);
            EXPECT_EQ(be::Get32(Alarm().data), 5u);
            EXPECT_EQ(Alarm().data[18], expected);
        });
        TearDown();
    }
}

// On a channel whose index lies beyond the personality table (channel 5,
// personality 1) the location entry is read through the personality: the
// emergency runs its alarm instead of stopping the radio.
TEST_F(Emergency, AnEmergencyOnAHighChannelIndexRunsItsAlarm) {
    edit = [](chtest::ConfigEdit& c) {
        Full(c);
        c.Set(RDS_PARAM_EMG_PERMITTED, 1, {1});
    };
    SetUp();
    OnEmergency([] {
        jobtest::RadioOn(5);
        Pump();
        StartToAlarm();
        RunFor(4100);
        EXPECT_EQ(Alarm().transfers, 3u);
    });
}

TEST_F(Emergency, APausedAlarmKeepsItsRemainingIntervalOnce) {
    edit = Full;
    SetUp();
    OnEmergency([] {
        StartToAlarm();
        RunFor(500);
        ASSERT_EQ(Alarm().state, RDS_ALARM_WAITING);
        RDS_AlarmPauseIfWaiting();
        EXPECT_EQ(Alarm().state, RDS_ALARM_PAUSED);
        EXPECT_NEAR(Alarm().remaining_ms, 1500, 30);
        RunFor(5000);
        EXPECT_EQ(Alarm().transfers, 1u) << "paused: no attempt";
        RDS_AlarmResume();
        RunFor(1400);
        EXPECT_EQ(Alarm().transfers, 1u);
        RunFor(200);
        EXPECT_EQ(Alarm().transfers, 2u) << "the remaining 1500 ms";
        RunFor(1800);
        EXPECT_EQ(Alarm().transfers, 2u) << "then the full interval again";
        RunFor(300);
        EXPECT_EQ(Alarm().transfers, 3u);
    });
}

TEST_F(Emergency, StoppingDuringATransferCancelsItsSlotAndWaitsForItsResult) {
    edit = Full;
    SetUp();
    OnEmergency([] {
        Model().answer = false;  // the transfer's call stays with call processing
        StartToAlarm();
        ASSERT_TRUE(Alarm().sending);
        RDS_EmergencyStopAlarmOrVoice(1);
        Pump();
        EXPECT_EQ(Alarm().state, RDS_ALARM_STOPPING);
        EXPECT_EQ(CpCount(PERS_MSG_SLOT_REQUEST), 1u) << "the slot cancelled";
        EXPECT_EQ(View().state, 6u);
        Reply(PERS_MSG_SLOT_FAILED, RDS_GetCallRequestSlot(), 32);
        Pump();
        EXPECT_EQ(Alarm().state, RDS_ALARM_IDLE);
        EXPECT_NE(View().state, 6u) << "the controller heard the stop";
    });
}

// Each attempt's progress messages carry the transfer word of the channel
// data lookup (here the channel's value 0x10520, as the lookup gives it).
TEST_F(Emergency, TheAlarmProgressCarriesTheTransferWord) {
    edit = [](chtest::ConfigEdit& c) {
        Full(c);
        c.Set(RDS_PARAM_ALARM_CHANNEL_VALUE, rdsout::kChannel, {0x1234});
    };
    SetUp();
    OnEmergency([] {
        StartToAlarm();
        EXPECT_EQ(be::Get16(Alarm().data + 4), 0x1234);
        const auto progress = rdsout::Taken(RDS_MSG_DATA_PROGRESS);
        ASSERT_FALSE(progress.empty());
        for (const Seen& m : progress) {
            EXPECT_EQ(m.Word(16), 0x1234u);
            EXPECT_EQ(m.bytes[20], 30);
        }
    });
}

// A transfer result while no transfer is out: the idle alarm drops it
// quietly; a waiting or paused one reports a failure (error 971) and a
// success alike, and neither moves it.
TEST_F(Emergency, AStrayTransferResultByAlarmState) {
    const struct {
        uint32_t state;
        uint32_t result;
        unsigned reports;
    } cases[] = {
        {RDS_ALARM_IDLE, 0, 0},    {RDS_ALARM_IDLE, 1, 0},    {RDS_ALARM_WAITING, 0, 1},
        {RDS_ALARM_WAITING, 1, 1}, {RDS_ALARM_PAUSED, 0, 1}, {RDS_ALARM_PAUSED, 1, 1},
    };
    edit = Full;
    for (const auto& c : cases) {
        SetUp();
        OnEmergency([c] {
            if (c.state != RDS_ALARM_IDLE) {
                StartToAlarm();
                ASSERT_EQ(Alarm().state, RDS_ALARM_WAITING);
                if (c.state == RDS_ALARM_PAUSED) RDS_AlarmPauseIfWaiting();
            }
            const uint32_t transfers = Alarm().transfers;
            SYSERR_ResetForTest();
            RDS_AlarmOnResult(c.result);
            Pump();
            EXPECT_EQ(SYSERR_RecentCount(), c.reports) << c.state << " " << c.result;
            if (c.reports != 0 && SYSERR_RecentCount() != 0) {
                EXPECT_EQ(SYSERR_RecentAt(0)->code, RDS_ERR_ALARM_STATE);
            }
            EXPECT_EQ(Alarm().state, c.state) << c.state << " " << c.result;
            EXPECT_EQ(Alarm().transfers, transfers);
        });
    }
}

// ---- the channel switch

TEST_F(Emergency, RevertWithoutPermissionEndsBeforeTheAlarm) {
    edit = [](chtest::ConfigEdit& c) {
        Full(c);
        c.Set(RDS_PARAM_EMG_PERMITTED, 0, {0}).Set(RDS_PARAM_REVERT_MODE, 0, {1}).Set(RDS_PARAM_REVERT_CHANNEL, 0, {2});
    };
    SetUp();
    OnEmergency([] {
        StartToAlarm();
        RunFor(3000);
        EXPECT_FALSE(RDS_IsEmergencyActive());
        EXPECT_EQ(Alarm().transfers, 0u);
        ASSERT_EQ(CpCount(RDS_MSG_EMG_MODE), 1u);
        EXPECT_EQ(jobtest::CpLog().back().body[0], 0u) << "only the exit's mode off";
        // The switch ended after the start indication: end reason 3, the
        // controller cancels through the exit.
        EXPECT_EQ(Indications(), (std::vector<Ind>{{0, 0, 4}, {RDS_EMG_IND_SWITCH_ENDED, 0, 4}, {2, 0, 3}}));
    });
}

TEST_F(Emergency, TheSwitchIgnoresCpReadyOutsideItsWaitAndGatesTheAlarm) {
    edit = Full;
    SetUp();
    OnEmergency([] {
        CpReady();  // nothing waits for it
        EXPECT_EQ(RDS_GetRevertState(), RDS_REVERT_IDLE);
        Request1C88(0);
        ASSERT_EQ(RDS_GetRevertState(), RDS_REVERT_WAIT_CP);
        // Call processing holds the channel for reasons 8 and 9: the gate
        // closes and the alarm waits until the filter opens it.
        EXPECT_EQ(RDS_RevertQuery(0, 8, nullptr), 2u);
        Pump();
        EXPECT_EQ(View().gate, 1u);
        CpReady();
        EXPECT_EQ(View().state, 1u) << "configured, the alarm held";
        EXPECT_EQ(Alarm().transfers, 0u);
        EXPECT_EQ(RDS_RevertFilter(9, nullptr), 0u);
        Pump();
        EXPECT_EQ(View().gate, 0u);
        EXPECT_EQ(View().state, 5u);
        EXPECT_EQ(Alarm().transfers, 1u);
        EXPECT_EQ(RDS_RevertFilter(19, nullptr), 1u);
        EXPECT_EQ(RDS_RevertQuery(0, 30, nullptr), 2u);
        EXPECT_EQ(RDS_RevertQuery(0, 5, nullptr), 3u);
        // The start indication went out once though the start and the
        // transaction's start both send it.
        EXPECT_EQ(Codes(), (std::vector<uint32_t>{0}));
    });
}

// ---- the voice stage

TEST_F(Emergency, VoiceWithoutCallLengthCyclesWithoutCalls) {
    edit = [](chtest::ConfigEdit& c) {
        Full(c);
        c.Set(RDS_PARAM_ALARM_MODE, 0, {0}).Set(RDS_PARAM_VOICE_MODE, 0, {1}).Set(RDS_PARAM_VOICE_CALL, 0, {0});
    };
    SetUp();
    OnEmergency([] {
        StartToAlarm();
        RunFor(7000);
        EXPECT_EQ(View().state, 9u);
        EXPECT_EQ(CpCount(0x1804), 0u);
        EXPECT_EQ(Codes(), (std::vector<uint32_t>{0, 3, 3, 3})) << "one every pause of 3 s";
        // Stopped with the voice stage configured to follow: hold, until a
        // cancel.
        RDS_EmergencyStopVoice();
        Pump();
        EXPECT_EQ(View().state, 12u);
        Request1C88(2);
        RunFor(2000);
        EXPECT_FALSE(RDS_IsEmergencyActive());
    });
}

TEST_F(Emergency, ACallTimerDuringSetUpIsHandledOnceTheCallRuns) {
    // A 1 s call: call processing answers within its 3.5 s supervision.
    edit = [](chtest::ConfigEdit& c) {
        Full(c);
        c.Set(RDS_PARAM_VOICE_CALL, 0, {1});
    };
    SetUp();
    OnEmergency([] {
        Model().accept_calls = false;
        StartToAlarm();
        RunFor(6100);
        ASSERT_EQ(View().state, 9u);
        ASSERT_EQ(Voice().state, RDS_VOICE_CALL_REQUESTED);
        RunFor(1100);  // the call timer expires before call processing accepts
        EXPECT_EQ(Voice().timeout_seen, 1u);
        EXPECT_EQ(Voice().state, RDS_VOICE_CALL_REQUESTED);
        const unsigned cancels = CpCount(PERS_MSG_SLOT_REQUEST);
        Reply(PERS_MSG_SLOT_ACCEPTED, Voice().call_slot);
        Pump();
        EXPECT_EQ(CpCount(PERS_MSG_SLOT_REQUEST), cancels + 1) << "the call ended at once";
        EXPECT_EQ(Voice().cycles, 1u);
        EXPECT_EQ(Voice().state, RDS_VOICE_PAUSING);
    });
}

TEST_F(Emergency, StoppingTheVoiceStageWithACallOutstandingCancelsItsSlot) {
    edit = Full;
    SetUp();
    OnEmergency([] {
        StartToAlarm();
        RunFor(6100);
        ASSERT_EQ(Voice().state, RDS_VOICE_CALL_RUNNING);
        rdsout::Log().clear();
        const unsigned cancels = CpCount(PERS_MSG_SLOT_REQUEST);
        RDS_VoiceStop();
        EXPECT_EQ(Voice().state, RDS_VOICE_IDLE) << "stopped at once";
        Pump();
        EXPECT_EQ(CpCount(PERS_MSG_SLOT_REQUEST), cancels + 1);
        const auto ccb = rdsout::Taken(0x1CCB);
        ASSERT_EQ(ccb.size(), 1u);
        EXPECT_EQ(ccb[0].Word(12), 3u);
        EXPECT_EQ(ccb[0].Word(16), 0u);
    });
}

}  // namespace

}  // namespace rds_emergency_test
