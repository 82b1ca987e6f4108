// File-system volume: header codecs, the start of a blank flash, committed
// versions across restarts, the bytes a page write leaves on flash, and the
// start's answers to blocks and pages left in intermediate states.
#include <functional>
#include <string>
#include <vector>

#include "storage/fs_support.h"
#include "system/syserr.h"
#include "system/syserr_log.h"

namespace fs_volume_test {

namespace {

using namespace fstest;

// The values (aux 1, aux 2) of the recent reports with a code.
using Reports = std::vector<std::pair<uint32_t, uint32_t>>;
Reports ReportsOf(uint32_t code) {
    Reports out;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        const SYSERR_EarlyReport* r = SYSERR_RecentAt(i);
        if (r->code == code) out.emplace_back(r->aux1, r->aux2);
    }
    return out;
}

// ---------------------------------------------------------------- codecs

TEST(FsFormat, HeaderWordsKeepTheirHalvesSwapped) {
    uint8_t b[4];
    FS_HeaderToBytes(FS_WithPageState(FS_MakePageHeader(6, 5), 1), b);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{0x6F, 0xFC, 0xC0, 0x05}));
    EXPECT_EQ(FS_HeaderFromBytes(b), 0xC0056FFCu);
    EXPECT_EQ(FS_ClassOfPage(0xC0056FFCu), 6u);
    EXPECT_EQ(FS_PageNumberOf(0xC0056FFCu), 5u);
}

TEST(FsFormat, BlockAndPageStatesByPattern) {
    struct Case {
        uint32_t word;
        uint32_t block_state;
    } blocks[] = {{0xFFF94FFC, 1}, {0x00004FF0, 2}, {0x12344FE0, 3}, {0x00004FF8, 0},
                  {0x00004F00, 0}, {0x00003FFC, 0}, {0x00005FFC, 0}, {0xFFFFFFFF, 0},
                  {0x00004FFE, 0}};
    for (const Case& c : blocks) EXPECT_EQ(FS_BlockStateOf(c.word), c.block_state) << std::hex << c.word;
    struct PageCase {
        uint32_t bits;
        uint32_t state;
        bool erased;
    } pages[] = {{0x1F, 0, true}, {0x1C, 1, false}, {0x18, 2, false}, {0x10, 3, false},
                 {0x00, 0, false}, {0x1E, 0, false}, {0x12, 0, false}};
    for (const PageCase& c : pages) {
        EXPECT_EQ(FS_PageStateOf(0xFFFFFFE0u | c.bits), c.state) << c.bits;
        EXPECT_EQ(FS_PageIsErased(0xFFFFFFE0u | c.bits), c.erased) << c.bits;
    }
    EXPECT_EQ(FS_WithPageState(0xC0056FFC, 2) & 0x1F, 0x18u);
    EXPECT_EQ(FS_WithBlockState(0xFFF94FFC, FS_BLOCK_IN_USE), 0xFFF94FE0u);
}

TEST(FsFormatDeathTest, StatesOnlyMoveByClearingBits) {
    // A fatal stop outside the kernel ends the process.
    EXPECT_DEATH(FS_WithPageState(0xC0056FF0, 1), "");
    EXPECT_DEATH(FS_WithBlockState(0xFFF94FE0, FS_BLOCK_MOVED_INTO), "");
}

// ---------------------------------------------------------------- volume

class FsVolume : public ::testing::Test {
protected:
    void SetUp() override { dev = FreshDevice(); }
    plat::NorFlash* dev = nullptr;
};

TEST_F(FsVolume, BlankFlashIsRetiredErasedAndTakenFromBlockZero) {
    std::vector<uint32_t> headers_after_gc;
    const plat::RunEnd end = Boot([&] {
        StartVolume();
        WaitQuiet();
        for (uint32_t b = 0; b < 48; ++b) headers_after_gc.push_back(FS_ReadBlockHeader(b));
        EXPECT_EQ(RunCommit({4, false, {{0, 1}}}), 0u);
        EXPECT_EQ(ReadPage(4, 0), Expected(4, 0, 1));
        EXPECT_EQ(ReadPage(4, 1), Expected(4, 1, 0));
    });
    ASSERT_EQ(end, plat::RunEnd::kStopped) << spine::Crash().count;
    ASSERT_EQ(spine::Crash().count, 0u);
    ASSERT_EQ(headers_after_gc.size(), 48u);
    // Block 0 (the coolest) is left to the first selection; every other block
    // carries the middle of the window plus one erase.
    EXPECT_EQ(headers_after_gc[0] & 0xFFFF, 0u);
    for (uint32_t b = 1; b < 48; ++b) EXPECT_EQ(headers_after_gc[b], 0xFFF94FFCu) << b;
    EXPECT_EQ(HeaderAt(dev, BlockBase(0)), 0xFFF94FE0u);
    EXPECT_EQ(HeaderAt(dev, PageBase(0, 0)), FS_WithPageState(FS_MakePageHeader(4, 0), 3));
}

TEST_F(FsVolume, CommittedPagesSurviveARestartAndAbortedOnesLeaveNoTrace) {
    ASSERT_EQ(Boot([] {
                  StartVolume();
                  EXPECT_EQ(RunCommit({1, false, {{1, 1}, {2, 1}, {3, 1}}}), 0u);
                  EXPECT_EQ(RunCommit({1, false, {{2, 2}, {3, 0}}}), 0u);
                  EXPECT_EQ(RunCommit({1, true, {{1, 7}}}), 0u);
                  EXPECT_EQ(ReadPage(1, 1), Expected(1, 1, 1));
                  WaitQuiet();
              }),
              plat::RunEnd::kStopped);
    ASSERT_EQ(spine::Crash().count, 0u);
    dev->PowerOn();
    ASSERT_EQ(Boot([] {
                  StartVolume();
                  EXPECT_EQ(ReadPage(1, 1), Expected(1, 1, 1));
                  EXPECT_EQ(ReadPage(1, 2), Expected(1, 2, 2));
                  EXPECT_EQ(ReadPage(1, 3), Expected(1, 3, 0));
                  uint32_t live = 0;
                  for (uint32_t b = 0; b < 48; ++b) live += FS_GetBlockInfo(b)->live;
                  // Pages 1 and 2, and the all-0xFF copy that stands for the
                  // freed page 3 (so a cut can never bring its content back).
                  EXPECT_EQ(live, 3u);
                  EXPECT_EQ(FS_FreePageCount(), 47u * 127 - 3);
              }),
              plat::RunEnd::kStopped);
    EXPECT_EQ(spine::Crash().count, 0u);
}

// A cut leaves at most one duplicate committed page; more are damage. The
// start keeps the first copy of each page it finds, sets the others
// obsolete and goes on (before, the second duplicate stopped every start).
// Each copy dropped beyond the first duplicate is reported with its
// location and that of the copy kept.
TEST_F(FsVolume, SeveralDuplicateCommittedPagesKeepTheFirstCopyOfEach) {
    LayBlock(dev, 0, InUseHeader(3), {{1, 0, 0x10, 1}, {1, 1, 0x10, 1}, {1, 2, 0x10, 1}});
    LayBlock(dev, 1, InUseHeader(3), {{1, 0, 0x10, 2}, {1, 1, 0x10, 2}, {1, 2, 0x10, 2}});
    for (uint32_t b = 2; b < 48; ++b) LayBlock(dev, b, FreeHeader(3));
    for (int boot = 0; boot < 2; ++boot) {
        SYSERR_ResetForTest();
        Reports reports;
        ASSERT_EQ(Boot([&reports] {
                      StartVolume();
                      reports = ReportsOf(FS_ERR_DUPLICATE_PAGE_DROPPED);
                      for (uint32_t p = 0; p < 3; ++p) EXPECT_EQ(ReadPage(1, p), Expected(1, p, 1)) << p;
                      EXPECT_EQ(FS_GetBlockInfo(0)->live, 3u);
                      EXPECT_EQ(FS_GetBlockInfo(1)->live, 0u);
                      EXPECT_EQ(FS_FreePageCount(), 47u * 127 - 3);  // one block stays in reserve
                  }),
                  plat::RunEnd::kStopped);
        ASSERT_EQ(spine::Crash().count, 0u) << "boot " << boot;
        // Block 1's page 0 took the one slot of the start (dropped without a
        // report); pages 1 and 2 are the damage.
        const Reports expected = boot == 0 ? Reports{{0x0101, 0x0001}, {0x0102, 0x0002}} : Reports{};
        EXPECT_EQ(reports, expected) << "boot " << boot;
        dev->PowerOn();
    }
}

// Blocks in the moved-into state that no cut leaves: the start retires them,
// the source blocks (still valid) keep the data, one report tells, and the
// next start finds a clean volume. Before, each of these stopped every start.
struct MovedDamage {
    const char* name;
    std::function<void(plat::NorFlash*)> lay;
    uint32_t code;
    std::pair<uint32_t, uint32_t> aux;  // the block retired, and the page or block that tells why
    std::vector<std::pair<uint16_t, uint16_t>> reads;  // (page of class 1, expected gen)
    uint32_t live;
};

TEST_F(FsVolume, MovedIntoBlocksNoCutLeavesAreRetiredAndTheSourceKept) {
    constexpr uint32_t kMoved = (3u << 16) | 0x4FF0;
    const std::vector<MovedDamage> cases = {
        {"written page after an erased one",
         [](plat::NorFlash* d) {
             LayBlock(d, 2, InUseHeader(3), {{1, 0, 0x10, 1}, {1, 1, 0x10, 1}});
             LayBlock(d, 3, kMoved, {{1, 0, 0x10, 2}, {1, 5, 0x10, 2}, {1, 1, 0x10, 2}});
             const std::vector<uint8_t> erased(FS_PAGE_BYTES, 0xFF);
             d->PokeBytes(PageBase(3, 1), erased.data(), FS_PAGE_BYTES);
         },
         FS_ERR_MOVED_BLOCK_DOUBTFUL, {3, 2}, {{0, 1}, {1, 1}, {5, 0}}, 2},
        {"pages from two source blocks",
         [](plat::NorFlash* d) {
             LayBlock(d, 2, InUseHeader(3), {{1, 0, 0x10, 1}});
             LayBlock(d, 4, InUseHeader(3), {{1, 1, 0x10, 1}});
             LayBlock(d, 3, kMoved, {{1, 0, 0x10, 2}, {1, 1, 0x10, 2}});
         },
         FS_ERR_MOVED_BLOCK_DOUBTFUL, {3, 1}, {{0, 1}, {1, 1}}, 2},
        {"one page twice",
         [](plat::NorFlash* d) {
             LayBlock(d, 2, InUseHeader(3), {{1, 0, 0x10, 1}});
             LayBlock(d, 3, kMoved, {{1, 0, 0x10, 2}, {1, 0, 0x10, 3}});
         },
         FS_ERR_MOVED_BLOCK_DOUBTFUL, {3, 1}, {{0, 1}}, 1},
        {"second moved-into block",
         [](plat::NorFlash* d) {
             LayBlock(d, 2, InUseHeader(3), {{1, 0, 0x10, 1}, {1, 1, 0x10, 1}});
             LayBlock(d, 3, kMoved, {{1, 0, 0x10, 2}, {1, 1, 0x10, 2}});
             LayBlock(d, 4, kMoved, {{1, 0, 0x10, 3}, {1, 1, 0x10, 3}});
         },
         FS_ERR_EXTRA_MOVED_BLOCK_RETIRED, {4, 3}, {{0, 2}, {1, 2}}, 2},
        {"moved-into block after a duplicate page",
         [](plat::NorFlash* d) {
             LayBlock(d, 2, InUseHeader(3), {{1, 0, 0x10, 1}});
             LayBlock(d, 3, InUseHeader(3), {{1, 0, 0x10, 2}});
             LayBlock(d, 4, kMoved, {{1, 0, 0x10, 3}});
         },
         FS_ERR_EXTRA_MOVED_BLOCK_RETIRED, {4, 3}, {{0, 1}}, 1},
    };
    for (const MovedDamage& c : cases) {
        SCOPED_TRACE(c.name);
        dev = FreshDevice();
        for (uint32_t b = 0; b < 48; ++b) LayBlock(dev, b, FreeHeader(3));
        c.lay(dev);
        for (int boot = 0; boot < 2; ++boot) {
            Reports reports;
            std::vector<std::vector<uint8_t>> seen;
            uint32_t live = 0;
            SYSERR_ResetForTest();
            ASSERT_EQ(Boot([&] {
                          StartVolume();
                          reports = ReportsOf(c.code);
                          for (auto [page, gen] : c.reads) seen.push_back(ReadPage(1, page));
                          for (uint32_t b = 0; b < 48; ++b) live += FS_GetBlockInfo(b)->live;
                          WaitQuiet();
                          EXPECT_EQ(RunCommit({1, false, {{7, 1}}}), 0u);
                      }),
                      plat::RunEnd::kStopped);
            ASSERT_EQ(spine::Crash().count, 0u) << "boot " << boot << std::hex << " " << spine::Crash().code;
            const Reports expected = boot == 0 ? Reports{c.aux} : Reports{};
            EXPECT_EQ(reports, expected);
            for (size_t i = 0; i < c.reads.size(); ++i) {
                EXPECT_EQ(seen[i], Expected(1, c.reads[i].first, c.reads[i].second)) << c.reads[i].first;
            }
            EXPECT_EQ(live, c.live + boot);  // the second boot also finds page 7
            dev->PowerOn();
        }
    }
}

// Every block full and holding a live page: the reclaimer would have no block
// to move pages into, and the first page asked for stopped the radio at every
// start. The block with the fewest live pages (the first of equals) gives
// them up with one report; the rest of the data stays and writes go on.
TEST_F(FsVolume, AVolumeWithoutAReserveBlockFreesTheBlockWithTheFewestLivePages) {
    for (uint32_t b = 0; b < 48; ++b) {
        std::vector<PageSpec> pages(FS_PAGES_PER_BLOCK, PageSpec{1, 999, 0x00, 1});  // obsolete
        pages[0] = {1, static_cast<uint16_t>(b), 0x10, 1};
        if (b != 5) pages[1] = {1, static_cast<uint16_t>(100 + b), 0x10, 1};
        LayBlock(dev, b, InUseHeader(3), pages);
    }
    for (int boot = 0; boot < 2; ++boot) {
        Reports reports;
        const uint16_t gen = static_cast<uint16_t>(boot + 2);
        SYSERR_ResetForTest();
        ASSERT_EQ(Boot([&] {
                      StartVolume();
                      reports = ReportsOf(FS_ERR_RESERVE_BLOCK_FREED);
                      EXPECT_EQ(ReadPage(1, 5), Expected(1, 5, boot == 0 ? 0 : 2));  // written by boot 0
                      for (uint16_t b = 0; b < 48; ++b) {
                          if (b == 5) continue;
                          EXPECT_EQ(ReadPage(1, b), Expected(1, b, 1)) << b;
                          EXPECT_EQ(ReadPage(1, 100 + b), Expected(1, 100 + b, 1)) << b;
                      }
                      WaitQuiet();
                      EXPECT_EQ(RunCommit({1, false, {{5, gen}}}), 0u);
                      EXPECT_EQ(ReadPage(1, 5), Expected(1, 5, gen));
                  }),
                  plat::RunEnd::kStopped);
        ASSERT_EQ(spine::Crash().count, 0u) << "boot " << boot << std::hex << " " << spine::Crash().info;
        // Block 5 and the one live page it gave up.
        const Reports expected = boot == 0 ? Reports{{5, 1}} : Reports{};
        EXPECT_EQ(reports, expected);
        dev->PowerOn();
    }
}

// Two boots in one process, as the host runs them: the first is cut while
// the garbage erase works through the blocks of a blank flash, the second
// starts on what it left with the module's RAM cleared (nothing of the
// first boot's garbage erase carried over) and finishes the job.
TEST_F(FsVolume, ASecondBootInTheSameProcessFinishesAGarbageEraseCutByTheFirst) {
    plat::NorFlash* d = dev;
    Boot([d] {
        StartVolume();
        d->ArmPowerCutAtAddress(BlockBase(12));
        for (;;) cyg_thread_delay(1);
    });
    ASSERT_TRUE(dev->power_cut_happened());
    dev->DisarmPowerCut();
    dev->PowerOn();
    std::vector<uint32_t> states;
    uint32_t spread = 0;
    const plat::RunEnd end = Boot([&] {
        StartVolume();
        WaitQuiet();
        EXPECT_EQ(RunCommit({4, false, {{0, 1}}}), 0u);
        WaitQuiet();
        const uint16_t coolest = FS_GetBlockInfo(FS_GetCoolestBlock())->heat;
        for (uint32_t b = 0; b < 48; ++b) {
            states.push_back(FS_BlockStateOf(FS_ReadBlockHeader(b)));
            spread = std::max<uint32_t>(spread, static_cast<uint16_t>(FS_GetBlockInfo(b)->heat - coolest));
        }
        EXPECT_EQ(ReadPage(4, 0), Expected(4, 0, 1));
    });
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    ASSERT_EQ(spine::Crash().count, 0u);
    ASSERT_EQ(states.size(), 48u);
    // Every block is back in use (the one holding the commit) or free.
    for (uint32_t b = 0; b < 48; ++b) EXPECT_TRUE(states[b] == 1 || states[b] == 3) << b;
    EXPECT_LE(spread, FS_BLOCK_HEAT_WINDOW);
}

// The start rolls back a version whose commit had not reached its commit
// point (one page in state 1, one in state 2) by setting its pages to state
// 0. A power cut in the middle of such a header program must not leave the
// pattern of a live state: the start after it would then take the
// uncommitted page for a committed one. The cut comes at the first program
// of each header, with several torn-bit patterns.
TEST_F(FsVolume, ACutWhileTheStartRollsBackAVersionNeverCommitsIt) {
    LayBlock(dev, 0, InUseHeader(3), {{4, 0, 0x10, 1}, {4, 0, 0x1C, 2}, {4, 1, 0x18, 2}});
    for (uint32_t b = 1; b < 48; ++b) LayBlock(dev, b, FreeHeader(3));
    const std::vector<uint8_t> image = Snapshot(dev);
    for (uint32_t page : {1u, 2u}) {
        for (uint64_t seed = 1; seed <= 16; ++seed) {
            dev->PowerOn();
            Restore(dev, image);
            dev->SetSeed(seed * 7919 + page);
            dev->ArmPowerCutAtAddress(PageBase(0, page));  // the word of the state bits
            Boot([] {
                StartVolume();
                WaitQuiet();
            });
            EXPECT_TRUE(dev->power_cut_happened());
            dev->DisarmPowerCut();
            dev->PowerOn();
            std::vector<uint8_t> page0, page1;
            const plat::RunEnd end = Boot([&] {
                StartVolume();
                page0 = ReadPage(4, 0);
                page1 = ReadPage(4, 1);
            });
            ASSERT_EQ(end, plat::RunEnd::kStopped) << page << "/" << seed;
            ASSERT_EQ(spine::Crash().count, 0u) << page << "/" << seed;
            EXPECT_EQ(page0, Expected(4, 0, 1)) << "cut at the header of page " << page << ", seed " << seed;
            EXPECT_EQ(page1, Expected(4, 1, 0)) << "cut at the header of page " << page << ", seed " << seed;
        }
    }
}

TEST_F(FsVolume, PageFiveOfClassSixIsFirstWrittenAs6FFCC005) {
    std::vector<plat::NorOpRecord> log;
    ASSERT_EQ(Boot([&] {
                  StartVolume();
                  WaitQuiet();
                  dev->SetOperationLog(&log);
                  EXPECT_EQ(RunCommit({6, false, {{5, 1}}}), 0u);
                  dev->SetOperationLog(nullptr);
              }),
              plat::RunEnd::kStopped);
    const uint32_t header = PageBase(0, 0);
    std::vector<uint16_t> first, second;
    for (const auto& op : log) {
        if (op.kind == 'P' && op.address == header) first.push_back(op.data);
        if (op.kind == 'P' && op.address == header + 2) second.push_back(op.data);
    }
    // Bit 0 first, the rest with bit 1 held, bit 1 last; then states 2 and 3.
    EXPECT_EQ(first, (std::vector<uint16_t>{0xFFFE, 0x6FFE, 0x6FFC, 0x6FF8, 0x6FF0}));
    EXPECT_EQ(second.front(), 0xC005);
    EXPECT_EQ(dev->PeekByte(header), 0x6F);
    EXPECT_EQ(dev->PeekByte(header + 1), 0xF0);
}

// ---------------------------------------------------------------- after a cut

// Images as a power cut leaves them: every block free at heat 5 except the
// ones a case lays out; then a start, and what the classes read.
struct CutCase {
    const char* name;
    std::function<void(plat::NorFlash*)> lay;
    std::vector<std::pair<uint32_t, uint32_t>> reads;  // (page of class 1, expected gen; 0 = none)
    uint32_t live;                                     // live pages after the start
};

std::vector<PageSpec> Committed(std::initializer_list<std::pair<uint16_t, uint16_t>> pages,
                                uint8_t bits = 0x10) {
    std::vector<PageSpec> v;
    for (auto [number, gen] : pages) v.push_back({1, number, bits, gen});
    return v;
}

const std::vector<CutCase>& CutCases() {
    static const std::vector<CutCase> cases = {
        {"MoveDestinationNotFinishedIsRetiredAndTheSourceKept",
         [](plat::NorFlash* d) {
             LayBlock(d, 2, InUseHeader(5), Committed({{0, 1}, {1, 1}}));
             LayBlock(d, 3, (5u << 16) | 0x4FF8, Committed({{0, 1}}));
         },
         {{0, 1}, {1, 1}},
         2},
        {"CompleteMoveRetiresItsSourceAndTakesOver",
         [](plat::NorFlash* d) {
             LayBlock(d, 2, InUseHeader(5), Committed({{0, 1}, {1, 1}}));
             LayBlock(d, 3, (5u << 16) | 0x4FF0, Committed({{0, 1}, {1, 1}}));
         },
         {{0, 1}, {1, 1}},
         2},
        {"FreeBlockWithWrittenPagesIsRetired",
         [](plat::NorFlash* d) { LayBlock(d, 4, FreeHeader(5), Committed({{0, 9}})); },
         {{0, 0}},
         0},
        {"DuplicateCommittedCopyIsMadeObsolete",
         [](plat::NorFlash* d) {
             LayBlock(d, 2, InUseHeader(5), Committed({{0, 1}}));
             LayBlock(d, 3, InUseHeader(5), Committed({{0, 1}}));
         },
         {{0, 1}},
         1},
        {"TornPageAndForeignClassAreNotLive",
         [](plat::NorFlash* d) {
             std::vector<PageSpec> pages = Committed({{0, 1}, {1, 2}});
             pages[1].state_bits = 0x1E;
             pages.push_back({9, 3, 0x10, 1});
             LayBlock(d, 2, InUseHeader(5), pages);
         },
         {{0, 1}, {1, 0}},
         1},
        {"UnfinishedVersionRollsBack",
         [](plat::NorFlash* d) {
             LayBlock(d, 2, InUseHeader(5), Committed({{0, 1}, {1, 1}, {2, 1}}));
             std::vector<PageSpec> v = Committed({{0, 2}, {1, 2}, {2, 2}}, 0x1C);
             v[0].state_bits = 0x18;
             LayBlock(d, 3, InUseHeader(5), v);
         },
         {{0, 1}, {1, 1}, {2, 1}},
         3},
        {"VersionPastItsCommitPointRollsForward",
         [](plat::NorFlash* d) {
             std::vector<PageSpec> old = Committed({{0, 1}, {1, 1}, {2, 1}});
             old[0].state_bits = 0x00;  // the obsolete pass had begun
             LayBlock(d, 2, InUseHeader(5), old);
             LayBlock(d, 3, InUseHeader(5), Committed({{0, 2}, {1, 2}, {2, 2}}, 0x18));
         },
         {{0, 2}, {1, 2}, {2, 2}},
         3},
        {"VersionInItsLastPassRollsForward",
         [](plat::NorFlash* d) {
             LayBlock(d, 2, InUseHeader(5), Committed({{0, 1}, {1, 1}, {2, 1}}, 0x00));
             std::vector<PageSpec> v = Committed({{0, 2}, {1, 2}, {2, 2}}, 0x18);
             v[0].state_bits = 0x10;
             LayBlock(d, 3, InUseHeader(5), v);
         },
         {{0, 2}, {1, 2}, {2, 2}},
         3},
    };
    return cases;
}

class FsCut : public ::testing::TestWithParam<size_t> {};

TEST_P(FsCut, StartFindsConsistentContent) {
    const CutCase& c = CutCases()[GetParam()];
    plat::NorFlash* dev = FreshDevice();
    for (uint32_t b = 0; b < 48; ++b) LayBlock(dev, b, FreeHeader(5));
    c.lay(dev);
    std::vector<std::vector<uint8_t>> seen;
    uint32_t live = 0;
    const plat::RunEnd end = Boot([&] {
        StartVolume();
        for (auto [page, gen] : c.reads) seen.push_back(ReadPage(1, page));
        for (uint32_t b = 0; b < 48; ++b) live += FS_GetBlockInfo(b)->live;
        WaitQuiet();
        // The volume goes on working over whatever the start retired.
        for (uint16_t g = 1; g <= 3; ++g) EXPECT_EQ(RunCommit({1, false, {{7, g}}}), 0u);
        EXPECT_EQ(ReadPage(1, 7), Expected(1, 7, 3));
    });
    ASSERT_EQ(end, plat::RunEnd::kStopped);
    ASSERT_EQ(spine::Crash().count, 0u) << std::hex << spine::Crash().code;
    for (size_t i = 0; i < c.reads.size(); ++i) {
        EXPECT_EQ(seen[i], Expected(1, c.reads[i].first, c.reads[i].second)) << c.reads[i].first;
    }
    EXPECT_EQ(live, c.live);
}

INSTANTIATE_TEST_SUITE_P(Images, FsCut, ::testing::Range<size_t>(0, 8),
                         [](const ::testing::TestParamInfo<size_t>& i) {
                             return std::string(CutCases()[i.param].name);
                         });

}  // namespace

}  // namespace fs_volume_test
