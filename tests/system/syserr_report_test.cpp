// Error reports raised before the persistent log exists are kept in order and
// handed over when the log installs its sink; the typed 32-bit pointer.
#include <gtest/gtest.h>

#include <vector>

#include "plat/board.h"
#include "plat/kernel.h"
#include "system/os_ptr32.h"
#include "system/os_reset.h"
#include "system/os_time.h"
#include "system/syserr.h"

namespace syserr_report_test {

namespace {

std::vector<SYSERR_EarlyReport> g_sunk;

TEST(EarlyReports, BufferedInOrderBoundedAndHandedOverOnce) {
    SYSERR_ResetForTest();
    for (uint32_t i = 0; i < SYSERR_EARLY_REPORTS + 5; ++i) {
        EXPECT_EQ(SYSERR_Report(100 + i, 0x1234, i, ~i), 100 + i);  // never fails the caller
    }
    EXPECT_EQ(SYSERR_EarlyReportCount(), SYSERR_EARLY_REPORTS);
    EXPECT_EQ(SYSERR_EarlyReportsDropped(), 5u);

    SYSERR_SetReportSink([](const SYSERR_EarlyReport* r) { g_sunk.push_back(*r); });
    ASSERT_EQ(g_sunk.size(), SYSERR_EARLY_REPORTS);
    for (uint32_t i = 0; i < SYSERR_EARLY_REPORTS; ++i) {
        EXPECT_EQ(g_sunk[i].code, 100 + i);  // oldest first; the newest were dropped
        EXPECT_EQ(g_sunk[i].aux2, ~i);
    }
    EXPECT_EQ(SYSERR_EarlyReportCount(), 0u);
    SYSERR_Report(7, 0, 0, 0);  // once the log exists, reports go straight to it
    ASSERT_EQ(g_sunk.size(), SYSERR_EARLY_REPORTS + 1);
    EXPECT_EQ(g_sunk.back().code, 7u);
}

TEST(EarlyReports, CarryTheTimeTheyWereRaisedAt) {
    SYSERR_ResetForTest();
    plat::BootConfig c;
    c.reset_entry = OS_ResetEntry;
    c.user_start = [] {
        OS_TimeBaseInit();
        SYSERR_Report(1, 0, 0, 0);
    };
    c.run_until = 30 * plat::kCountsPerMs;
    ASSERT_EQ(plat::RunKernel(c), plat::RunEnd::kTimeLimit);
    SYSERR_Report(2, 0, 0, 0);
    ASSERT_EQ(SYSERR_EarlyReportCount(), 2u);
    EXPECT_LT(SYSERR_EarlyReportAt(0)->time_us, 1000u);
    EXPECT_GE(SYSERR_EarlyReportAt(1)->time_us, 29000u);
}

struct Node {
    OS_Ptr32<Node> next;
    uint32_t value;
};
static_assert(sizeof(Node) == 8);

Node g_nodes[2];

TEST(Ptr32, HoldsFirmwareAddressesAndStopsOnHighOnes) {
    g_nodes[0].next = &g_nodes[1];
    g_nodes[1].value = 42;
    EXPECT_EQ(g_nodes[0].next->value, 42u);
    EXPECT_EQ(g_nodes[0].next.raw(), OS_PtrToU32(&g_nodes[1]));
    g_nodes[0].next = nullptr;
    EXPECT_FALSE(g_nodes[0].next);
    // An address above 4 GiB can never be stored: a fatal stop, which
    // restarts the firmware through its reset entry.
    EXPECT_EXIT(
        {
            ASSERT_TRUE(plat::MapRamAnonymous());
            plat::BootConfig c;
            c.user_start = [] {
                auto* high = reinterpret_cast<Node*>(uintptr_t{0x7F0000001000});
                g_nodes[0].next = high;
            };
            std::exit(plat::RunKernel(c) == plat::RunEnd::kResetEntry ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace syserr_report_test
