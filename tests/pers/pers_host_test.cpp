// The PERS host's services as call processing uses them before the host's
// modules exist: the call-kind mapping and the dispatcher start's settings
// read.
#include "pers/pers_host.h"

#include <gtest/gtest.h>


#include "tests/drivers/driver_support.h"

namespace {

using drvtest::OnBoard;

TEST(PersHost, AnswersOfTheLeastForms) {
    PERS_HostResetForTest();
    const uint32_t kinds[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 1}, {6, 2}, {7, 1}, {13, 2}, {14, 1}, {0xFFFF, 1}};
    for (const auto& k : kinds) EXPECT_EQ(PERS_MapCallKind(k[0]), k[1]) << k[0];
}

// The dispatcher start reads settings item 11 (its default 12 on a new
// store) and configuration 0x18E00 (0 without the databases).
TEST(PersHost, DispatcherStartReadsItsSettings) {
    const auto r = OnBoard([] {
        PERS_HostResetForTest();
        PERS_StartAppDispatcher();
        const PERS_HostState* s = PERS_GetHostState();
        EXPECT_EQ(s->dispatcher_started, 1u);
        EXPECT_EQ(s->dispatcher_level, 12u);
        EXPECT_EQ(s->dispatcher_config, 0u);
        EXPECT_TRUE(PERS_GetRememberChannel());  // 1 while the configuration is not loaded
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace
