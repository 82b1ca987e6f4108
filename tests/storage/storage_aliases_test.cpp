// The file system's write-out and idle completion as call processing's
// orderly shutdown uses them.
#include <gtest/gtest.h>

#include "storage/fs_api_support.h"
#include "storage/storage_aliases.h"

namespace storage_aliases_test {

namespace {

using namespace fstest;

volatile uint32_t g_written, g_idle;
void Written() { g_written = g_written + 1; }
void Idle() { g_idle = g_idle + 1; }

TEST(StorageNames, WriteOutAndIdleCompletionRunOnce) {
    g_written = 0;
    g_idle = 0;
    FreshDevice();
    const plat::RunEnd end = BootMounted([] {
        ASSERT_EQ(Create("w/1"), 0u);
        ASSERT_EQ(Write("w/1", 0, std::vector<uint8_t>(600, 0x5A)), 0u);
        EXPECT_EQ(FS_PostWriteOut(Written), 0u);
        FS_SetIdleCompletion(Idle);
        for (int i = 0; i < 500 && (g_written == 0 || g_idle == 0); ++i) cyg_thread_delay(1);
        EXPECT_EQ(g_written, 1u);
        EXPECT_EQ(g_idle, 1u);
        EXPECT_TRUE(FS_VolumeIdle());
        cyg_thread_delay(20);  // nothing runs twice
        EXPECT_EQ(g_written, 1u);
        EXPECT_EQ(g_idle, 1u);
        EXPECT_EQ(FS_PostWriteOut(nullptr), 0u);  // no completion: nothing called
    });
    EXPECT_EQ(end, plat::RunEnd::kStopped);
}

}  // namespace

}  // namespace storage_aliases_test
