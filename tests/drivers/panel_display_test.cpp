// Display contrast on the panel controller, the MMI's display wrappers, and
// the panel inputs' test mode.
#include <gtest/gtest.h>

#include <vector>

#include "driver_support.h"
#include "drivers/lcdctl.h"
#include "drivers/mono_lcd.h"
#include "drivers/panel_caps.h"
#include "drivers/panel_display.h"
#include "maintenance/sicctm_reply.h"

namespace panel_display_test {

namespace {

using drvtest::Board;
using drvtest::OnBoard;

// Sets up a task's message queue on the pool held by its task record, which keeps ownership of the
// memory. It has to run before the tested code sends to that task.
void InitQueue(uint32_t task) {
    const OS_TaskRecord* row = OS_GetTaskRecord(task);
    OS_QueueInit(OS_GetTaskQueue(task), row->pool.get(), row->pool_units, 0, 0, 0);
}

// Body bytes of the contrast results the engine received.
std::vector<uint32_t> Results() {
    std::vector<uint32_t> out;
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_UIMMI_ENGINE);
    // Takes messages until the queue is empty, so a later call returns only what was sent since.
    // The message starts right behind its block header, and its byte is copied out before
    // OS_MsgDone finishes with it.
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        const auto* m = reinterpret_cast<const uint8_t*>(b + 1);
        EXPECT_EQ(reinterpret_cast<const OS_Message*>(m)->number, DISP_MSG_CONTRAST_RESULT);
        out.push_back(m[8]);
        OS_MsgDone(q, DISP_MSG_CONTRAST_RESULT);
    }
    return out;
}

// The drivers keep their state between board runs, so each test here that uses the display calls
// this first. The test of the zero bounds depends on it, as it needs a controller that has not
// been started.
void Reset() {
    LCDCTL_ResetForTest();
    HAL_MonoLcdResetForTest();
    DISP_ResetForTest();
}

TEST(Contrast, LevelsMapOntoTheControllerBounds) {
    struct Case {
        uint8_t level;
        int8_t reg;
    };
    // Bounds 23 and 53: 0..50 from 23 to 31, 51..100 from 31 to 53.
    const Case cases[] = {{0, 23}, {25, 27}, {50, 31}, {51, 31}, {75, 42}, {100, 53}, {180, 53}, {255, 31}};
    const auto r = OnBoard([&] {
        Reset();
        DISP_Start();
        for (const Case& c : cases) {
            DISP_ContrastSetUp(c.level);  // 255: the default, 50 without database 2
            EXPECT_EQ(DISP_GetContrastRegister(), c.reg) << int(c.level);
        }
        // Relies on 255 being the last case: the level kept is the default it was replaced with,
        // not 255 itself.
        EXPECT_EQ(DISP_GetContrastLevel(), 50u);
        DISP_Wake(100);
        EXPECT_EQ(Board().panel.contrast(), 53u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(Contrast, StepsStopAtTheBoundsAndTellTheEngine) {
    std::vector<uint32_t> results;
    uint8_t at_top = 0, after_min = 0;
    const auto r = OnBoard([&] {
        Reset();
        // The contrast commands report to the engine's queue, so it must exist before the first of
        // them.
        InitQueue(OS_TASK_UIMMI_ENGINE);
        DISP_Start();
        DISP_ContrastSetUp(98);  // 52
        // The first step goes from 52 to 53 and reports 1, the second is refused and reports 0,
        // and the step down reports 1 again. That is the order expected in the results.
        DISP_ContrastCommand(DISP_CONTRAST_UP);
        DISP_ContrastCommand(DISP_CONTRAST_UP);  // past the upper bound: not written
        at_top = Board().panel.contrast();
        DISP_ContrastCommand(DISP_CONTRAST_DOWN);
        // Collected before DISP_ContrastMin, so nothing sent by the later commands is in the list.
        results = Results();
        DISP_ContrastMin();  // lower bound, then no more writes
        DISP_ContrastCommand(DISP_CONTRAST_UP);
        // Still 23 although an upward step was asked for after the minimum was set.
        after_min = Board().panel.contrast();
        DISP_ContrastCommand(DISP_CONTRAST_SAVE);  // no settings loaded: nothing to save into
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(at_top, 53u);
    EXPECT_EQ(results, (std::vector<uint32_t>{1, 0, 1}));
    EXPECT_EQ(after_min, 23u);
}

TEST(Contrast, BeforeTheControllerStartsTheBoundsAreZero) {
    const auto r = OnBoard([] {
        Reset();
        // DISP_Start is left out on purpose here: without it both bounds are 0, so even the
        // highest level works out at register 0 and the span reported below is 0.
        DISP_ContrastSetUp(100);
        EXPECT_EQ(DISP_GetContrastRegister(), 31 + (0 - 31));  // (100 - 50) x (0 - 31) / 50 + 31
        DISP_Description d{};
        DISP_Info(&d);
        EXPECT_EQ(d.last, 1u);
        EXPECT_EQ(d.present, 1u);  // the option byte 0xC6 has bit 3 clear
        EXPECT_EQ(d.word0, 0x80003Cu);
        EXPECT_EQ(d.contrast_span, 0u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DisplayWrappers, RefreshSendsTheFrameOnlyWhenOneIsSet) {
    std::vector<uint8_t> frame(1024, 0);
    // Both flags start at the opposite of what is expected, so a body that ends early fails the
    // test.
    bool dark_before = true, dark_after = false;
    const auto r = OnBoard([&] {
        Reset();
        DISP_Start();
        frame[0] = 0xFF;
        DISP_Refresh();  // no frame yet
        dark_before = (Board().panel.memory()[0] != 0);
        DISP_SetFrameBuffer(frame.data());
        DISP_Refresh();
        dark_after = (Board().panel.memory()[0] != 0);
        EXPECT_EQ(DISP_GetContrastSteps(), 20u);
        DISP_SetDisplayLight(1);  // not fitted: nothing happens
        DISP_Release();
        // Has to stay the last call, because the null frame stops the run; the values checked
        // afterwards are read before it.
        DISP_SetFrameBuffer(nullptr);
    });
    EXPECT_TRUE(r.fatal);  // the null frame
    EXPECT_FALSE(dark_before);
    EXPECT_TRUE(dark_after);
}

// ---- test mode of the panel inputs

std::vector<std::vector<int32_t>> TestReplies() {
    // Each reply becomes one vector of its integers, here a code followed by its state. They are
    // copied out before OS_MsgDone, and the queue is left empty for the next call.
    std::vector<std::vector<int32_t>> out;
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        const auto* m = reinterpret_cast<const SICCTM_Reply*>(b + 1);
        EXPECT_EQ(m->body.command, IO_PANEL_TEST_REPLY_COMMAND);
        std::vector<int32_t> v;
        for (uint32_t i = 0; i < sidata_GetInt32sCount(&m->body.results); ++i) {
            v.push_back(sidata_GetInt32s(&m->body.results, i));
        }
        out.push_back(v);
        OS_MsgDone(q, m->header.number);
    }
    return out;
}

TEST(PanelTestMode, ChangesGoOutAsRepliesUntilSwitchedOff) {
    std::vector<std::vector<int32_t>> on, off;
    std::vector<uint32_t> status;
    const auto r = OnBoard([&] {
        IO_PanelResetForTest();
        IO_PanelCapsInit();
        IO_KnobInit();
        // Sends one command with the given parameters and notes its status. A mode of 2 or a
        // second parameter gives status 3; 1 and 0 switch the mode on and off with status 0.
        auto run = [&](std::initializer_list<int32_t> values) {
            const SICCTM_Request q = drvtest::IntsRequest(values);
            SICCTM_ReplyBody reply{};
            IO_PanelTestModeCommand(&q, &reply);
            status.push_back(reply.status);
        };
        run({2});
        run({1, 1});
        run({1});
        run({1});  // already on: nothing more
        // The first argument selects the bits to change and the second gives their new state. The
        // capability number is not the bit number: 0x20 is bit 5 but capability 1.
        IO_PanelCapsUpdate(0x20, 0x20);  // capability 1 (code 40) present
        IO_PanelCapsUpdate(0x10000000, 0x10000000);  // 27 (code 1) present
        // Empties the queue while the mode is still on, so the second collection can hold only
        // what follows the switch-off.
        on = TestReplies();
        run({0});
        // This is a real change, as capability 1 was present until now, so the empty list shows
        // that the mode is off and not that nothing happened.
        IO_PanelCapsUpdate(0x20, 0);
        off = TestReplies();
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(status, (std::vector<uint32_t>{3, 3, 0, 0, 0}));
    // The knob reporter is called at once for knob 1, then knob 0.
    const std::vector<std::vector<int32_t>> expected = {{3, 1}, {4, 1}, {40, 1}, {1, 1}};
    EXPECT_EQ(on, expected);
    EXPECT_TRUE(off.empty());
}

}  // namespace

}  // namespace panel_display_test
