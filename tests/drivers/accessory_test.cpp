// The option board's status word and the accessory detection.
#include <gtest/gtest.h>

#include <vector>

#include "driver_support.h"

namespace accessory_test {

namespace {

using drvtest::Board;
using drvtest::OnBoard;

std::vector<std::pair<uint32_t, uint32_t>> g_fields;  // field, value
uint32_t g_context;
template <uint32_t F>
void FieldCallback(uint32_t* value) {
    g_fields.emplace_back(F, *value);
    g_context = OS_GetContextMarker();
}

TEST(OptionBoard, FieldsCallOnChangeAndFieldThreeEveryTime) {
    g_fields.clear();
    OnBoard([] {
        IO_OptionBoardRegister(0, &FieldCallback<0>);
        IO_OptionBoardRegister(3, &FieldCallback<3>);
        IO_OptionBoardRegister(5, &FieldCallback<5>);
        for (uint32_t word : {0x40C00005u, 0x40C00005u, 0x00000005u}) {
            Board().option_board.Post(word);
            IO_OptionBoardStatusHandler();
            EXPECT_FALSE(Board().option_board.holding());  // acknowledged
        }
    });
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0, 5}, {3, 1}, {5, 3},  // first word: every changed field
        {3, 1},                  // the same word: only the event field
        {5, 0},                  // field 3 clear is no change (it was set back to 0)
    };
    EXPECT_EQ(g_fields, expected);
    EXPECT_EQ(g_context, IO_CONTEXT_OPTION_BOARD);
}

TEST(OptionBoard, HalfWordOfOnesIsIgnoredAndNotAcknowledged) {
    g_fields.clear();
    unsigned acks = 9;
    OnBoard([&] {
        IO_OptionBoardRegister(0, &FieldCallback<0>);
        Board().option_board.Post(0x1234FFFF);
        IO_OptionBoardStatusHandler();
        acks = Board().option_board.acks();
        EXPECT_TRUE(Board().option_board.holding());
        EXPECT_EQ(IO_OptionBoardRegister(6, &FieldCallback<0>), 0u);
        EXPECT_TRUE(drvtest::Reported(139));
    });
    EXPECT_EQ(acks, 0u);
    EXPECT_TRUE(g_fields.empty());
}

TEST(OptionBoard, StartWakesTheBoardAndWaitsAtMost100ms) {
    uint64_t waited = 0;
    uint16_t mask = 0;
    bool posted = false;
    OnBoard([&] {
        const uint64_t start = OS_GetTimeMs();
        IO_OptionBoardStart();  // nothing serves the interrupt here: the wait runs out
        waited = OS_GetTimeMs() - start;
        mask = HAL_GetBoardInterruptMask();
        posted = Board().option_board.holding();
        EXPECT_EQ(Board().wake_up.selects(), 1u);
    });
    EXPECT_GE(waited, 100u);
    EXPECT_LE(waited, 120u);
    EXPECT_EQ(mask & HAL_BOARD_IRQ_OPTION_BOARD, HAL_BOARD_IRQ_OPTION_BOARD);
    EXPECT_TRUE(posted);  // status word 0 after the wake-up
}

// ---- accessory detection

std::vector<std::pair<uint32_t, uint32_t>> g_states;  // state, value
void State1(uint32_t v) { g_states.emplace_back(1, v); }
void State2(uint32_t v) { g_states.emplace_back(2, v); }
void State0(uint32_t v) { g_states.emplace_back(0, v); }

// Accessory detection armed by option-board field 1, with the presence line.
void Armed() {
    Board().option_board.Post(0x10000000);
    IO_OptionBoardStatusHandler();
    IO_AccessoryInit();
    ASSERT_EQ(IO_AccessoryDetectionState(), IO_DETECT_WITH_LINE);
    EXPECT_EQ(IO_AccessoryGetState(3), 1);
    EXPECT_EQ(Board().latch.reg(2), 0x3);  // accessory interface lines on
}

TEST(Accessory, UndecidedReadingsKeepBothStates) {
    g_states.clear();
    OnBoard([] {
        Armed();
        IO_AccessoryRegister(1, &State1);
        IO_AccessoryRegister(2, &State2);
        Board().gpio.SetInput(5, true);  // line 4 active low: reads 0
        Board().adc.QueueCodes(4, {1250, 1875});  // 20000, then 30000
        IO_AccessoryPoll();
        EXPECT_EQ(IO_AccessoryGetState(1), 0);  // the line had no known level: its level
        EXPECT_EQ(IO_AccessoryGetState(2), 0);
        Board().gpio.SetInput(5, false);        // line reads 1 now: a change decides state 1
        Board().adc.QueueCodes(4, {1250, 1875});
        IO_AccessoryPoll();
        EXPECT_EQ(IO_AccessoryGetState(1), 1);
        Board().adc.QueueCodes(4, {1250, 1875});  // no change on the line, window undecided
        IO_AccessoryPoll();
        EXPECT_EQ(IO_AccessoryGetState(1), 1);
        EXPECT_EQ(IO_AccessoryGetState(2), 0);
    });
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{1, 1}};
    EXPECT_EQ(g_states, expected);
}

TEST(Accessory, ElevenMismatchingPollsSwitchToAdcOnly) {
    OnBoard([] {
        Armed();
        Board().gpio.SetInput(5, false);  // line 4 reads 1
        Board().adc.SetCode(4, 2000);     // 32000: detection 1 says 0
        for (int i = 0; i < 10; ++i) IO_AccessoryPoll();
        EXPECT_EQ(IO_AccessoryDetectionState(), IO_DETECT_WITH_LINE);
        IO_AccessoryPoll();
        EXPECT_EQ(IO_AccessoryDetectionState(), IO_DETECT_ADC_ONLY);
        // Detection 2 by the window alone: 32000 lies in its band.
        EXPECT_EQ(IO_AccessoryGetState(2), 1);
    });
}

// Detection by the ADC alone (line 4 could not be assigned): two polls, each
// two readings of channel 4; the second poll's window decides states 1 and 2
// or, undecided, keeps them.
TEST(Accessory, WindowOfTwoReadingsByAdcAlone) {
    struct Case {
        const char* name;
        int16_t offset_mv;
        std::vector<uint16_t> codes;  // first poll's two readings, then the second's
        uint8_t state1, state2;
    };
    const Case cases[] = {
        // 886 x 16 - 417 = 13759: a first reading at the floor leaves both
        // undecided (state 2 kept), whatever the second (19999) would say.
        {"floor", -61, {1900, 1900, 886, 1276}, 0, 1},
        {"below detection 2", 0, {1787, 1787, 1787, 1787}, 0, 0},  // 28592: above 1, below 2
        {"one inside detection 2", 0, {1875, 1875, 1875, 1250}, 0, 1},
        {"detection 1", 0, {1250, 1250, 1250, 1250}, 1, 0},
    };
    for (const Case& c : cases) {
        OnBoard([&] {
            IO_AdcSetOffset(c.offset_mv);
            ASSERT_EQ(IO_AssignInputLine(4, 0, 0, 0), IO_LINE_OK);  // taken: detection by the ADC alone
            Board().option_board.Post(0x10000000);
            IO_OptionBoardStatusHandler();
            IO_AccessoryInit();
            ASSERT_EQ(IO_AccessoryDetectionState(), IO_DETECT_ADC_ONLY);
            EXPECT_TRUE(drvtest::Reported(228));
            Board().adc.QueueCodes(4, c.codes);
            IO_AccessoryPoll();
            IO_AccessoryPoll();
            EXPECT_EQ(IO_AccessoryGetState(1), c.state1) << c.name;
            EXPECT_EQ(IO_AccessoryGetState(2), c.state2) << c.name;
        });
    }
}

// With the presence line: an undecided window on the first poll takes the
// line's level; a line that reads 0 never counts as a mismatch.
TEST(Accessory, PresenceLineDecidesWhatTheWindowLeavesOpen) {
    OnBoard([] {
        Armed();
        Board().gpio.SetInput(5, false);  // line 4 (active low) reads 1
        Board().adc.QueueCodes(4, {1250, 1875});
        IO_AccessoryPoll();
        EXPECT_EQ(IO_AccessoryGetState(1), 1);
    });
    OnBoard([] {
        Armed();
        Board().gpio.SetInput(5, true);  // reads 0
        Board().adc.SetCode(4, 2000);    // 32000: detection 1 says 0
        for (int i = 0; i < 12; ++i) IO_AccessoryPoll();
        EXPECT_EQ(IO_AccessoryDetectionState(), IO_DETECT_WITH_LINE);
    });
}

TEST(Accessory, FieldForwardersSetStatesInTheIoHiTask) {
    g_states.clear();
    OnBoard([] {
        IO_AccessoryInit();
        EXPECT_EQ(IO_AccessoryDetectionState(), IO_DETECT_IDLE);
        IO_AccessoryRegister(0, &State0);
        Board().option_board.Post(0x30000000);  // fields 1 and 2
        IO_OptionBoardStatusHandler();
        EXPECT_EQ(IO_AccessoryGetState(0), 0);  // not yet: the change runs in the "IO_HI task"
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_IO_HI), 2u);
        EXPECT_EQ(IO_AccessoryGetState(0), 1);
        EXPECT_EQ(IO_AccessoryGetState(3), 1);
        EXPECT_EQ(IO_AccessoryDetectionState(), IO_DETECT_WITH_LINE);
        Board().option_board.Post(0x00000000);  // field 1 cleared: detection stops
        IO_OptionBoardStatusHandler();
        drvtest::RunCalls(OS_TASK_IO_HI);
        EXPECT_EQ(IO_AccessoryDetectionState(), IO_DETECT_IDLE);
        EXPECT_EQ(IO_AccessoryRegister(5, &State0), 0);
        EXPECT_TRUE(drvtest::Reported(153));
    });
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0, 1}, {0, 0}};
    EXPECT_EQ(g_states, expected);
}

TEST(Accessory, Command240ReadsAStateOrSetsALine) {
    OnBoard([] {
        IO_AccessoryInit();
        SICCTM_ReplyBody reply;
        const SICCTM_Request set = drvtest::IntsRequest({1, 0});
        SICCTM_InitReplyBody(&reply, 240);
        LATCH_Cmd240(&set, &reply);
        EXPECT_EQ(reply.status, 0u);
        EXPECT_EQ(Board().latch.reg(2), 0x1);
        const SICCTM_Request get = drvtest::IntsRequest({3});
        SICCTM_InitReplyBody(&reply, 240);
        LATCH_Cmd240(&get, &reply);
        EXPECT_EQ(reply.status, 0u);
        EXPECT_EQ(sidata_GetInt32sCount(&reply.results), 1u);
        EXPECT_EQ(sidata_GetInt32s(&reply.results, 0), 0);
        const SICCTM_Request bad = drvtest::IntsRequest({5});
        SICCTM_InitReplyBody(&reply, 240);
        LATCH_Cmd240(&bad, &reply);
        EXPECT_EQ(reply.status, 3u);
    });
}

}  // namespace

namespace {

unsigned g_wakes;
void Wake() { ++g_wakes; }

TEST(OptionBoard, FieldThreeWakesTheBluetoothControllerInTheIoHiTask) {
    g_wakes = 0;
    uint8_t reg3 = 0xFF;
    OnBoard([&] {
        LATCH_BtInit();
        reg3 = LATCH_GetCopy(3);  // both enable lines off
        LATCH_BtEnableOn(0, &Wake);
        for (int i = 0; i < 2; ++i) {  // the same word twice: delivered twice
            Board().option_board.Post(0x40000000);
            IO_OptionBoardStatusHandler();
        }
        EXPECT_EQ(g_wakes, 0u);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_IO_HI), 2u);
    });
    EXPECT_EQ(reg3, 0);
    EXPECT_EQ(g_wakes, 2u);
    EXPECT_TRUE(OnBoard([] { LATCH_BtInit(); LATCH_BtInit(); }).fatal);
}

}  // namespace

}  // namespace accessory_test
