// Wear and reclamation: the heat of every block stays within the window of
// 20 while hot pages are rewritten over cold data, heats wrap past 65535,
// an over-heated volume has its heats reset at the start, the flash
// running out of pages refuses buffers with code 3 while readers keep their
// versions, and the reclaimer takes the blocks its costs and rules name.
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

// ---------------------------------------------------------------- the reclaimer's choices

// One block of a choice case: its heat above the base, its live pages (of
// class 1, numbered on from the previous block's) and the pages written in
// all, the ones after the live pages obsolete; nothing written leaves the
// block free.
struct ChoiceBlock {
    uint16_t d;
    uint8_t live;
    uint8_t written;
    uint8_t cls = 1;  // the class of the live pages (1, or 4 for a case that rewrites them)
};
// Where a page of class 1 lies after the case's commit: the block, given as
// an index into the case's blocks.
struct PageAt {
    uint16_t page;
    uint32_t block;
};
struct HeatAt {
    uint32_t block;
    uint16_t d;
};
struct ChoiceCase {
    const char* name;
    std::vector<ChoiceBlock> blocks;  // blocks 0.. of the region; the rest are fillers
    std::vector<PageAt> pages;
    std::vector<HeatAt> heats;        // heats after the garbage erase of the start
    int32_t new_page_block;           // where the committed page lands, -1 not checked
    int32_t coolest = -1;             // the coolest block after the start, -1 not checked
    // The commits after the start: by default one new page of class 4.
    std::vector<Commit> commits = {{4, false, {{0, 1}}}};
};

// A block without a valid header (written 255): retired at the start,
// given the middle of the heat window, erased by the garbage erase.
constexpr uint8_t kBlank = 255;

// The fillers (the blocks after a case's own, and any of its own laid out
// like them): full, 20 live pages of class 6 each, 15 above the base: a
// cost of 132, above every block a case is about.
constexpr ChoiceBlock kFiller{15, 20, 127};
constexpr uint16_t kChoiceBase = 0x0100;

void LayChoice(plat::NorFlash* dev, const ChoiceCase& c) {
    uint16_t page1 = 0, page4 = 0, page6 = 0;
    for (uint32_t b = 0; b < 48; ++b) {
        const ChoiceBlock& k = b < c.blocks.size() ? c.blocks[b] : kFiller;
        const bool filler = k.d == kFiller.d && k.live == kFiller.live && k.written == kFiller.written;
        const uint16_t heat = static_cast<uint16_t>(kChoiceBase + k.d);
        if (k.written == kBlank) continue;
        if (k.written == 0) {
            LayBlock(dev, b, FreeHeader(heat));
            continue;
        }
        std::vector<PageSpec> pages;
        for (uint32_t j = 0; j < k.written; ++j) {
            if (j < k.live) {
                pages.push_back(filler       ? PageSpec{6, page6++, 0x10, 1}
                                : k.cls == 4 ? PageSpec{4, page4++, 0x10, 1}
                                             : PageSpec{1, page1++, 0x10, 1});
            } else {
                pages.push_back({6, 3000, 0x00, 0});
            }
        }
        LayBlock(dev, b, InUseHeader(heat), pages);
    }
}

// One commit writing pages 0 .. count - 1 of a class with a generation.
Commit Rewrite(uint8_t cls, uint16_t count, uint16_t gen) {
    Commit c{cls, false, {}};
    for (uint16_t p = 0; p < count; ++p) c.pages.push_back({p, gen});
    return c;
}

uint32_t BlockOfPage(uint32_t cls, uint32_t page) {
    const uint16_t e = FS_ClassDurable(cls)->map[page];
    EXPECT_EQ(e & FS_ENTRY_KIND_MASK, FS_ENTRY_FLASH) << std::hex << e;
    return FS_LocationBlock(e & 0x3FFF);
}

// Each case lays the blocks out, starts the volume, lets the garbage erase
// of the start finish and commits one new page of class 4: the selection
// that this first allocation runs (and the copy or move it starts) decides
// where the pages are afterwards. Costs: 7 per unit of heat above the
// coolest block, and for a block without erased pages its live pages + 7.
TEST(FsReclaimChoice, TheReclaimerTakesTheBlocksItsCostsAndRulesName) {
    const ChoiceCase cases[] = {
        // A full block with one live page costs 0 + 1 + 7 = 8, a block with
        // room one unit hotter 7: the page goes into the room, the full
        // block keeps its page.
        {"room one unit hotter beats a full block with one live page",
         {{15, 20, 127}, {0, 1, 127}, {1, 1, 64}}, {{0, 1}}, {}, 2},
        // The only empty block (cost 0) is kept back: the second-lowest
        // cost is taken, the earliest of two equal ones.
        {"the reserve block is passed over for the earliest second",
         {{15, 20, 127}, {0, 0, 0}, {1, 1, 64}, {1, 1, 64}}, {}, {}, 2},
        // A full block with one live page (cost 8) is emptied into the
        // hottest block with room, the earliest of two as hot.
        {"live pages go to the earliest of the hottest blocks with room",
         {{15, 20, 127}, {0, 1, 127}, {2, 1, 64}, {2, 1, 64}}, {{0, 2}}, {}, -1},
        // The one empty block is 20 units hotter than the coolest: the
        // whole-block move into it takes the coolest block's pages (cold
        // data into a hot block), not those of the block with the fewest;
        // the retired coolest block is then the reserve and the block with
        // room (cost 42, below the 44 of the full one) takes the new page.
        {"a hot reserve block takes the coolest block whole",
         {{15, 20, 127}, {0, 30, 127}, {5, 2, 127}, {20, 0, 0}, {6, 1, 64}}, {{0, 3}, {30, 2}}, {}, 4},
        // 19 units hotter: the block with the fewest live pages moves
        // whole; the coolest block is then copied after it.
        {"a reserve block 19 hotter takes the block with the fewest live pages",
         {{15, 20, 127}, {0, 30, 127}, {5, 2, 127}, {19, 0, 0}, {6, 1, 64}}, {{30, 3}, {0, 3}}, {}, -1},
        // Two empty blocks: the cheapest full block is copied page by page
        // into the hotter one; the block with the fewest live pages stays.
        {"with two empty blocks the cheapest full block is copied",
         {{15, 20, 127}, {0, 5, 127}, {1, 2, 127}, {3, 0, 0}, {2, 0, 0}}, {{0, 3}, {5, 2}}, {}, -1},
        // The garbage erase raises a block's heat while it is less than 20
        // above the coolest: 19 becomes 20, 20 stays.
        {"an erase never takes a block past the window",
         {{0, 1, 127}, {19, 0, 127}, {20, 0, 127}, {3, 1, 64}}, {}, {{1, 20}, {2, 20}}, -1},
        // The start's heat window: a new highest heat (10, then the
        // fillers' 15) moves the window up and keeps the lowest heat where
        // it was, so block 0 stays the coolest; the blank block gets the
        // middle of the window, 15 - 20 + 5 + (20 - 5) / 2 = 7, and one
        // erase.
        {"the start's window keeps the coolest block and gives the middle",
         {{0, 1, 127}, {10, 1, 127}, {5, 1, 127}, {0, 0, kBlank}}, {}, {{3, 8}}, -1, 0},
        // Three blocks as cool: garbage block 1 (the coolest), block 2 with
        // live pages, block 3 with class 4's pages. Erasing block 1 makes
        // block 3 the coolest (the last as cool); the rewrite of class 4
        // into block 1 leaves block 3 garbage, and the next selection erases
        // it: block 2, still as cool, must then become the coolest (not
        // block 3 itself, one erase hotter than block 2).
        {"the coolest block erased hands its role to another as cool",
         {{15, 20, 127}, {0, 0, 127}, {0, 10, 127}, {0, 127, 127, 4}, {5, 0, 0}},
         {{0, 2}},
         {},
         -1,
         -1,
         {Rewrite(4, 127, 2), {4, false, {{127, 1}}}}},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        plat::NorFlash* dev = FreshDevice();
        LayChoice(dev, c);
        const plat::RunEnd end = Boot([&c] {
            StartVolume();
            WaitQuiet();
            if (c.coolest >= 0) EXPECT_EQ(FS_GetCoolestBlock(), static_cast<uint32_t>(c.coolest));
            for (const HeatAt& h : c.heats) {
                EXPECT_EQ(static_cast<uint16_t>(FS_GetBlockInfo(h.block)->heat - kChoiceBase), h.d) << h.block;
            }
            for (const Commit& commit : c.commits) ASSERT_EQ(RunCommit(commit), 0u);
            WaitQuiet();
            for (const PageAt& p : c.pages) EXPECT_EQ(BlockOfPage(1, p.page), p.block) << "page " << p.page;
            if (c.new_page_block >= 0) EXPECT_EQ(BlockOfPage(4, 0), static_cast<uint32_t>(c.new_page_block));
            for (const PageAt& p : c.pages) EXPECT_EQ(ReadPage(1, p.page), Expected(1, p.page, 1));
            const Commit& last = c.commits.back();
            EXPECT_EQ(ReadPage(last.cls, last.pages[0].page), Expected(last.cls, last.pages[0].page, last.pages[0].gen));
        });
        ASSERT_EQ(end, plat::RunEnd::kStopped);
        EXPECT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
    }
}

}  // namespace

}  // namespace fs_wear_test
