// Classes and versions: readers keep the version they acquired, a freed page
// reads as 0xFF only in the versions after it, the version pool makes a
// ninth open wait for a reader's release, jobs before the start are told the
// volume is not ready, and pending obsolete pages keep their block from
// being erased until the reader lets go.
#include <vector>

#include "storage/fs_support.h"

namespace {

using namespace fstest;

class FsClass : public ::testing::Test {
protected:
    void SetUp() override { dev = FreshDevice(); }
    plat::NorFlash* dev = nullptr;
};

uint32_t PendingMarks() {
    uint32_t n = 0;
    for (uint32_t b = 0; b < FS_BlockCount(); ++b) n += FS_GetBlockInfo(b)->pending;
    return n;
}

TEST_F(FsClass, ReaderKeepsItsVersionWhileNewerOnesCommit) {
    const plat::RunEnd end = Boot([] {
        StartVolume();
        ASSERT_EQ(RunCommit({1, false, {{0, 1}, {1, 1}}}), 0u);
        FS_ClassVersion* reader = FS_AcquireClass(1);
        const uint32_t seq = FS_VersionSequence(reader);
        ASSERT_EQ(RunCommit({1, false, {{0, 2}, {1, 0}}}), 0u);
        ASSERT_EQ(RunCommit({1, false, {{0, 3}}}), 0u);
        std::vector<uint8_t> page(FS_PAGE_DATA_BYTES);
        FS_ReadClassPage(reader, 0, 0, FS_PAGE_DATA_BYTES, page.data());
        EXPECT_EQ(page, Expected(1, 0, 1));
        FS_ReadClassPage(reader, 1, 0, FS_PAGE_DATA_BYTES, page.data());
        EXPECT_EQ(page, Expected(1, 1, 1));
        EXPECT_EQ(ReadPage(1, 0), Expected(1, 0, 3));
        EXPECT_EQ(ReadPage(1, 1), Expected(1, 1, 0));
        FS_ClassVersion* latest = FS_AcquireClass(1);
        EXPECT_EQ(FS_VersionSequence(latest), seq + 2);
        FS_ReleaseVersion(&latest);
        // The reader's pages are obsolete on flash but held.
        EXPECT_GT(PendingMarks(), 0u);
        FS_ReleaseVersion(&reader);
        EXPECT_EQ(reader, nullptr);
        EXPECT_EQ(PendingMarks(), 0u);
        EXPECT_EQ(FS_FreeVersionCount(), FS_VERSION_COUNT - FS_CLASS_COUNT);
    });
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

TEST_F(FsClass, NinthHeldVersionMakesTheNextOpenWait) {
    const plat::RunEnd end = Boot([] {
        StartVolume();
        static FS_ClassVersion* readers[8];
        for (uint16_t i = 0; i < 8; ++i) {
            readers[i] = FS_AcquireClass(2);
            ASSERT_EQ(RunCommit({2, false, {{0, static_cast<uint16_t>(i + 1)}}}), 0u);
        }
        EXPECT_EQ(FS_FreeVersionCount(), 0u);
        StartCommit({3, false, {{0, 1}}});
        cyg_thread_delay(20);
        EXPECT_TRUE(g_shared.busy);  // no version object for it yet
        FS_ReleaseVersion(&readers[3]);
        WaitWhile(g_shared.busy);
        EXPECT_EQ(g_shared.result, 0u);
        EXPECT_EQ(ReadPage(3, 0), Expected(3, 0, 1));
        for (auto*& r : readers) FS_ReleaseVersion(&r);
        EXPECT_EQ(ReadPage(2, 0), Expected(2, 0, 8));
    });
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

TEST_F(FsClass, JobsBeforeTheStartAreToldTheVolumeIsNotReady) {
    const plat::RunEnd end = Boot([] {
        EXPECT_EQ(FS_AcquireClass(1), nullptr);
        EXPECT_EQ(RunCommit({1, false, {{0, 1}}}), FS_CODE_NOT_READY);
        StartVolume();
        EXPECT_EQ(RunCommit({1, false, {{0, 1}}}), 0u);
    });
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u);
}

TEST_F(FsClass, FlushCompletesOnceEveryLatestVersionIsDurable) {
    const plat::RunEnd end = Boot([] {
        StartVolume();
        StartCommit({1, false, {{0, 1}, {1, 1}, {2, 1}}});
        static volatile bool flushed = false;
        // Wait until the commit was requested (its version is the latest).
        while (FS_ClassLatest(1) == FS_ClassDurable(1)) cyg_thread_delay(1);
        OS_PostCall(OS_TASK_DATABASE, [](void*) { FS_FlushVolume([](uint32_t) { flushed = true; }); });
        while (!flushed) cyg_thread_delay(1);
        EXPECT_EQ(FS_ClassLatest(1), FS_ClassDurable(1));
        EXPECT_EQ(FS_GetVolumeState(), FS_VOLUME_READY);
        WaitWhile(g_shared.busy);
    });
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u);
}

}  // namespace
