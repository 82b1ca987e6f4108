// The trunked options record between a stack and the application: a posted
// record is a copy installed when the "PERS task" takes its message; the
// stack's stop drops it.
#include "trunked_app/trkapp_options.h"

#include <gtest/gtest.h>

#include <cstring>

#include "system/os_task.h"
#include "tests/drivers/driver_support.h"

namespace {

TRKAPP_OptionsRecord Record(uint8_t seed) {
    TRKAPP_OptionsRecord r{};
    auto* bytes = reinterpret_cast<uint8_t*>(&r);
    for (uint32_t i = 0; i < sizeof r; ++i) bytes[i] = static_cast<uint8_t>(seed + i);
    return r;
}

bool Same(const TRKAPP_OptionsRecord* a, const TRKAPP_OptionsRecord& b) {
    return a != nullptr && std::memcmp(a, &b, sizeof b) == 0;
}

TEST(TrkAppOptions, PostedRecordIsInstalledInThePersTaskAndDroppedAtTheStop) {
    const drvtest::Result r = drvtest::OnBoard([] {
        TRKAPP_ResetOptionsForTest();
        TRKAPP_OptionsRecord first = Record(1);
        const TRKAPP_OptionsRecord sent = first;
        TRKAPP_PostOptionsRecord(&first);
        first.optionWord = 0;  // the caller's record may be reused at once
        EXPECT_EQ(TRKAPP_GetOptionsRecord(), nullptr);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_PERS), 1u);
        EXPECT_TRUE(Same(TRKAPP_GetOptionsRecord(), sent));

        // A second stack's record replaces the first.
        const TRKAPP_OptionsRecord second = Record(100);
        TRKAPP_PostOptionsRecord(&second);
        drvtest::RunCalls(OS_TASK_PERS);
        EXPECT_TRUE(Same(TRKAPP_GetOptionsRecord(), second));

        // The stop and a following start, in the order they were posted.
        TRKAPP_PostOptionsFinished();
        EXPECT_TRUE(Same(TRKAPP_GetOptionsRecord(), second));
        TRKAPP_PostOptionsRecord(&sent);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_PERS), 2u);
        EXPECT_TRUE(Same(TRKAPP_GetOptionsRecord(), sent));
        TRKAPP_PostOptionsFinished();
        drvtest::RunCalls(OS_TASK_PERS);
        EXPECT_EQ(TRKAPP_GetOptionsRecord(), nullptr);
    });
    EXPECT_FALSE(r.fatal) << r.code;
    TRKAPP_ResetOptionsForTest();
}

}  // namespace
