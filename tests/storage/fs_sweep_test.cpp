// Power cuts through the volume's background work: a flash laid out so that
// the first page a class asks for sets off the whole chain of reclamation
// (a wear-levelling whole-block move of the coolest block into the one hot
// free block, through the header states 0xF8 and 0xF0; an ordinary copy out
// of the block with the fewest live pages; the garbage erase of the block
// the copy emptied; the selection's erase of the moved block), followed by
// more commits. A cut at any flash operation of it, and a second cut during
// the start that recovers from the first, must leave a volume that starts
// without a fatal stop, keeps every committed page and shows the commit in
// flight entirely or not at all.
//
// The normal run tries a seeded sample of cut points with several torn-bit
// patterns each; RADIO_SWEEP_FULL=1 tries every one (sweep_sample.h).
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "storage/fs_support.h"
#include "sweep_sample.h"

namespace fs_sweep_test {

namespace {

using namespace fstest;

using Key = std::pair<uint32_t, uint32_t>;  // (class, page)
using State = std::map<Key, uint32_t>;      // -> generation, 0 none

constexpr uint16_t kCoolHeat = 100;
constexpr uint16_t kHotHeat = kCoolHeat + FS_BLOCK_HEAT_WINDOW;
constexpr uint32_t kFreeBlock = 47;
constexpr uint32_t kCoolest = 0;   // 6 live pages: moved whole into the hot free block
constexpr uint32_t kFewest = 5;    // 2 live pages: copied out, then garbage
constexpr uint32_t kOtherLive = 40;

// Every block full (no erased page) at heat 100 except the free block, 20
// hotter; the directory class's committed pages spread over them, the rest
// of each block obsolete. Returns the committed pages.
State LayReclaimImage(plat::NorFlash* dev) {
    State s;
    uint16_t number = 0;
    for (uint32_t b = 0; b < kFreeBlock; ++b) {
        const uint32_t live = b == kCoolest ? 6 : b == kFewest ? 2 : kOtherLive;
        std::vector<PageSpec> pages;
        for (uint32_t j = 0; j < FS_PAGES_PER_BLOCK; ++j) {
            if (j < live) {
                s[{6, number}] = 1;
                pages.push_back({6, number++, 0x10, 1});
            } else {
                pages.push_back({6, 3000, 0x00, 9});
            }
        }
        LayBlock(dev, b, InUseHeader(kCoolHeat), pages);
    }
    LayBlock(dev, kFreeBlock, FreeHeader(kHotHeat));
    return s;
}

const std::vector<Commit>& Workload() {
    static const std::vector<Commit> w = {
        {4, false, {{0, 1}, {1, 1}}},  // the first page sets off the reclamation
        {1, false, {{0, 1}, {1, 1}, {2, 1}}},
        {6, false, {{1, 2}}},          // a moved page rewritten
        {1, false, {{2, 0}, {0, 2}}},  // a page freed, another written
        {2, true, {{3, 7}}},
        {4, false, {{0, 2}, {1, 0}}},
    };
    return w;
}

std::vector<State> States(const State& before) {
    std::vector<State> states{before};
    State s = before;
    for (const Commit& c : Workload()) {
        if (!c.abort) {
            for (const PageWrite& p : c.pages) s[{c.cls, p.page}] = p.gen;
        }
        states.push_back(s);
    }
    return states;
}

// The pages compared after a cut: those of the moved and the copied block,
// one of every other block, and every page the workload touches.
std::set<Key> Universe(const State& before) {
    std::set<Key> u;
    for (const auto& [key, gen] : before) {
        if (key.second < 8 || key.second % kOtherLive == 0) u.insert(key);
    }
    for (const Commit& c : Workload()) {
        for (const PageWrite& p : c.pages) u.insert({c.cls, p.page});
    }
    return u;
}

bool Matches(const State& s, const std::map<Key, std::vector<uint8_t>>& seen) {
    for (const auto& [key, bytes] : seen) {
        auto it = s.find(key);
        const uint32_t gen = it != s.end() ? it->second : 0;
        if (bytes != Expected(key.first, key.second, gen)) return false;
    }
    return true;
}

volatile uint32_t g_completed = 0;

void RunWorkload() {
    for (size_t i = 0; i < Workload().size(); ++i) {
        RunCommit(Workload()[i]);
        g_completed = static_cast<uint32_t>(i + 1);
    }
    WaitQuiet();
}

class FsReclaimSweep : public ::testing::Test {
protected:
    void SetUp() override {
        dev = FreshDevice();
        dev->FillErased();
        before = LayReclaimImage(dev);
        image = Snapshot(dev);
        // The counting run, which also shows that the workload does what it
        // is here for.
        std::vector<plat::NorOpRecord> log;
        dev->SetOperationLog(&log);
        plat::NorFlash* d = dev;
        uint32_t* ops = &total;
        ASSERT_EQ(Boot([d, ops] {
                      StartVolume();
                      WaitQuiet();
                      d->ResetCounters();
                      RunWorkload();
                      *ops = d->OperationsStarted();
                  }),
                  plat::RunEnd::kStopped);
        dev->SetOperationLog(nullptr);
        ASSERT_EQ(spine::Crash().count, 0u);
        std::set<uint32_t> erased;
        std::vector<uint8_t> free_block_states;
        for (const plat::NorOpRecord& r : log) {
            if (r.kind == 'E') erased.insert(r.address);
            if (r.kind == 'P' && r.address == BlockBase(kFreeBlock)) {
                free_block_states.push_back(static_cast<uint8_t>(r.data));
            }
        }
        EXPECT_TRUE(erased.count(BlockBase(kCoolest)) && erased.count(BlockBase(kFewest)))
            << "the moved and the emptied block are erased";
        EXPECT_EQ(free_block_states, (std::vector<uint8_t>{FS_BLOCK_MOVE_DEST, FS_BLOCK_MOVED_INTO, FS_BLOCK_IN_USE}))
            << "the hot free block receives a whole-block move";
        ASSERT_GT(total, 2000u);
    }

    // The workload cut after k operations (tear pattern t); on return the
    // power is back and the image is what the cut left.
    uint32_t CutWorkload(uint32_t k, uint32_t t) {
        g_completed = 0;
        RunCutWorkload(dev, image, k, SweepTearSeed(k, t), &RunWorkload);
        dev->PowerOn();
        return g_completed;
    }

    // The start after the cut(s): no fatal stop, the content of before or
    // after the commit in flight, and a volume that goes on working.
    bool Check(const std::string& what, uint32_t completed) {
        std::map<Key, std::vector<uint8_t>> seen;
        const std::set<Key> universe = Universe(before);
        const plat::RunEnd end = Boot([&] {
            StartVolume();
            for (const Key& key : universe) seen[key] = ReadPage(key.first, key.second);
            RunCommit({5, false, {{0, 1}}});
            seen[{5, 0}] = ReadPage(5, 0);
            WaitQuiet();
        });
        const std::vector<State> states = States(before);
        bool ok = end == plat::RunEnd::kStopped && spine::Crash().count == 0 &&
                  seen.size() == universe.size() + 1 && seen[{5, 0}] == Expected(5, 0, 1);
        seen.erase({5, 0});
        const bool old_side = Matches(states[completed], seen);
        const bool new_side = completed + 1 < states.size() && Matches(states[completed + 1], seen);
        ok = ok && (old_side || new_side);
        if (!ok) {
            ADD_FAILURE() << what << " of " << total << ": end " << static_cast<int>(end) << " crash "
                          << spine::Crash().count << " code " << std::hex << spine::Crash().code << std::dec
                          << " completed " << completed;
        }
        return ok;
    }

    plat::NorFlash* dev = nullptr;
    State before;
    std::vector<uint8_t> image;
    uint32_t total = 0;
};

TEST_F(FsReclaimSweep, CutAtAnyOperationOfTheReclamation) {
    const std::vector<uint32_t> points = SweepPoints(total + 1, 30);
    const uint32_t patterns = SweepPatterns();
    uint32_t failed = 0;
    for (uint32_t k : points) {
        for (uint32_t t = 0; t < patterns; ++t) {
            const uint32_t completed = CutWorkload(k, t);
            failed += Check("cut at operation " + std::to_string(k) + " pattern " + std::to_string(t), completed)
                          ? 0
                          : 1;
        }
    }
    SweepReport("reclamation power-cut sweep", points.size(), total + 1, patterns, failed);
    EXPECT_EQ(failed, 0u);
}

// A second cut during the start that recovers from the first: for each
// first cut the recovering start's operations are counted, and a second
// cut at a sample of them is followed by a start that must still recover.
TEST_F(FsReclaimSweep, CutAgainDuringTheRecoveringStart) {
    const std::vector<uint32_t> points = SweepPoints(total + 1, 10);
    const uint32_t patterns = SweepPatterns(1);
    uint32_t failed = 0, tried = 0, second_total = 0;
    for (uint32_t k : points) {
        for (uint32_t t = 0; t < patterns; ++t) {
            const uint32_t completed = CutWorkload(k, t);
            const std::vector<uint8_t> cut_image = Snapshot(dev);
            // The recovering start with its garbage erases, counted.
            uint32_t start_ops = 0;
            plat::NorFlash* d = dev;
            Boot([d, &start_ops] {
                d->ResetCounters();
                StartVolume();
                WaitQuiet();
                start_ops = d->OperationsStarted();
            });
            if (spine::Crash().count != 0) {
                ADD_FAILURE() << "start after a cut at " << k << " pattern " << t << " stopped";
                ++failed;
                continue;
            }
            second_total += start_ops + 1;
            for (uint32_t j : SweepPoints(start_ops + 1, 3)) {
                ++tried;
                dev->PowerOn();
                Restore(dev, cut_image);
                dev->SetSeed(SweepTearSeed(j, t + 7));
                Boot([d, j] {
                    d->ResetCounters();
                    d->ArmPowerCutAfterOps(j);
                    StartVolume();
                    WaitQuiet();
                });
                dev->DisarmPowerCut();
                dev->PowerOn();
                failed += Check("cut at operation " + std::to_string(k) + " pattern " + std::to_string(t) +
                                    ", again at operation " + std::to_string(j) + " of the start",
                                completed)
                              ? 0
                              : 1;
            }
        }
    }
    SweepReport("double power-cut sweep (first cuts)", points.size(), total + 1, patterns, 0);
    std::printf("double power-cut sweep: %u second cuts of %u start operations in all, %u failed\n", tried,
                second_total, failed);
    EXPECT_EQ(failed, 0u);
}

// ---------------------------------------------------------------- erase suspension

// Another task programs the flash while the garbage erase of a blank
// volume's start runs: the driver suspends the erase for the program, and
// the power is cut at one word of that program. The next start must find a
// working volume (the interrupted erase is simply done again) and the
// program's words either as they were or with some of the bits it clears.
constexpr uint32_t kOtherRegion = 9;  // the over-the-air work area, same bank
constexpr uint32_t kOtherBytes = 32;

struct SuspendRun {
    bool erase_running;  // an erase was in progress when the program began
    bool cut;
};
SuspendRun g_suspend;

TEST(FsEraseSuspendSweep, CutDuringAProgramInsideTheGarbageErase) {
    plat::NorFlash* dev = FreshDevice();
    plat::NorTiming slow = kTiming;
    slow.erase_small = slow.erase_large = 25 * plat::kCountsPerMs;  // a few ticks per erase
    dev->SetTiming(slow);
    const uint32_t other = FLASH_SectorAddress(kOtherRegion, 0, 0);
    static uint8_t data[kOtherBytes];
    for (uint32_t i = 0; i < kOtherBytes; ++i) data[i] = static_cast<uint8_t>(0x5A ^ (i * 37));
    // A delay after the start (which erase is running, and where in it)
    // and the word of the program that is cut.
    const uint32_t delays = 12, words = kOtherBytes / 2;
    const std::vector<uint32_t> points = SweepPoints(delays * words, 16);
    const uint32_t patterns = SweepPatterns();
    uint32_t failed = 0, inside = 0;
    for (uint32_t point : points) {
        for (uint32_t t = 0; t < patterns; ++t) {
            const uint32_t delay = 1 + point / words, word = point % words;
            dev->PowerOn();
            dev->FillErased();
            dev->SetSeed(SweepTearSeed(point, t));
            g_suspend = SuspendRun{};
            Boot([dev, delay, word, other] {
                StartVolume();
                cyg_thread_delay(delay);
                g_suspend.erase_running = dev->Busy();
                dev->ArmPowerCutAtAddress(other + 2 * word);
                FLASH_WriteRegion(kOtherRegion, 0, 0, kOtherBytes, data);
                for (;;) cyg_thread_delay(1);
            });
            g_suspend.cut = dev->power_cut_happened();
            dev->DisarmPowerCut();
            inside += g_suspend.erase_running && g_suspend.cut;
            // The program's words: those before the cut one written, the cut
            // one with some of the bits it clears, those after it untouched.
            bool words_ok = true;
            for (uint32_t i = 0; i < kOtherBytes; ++i) {
                const uint8_t now = dev->PeekByte(other + i);
                if (i < 2 * word && now != data[i]) words_ok = false;
                if ((now & data[i]) != data[i]) words_ok = false;
                if (i >= 2 * (word + 1) && now != 0xFF) words_ok = false;
            }
            dev->PowerOn();
            std::vector<uint8_t> page;
            const plat::RunEnd end = Boot([&page] {
                StartVolume();
                WaitQuiet();
                RunCommit({4, false, {{0, 1}}});
                page = ReadPage(4, 0);
                WaitQuiet();
            });
            const bool ok = g_suspend.cut && words_ok && end == plat::RunEnd::kStopped && spine::Crash().count == 0 &&
                            page == Expected(4, 0, 1);
            if (!ok) {
                ADD_FAILURE() << "delay " << delay << " word " << word << " pattern " << t << ": cut " << g_suspend.cut
                              << " words " << words_ok << " end " << static_cast<int>(end) << " crash "
                              << spine::Crash().count << " code " << std::hex << spine::Crash().code;
                ++failed;
            }
        }
    }
    SweepReport("erase-suspension power-cut sweep", points.size(), delays * words, patterns, failed);
    std::printf("erase-suspension power-cut sweep: %u cuts with an erase in progress\n", inside);
    EXPECT_EQ(failed, 0u);
    // The sample is about programs inside an erase: most of them are.
    EXPECT_GT(inside * 2, static_cast<uint32_t>(points.size() * patterns));
}

}  // namespace

}  // namespace fs_sweep_test
