// Digital lines on a test table with wired pins (the board's own table has
// no outputs), the raw pins, the change handler with debounce, the settings
// item that keeps output levels, and the external numbering.
#include <gtest/gtest.h>

#include <vector>

#include "driver_support.h"
#include "drivers/hal_board.h"
#include "drivers/io_pins.h"
#include "storage/nv_store.h"

namespace lines_test {

namespace {

using drvtest::Board;
using drvtest::OnBoard;

// Line 0 and 4 as on the board; 10 an input pin with a separate output pin;
// 14 a bidirectional pin; 6 a fixed output; the rest unwired.
constexpr IO_LineDescriptor kTestTable[IO_LINE_COUNT] = {
    {2, 64, 0},   {64, 64, 0}, {64, 64, 0}, {64, 64, 0}, {5, 64, 0},  {64, 64, 0},  {64, 40, 1},
    {64, 64, 0},  {64, 64, 0}, {64, 64, 0}, {20, 21, 3}, {64, 64, 3}, {64, 64, 3},  {64, 64, 3},
    {30, 30, 2},  {64, 64, 2}, {64, 64, 2}, {64, 64, 2}, {64, 64, 2}, {64, 64, 2},  {64, 64, 2},
};

TEST(Lines, ResultCodes) {
    struct Case {
        const char* name;
        std::function<uint32_t()> call;
        uint32_t result;
    };
    const Case cases[] = {
        {"line 1 as input", [] { return IO_AssignInputLine(1, 1, 0, 0); }, IO_LINE_NO_INPUT_PIN},
        {"line 1 as output", [] { return IO_AssignOutputLine(1, 1); }, IO_LINE_NO_OUTPUT_PIN},
        {"release line 1", [] { return IO_ReleaseLine(1); }, IO_LINE_NO_INPUT_PIN},
        {"line 0 as output", [] { return IO_AssignOutputLine(0, 1); }, IO_LINE_NO_OUTPUT_PIN},
        {"line 21 as input", [] { return IO_AssignInputLine(21, 1, 0, 0); }, IO_LINE_UNKNOWN},
        {"fixed output as input", [] { return IO_AssignInputLine(6, 1, 0, 0) ; }, IO_LINE_NO_INPUT_PIN},
        {"input line as output", [] { return IO_AssignOutputLine(10, 1); }, IO_LINE_OK},
        {"output again, same polarity",
         [] { IO_AssignOutputLine(14, 0); return IO_AssignOutputLine(14, 0); }, IO_LINE_OK},
        {"output again, other polarity",
         [] { IO_AssignOutputLine(14, 0); return IO_AssignOutputLine(14, 1); }, IO_LINE_ALREADY_ASSIGNED},
        {"output, then as input", [] { IO_AssignOutputLine(14, 0); return IO_AssignInputLine(14, 1, 0, 0); },
         IO_LINE_ALREADY_ASSIGNED},
        {"fixed input as output", [] { return IO_AssignOutputLine(4, 1); }, IO_LINE_NO_OUTPUT_PIN},
        {"notify an unassigned line", [] { return IO_InformOnInputChange(4, [](uint32_t, uint32_t) {}); },
         IO_LINE_NOT_INPUT},
        {"notify with no callback", [] { IO_AssignInputLine(4, 1, 0, 0); return IO_InformOnInputChange(4, nullptr); },
         IO_LINE_NULL_CALLBACK},
        {"set an input line", [] { IO_AssignInputLine(4, 1, 0, 0); return IO_SetDigitalOutput(4, 1); },
         IO_LINE_NOT_OUTPUT},
        {"set line 21", [] { return IO_SetDigitalOutput(21, 1); }, IO_LINE_UNKNOWN},
        {"read line 21", [] { return IO_ReadDigitalLine(21); }, 0},
        {"output state of line 21", [] { return IO_GetOutputState(21); }, 0},
    };
    for (const Case& c : cases) {
        uint32_t got = 99;
        const auto r = OnBoard([&] {
            IO_SetLineTable(kTestTable);
            got = c.call();
        });
        EXPECT_FALSE(r.fatal) << c.name;
        EXPECT_EQ(got, c.result) << c.name;
    }
}

TEST(Lines, OutputDrivesByPolarity) {
    struct Case {
        uint32_t polarity;
        uint32_t level;
        int pin;        // pin 30 afterwards, -1 = untouched (starts low)
        uint32_t state; // IO_GetOutputState afterwards
    };
    const Case cases[] = {{1, 1, 1, 1}, {1, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 1, 0}, {1, 2, 0, 0}, {3, 1, 0, 1}};  // polarity 3 drives nothing and reads inverted
    for (const Case& c : cases) {
        uint32_t result = 99, state = 99;
        bool pin = false;
        uint16_t dir = 0;
        OnBoard([&] {
            IO_SetLineTable(kTestTable);
            ASSERT_EQ(IO_AssignOutputLine(14, c.polarity), IO_LINE_OK);
            result = IO_SetDigitalOutput(14, c.level);
            pin = Board().gpio.latch(30);
            dir = Board().gpio.direction(1);
            state = IO_GetOutputState(14);
        });
        EXPECT_EQ(result, IO_LINE_OK);
        EXPECT_EQ(pin, c.pin == 1) << c.polarity << "/" << c.level;
        EXPECT_EQ(dir & (1u << 14), 1u << 14);
        EXPECT_EQ(state, c.state) << c.polarity << "/" << c.level;
    }
}

TEST(Lines, InputLevelByPolarity) {
    uint32_t active_low = 9, active_high = 9, released = 9;
    OnBoard([&] {
        IO_SetLineTable(kTestTable);
        Board().gpio.SetInput(20, false);
        IO_AssignInputLine(10, 0, 0, 0);
        active_low = IO_ReadDigitalLine(10);
        released = Board().gpio.latch(21);  // the separate output pin driven high while an input
        IO_ReleaseLine(10);
        IO_AssignInputLine(10, 1, 0, 0);
        active_high = IO_ReadDigitalLine(10);
    });
    EXPECT_EQ(active_low, 1u);
    EXPECT_EQ(active_high, 0u);
    EXPECT_EQ(released, 1u);
}

// A line with a separate output pin, driven low as an output, lets its
// output pin go high again when released.
TEST(Lines, ReleaseLetsTheSeparateOutputPinGoHigh) {
    bool low = true, after = false;
    OnBoard([&] {
        IO_SetLineTable(kTestTable);
        ASSERT_EQ(IO_AssignOutputLine(10, 1), IO_LINE_OK);
        IO_SetDigitalOutput(10, 0);
        low = Board().gpio.latch(21);
        EXPECT_EQ(IO_ReleaseLine(10), IO_LINE_OK);
        after = Board().gpio.latch(21);
    });
    EXPECT_FALSE(low);
    EXPECT_TRUE(after);
}

struct Call {
    uint32_t line;
    uint32_t level;
    uint64_t us;
    uint32_t context;
};
std::vector<Call> g_calls;
void Record(uint32_t line, uint32_t level) {
    g_calls.push_back(Call{line, level, OS_GetTimeUs(), OS_GetContextMarker()});
}

TEST(Lines, DebouncedBurstGivesOneCallbackAfterTheFirstChange) {
    g_calls.clear();
    uint64_t first_change = 0;
    const auto r = OnBoard([&] {
        IO_ResetLines();
        Board().gpio.SetInput(5, true);
        Board().gpio.ClearChanges();
        ASSERT_EQ(IO_AssignInputLine(4, 1, 25, 0), IO_LINE_OK);
        ASSERT_EQ(IO_InformOnInputChange(4, &Record), IO_LINE_OK);
        first_change = OS_GetTimeUs();
        for (int i = 0; i < 6; ++i) {  // a burst: low, high, low, ... every 2 ms
            Board().gpio.SetInput(5, i % 2 == 0 ? false : true);
            IO_LineChangeHandler();
            cyg_thread_delay(0);
            const uint64_t until = OS_GetTimeUs() + 2000;
            while (OS_GetTimeUs() < until) {
            }
        }
        cyg_thread_delay(10);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].line, 4u);
    EXPECT_EQ(g_calls[0].level, 1u);  // the level read at expiry: the burst ended high
    EXPECT_EQ(g_calls[0].context, IO_CONTEXT_DEBOUNCE);
    // 25 ms after the first change, within the timers' tick rounding.
    EXPECT_GE(g_calls[0].us - first_change, 25000u);
    EXPECT_LE(g_calls[0].us - first_change, 40000u);
}

// Report mode 1: a change is reported at once as the toggle of the last
// reported level; at the debounce expiry the level read is reported only
// when it differs (a glitch that went back).
TEST(Lines, ReportMode1TogglesAtOnceAndCorrectsAtTheExpiry) {
    struct Case {
        bool glitch;  // the pin back low before the expiry
        std::vector<std::pair<uint32_t, uint32_t>> calls;  // level, context
    };
    const Case cases[] = {
        {false, {{1, IO_CONTEXT_LINE_CHANGE}}},
        {true, {{1, IO_CONTEXT_LINE_CHANGE}, {0, IO_CONTEXT_DEBOUNCE_REPORT}}},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        const auto r = OnBoard([&] {
            IO_ResetLines();
            Board().gpio.SetInput(5, false);
            Board().gpio.ClearChanges();
            ASSERT_EQ(IO_AssignInputLine(4, 1, 25, 1), IO_LINE_OK);
            ASSERT_EQ(IO_InformOnInputChange(4, &Record), IO_LINE_OK);
            Board().gpio.SetInput(5, true);
            IO_LineChangeHandler();
            if (c.glitch) Board().gpio.SetInput(5, false);
            cyg_thread_delay(10);
        });
        EXPECT_FALSE(r.fatal);
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (const Call& call : g_calls) got.emplace_back(call.level, call.context);
        EXPECT_EQ(got, c.calls) << c.glitch;
    }
}

TEST(Lines, ChangeWithoutDebounceCallsAtOnceWithTheLevel) {
    g_calls.clear();
    bool raised = false;
    OnBoard([&] {
        IO_ResetLines();
        IO_AssignInputLine(4, 0, 0, 0);
        IO_InformOnInputChange(4, &Record);
        Board().gpio.SetInput(5, true);
        raised = (Board().irq.pending() & HAL_BOARD_IRQ_LINE_CHANGE) != 0;
        IO_LineChangeHandler();
        IO_LineChangeHandler();  // the change status was read and cleared
    });
    EXPECT_TRUE(raised);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].level, 0u);  // active low
    EXPECT_EQ(g_calls[0].context, IO_CONTEXT_LINE_CHANGE);
}

TEST(Lines, ResetLinesWritesTheShadowsAndUnmasksLineChange) {
    uint16_t mask = 0;
    uint32_t ctrl = 0;
    bool latch6 = false;
    OnBoard([&] {
        IO_ResetLines();
        mask = HAL_GetBoardInterruptMask();
        ctrl = HAL_Read32(BOARD_CTRL_REGISTER);
        latch6 = Board().gpio.latch(6);
    });
    EXPECT_EQ(mask & HAL_BOARD_IRQ_LINE_CHANGE, HAL_BOARD_IRQ_LINE_CHANGE);
    EXPECT_EQ(ctrl & 0x2, 0x2u);
    EXPECT_TRUE(latch6);  // group 0's initial latch 0x0040
}

TEST(Lines, RestoreWithAnUnassignedLineStops) {
    const auto r = OnBoard([] {
        IO_SetLineTable(kTestTable);
        IO_RestoreOutputs(1u << 14);
    });
    EXPECT_TRUE(r.fatal);
}

TEST(Lines, ExternalNumbering) {
    struct Case {
        uint32_t external;
        uint32_t line;
        bool report;
    };
    for (const Case c : {Case{0, 21, false}, Case{40, 21, true}, Case{35, 17, false}, Case{18, 0, false},
                         Case{37, 21, false}}) {
        uint32_t line = 0;
        bool reported = false;
        OnBoard([&] {
            line = IO_LineIndexFromPin(c.external);
            reported = drvtest::Reported(53);
        });
        EXPECT_EQ(line, c.line) << c.external;
        EXPECT_EQ(reported, c.report) << c.external;
    }
    EXPECT_EQ(IO_PinFromLineIndex(3), 21u);
    // Mapped: external 18..35; 36..39 unmapped without a report, 40 and
    // numbers below 18 reported (83).
    for (const Case c : {Case{35, 1, false}, Case{36, 0, false}, Case{39, 0, false}, Case{40, 0, true},
                         Case{5, 0, true}}) {
        bool mapped = false, reported = false;
        OnBoard([&] {
            mapped = IO_IsExternalLineMapped(c.external);
            reported = drvtest::Reported(83);
        });
        EXPECT_EQ(mapped, c.line == 1) << c.external;
        EXPECT_EQ(reported, c.report) << c.external;
    }
}

// The accessory's two special lines are kept in the board record: none
// (21) until set, then the pair as given.
TEST(Lines, SpecialLinesAreKept) {
    uint32_t a = 0, b = 0, a2 = 0, b2 = 0;
    OnBoard([&] {
        IO_GetSpecialLines(&a, &b);
        IO_SetSpecialLines(4, 17);
        IO_GetSpecialLines(&a2, &b2);
    });
    EXPECT_EQ(a, IO_NO_LINE);
    EXPECT_EQ(b, IO_NO_LINE);
    EXPECT_EQ(a2, 4u);
    EXPECT_EQ(b2, 17u);
    EXPECT_EQ(BOARD_ShowsGroupNames(), 1u);  // this board shows group names
    EXPECT_EQ(BOARD_ShowsGroupNumbersOnly(), 0u);  // ... and not numbers only
}

// ---- the persisted output levels, across a restart of the whole system

std::function<void()> g_body;

void SystemBoot(std::function<void()> body) {
    g_body = std::move(body);
    spine::ClearCrash();
    plat::Board().PowerOn();
    SPIBUS_ResetForTest();
    IO_LinesResetForTest();
    spine::Boot(
        [] {
            cyg_user_start();
            drvtest::StartThread(
                [](cyg_addrword_t) {
                    while (!spine::StorageQuiet()) cyg_thread_delay(1);
                    IO_SetLineTable(kTestTable);
                    g_body();
                    cyg_thread_delay(2);
                    while (!spine::StorageQuiet()) cyg_thread_delay(1);
                    plat::RequestStop();
                },
                0, 30);
        },
        600000);
}

TEST(Lines, PersistedLevelSurvivesARestart) {
    spine::FormatStorage();
    bool first = true, second = false;
    SystemBoot([&] {
        IO_AssignOutputLine(14, 1);
        IO_RestoreOutputs(1u << 14);  // nothing stored yet: level 0
        first = Board().gpio.latch(30);
        IO_SetDigitalOutput(14, 1);
    });
    SystemBoot([&] {
        IO_AssignOutputLine(14, 1);
        IO_RestoreOutputs(1u << 14);
        second = Board().gpio.latch(30);
    });
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(spine::Crash().count, 0u);
}

}  // namespace

}  // namespace lines_test
