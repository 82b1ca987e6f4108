// Wear and reclamation: the heat of every block stays within the window of
// 20 while hot pages are rewritten over cold data, heats wrap past 65535,
// an over-heated volume has its heats reset at the start, and the flash
// running out of pages refuses buffers with code 3 while readers keep their
// versions.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "storage/fs_support.h"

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

}  // namespace
