// The PERS host's services as call processing uses them before the host's
// modules exist: the call-kind mapping and the dispatcher start's settings
// read.
#include "pers/pers_host.h"

#include <gtest/gtest.h>


#include "tests/drivers/driver_support.h"

namespace pers_host_test {

namespace {

using drvtest::OnBoard;

TEST(PersHost, AnswersOfTheLeastForms) {
    PERS_HostResetForTest();
    const uint32_t kinds[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 1}, {6, 2}, {7, 1}, {13, 2}, {14, 1}, {0xFFFF, 1}};
    for (const auto& k : kinds) EXPECT_EQ(PERS_MapCallKind(k[0]), k[1]) << k[0];
}

// Without the configuration loaded the channel is remembered.
TEST(PersHost, RememberChannelWithoutConfiguration) {
    const auto r = OnBoard([] {
        PERS_HostResetForTest();
        EXPECT_TRUE(PERS_GetRememberChannel());
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace pers_host_test
