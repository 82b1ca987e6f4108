// The PERS side's start request to the "CP task": sent once, on the first
// start-up request, with the start flag 0.
#include "pers/pers_cp_start.h"

#include <gtest/gtest.h>

#include <vector>

#include "pers/pers_task.h"
#include "tests/drivers/driver_support.h"

namespace {

TEST(PersCpStart, SentOnceOnTheStartUpRequest) {
    const auto r = drvtest::OnBoard([] {
        PERS_CpStartResetForTest();
        const OS_Message other{8, 0x1D14, OS_MSG_KIND_QUEUED};
        const OS_Message start_up{8, PERS_MSG_START_UP, OS_MSG_KIND_QUEUED};
        PERS_StartCpOnStartUp(&other);
        PERS_StartCpOnStartUp(&start_up);
        PERS_StartCpOnStartUp(&start_up);
        std::vector<std::vector<uint8_t>> sent;
        drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* msg) {
            const auto* b = reinterpret_cast<const uint8_t*>(msg);
            sent.emplace_back(b, b + msg->length);
        });
        ASSERT_EQ(sent.size(), 1u);
        const auto* m = reinterpret_cast<const OS_Message*>(sent[0].data());
        EXPECT_EQ(m->number, PERS_MSG_CP_START);
        EXPECT_EQ(m->length, 12u);
        EXPECT_EQ(sent[0][8], 0u);
        PERS_CpStartResetForTest();
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace
