// The client request sets, the tone path of audio client 8 and the pattern
// records A and B: their builder, hold and release, and a record played on
// the DSP model until its end comes back.
#include "callproc/core/cp_patterns.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "callproc/core/cp_dsp_glue.h"
#include "callproc/core/cp_state.h"
#include "callproc/core/cp_task.h"
#include "callproc/core/cp_tone_path.h"
#include "system/be_bytes.h"
#include "tests/callproc/audio/audio_stack_support.h"

namespace cp_patterns_test {

namespace {

using stacktest::OnStack;

// 0x1061 as the output switching posts it.
void SendRequest(uint8_t node, uint32_t output, uint8_t on, uint8_t wait) {
    struct {
        OS_Message header;
        uint8_t body[12];
    } m{};
    m.header = OS_Message{20, 0x1061, OS_MSG_KIND_QUEUED};
    m.body[2] = node;
    std::memcpy(m.body + 4, &output, sizeof output);
    m.body[8] = on;
    m.body[9] = wait;
    CP_HandleClientRequestMsg(&m.header);
}

TEST(CpClientRequests, PerNodeSetsAndWhatTheMmiIsTold) {
    // The keys of the three entries just before the fourth node asks.
    static uint8_t keys_before_fourth[CP_CLIENT_REQUEST_SETS];
    std::memset(keys_before_fourth, 0, sizeof keys_before_fourth);
    const auto r = OnStack([] {
        CP_InitAudioSupply();
        CP_InitAudioLevels(0);
        SendRequest(5, 3, 1, 1);  // ignored before the init
        EXPECT_EQ(CP_GetClientRequestSet(0)->used, 0);
        CP_InitClientRequestSets();
        SendRequest(5, 2, 1, 1);  // only output 2: the MMI hears of none
        EXPECT_FALSE(UIMMI_GetAudioNote()->anyOtherThan2);
        EXPECT_TRUE(UIMMI_GetAudioNote()->on);
        // Output 2 alone needs no supply: confirmed at once.
        EXPECT_EQ(CP_GetClientRequestSet(0)->pending, 0u);
        SendRequest(6, 3, 1, 1);
        EXPECT_TRUE(UIMMI_GetAudioNote()->anyOtherThan2);
        EXPECT_EQ(CP_GetClientRequestSet(1)->key, 6);
        EXPECT_EQ(CP_GetClientRequestSet(1)->requested, 1u << 3);
        // Off clears both the request and the wait (volume 0: no supply, so
        // the wait was confirmed already; set it again to see it cleared).
        CP_InitAudioLevels(9);
        SendRequest(6, 1, 1, 1);  // level 9 > 7: waits for the supply
        EXPECT_EQ(CP_GetClientRequestSet(1)->pending, 1u << 1);
        SendRequest(6, 1, 0, 0);
        EXPECT_EQ(CP_GetClientRequestSet(1)->requested, 1u << 3);
        EXPECT_EQ(CP_GetClientRequestSet(1)->pending, 0u);
        EXPECT_FALSE(UIMMI_GetAudioNote()->on);
        // Flag A forces the supply off, whatever is requested.
        const CP_ClientFlagRecord flag{0, 1, 6};
        CP_SetClientFlag(&flag);
        EXPECT_EQ(CP_GetClientRequestSet(1)->flagA, 1);
        EXPECT_EQ(CP_CombineClientRequestSets().forceOff, 1);
        SendRequest(7, 0, 1, 0);  // the third node takes the last entry
        for (uint32_t i = 0; i < CP_CLIENT_REQUEST_SETS; ++i) {
            const CP_ClientRequestSet* set = CP_GetClientRequestSet(i);
            keys_before_fourth[i] = set->used != 0 ? set->key : 0;
        }
        SendRequest(8, 0, 1, 0);  // a fourth node
        ADD_FAILURE() << "went on";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(std::vector<uint8_t>(keys_before_fourth, keys_before_fourth + CP_CLIENT_REQUEST_SETS),
              (std::vector<uint8_t>{5, 6, 7}));
}

// The CP task hands 0x1830, 0x1831 and 0x1854 to the request sets.
TEST(CpClientRequests, FlagAndSupplyMessagesThroughTheCpTask) {
    const auto r = OnStack([] {
        stacktest::InitCpAudio();
        auto send = [](uint16_t number, uint8_t b0, uint8_t b2, uint8_t b4) {
            struct {
                OS_Message header;
                uint8_t body[8];
            } m{};
            m.header = OS_Message{sizeof m, number, OS_MSG_KIND_QUEUED};
            m.body[0] = b0;
            m.body[2] = b2;
            m.body[4] = b4;
            CP_TaskHandleMessage(&m.header);
        };
        send(0x1831, 0, 9, 1);  // flag B of node 9: supply forced on
        EXPECT_EQ(CP_GetClientRequestSet(0)->key, 9);
        EXPECT_EQ(CP_GetClientRequestSet(0)->flagB, 1);
        EXPECT_EQ(CP_GetSupplyState(), CP_SUPPLY_POWERING_UP);
        send(0x1830, 0, 9, 1);  // flag A wins: the supply goes down
        EXPECT_EQ(CP_GetClientRequestSet(0)->flagA, 1);  // node 9's own entry
        EXPECT_EQ(CP_GetClientRequestSet(1)->used, 0);
        stacktest::RunCp();
        audiotest::RunFor(120);
        EXPECT_EQ(CP_GetSupplyState(), CP_SUPPLY_OFF);
        send(0x1854, 1, 0, 0);
        EXPECT_EQ(CP_GetOutput2SupplyFlag(), 1);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// An output number above 4 names no output of the sets: nothing is set
// (and nothing shifted past the 16-bit words).
TEST(CpClientRequests, OutputAbove4ChangesNothing) {
    const auto r = OnStack([] {
        stacktest::InitCpAudio();
        for (uint32_t output : {5u, 16u, 40u}) SendRequest(5, output, 1, 1);
        EXPECT_EQ(CP_GetClientRequestSet(0)->requested, 0u);
        EXPECT_EQ(CP_GetClientRequestSet(0)->pending, 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(UimmiAudio, KeypadFinishRunsItsContinuationInThePersTask) {
    static int runs;
    const auto r = OnStack([] {
        runs = 0;
        const UIMMI_FinishRecord rec{1, [] { ++runs; }};
        UIMMI_KeypadFinish(&rec);
        EXPECT_EQ(runs, 0);
        drvtest::RunCalls(OS_TASK_PERS);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(UIMMI_GetAudioNote()->finishFlag, 1);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(CpTonePath, DspPatternsAndTheParameter) {
    const auto r = OnStack([] {
        IO_AudioRequestClient(CP_AUDIO_CLIENT_TONE_PATH);
        const uint16_t param = 0x1234;
        EXPECT_TRUE(CP_QueueTonePathParam(&param));  // client 8 not active yet: 20 only
        EXPECT_EQ(stacktest::Dsp().CountRequests(19), 0u);
        EXPECT_EQ(stacktest::Dsp().CountRequests(20), 1u);
        IO_AudioApplyClient8();  // active: the hook sends the pending value
        EXPECT_EQ(stacktest::Sent(19), std::vector<uint16_t>{0x1234});
        EXPECT_EQ(CP_StartDspPattern(16, 0), 0u);
        EXPECT_FALSE(CP_IsTonePathBusy());
        EXPECT_EQ(CP_GetTonePathMode(), 1u);
        EXPECT_EQ(CP_StartDspPattern(15, 2), 1u);
        EXPECT_EQ(CP_StartDspPattern(3, 2), 0u);  // one plays
        EXPECT_FALSE(CP_QueueTonePathParam(&param));
        CP_StopDspPattern();
        EXPECT_EQ(stacktest::Sent(23), std::vector<uint16_t>{15});
        EXPECT_EQ(stacktest::Dsp().CountRequests(24), 1u);
        EXPECT_FALSE(CP_IsTonePathBusy());
    });
    EXPECT_FALSE(r.fatal) << r.code;
    const auto inactive = OnStack([] {
        CP_StartDspPattern(1, 0);  // client 8 never made active
        ADD_FAILURE() << "went on";
    });
    EXPECT_TRUE(inactive.fatal);
}

// Parameter block: a = 40, b = 80, gap c = 20, d = 3; 0x0102 to the path.
void Params(uint32_t which) {
    uint8_t block[14] = {};
    be::Put16(block, 40);
    be::Put16(block + 2, 80);
    be::Put16(block + 4, 20);
    block[6] = 3;
    be::Put16(block + 8, 0x0102);
    if (which == CP_PATTERN_A) {
        CP_SetPatternParamsA(block);
    } else {
        CP_SetPatternParamsB(block);
    }
}

uint16_t Word(const uint8_t* rec, uint32_t at) { return be::Get16(rec + at); }

TEST(CpPatterns, NewRecordAndTheBuilder) {
    const auto r = OnStack([] {
        CP_AllocPatternA();
        const uint8_t* rec = CP_GetPatternRecord(CP_PATTERN_A);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(be::Get32(rec + 80), 0x00200000u);  // 32 half-steps, hold 0
        Params(CP_PATTERN_A);
        // A leading gap item is skipped; ten items, durations 40, 80, 120 and
        // the gap 20: 20 half-steps, a 4-entry table.
        const uint32_t values[11] = {9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x25};
        const uint32_t kinds[11] = {4, 0, 1, 2, 0, 1, 4, 0, 1, 2, 0};
        const CP_PatternInput in{11, values, kinds};
        EXPECT_TRUE(CP_BuildPatternA(&in));
        EXPECT_EQ(Word(rec, 80), 20u);
        EXPECT_EQ(Word(rec, 64), 40u);
        EXPECT_EQ(Word(rec, 66), 20u);
        EXPECT_EQ(Word(rec, 68), 80u);
        EXPECT_EQ(Word(rec, 70), 120u);
        // Item 1 (tone 1, a): duration index 0, gap index 1, second tone 16.
        EXPECT_EQ(Word(rec, 0), 1u | 0u << 5 | 16u << 8 | 1u << 13);
        // Item 5 (kind 4 after the first): the gap as its duration.
        EXPECT_EQ(Word(rec, 10), 6u | 1u << 5 | 16u << 8 | 1u << 13);
        // The last (tone 0x25 keeps 5 bits).
        EXPECT_EQ(Word(rec, 18), 5u | 0u << 5 | 16u << 8 | 1u << 13);
        // Held by the DSP: refused, the record unchanged.
        CP_HoldPatternA();
        uint8_t before[CP_PATTERN_RECORD_BYTES];
        std::memcpy(before, rec, sizeof before);
        const CP_PatternInput one{1, values + 1, kinds + 1};
        EXPECT_FALSE(CP_BuildPatternA(&one));
        EXPECT_EQ(std::memcmp(before, rec, sizeof before), 0);
        EXPECT_FALSE(CP_PlayPatternA());
        CP_UnholdPatternA();
        // 33 items are refused at once.
        uint32_t lots[33] = {};
        const CP_PatternInput over{33, lots, lots};
        std::memcpy(before, rec, sizeof before);
        EXPECT_FALSE(CP_BuildPatternA(&over));
        EXPECT_EQ(std::memcmp(before, rec, sizeof before), 0);
        CP_FreePatternA();
        EXPECT_EQ(CP_GetPatternRecord(CP_PATTERN_A), nullptr);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A record played through the DSP model: the end (20) comes back after the
// record's durations and releases the record's hold.
TEST(CpPatterns, PlayedRecordEndsAndReleasesItsHold) {
    const auto r = OnStack([] {
        CP_SetCpState(CP_STATE_OPERATING);
        IO_AudioRequestClient(CP_AUDIO_CLIENT_TONE_PATH);
        IO_AudioApplyClient8();
        CP_AllocPatternA();
        Params(CP_PATTERN_A);
        const uint32_t values[2] = {3, 4};
        const uint32_t kinds[2] = {0, 1};
        const CP_PatternInput in{2, values, kinds};
        ASSERT_TRUE(CP_BuildPatternA(&in));
        CP_PatternAudioOn();
        EXPECT_TRUE(CP_PlayPatternA());
        EXPECT_TRUE(CP_MarkTonePathBusy(0));
        CP_HoldPatternA();
        EXPECT_EQ(stacktest::Dsp().patterns_played(), 1u);
        // 40 + 20 + 80 + 20 = 160 ms.
        audiotest::RunFor(100);
        EXPECT_TRUE(CP_IsTonePathBusy());
        audiotest::RunFor(100);
        EXPECT_FALSE(CP_IsTonePathBusy());
        EXPECT_EQ(be::Get16(CP_GetPatternRecord(CP_PATTERN_A) + 82), 0u);
        EXPECT_TRUE(CP_PlayPatternA());  // free again
        CP_FreePatternA();
        CP_ReleasePatternA();
        EXPECT_EQ(CP_GetTonePathMode(), 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A pattern end from the DSP while no record plays (a late or stray one)
// is dropped: it neither ends a built-in pattern nor stops the radio.
TEST(CpPatterns, PatternEndWithoutARecordPlayingIsDropped) {
    const auto r = OnStack([] {
        CP_SetCpState(CP_STATE_OPERATING);
        uint8_t payload[2] = {};
        CP_OnDspMessage20(payload);  // idle, client 8 not even active
        IO_AudioRequestClient(CP_AUDIO_CLIENT_TONE_PATH);
        IO_AudioApplyClient8();
        EXPECT_EQ(CP_StartDspPattern(5, 1), 1u);
        CP_OnDspMessage20(payload);
        EXPECT_TRUE(CP_IsTonePathBusy());  // the built-in pattern plays on
        EXPECT_EQ(stacktest::Dsp().CountRequests(20), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(CpPatterns, ReleaseBIdlesBothWordsWhenItsModeOrIdle) {
    const auto r = OnStack([] {
        IO_AudioRequestClient(CP_AUDIO_CLIENT_TONE_PATH);
        IO_AudioApplyClient8();
        EXPECT_EQ(CP_StartDspPattern(2, 0), 1u);  // busy in mode 0
        CP_ReleasePatternB();                      // not B's mode: stays busy
        EXPECT_TRUE(CP_IsTonePathBusy());
        CP_ReleasePatternA();
        EXPECT_FALSE(CP_IsTonePathBusy());
        EXPECT_EQ(CP_GetTonePathMode(), 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The start step: both records must be free (a held one is a fatal stop
// with code 0) before the path returns to idle.
TEST(CpPatterns, StartStepRequiresBothRecordsFree) {
    const auto ok = OnStack([] {
        IO_AudioRequestClient(CP_AUDIO_CLIENT_TONE_PATH);
        IO_AudioApplyClient8();
        CP_StartDspPattern(4, 0);
        CP_AllocPatternB();
        CP_FreePatternB();
        CP_ResetAudioPath8State();
        EXPECT_FALSE(CP_IsTonePathBusy());
        EXPECT_EQ(CP_GetTonePathMode(), 1u);
        EXPECT_EQ(CP_GetTonePathState()->word4, 1u);
    });
    EXPECT_FALSE(ok.fatal);
    for (uint32_t held : {CP_PATTERN_A, CP_PATTERN_B}) {
        const auto r = OnStack([held] {
            if (held == CP_PATTERN_A) {
                CP_AllocPatternA();
            } else {
                CP_AllocPatternB();
            }
            CP_ResetAudioPath8State();
            ADD_FAILURE() << "went on";
        });
        EXPECT_TRUE(r.fatal) << held;
        EXPECT_EQ(r.code, 0u);
        EXPECT_EQ(r.info, 0u);
    }
}

}  // namespace

}  // namespace cp_patterns_test
