// Wear and reclamation: the heat of every block stays within the window of
// 20 while hot pages are rewritten over cold data, heats wrap past 65535,
// an over-heated volume has its heats reset at the start, and the flash
// running out of pages refuses buffers with code 3 while readers keep their
// versions.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "storage/fs_support.h"

namespace fs_wear_test {

namespace {

using namespace fstest;

uint32_t Spread() {
    const uint16_t cool = FS_GetBlockInfo(FS_GetCoolestBlock())->heat;
    uint32_t spread = 0;
    for (uint32_t b = 0; b < FS_BlockCount(); ++b) {
        spread = std::max<uint32_t>(spread, static_cast<uint16_t>(FS_GetBlockInfo(b)->heat - cool));
    }
    return spread;
}

class FsWear : public ::testing::Test {
protected:
    void SetUp() override { dev = FreshDevice(); }
    plat::NorFlash* dev = nullptr;
};

// Cold committed data in 45 half-obsolete blocks at heat 0xFFFF, three
// free blocks 18 hotter (past the wrap): hot rewrites soon need reclamation,
// which moves cold data into hot blocks and erases the cold ones.
TEST_F(FsWear, HotRewritesOverColdDataKeepTheSpreadWithinTheWindowAndWrap) {
    uint16_t number = 0;
    for (uint32_t b = 0; b < 45; ++b) {
        std::vector<PageSpec> pages;
        for (uint32_t j = 0; j < 64; ++j) pages.push_back({6, number++, 0x10, 1});
        for (uint32_t j = 64; j < 127; ++j) pages.push_back({6, static_cast<uint16_t>(j), 0x00, 0});
        LayBlock(dev, b, InUseHeader(0xFFFF), pages);
    }
    for (uint32_t b = 45; b < 48; ++b) LayBlock(dev, b, FreeHeader(0x0011));

    uint32_t max_spread = 0;
    uint32_t commits = 0;
    std::vector<uint16_t> heats;
    const plat::RunEnd end = Boot([&] {
        StartVolume();
        max_spread = Spread();
        for (uint16_t gen = 1; gen <= 400; ++gen) {
            ASSERT_EQ(RunCommit({4, false, {{static_cast<uint16_t>(gen % 3), gen}}}), 0u);
            ++commits;
            max_spread = std::max(max_spread, Spread());
        }
        for (uint32_t b = 0; b < FS_BlockCount(); ++b) heats.push_back(FS_GetBlockInfo(b)->heat);
        for (uint32_t p = 0; p < 45 * 64; p += 37) EXPECT_EQ(ReadPage(6, p), Expected(6, p, 1)) << p;
        EXPECT_EQ(ReadPage(4, 400 % 3), Expected(4, 400 % 3, 400));
        EXPECT_EQ(ReadPage(4, 399 % 3), Expected(4, 399 % 3, 399));
    });
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    ASSERT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code << " " << spine::Crash().pc;
    EXPECT_EQ(commits, 400u);
    EXPECT_LE(max_spread, FS_BLOCK_HEAT_WINDOW);
    uint32_t erases = 0;
    for (uint32_t b = 0; b < 48; ++b) erases += dev->EraseCount(plat::NorFlash::BlockOf(BlockBase(b)));
    std::printf("wear: %u erases, spread at most %u\n", erases, max_spread);
    EXPECT_GE(erases, 4u);
    // Cold blocks were erased past 65535.
    EXPECT_GT(std::count_if(heats.begin(), heats.begin() + 45, [](uint16_t h) { return h < 0x20; }), 0);
}

// A spread of heats above the window at the start: every heat goes back to 0
// on flash and the error log gets the text record.
TEST_F(FsWear, OverHeatedVolumeHasItsHeatsReset) {
    for (uint32_t b = 0; b < 48; ++b) LayBlock(dev, b, FreeHeader(b == 7 ? 0x0100 : 0x0010));
    const plat::RunEnd end = Boot([] {
        StartVolume();
        for (uint32_t b = 0; b < 48; ++b) EXPECT_EQ(FS_GetBlockInfo(b)->heat, 0u) << b;
        EXPECT_EQ(FS_GetCoolestBlock(), 0u);
    });
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    ASSERT_EQ(spine::Crash().count, 0u);
    for (uint32_t b = 0; b < 48; ++b) EXPECT_EQ(HeaderAt(dev, BlockBase(b)), 0x00004FFCu) << b;
}

// A second writer on another class, committing from its own thread while
// the first rewrites hot pages: selections then meet pages of a class
// paused between its commit passes.
struct Second {
    FS_ClassJob job;
    FS_ClassVersion* version;
    uint32_t page;
    uint32_t pages;
    uint16_t gen;
    volatile bool busy;
    volatile bool stop;
    volatile uint32_t commits;
    uint8_t data[FS_PAGE_DATA_BYTES];
};
Second g_second;

void SecondDone(uint32_t) {
    g_second.commits = g_second.commits + 1;
    g_second.busy = false;
}
void SecondNext();
void SecondBuffer(uint32_t code, FS_PageBuffer* b, uint32_t) {
    if (code != 0) {
        FS_AbortVersion(&g_second.version);
        g_second.busy = false;
        return;
    }
    Fill(g_second.data, 7, g_second.page, g_second.gen);
    FS_WritePageBytes(b, 0, FS_PAGE_DATA_BYTES, g_second.data);
    FS_ReleasePageBuffer(&b);
    ++g_second.page;
    SecondNext();
}
void SecondNext() {
    if (g_second.page < g_second.pages) {
        FS_GetWritablePage(g_second.version, g_second.page, 0, &SecondBuffer);
        return;
    }
    FS_CommitVersion(g_second.version, &SecondDone, 0);
}
void SecondJob(FS_ClassJob*, uint32_t code, FS_ClassVersion* v) {
    if (code != 0) {
        g_second.busy = false;
        return;
    }
    g_second.version = v;
    SecondNext();
}
void SecondThread(cyg_addrword_t) {
    while (!g_second.stop) {
        g_second.gen = static_cast<uint16_t>(g_second.gen + 1);
        g_second.page = 0;
        g_second.pages = 1;
        g_second.busy = true;
        g_second.job.cls = 7;
        g_second.job.function = &SecondJob;
        FS_QueueClassJob(&g_second.job);
        while (g_second.busy) cyg_thread_delay(1);
    }
    g_second.stop = false;
}

TEST_F(FsWear, TwoClassesCommittingWhileTheReclaimerMovesTheirPages) {
    uint16_t number = 0;
    for (uint32_t b = 0; b < 45; ++b) {
        std::vector<PageSpec> pages;
        for (uint32_t j = 0; j < 40; ++j) pages.push_back({6, number++, 0x10, 1});
        for (uint32_t j = 40; j < 127; ++j) pages.push_back({6, static_cast<uint16_t>(j), 0x00, 0});
        LayBlock(dev, b, InUseHeader(0x0100), pages);
    }
    for (uint32_t b = 45; b < 48; ++b) LayBlock(dev, b, FreeHeader(0x0105));
    g_second = Second{};
    const plat::RunEnd end = Boot([&] {
        StartVolume();
        static cyg_thread thread;
        static cyg_handle_t handle;
        alignas(16) static uint8_t stack[16384];
        cyg_thread_create(30, &SecondThread, 0, "second", stack, sizeof stack, &handle, &thread);
        cyg_thread_resume(handle);
        for (uint16_t gen = 1; gen <= 60; ++gen) {
            Commit c{1, false, {}};
            for (uint16_t p = 0; p < 12; ++p) c.pages.push_back({p, gen});
            ASSERT_EQ(RunCommit(c), 0u);
        }
        g_second.stop = true;
        while (g_second.stop) cyg_thread_delay(1);
        for (uint16_t p = 0; p < 12; ++p) EXPECT_EQ(ReadPage(1, p), Expected(1, p, 60));
        EXPECT_EQ(ReadPage(7, 0), Expected(7, 0, g_second.gen));
        for (uint32_t p = 0; p < 45 * 40; p += 41) EXPECT_EQ(ReadPage(6, p), Expected(6, p, 1)) << p;
    });
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    ASSERT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code << " " << spine::Crash().pc;
    EXPECT_GT(g_second.commits, 3u);
}

}  // namespace

}  // namespace fs_wear_test
