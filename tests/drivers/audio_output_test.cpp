// Audio output selection through the DSP model and the latch model.
#include <gtest/gtest.h>

#include "radio_hw/dsp_support.h"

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
