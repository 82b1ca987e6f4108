// The radio-mode record answers every caller, and reports (49) each one that
// is not the "CP task": other tasks, timer callbacks and the DSP link's
// input context.
#include "callproc/core/cp_radio_mode.h"

#include <gtest/gtest.h>

#include "drivers/driver_support.h"
#include "radio_hw/dsp_link.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace cp_radio_mode_test {

namespace {

// Runs fn marked as a task or context the way the kernel's contexts mark
// themselves: under the scheduler lock, with the context id set.
template <typename F>
void As(uint32_t id, F fn) {
    OS_SchedLock lock;
    OS_SetContextMarker(id);
    fn();
    OS_SetContextMarker(OS_CONTEXT_NONE);
}

TEST(CpRadioMode, OnlyTheCpTaskUsesItUnreported) {
    static_assert(DSP_CONTEXT_LINK == 29);
    const auto r = drvtest::OnBoard([] {
        CP_RadioModeResetForTest();
        As(OS_TASK_CP, [] {
            CP_ModifyRadioModeRecord()->mode = 3;
            EXPECT_EQ(CP_GetRadioModeRecord()->mode, 3u);
        });
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        EXPECT_EQ(CP_RadioModeChanged(), 1u);

        for (uint32_t id : {uint32_t{OS_TASK_PERS}, OS_CONTEXT_TIMER, DSP_CONTEXT_LINK}) {
            SYSERR_ResetForTest();
            As(id, [] { EXPECT_EQ(CP_GetRadioModeRecord()->mode, 3u); });  // still answered
            ASSERT_EQ(SYSERR_RecentCount(), 1u) << id;
            EXPECT_EQ(SYSERR_RecentAt(0)->code, CP_ERR_RADIO_MODE_FOREIGN) << id;
            EXPECT_EQ(SYSERR_RecentAt(0)->aux1, id);
        }
        SYSERR_ResetForTest();
        CP_ModifyRadioModeRecord()->mode2 = 1;  // a thread outside the tasks
        EXPECT_TRUE(drvtest::Reported(CP_ERR_RADIO_MODE_FOREIGN));
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace cp_radio_mode_test
