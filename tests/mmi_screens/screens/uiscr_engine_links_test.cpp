// What the screens keep for the engine: the soft-key hold, the status line,
// the knob-claiming screen and the knob display actions.
#include "mmi_screens/screens/uiscr_engine_links.h"

#include <gtest/gtest.h>

#include "PicoWindows-1.3/src/pw_window.h"
#include "mmi/uimmi_knobs.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/drivers/driver_support.h"

#include <functional>
#include <string>

namespace uiscr_engine_links_test {

namespace {

// On a board whose engine and PERS queues take what the links post (the
// status bar's refresh, the knob reports).
void OnBoard(std::function<void()> body) {
    // The lambda handed to the driver support captures nothing, so the body reaches it through
    // this static. Each call overwrites it, so one OnBoard must not run inside another.
    static std::function<void()> b;
    b = std::move(body);
    const drvtest::Result r = drvtest::OnBoard([] {
        // Both queues must exist before the body runs, and each takes its buffer pool from the
        // task's own record.
        for (uint32_t task : {OS_TASK_UIMMI_ENGINE, OS_TASK_PERS}) {
            const OS_TaskRecord* row = OS_GetTaskRecord(task);
            OS_QueueInit(OS_GetTaskQueue(task), row->pool.get(), row->pool_units, 0, 0, 0);
        }
        // The links' state outlives a test, so it is reset before the body as well as after it.
        // The knob display test, for one, relies on value 3 starting at 0.
        UISCR_EngineLinksResetForTest();
        b();
        UISCR_EngineLinksResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(ScreenEngineLinks, SoftKeyHoldIsClearedWithItsValueHandedBack) {
    OnBoard([] {
        UISCR_SetSoftKeyHold(0x1234);
        EXPECT_EQ(UISCR_IsSoftKeyHeld(), 1u);
        // The argument 5 differs from the held word 0x1234, so the check shows that the argument
        // comes back and not the hold.
        EXPECT_EQ(UISCR_ClearSoftKeyHold(5), 5u);
        EXPECT_EQ(UISCR_IsSoftKeyHeld(), 0u);
        EXPECT_EQ(UISCR_GetSoftKeyHoldWord(), 0u);
    });
}

TEST(ScreenEngineLinks, StatusAndCallerLinesKeepTheirValues) {
    OnBoard([] {
        EXPECT_EQ(UISCR_IsStatusLineDirty(), 0u);
        UISCR_UpdateStatusLine(1, 2, 3, 4, 5, 6, 7, 8);
        EXPECT_EQ(UISCR_IsStatusLineDirty(), 1u);
        uint32_t v[UISCR_STATUS_LINE_VALUES];
        // Reading the values also clears the dirty flag, as the check after the loop shows. The
        // inputs 1 to 8 make v[i] equal i + 1, so a swapped or lost value fails.
        UISCR_GetStatusLineValues(v);
        for (uint32_t i = 0; i < UISCR_STATUS_LINE_VALUES; ++i) EXPECT_EQ(v[i], i + 1);
        EXPECT_EQ(UISCR_IsStatusLineDirty(), 0u) << "taken";

        // The first text is 43 characters long and is cut to the limit, while the null second text
        // reads back as an empty string.
        UISCR_SetCallerLine(1, 2, "A caller name longer than thirty characters", nullptr);
        UISCR_CallerLine line{};
        UISCR_GetCallerLine(&line);
        EXPECT_EQ(line.valid, 1u);
        EXPECT_EQ(line.tag, 2u);
        EXPECT_EQ(std::string(line.text1).size(), UISCR_CALLER_TEXT_CHARS);
        EXPECT_STREQ(line.text2, "");
    });
}

// Only the window that claimed the knobs releases them; the knob input
// reaches it as a command event (code, position).
TEST(ScreenEngineLinks, KnobsGoToTheClaimingWindowUntilItReleasesThem) {
    OnBoard([] {
        // Static, so that the event handler below can write to it without a capture.
        static uint32_t seen[2];
        Pw_Window a{};
        Pw_Window b{};
        a.event = [](Pw_Event* e) {
            seen[0] = static_cast<uint32_t>(e->arg1);
            seen[1] = static_cast<uint32_t>(e->arg2);
            return 1;
        };
        UISCR_ClaimKnobs(&a);
        EXPECT_EQ(UISCR_GetKnobScreen(), &a);
        UISCR_ReleaseKnobs(&b);
        EXPECT_EQ(UISCR_GetKnobScreen(), &a) << "another window cannot release";
        UISCR_KnobInput(UISCR_GetKnobScreen(), 6, 3);
        EXPECT_EQ(seen[0], 6u);
        EXPECT_EQ(seen[1], 3u);
        UISCR_ReleaseKnobs(&a);
        EXPECT_EQ(UISCR_GetKnobScreen(), nullptr);
    });
}

TEST(ScreenEngineLinks, KnobDisplayActionsOfClassesTwoAndThree) {
    OnBoard([] {
        struct Case {
            uint32_t cls, value, two, three;
        };
        // The cases run in order with no reset between them, so each row expects what the earlier
        // ones left. Class 2 sets the first value to 4, class 3 sets the second to 2 and keeps the
        // 4, and class 5 changes neither.
        const Case cases[] = {{2, 4, 4, 0}, {3, 2, 4, 2}, {5, 9, 4, 2}};
        for (const Case& c : cases) {
            UISCR_KnobDisplayAction(c.cls, c.value);
            EXPECT_EQ(UISCR_GetKnobDisplayValue(2), c.two) << c.cls;
            EXPECT_EQ(UISCR_GetKnobDisplayValue(3), c.three) << c.cls;
        }
    });
}

}  // namespace

}  // namespace uiscr_engine_links_test
