// Audio output selection through the DSP model and the latch model.
#include <gtest/gtest.h>

#include "radio_hw/dsp_support.h"
#include "radio_hw/rf_support.h"

namespace audio_output_test {

using namespace dsptest;

namespace {

std::vector<uint16_t> Sent(uint16_t id) {
    std::vector<uint16_t> v;
    for (const auto& q : Dsp().requests()) {
        if (q.id == id) v.push_back(Words(q).at(0));
    }
    return v;
}

TEST(AudioOutput, ModeChoice) {
    struct Case {
        const char* name;
        uint8_t forced, wanted, available, accessory;
        uint32_t mode;
    };
    const std::vector<Case> cases = {
        {"accessory, Bluetooth wanted but unavailable", 0, 1, 0, 1, AUDOUT_MODE_ACCESSORY},
        {"speaker forced wins", 1, 1, 1, 1, AUDOUT_MODE_SPEAKER},
        {"Bluetooth wanted and available", 0, 1, 1, 1, AUDOUT_MODE_BLUETOOTH},
        {"nothing", 0, 0, 0, 0, AUDOUT_MODE_SPEAKER},
    };
    for (const Case& c : cases) {
        const Result r = OnDsp([&c] {
            AUDOUT_TestOverride(3, c.accessory);  // sets the accessory flag
            RunCalls(OS_TASK_CP);
            AUDOUT_SetRequest(2);
            AUDOUT_SetSpeakerForced(c.forced);
            AUDOUT_SetBluetoothWanted(c.wanted);
            if (c.available) AUDOUT_SetBluetoothAvailable(1);
            EXPECT_EQ(AUDOUT_GetMode(), c.mode) << c.name;
            EXPECT_EQ(Sent(142).back(), c.mode == AUDOUT_MODE_BLUETOOTH ? 1 : 0) << c.name;
        });
        EXPECT_FALSE(r.fatal) << c.name;
    }
}

// Bluetooth is chosen only while it is both wanted and available; the
// headset becoming available makes it wanted too.
TEST(AudioOutput, BluetoothWantedAndAvailable) {
    const Result r = OnDsp([] {
        AUDOUT_SetRequest(2);
        AUDOUT_SetBluetoothAvailable(1);  // wanted with it
        EXPECT_EQ(AUDOUT_GetMode(), AUDOUT_MODE_BLUETOOTH);
        AUDOUT_SetBluetoothWanted(0);  // still available, no longer wanted
        EXPECT_EQ(AUDOUT_GetMode(), AUDOUT_MODE_SPEAKER);
        // Into Bluetooth with audio off: the choice routes to the headset (3)
        // and the outputs stay with it (3 again).
        AUDOUT_SetRequest(0);
        const size_t before = Sent(142).size();
        AUDOUT_SetBluetoothWanted(1);
        const std::vector<uint16_t> all = Sent(142);
        EXPECT_EQ(std::vector<uint16_t>(all.begin() + static_cast<long>(before), all.end()),
                  (std::vector<uint16_t>{3, 3}));
    });
    EXPECT_FALSE(r.fatal);
}

// The level sent with message 88 when the mode is chosen: loud (the
// database's flag) unless a tone is playing, the override replacing only the
// loud level.
TEST(AudioOutput, LoudLevelFromTheDatabase) {
    struct Case {
        const char* name;
        uint32_t loud;
        uint8_t tone;
        bool override;
        uint16_t level;
    };
    const Case cases[] = {
        {"loud", 1, 0, false, 15024},
        {"loud, tone playing", 1, 1, false, 7512},
        {"loud, override", 1, 0, true, 20000},
        {"quiet, override", 0, 0, true, 7512},
    };
    for (const Case& c : cases) {
        const Result r = OnDsp([&c] {
            rftest::NoDatabases();
            rftest::Db0(1).Set(AUDOUT_LOUD_SPEAKER_PARAM, {c.loud}).Load();
            if (c.override) AUDOUT_SetLevelOverride(20000);
            AUDOUT_SetTonePlaying(c.tone);
            AUDOUT_SetRequest(2);
            ASSERT_FALSE(Sent(88).empty());
            EXPECT_EQ(Sent(88).back(), c.level) << c.name;
            DB_SetClassAccess(nullptr);
            DB_MemReset();
        });
        EXPECT_FALSE(r.fatal) << c.name;
    }
}

// A test override holds the request it sets until action 3 re-applies the
// request saved before it.
TEST(AudioOutput, TestOverrideHoldsAndRestores) {
    const Result r = OnDsp([] {
        AUDOUT_SetRequest(2);
        AUDOUT_TestOverride(0, 4);  // audio off, held
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(LATCH_GetCopy(1) & 0xB, 0x1);
        AUDOUT_SetRequest(1);  // held: no effect
        EXPECT_EQ(LATCH_GetCopy(1) & 0xB, 0x1);
        AUDOUT_TestOverride(3, 4);  // the request saved before the override (2) again
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(LATCH_GetCopy(1) & 0xB, 0x3);
        AUDOUT_TestOverride(1, 4);  // audio on, held
        RunCalls(OS_TASK_CP);
        AUDOUT_SetRequest(0);
        EXPECT_EQ(LATCH_GetCopy(1) & 0xB, 0x3);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(AudioOutput, RequestOneOffTheLargeVariantsLeavesTheStagesOff) {
    const Result r = OnDsp([] {
        ASSERT_FALSE(BOARD_IsVariant12());
        AUDOUT_SetRequest(2);
        EXPECT_EQ(LATCH_GetCopy(1) & 0xB, 0x3);  // speaker stage on
        AUDOUT_SetRequest(1);
        EXPECT_EQ(LATCH_GetCopy(1) & 0xB, 0x1);  // both stages off
        std::vector<uint16_t> events;
        OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
        while (OS_MessageBlock* b = OS_QueueTake(q)) {
            const uint16_t number = reinterpret_cast<OS_Message*>(b + 1)->number;
            events.push_back(number);
            OS_MsgDone(q, number);
        }
        EXPECT_EQ(events, (std::vector<uint16_t>{AUDOUT_EVENT_ON, AUDOUT_EVENT_OFF}));
    });
    EXPECT_FALSE(r.fatal);
}

TEST(AudioOutput, TonePlayingTakesTheQuietLevel) {
    const Result r = OnDsp([] {
        AUDOUT_SetLevelOverride(20000);
        AUDOUT_SetTonePlaying(1);
        AUDOUT_SetRequest(2);
        ASSERT_FALSE(Sent(88).empty());
        EXPECT_EQ(Sent(88).back(), 7512);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(AudioOutput, BadRequestStops) {
    const Result r = OnDsp([] {
        AUDOUT_SetRequest(2);
        AUDOUT_SetRequest(3);
        ADD_FAILURE() << "went on";
    });
    EXPECT_TRUE(r.fatal);
}

}  // namespace

}  // namespace audio_output_test
