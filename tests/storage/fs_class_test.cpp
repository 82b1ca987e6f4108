// Classes and versions: readers keep the version they acquired, a freed page
// reads as 0xFF only in the versions after it, the version pool makes a
// ninth open wait for a reader's release, jobs before the start are told the
// volume is not ready, and pending obsolete pages keep their block from
// being erased until the reader lets go; a page changed again while its
// write-back waits keeps the later content.
#include <algorithm>
#include <vector>

#include "storage/fs_support.h"

namespace fs_class_test {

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

// Two versions open at once, driven step by step in the "DATABASE task":
// version A of class 1 fills every page buffer with idle dirty pages 0..15;
// version B of class 7 then asks for a buffer, so that A's page 15 goes to
// write-back; A asks for page 15 again and changes it while that write-back
// still waits behind another flash program. The later change must reach
// the flash too.
struct InFlight {
    FS_ClassJob job_a, job_b;
    FS_ClassVersion* a;
    FS_ClassVersion* b;
    uint16_t next_page;
    FLASH_ProgramJob other;  // a flash program queued ahead of the write-back
    uint8_t other_bytes[2];
    uint8_t data[FS_PAGE_DATA_BYTES];
    volatile bool a_done, b_done;
};
InFlight g_in;

void InFlightWrite(FS_PageBuffer* buffer, uint32_t cls, uint32_t page, uint32_t gen) {
    Fill(g_in.data, cls, page, gen);
    FS_WritePageBytes(buffer, 0, FS_PAGE_DATA_BYTES, g_in.data);
    FS_ReleasePageBuffer(&buffer);
}
void InFlightOpenA(FS_ClassJob*, uint32_t, FS_ClassVersion* v) { g_in.a = v; }
void InFlightOpenB(FS_ClassJob*, uint32_t, FS_ClassVersion* v) { g_in.b = v; }
void InFlightOtherDone(FLASH_ProgramJob*) {}
void InFlightADone(uint32_t) { g_in.a_done = true; }
void InFlightBDone(uint32_t) { g_in.b_done = true; }
void InFlightAgain(uint32_t code, FS_PageBuffer* buffer, uint32_t) {
    ASSERT_EQ(code, 0u);
    InFlightWrite(buffer, 1, 15, 2);
    FS_CommitVersion(g_in.a, &InFlightADone, 0);
}
void InFlightB(uint32_t code, FS_PageBuffer* buffer, uint32_t) {
    ASSERT_EQ(code, 0u);
    InFlightWrite(buffer, 7, 0, 1);
    FS_CommitVersion(g_in.b, &InFlightBDone, 0);
}
void InFlightA(uint32_t code, FS_PageBuffer* buffer, uint32_t) {
    ASSERT_EQ(code, 0u);
    InFlightWrite(buffer, 1, g_in.next_page, 1);
    if (++g_in.next_page < FS_BUFFER_COUNT) {
        FS_GetWritablePage(g_in.a, g_in.next_page, 0, &InFlightA);
        return;
    }
    EXPECT_EQ(FS_FreeBufferCount(), 0u);
    // 0xFF over erased bytes of another region: a program that changes
    // nothing, whose worker message lies ahead of the buffer callback below.
    g_in.other_bytes[0] = g_in.other_bytes[1] = 0xFF;
    g_in.other.region = 9;
    g_in.other.length = 2;
    g_in.other.data = g_in.other_bytes;
    g_in.other.done = &InFlightOtherDone;
    FLASH_QueueProgram(&g_in.other);
    FS_GetWritablePage(g_in.b, 0, 0, &InFlightB);
    FS_GetWritablePage(g_in.a, 15, 0, &InFlightAgain);
}

TEST_F(FsClass, APageChangedAgainWhileItsWriteBackWaitsKeepsTheLaterContent) {
    for (int boot = 0; boot < 2; ++boot) {
        const plat::RunEnd end = Boot([boot] {
            StartVolume();
            if (boot == 0) {
                ASSERT_EQ(RunCommit({4, false, {{0, 1}}}), 0u);  // an allocation block with room
                g_in = InFlight{};
                g_in.job_a.cls = 1;
                g_in.job_a.function = &InFlightOpenA;
                g_in.job_b.cls = 7;
                g_in.job_b.function = &InFlightOpenB;
                FS_QueueClassJob(&g_in.job_a);
                FS_QueueClassJob(&g_in.job_b);
                while (g_in.a == nullptr || g_in.b == nullptr) cyg_thread_delay(1);
                OS_PostCall(OS_TASK_DATABASE, [](void*) { FS_GetWritablePage(g_in.a, 0, 0, &InFlightA); });
                while (!g_in.a_done || !g_in.b_done) cyg_thread_delay(1);
            }
            for (uint16_t p = 0; p < FS_BUFFER_COUNT; ++p) {
                EXPECT_EQ(ReadPage(1, p), Expected(1, p, p == 15 ? 2 : 1)) << "boot " << boot << " page " << p;
            }
            EXPECT_EQ(ReadPage(7, 0), Expected(7, 0, 1));
        });
        ASSERT_EQ(end, plat::RunEnd::kStopped);
        EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
        dev->PowerOn();
    }
}

// Every class full of committed pages: a version rewriting the whole
// directory class runs out of flash, is refused a buffer with code 3 while
// every dirty buffer can still be written back, and its abort leaves the
// content as it was.
TEST_F(FsClass, RunningOutOfFlashRefusesABufferAndTheAbortKeepsTheContent) {
    LayFullClasses(dev);
    const plat::RunEnd end = Boot([] {
        StartVolume();
        const uint32_t free_before = FS_FreePageCount();
        EXPECT_EQ(free_before, 47u * 127 - 4546);
        Commit rewrite{6, false, {}};
        for (uint16_t p = 0; p < 3177; ++p) rewrite.pages.push_back({p, 2});
        EXPECT_EQ(RunCommit(rewrite), FS_CODE_NO_FLASH);
        WaitQuiet();
        EXPECT_EQ(FS_FreePageCount(), free_before);
        for (uint32_t p = 0; p < 3177; p += 211) EXPECT_EQ(ReadPage(6, p), Expected(6, p, 1)) << p;
        // The volume goes on working.
        EXPECT_EQ(RunCommit({4, false, {{0, 2}}}), 0u);
        EXPECT_EQ(ReadPage(4, 0), Expected(4, 0, 2));
    });
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

// With a single empty block, new data never goes there: it only serves as
// the destination that makes room.
TEST_F(FsClass, TheLastEmptyBlockIsKeptForMoves) {
    // 46 blocks hold one live page each and obsolete pages otherwise; one
    // block is half written, one is empty.
    uint16_t number = 0;
    for (uint32_t b = 0; b < 46; ++b) {
        std::vector<PageSpec> pages = {{1, number++, 0x10, 1}};
        for (uint32_t j = 1; j < 127; ++j) pages.push_back({1, 999, 0x00, 0});
        LayBlock(dev, b, InUseHeader(3), pages);
    }
    LayBlock(dev, 46, InUseHeader(3), std::vector<PageSpec>(64, PageSpec{2, 0, 0x00, 0}));
    LayBlock(dev, 47, FreeHeader(3));
    const plat::RunEnd end = Boot([] {
        StartVolume();
        // 63 pages fit in block 46. The next selection does not write into
        // block 47: it moves block 0's live page there whole and retires
        // block 0, which becomes the empty block kept back (as the coolest
        // block it is erased by the selection that needs it).
        for (uint16_t g = 1; g <= 70; ++g) ASSERT_EQ(RunCommit({4, false, {{0, g}}}), 0u);
        WaitQuiet();
        EXPECT_EQ(FS_GetBlockInfo(0)->live, 0u);
        EXPECT_EQ(FS_ReadBlockHeader(0), 0u);
        uint32_t empty = 0;
        for (uint32_t b = 0; b < 48; ++b) empty += FS_GetBlockInfo(b)->live == 0 ? 1 : 0;
        EXPECT_GE(empty, 1u);
        EXPECT_EQ(FS_ReadPageHeader(47, 0), FS_WithPageState(FS_MakePageHeader(1, 0), 3));
        for (uint16_t p = 0; p < 46; ++p) EXPECT_EQ(ReadPage(1, p), Expected(1, p, 1)) << p;
        EXPECT_EQ(ReadPage(4, 0), Expected(4, 0, 70));
    });
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
}

}  // namespace

}  // namespace fs_class_test
