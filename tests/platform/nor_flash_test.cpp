// NOR flash model: command semantics, suspend/resume, power cuts, warm
// resets and the image file. The device is driven directly with a test clock.
#include "platform/board/nor_flash.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace nor_flash_test {

namespace {

using plat::NorFlash;

constexpr uint32_t kBlock9 = 0x20000;   // a 64 KiB block
constexpr uint32_t kBlock10 = 0x30000;  // the next one
constexpr uint32_t kSmall2 = 0x4000;    // an 8 KiB block

class NorModel : public ::testing::Test {
protected:
    void SetUp() override {
        dev.SetClock([this] { return now; });
        dev.UseMemoryImage();
        dev.SetTiming(timing);
    }
    void W(uint32_t a, uint16_t v) { dev.Write(a, v, 2); }
    uint16_t R(uint32_t a) { return static_cast<uint16_t>(dev.Read(a, 2)); }
    void Unlock(uint32_t a) {
        W(a, 0x60);
        W(a, 0xD0);
    }
    void Program(uint32_t a, uint16_t v) {
        W(a, 0x10);
        W(a, v);
    }
    void Erase(uint32_t a) {
        W(a, 0x20);
        W(a, 0xD0);
    }
    void Pass(uint64_t counts) { now += counts; }

    plat::NorTiming timing{.program_word = 10, .program_otp = 20, .erase_small = 1000,
                           .erase_large = 5000, .suspend_latency = 5};
    uint64_t now = 100;
    NorFlash dev;
};

// ---------------------------------------------------------------- command table

struct Step {
    char op;        // 'w' write, 't' pass time, 'r' expect read, 'p' poke word
    uint32_t address;
    uint32_t value;
};

struct CommandCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class NorCommands : public NorModel, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(NorCommands, Sequence) {
    const CommandCase& c = GetParam();
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        switch (s.op) {
            case 'w': W(s.address, static_cast<uint16_t>(s.value)); break;
            case 't': Pass(s.value); break;
            case 'p': dev.PokeWord(s.address, static_cast<uint16_t>(s.value)); break;
            case 'r':
                EXPECT_EQ(R(s.address), s.value) << c.name << " step " << i;
                break;
        }
    }
}

const CommandCase kCommandCases[] = {
    {"ProgramOnlyClearsBits",
     {{'p', 0x100, 0xFF0F}, {'w', 0x100, 0x60}, {'w', 0x100, 0xD0}, {'w', 0x100, 0x10},
      {'w', 0x100, 0x0FFF}, {'r', 0x100, 0x00}, {'t', 0, 10}, {'r', 0x100, 0x80},
      {'w', 0x100, 0xFFFF}, {'r', 0x100, 0x0F0F}}},
    {"LockedBlockRefusesProgram",
     {{'w', 0x100, 0x10}, {'w', 0x100, 0x1234}, {'r', 0x100, 0x92}, {'w', 0x100, 0xFFFF},
      {'r', 0x100, 0xFFFF}, {'w', 0x100, 0x50}, {'w', 0x100, 0x70}, {'r', 0x100, 0x80}}},
    {"LockedBlockRefusesErase",
     {{'p', kBlock9, 0}, {'w', kBlock9, 0x20}, {'w', kBlock9, 0xD0}, {'r', kBlock9, 0xA2},
      {'w', kBlock9, 0xFF}, {'r', kBlock9, 0}}},
    {"LockThenUnlockThenLock",
     {{'w', kSmall2, 0x60}, {'w', kSmall2, 0xD0}, {'w', kSmall2, 0x60}, {'w', kSmall2, 0x01},
      {'w', kSmall2, 0x10}, {'w', kSmall2, 0}, {'r', kSmall2, 0x92}}},
    {"BadSecondCycleIsASequenceError",
     {{'w', kSmall2, 0x20}, {'w', kSmall2, 0x55}, {'r', kSmall2, 0xB0}, {'w', kSmall2, 0x50},
      {'r', kSmall2, 0x80}}},
    {"EraseBusyForItsTimeThenErased",
     {{'p', kSmall2 + 2, 0}, {'p', kSmall2 + 0x2000, 0}, {'w', kSmall2, 0x60},
      {'w', kSmall2, 0xD0}, {'w', kSmall2, 0x20}, {'w', kSmall2, 0xD0}, {'w', kSmall2, 0xFFFF},
      {'r', kSmall2 + 2, 0x00}, {'t', 0, 999}, {'r', kSmall2, 0x00}, {'t', 0, 1},
      {'r', kSmall2, 0x80}, {'w', 0, 0xFFFF}, {'r', kSmall2 + 2, 0xFFFF},
      {'r', kSmall2 + 0x2000, 0}}},
    {"IdentifierSpace",
     {{'w', 0, 0x90}, {'r', 0, 0x0089}, {'r', 2, 0x8817}, {'r', kBlock9 + 4, 1},
      {'r', 0x100, 0xFFFF}, {'w', kBlock9, 0x60}, {'w', kBlock9, 0xD0}, {'w', 0, 0x90},
      {'r', kBlock9 + 4, 0}, {'w', 0, 0xFF}, {'r', 0, 0xFFFF}}},
    {"OtpUserWordProgramsUntilLocked",
     {{'w', 0x10A, 0xC0}, {'w', 0x10A, 0x1234}, {'t', 0, 20}, {'r', 0, 0x80}, {'w', 0, 0x90},
      {'r', 0x10A, 0x1234}, {'w', 0x100, 0xC0}, {'w', 0x100, 0xFFFD}, {'t', 0, 20},
      {'w', 0x10C, 0xC0}, {'w', 0x10C, 0x0000}, {'r', 0, 0x92}, {'w', 0, 0x90},
      {'r', 0x10C, 0xFFFF}, {'r', 0x100, 0xFFFD}}},
    {"OtpFactoryWordsLockedByBit0",
     {{'w', 0x100, 0xC0}, {'w', 0x100, 0xFFFE}, {'t', 0, 20}, {'w', 0x102, 0xC0},
      {'w', 0x102, 0}, {'r', 0, 0x92}}},
    {"OtpOutsideTheRegisterRefused",
     {{'w', 0x120, 0xC0}, {'w', 0x120, 0}, {'r', 0, 0x90}}},
    {"BusyIgnoresOtherCommands",
     {{'w', kSmall2, 0x60}, {'w', kSmall2, 0xD0}, {'w', kSmall2, 0x20}, {'w', kSmall2, 0xD0},
      {'w', kSmall2, 0x90}, {'w', kSmall2, 0x60}, {'w', kSmall2, 0x01}, {'r', 0, 0x00},
      {'t', 0, 1000}, {'r', 0, 0x80}, {'w', kSmall2, 0x10}, {'w', kSmall2, 0},
      {'t', 0, 10}, {'w', 0, 0xFF}, {'r', kSmall2, 0}}},
    {"SuspendAfterTheEndJustCompletes",
     {{'w', 0x100, 0x60}, {'w', 0x100, 0xD0}, {'w', 0x100, 0x10}, {'w', 0x100, 0},
      {'t', 0, 7}, {'w', 0x100, 0xB0}, {'t', 0, 3}, {'r', 0x100, 0x80}, {'t', 0, 5},
      {'r', 0x100, 0x80}}},
};

INSTANTIATE_TEST_SUITE_P(Table, NorCommands, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- bus forms

TEST_F(NorModel, BusByteOrderIsBigEndian) {
    const uint8_t bytes[4] = {0x12, 0x34, 0x56, 0x78};
    dev.PokeBytes(0x1000, bytes, 4);
    EXPECT_EQ(dev.Read(0x1000, 4), 0x12345678u);
    EXPECT_EQ(dev.Read(0x1000, 2), 0x1234u);
    EXPECT_EQ(dev.Read(0x1001, 1), 0x34u);
    EXPECT_EQ(dev.Read(0x1002, 1), 0x56u);
    EXPECT_FALSE(dev.ReadAdvancesTime(0x1000));
    W(0x1000, 0x70);
    EXPECT_TRUE(dev.ReadAdvancesTime(0x1000));
}

// ---------------------------------------------------------------- suspend and resume

// A running program's status is steady until its end, offered to a loop
// that has read it twice at one step and reads next on that step; not after
// a write, and never for an erase (its waiter counts its polls).
TEST_F(NorModel, ProgramPollOffersItsStepOnlyToAnEvenLoop) {
    Unlock(kBlock10);
    Program(kBlock10, 0x1234);  // busy until 110
    EXPECT_EQ(dev.ReadSteadyUntil(kBlock10), 0u);
    for (int i = 0; i < 2; ++i) {
        Pass(2);
        EXPECT_EQ(R(kBlock10), 0x00);
    }
    Pass(1);
    EXPECT_EQ(dev.ReadSteadyUntil(kBlock10), 110u);
    EXPECT_EQ(dev.ReadPollStep(kBlock10), 2u);
    Pass(1);  // the next read would come off the loop's step
    EXPECT_EQ(dev.ReadSteadyUntil(kBlock10), 0u);
    EXPECT_EQ(dev.ReadPollStep(kBlock10), 0u);
    Pass(1);
    W(kBlock10, 0x70);
    Pass(2);
    EXPECT_EQ(dev.ReadSteadyUntil(kBlock10), 0u);
    Pass(10);
    EXPECT_EQ(R(kBlock10), 0x80);
    EXPECT_EQ(dev.ReadSteadyUntil(kBlock10), 0u);

    Unlock(kBlock9);
    Erase(kBlock9);
    for (int i = 0; i < 3; ++i) {
        Pass(2);
        EXPECT_EQ(R(kBlock9), 0x00);
    }
    Pass(1);
    EXPECT_EQ(dev.ReadSteadyUntil(kBlock9), 0u);
}

TEST_F(NorModel, EraseSuspendReadProgramElsewhereResume) {
    dev.PokeWord(kBlock9 + 8, 0x1111);
    Unlock(kBlock9);
    Erase(kBlock9);
    Pass(1000);
    W(kBlock9, 0xB0);
    EXPECT_EQ(R(kBlock9), 0x00);  // suspend latency
    Pass(5);
    EXPECT_EQ(R(kBlock9), 0xC0);
    // The erasing block reads its old contents meanwhile.
    W(kBlock9, 0xFFFF);
    EXPECT_EQ(R(kBlock9 + 8), 0x1111);
    // Programming the erasing block is refused, another block is fine.
    Unlock(kBlock9);
    Program(kBlock9 + 8, 0);
    EXPECT_EQ(R(kBlock9), 0xD0);
    W(kBlock9, 0x50);
    Unlock(kBlock10);
    Program(kBlock10, 0x00FF);
    EXPECT_EQ(R(kBlock10), 0x40);  // program busy, erase still suspended
    Pass(10);
    EXPECT_EQ(R(kBlock10), 0xC0);
    Pass(10000);  // suspended: no progress
    W(kBlock9, 0xD0);
    Pass(5000 - 1005 - 1);
    EXPECT_EQ(R(kBlock9), 0x00);
    Pass(1);
    EXPECT_EQ(R(kBlock9), 0x80);
    W(0, 0xFFFF);
    EXPECT_EQ(R(kBlock9 + 8), 0xFFFF);
    EXPECT_EQ(R(kBlock10), 0x00FF);
}

TEST_F(NorModel, ProgramSuspendedInsideEraseSuspendResumesInnermostFirst) {
    Unlock(kBlock9);
    Unlock(kBlock10);
    Erase(kBlock9);
    W(kBlock9, 0xB0);
    Pass(5);
    Program(kBlock10, 0x0F0F);
    W(kBlock10, 0xB0);
    Pass(5);
    EXPECT_EQ(R(0), 0xC4);
    W(kBlock10, 0xFFFF);
    EXPECT_EQ(R(kBlock10), 0xFFFF);  // not programmed yet
    W(kBlock10, 0xD0);
    EXPECT_EQ(R(0), 0x40);  // the program runs again, the erase stays suspended
    Pass(5);
    EXPECT_EQ(R(0), 0xC0);
    W(kBlock9, 0xD0);
    EXPECT_EQ(R(0), 0x00);
    Pass(5000);
    EXPECT_EQ(R(0), 0x80);
    EXPECT_FALSE(dev.EraseSuspended());
}

TEST_F(NorModel, SecondEraseDuringSuspendIsRefused) {
    Unlock(kBlock9);
    Unlock(kBlock10);
    Erase(kBlock9);
    W(kBlock9, 0xB0);
    Pass(5);
    Erase(kBlock10);
    EXPECT_EQ(R(0), 0xF0);
}

// ---------------------------------------------------------------- warm reset

TEST_F(NorModel, WarmResetKeepsASuspendedErase) {
    Unlock(kBlock9);
    dev.PokeWord(kBlock9, 0);
    Erase(kBlock9);
    Pass(100);
    W(kBlock9, 0xB0);
    Pass(5);
    dev.WarmReset();
    now = 3;  // the next boot's time line
    EXPECT_TRUE(dev.EraseSuspended());
    W(kBlock9, 0x70);
    EXPECT_EQ(R(kBlock9), 0xC0);
    W(kBlock9, 0xD0);
    Pass(5000 - 105 - 1);
    EXPECT_TRUE(dev.Busy());
    Pass(1);
    EXPECT_FALSE(dev.Busy());
    EXPECT_EQ(dev.PeekWord(kBlock9), 0xFFFF);
}

TEST_F(NorModel, RunningEraseContinuesAcrossANewBootsTimeLine) {
    Unlock(kBlock9);
    Erase(kBlock9);
    Pass(4000);
    EXPECT_TRUE(dev.Busy());
    now = 10;  // a new boot without an explicit warm reset
    EXPECT_TRUE(dev.Busy());
    Pass(999);
    EXPECT_TRUE(dev.Busy());
    Pass(1);
    EXPECT_FALSE(dev.Busy());
}

// ---------------------------------------------------------------- test hooks

TEST_F(NorModel, ForcedErrorBitsEndTheChosenOperationWithoutEffect) {
    dev.ForceErrorBits(0x18, 1);
    Unlock(0x100);
    Program(0x100, 0x00FF);
    Pass(10);
    EXPECT_EQ(R(0x100), 0x80);
    Program(0x102, 0x00FF);
    Pass(10);
    EXPECT_EQ(R(0x100), 0x98);
    W(0, 0xFF);
    EXPECT_EQ(R(0x100), 0x00FF);
    EXPECT_EQ(R(0x102), 0xFFFF);
}

TEST_F(NorModel, CountersAndBitFlips) {
    Unlock(kSmall2);
    Unlock(kBlock9);
    Program(kSmall2, 0);
    Pass(10);
    Program(kSmall2 + 2, 0);
    Pass(10);
    Erase(kBlock9);
    Pass(5000);
    EXPECT_EQ(dev.ProgramCount(NorFlash::BlockOf(kSmall2)), 2u);
    EXPECT_EQ(dev.EraseCount(NorFlash::BlockOf(kBlock9)), 1u);
    EXPECT_EQ(dev.EraseCount(NorFlash::BlockOf(kSmall2)), 0u);
    EXPECT_EQ(dev.OperationsStarted(), 3u);
    dev.FlipBit(kBlock9 + 3, 4);
    EXPECT_EQ(dev.PeekWord(kBlock9 + 2), 0xFFEF);
    dev.ResetCounters();
    EXPECT_EQ(dev.ProgramCount(NorFlash::BlockOf(kSmall2)), 0u);
}

TEST_F(NorModel, BlockGeometry) {
    EXPECT_EQ(NorFlash::BlockOf(0x1FFF), 0u);
    EXPECT_EQ(NorFlash::BlockOf(0xE000), 7u);
    EXPECT_EQ(NorFlash::BlockOf(0x10000), 8u);
    EXPECT_EQ(NorFlash::BlockOf(0x3FFFFF), 70u);
    EXPECT_EQ(NorFlash::BlockBase(70), 0x3F0000u);
    EXPECT_EQ(NorFlash::BlockSize(7), 0x2000u);
    EXPECT_EQ(NorFlash::BlockSize(8), 0x10000u);
}

// A torn program only clears bits the program would have cleared; the same
// seed tears the same way.
TEST_F(NorModel, TornProgramClearsASubsetOfTheTargetBits) {
    std::vector<uint16_t> torn;
    for (uint64_t seed = 1; seed <= 16; ++seed) {
        dev.UseMemoryImage();
        dev.PokeWord(0x200, 0xF0F0);
        int cuts = 0;
        dev.SetPowerCutHandler([&cuts] { ++cuts; });
        dev.SetSeed(seed);
        dev.ArmPowerCutAfterOps(1);
        Unlock(0x200);
        Program(0x202, 0);  // runs normally
        Pass(10);
        Program(0x200, 0x3C3C);
        EXPECT_EQ(cuts, 1);
        EXPECT_FALSE(dev.powered());
        EXPECT_EQ(dev.Read(0x200, 2), 0xFFFFu);  // dead until power-on
        const uint16_t w = dev.PeekWord(0x200);
        EXPECT_EQ(w & ~0xF0F0, 0) << seed;          // no bit set again
        EXPECT_EQ(~w & 0xF0F0 & 0x3C3C, 0) << seed;  // only target bits cleared
        EXPECT_EQ(dev.PeekWord(0x202), 0);
        torn.push_back(w);
        dev.PowerOn();
        EXPECT_TRUE(dev.BlockLocked(0));
        EXPECT_EQ(R(0x200), w);
    }
    // Different seeds give different tears, and a seed repeats its tear.
    EXPECT_GT(std::set<uint16_t>(torn.begin(), torn.end()).size(), 2u);
    dev.UseMemoryImage();
    dev.PokeWord(0x200, 0xF0F0);
    dev.SetPowerCutHandler([] {});
    dev.SetSeed(5);
    dev.ArmPowerCutAtAddress(0x201);
    Unlock(0x200);
    Program(0x200, 0x3C3C);
    EXPECT_EQ(dev.PeekWord(0x200), torn[4]);
}

TEST_F(NorModel, TornEraseLeavesErasedPrefixRandomBandOldRest) {
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        dev.UseMemoryImage();
        for (uint32_t a = kBlock9; a < kBlock10 + 0x10; a += 2) dev.PokeWord(a, 0);
        dev.SetPowerCutHandler([] {});
        dev.SetSeed(seed);
        dev.ArmPowerCutAtAddress(kBlock9 + 0x1234);
        Unlock(kBlock9);
        Erase(kBlock9);
        ASSERT_TRUE(dev.power_cut_happened());
        uint32_t a = kBlock9;
        while (a < kBlock10 && dev.PeekWord(a) == 0xFFFF) a += 2;
        const uint32_t band_start = a;
        uint32_t last_nonzero = band_start;
        for (uint32_t b = band_start; b < kBlock10; b += 2) {
            if (dev.PeekWord(b) != 0) last_nonzero = b;
        }
        EXPECT_LE(last_nonzero - band_start, 2u * 64) << seed;
        EXPECT_EQ(dev.PeekWord(kBlock10), 0);  // the next block is untouched
    }
}

// A cut on a program made inside an erase suspension ends the suspended erase
// too: its block is left partly erased (erased prefix, random band, old rest)
// as a cut during a running erase leaves it, the same way for the same seed,
// and the device comes back idle.
TEST_F(NorModel, CutOfAProgramInsideASuspendedEraseTearsTheErase) {
    auto run = [this](uint64_t seed) {
        dev.UseMemoryImage();
        for (uint32_t a = kBlock9; a < kBlock10 + 0x10; a += 2) dev.PokeWord(a, 0);
        dev.SetPowerCutHandler([] {});
        Unlock(kBlock9);
        Unlock(kBlock10);
        Erase(kBlock9);
        Pass(100);
        W(kBlock9, 0xB0);
        Pass(5);
        EXPECT_TRUE(dev.EraseSuspended());
        dev.SetSeed(seed);
        dev.ArmPowerCutAtAddress(kBlock10 + 4);
        Program(kBlock10 + 4, 0x0F0F);
        EXPECT_TRUE(dev.power_cut_happened());
        std::vector<uint16_t> block;
        for (uint32_t a = kBlock9; a < kBlock10; a += 2) block.push_back(dev.PeekWord(a));
        EXPECT_EQ(dev.PeekWord(kBlock10 + 4), 0);  // the program only clears bits
        dev.PowerOn();
        EXPECT_EQ(dev.Status(), 0x80) << seed;  // idle: ready, nothing suspended
        EXPECT_FALSE(dev.EraseSuspended());
        return block;
    };
    unsigned partly = 0;
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        const std::vector<uint16_t> block = run(seed);
        size_t erased = 0;
        while (erased < block.size() && block[erased] == 0xFFFF) ++erased;
        size_t last_nonzero = erased;
        for (size_t i = erased; i < block.size(); ++i) {
            if (block[i] != 0) last_nonzero = i;
        }
        EXPECT_LE(last_nonzero - erased, 64u) << seed;
        if (erased > 0 && erased < block.size()) ++partly;
        EXPECT_EQ(run(seed), block) << seed;  // the seed repeats its tear
    }
    EXPECT_GE(partly, 6u);
}

// ---------------------------------------------------------------- image file

TEST(NorImage, StatePersistsInTheImageFile) {
    char path[] = "/tmp/nor_image_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    uint64_t now = 50;
    {
        NorFlash dev;
        dev.SetClock([&now] { return now; });
        ASSERT_TRUE(dev.OpenImage(path));
        EXPECT_EQ(dev.PeekWord(0x3FFFFE), 0xFFFF);  // a new image is erased
        EXPECT_EQ(dev.PeekProtection(0x102), 0xFFFF);
        dev.PokeProtection(0x102, 0xABCD);
        dev.Write(0x100, 0x60, 2);
        dev.Write(0x100, 0xD0, 2);
        dev.Write(0x100, 0x10, 2);
        dev.Write(0x100, 0x1234, 2);
        now += dev.timing().program_word;
        dev.Write(kBlock9, 0x60, 2);
        dev.Write(kBlock9, 0xD0, 2);
        dev.Write(kBlock9, 0x20, 2);
        dev.Write(kBlock9, 0xD0, 2);
        now += 1000;
        dev.Write(kBlock9, 0xB0, 2);
        now += dev.timing().suspend_latency;
        EXPECT_TRUE(dev.EraseSuspended());
    }
    now = 0;  // a new process: a new time line
    NorFlash dev;
    dev.SetClock([&now] { return now; });
    ASSERT_TRUE(dev.OpenImage(path));
    EXPECT_EQ(dev.PeekWord(0x100), 0x1234);
    EXPECT_EQ(dev.PeekProtection(0x102), 0xABCD);
    EXPECT_TRUE(dev.EraseSuspended());
    EXPECT_TRUE(dev.BlockLocked(NorFlash::BlockOf(0x100)));
    dev.Write(kBlock9, 0xD0, 2);
    now += dev.timing().erase_large - 1000 - dev.timing().suspend_latency;
    EXPECT_FALSE(dev.Busy());
    std::remove(path);
}

// ---------------------------------------------------------------- power-on of an image

// An image file with an operation in flight, as a process killed in the
// middle of it leaves it. The device object is dropped without a word to the
// file, as the process would be.
class NorImageInFlight : public ::testing::Test {
protected:
    void SetUp() override {
        char p[] = "/tmp/nor_inflight_XXXXXX";
        const int fd = mkstemp(p);
        ASSERT_GE(fd, 0);
        close(fd);
        path = p;
    }
    void TearDown() override {
        std::remove(path.c_str());
        std::remove((path + ".copy").c_str());
    }
    // Runs `steps` on a device over the image (time 50 onwards), then drops it.
    template <typename F>
    void Leave(F steps) {
        NorFlash dev;
        dev.SetClock([this] { return now; });
        ASSERT_TRUE(dev.OpenImage(path));
        steps(dev);
    }
    void Copy() {
        std::filesystem::copy_file(path, path + ".copy", std::filesystem::copy_options::overwrite_existing);
    }
    static void W(NorFlash& d, uint32_t a, uint16_t v) { d.Write(a, v, 2); }
    static void Unlock(NorFlash& d, uint32_t a) { W(d, a, 0x60), W(d, a, 0xD0); }

    std::string path;
    uint64_t now = 50;
};

// A program and an erase in flight at a power-on end torn as a power cut
// tears them: the program clears some of its bits and sets none, the erase
// leaves an erased start, a band and the old rest. The device is then idle
// and locked, and the same image tears the same way again.
TEST_F(NorImageInFlight, PowerOnTearsWhatWasInFlightTheSameWayForTheSameImage) {
    std::set<uint16_t> tears;
    for (uint16_t variant = 0; variant < 12; ++variant) {
        Leave([&](NorFlash& d) {
            d.PokeWord(0x200, 0xF0F0);
            d.PokeWord(0x300, variant);  // another image each round
            for (uint32_t a = kBlock9; a < kBlock10 + 0x10; a += 2) d.PokeWord(a, 0);
            Unlock(d, kBlock9);
            W(d, kBlock9, 0x20);
            W(d, kBlock9, 0xD0);
            now += 100;
            W(d, kBlock9, 0xB0);
            now += d.timing().suspend_latency;
            ASSERT_TRUE(d.EraseSuspended());
            Unlock(d, 0x200);
            W(d, 0x200, 0x10);
            W(d, 0x200, 0x3C3C);  // a program inside the erase suspension
            ASSERT_TRUE(d.Busy());
        });
        Copy();
        uint16_t word[2] = {};
        std::vector<uint16_t> block[2];
        for (int i = 0; i < 2; ++i) {
            NorFlash dev;
            dev.SetClock([this] { return now; });
            ASSERT_TRUE(dev.OpenImage(i == 0 ? path : path + ".copy"));
            EXPECT_EQ(dev.trailer_fault(), "");
            const std::vector<std::string> torn = dev.PowerOnAfterCut();
            EXPECT_EQ(torn, (std::vector<std::string>{"program of word 0x000200", "erase of block 0x020000"}));
            EXPECT_FALSE(dev.Busy());
            EXPECT_FALSE(dev.EraseSuspended());
            EXPECT_TRUE(dev.BlockLocked(NorFlash::BlockOf(kBlock9)));
            word[i] = dev.PeekWord(0x200);
            for (uint32_t a = kBlock9; a < kBlock10 + 0x10; a += 2) block[i].push_back(dev.PeekWord(a));
        }
        EXPECT_EQ(word[0], word[1]) << variant;
        EXPECT_EQ(block[0], block[1]) << variant;
        EXPECT_EQ(word[0] & ~0xF0F0, 0) << variant;          // no bit set again
        EXPECT_EQ(~word[0] & 0xF0F0 & 0x3C3C, 0) << variant;  // only target bits cleared
        size_t erased = 0;
        while (erased < block[0].size() && block[0][erased] == 0xFFFF) ++erased;
        size_t last_old = block[0].size() - 17;  // the next block's words stay 0
        while (last_old > erased && block[0][last_old] == 0) --last_old;
        EXPECT_LE(last_old - erased, 64u) << variant;
        EXPECT_EQ(block[0].back(), 0) << variant;
        tears.insert(word[0]);
        // The power-on is done: a later open (the next boot) finds nothing in flight.
        NorFlash again;
        ASSERT_TRUE(again.OpenImage(path));
        EXPECT_TRUE(again.PowerOnAfterCut().empty());
    }
    EXPECT_GT(tears.size(), 2u);  // other images tear otherwise
}

// A salt mixed into the tear's seed (radio-sim's RADIO_SIM_TEAR_SEED) tears
// the same image otherwise, and the same salt the same way again.
TEST_F(NorImageInFlight, SaltTearsTheSameImageOtherwise) {
    Leave([&](NorFlash& d) {
        d.PokeWord(0x200, 0xFFFF);
        Unlock(d, 0x200);
        W(d, 0x200, 0x10);
        W(d, 0x200, 0x0000);  // a program of every bit, in flight
        ASSERT_TRUE(d.Busy());
    });
    const auto torn_word = [&](uint64_t salt) {
        Copy();
        NorFlash dev;
        dev.SetClock([this] { return now; });
        EXPECT_TRUE(dev.OpenImage(path + ".copy"));
        EXPECT_EQ(dev.PowerOnAfterCut(salt), (std::vector<std::string>{"program of word 0x000200"}));
        return dev.PeekWord(0x200);
    };
    std::set<uint16_t> tears;
    for (uint64_t salt = 0; salt < 12; ++salt) {
        const uint16_t word = torn_word(salt);
        EXPECT_EQ(torn_word(salt), word) << salt;
        tears.insert(word);
    }
    EXPECT_GT(tears.size(), 2u);
}

// A reopen without a power-on is the next boot of the same run (a processor
// reset): the program keeps running and completes whole.
TEST_F(NorImageInFlight, ReopenWithinARunContinuesTheOperation) {
    Leave([&](NorFlash& d) {
        d.PokeWord(0x200, 0xF0F0);
        Unlock(d, 0x200);
        W(d, 0x200, 0x10);
        W(d, 0x200, 0x3C3C);
        now += 5;  // the process dies: the record keeps the time of its last access
    });
    now = 7;  // the next boot's time line
    NorFlash dev;
    dev.SetClock([this] { return now; });
    ASSERT_TRUE(dev.OpenImage(path));
    EXPECT_TRUE(dev.Busy());
    now += dev.timing().program_word - 1;
    EXPECT_TRUE(dev.Busy());
    now += 1;
    EXPECT_FALSE(dev.Busy());
    EXPECT_EQ(dev.PeekWord(0x200), 0x3030);
}

// Operation records no device writes are dropped on open, with what was
// wrong; the device is idle and the file holds the reset records.
TEST_F(NorImageInFlight, ImpossibleRecordsAreResetOnOpen) {
    struct Damage {
        const char* name;
        uint32_t offset;  // into the first operation record
        std::vector<uint8_t> bytes;
        const char* fault;
    };
    const std::vector<Damage> cases = {
        {"endless erase", 12, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         "erase record: 18446744073709551615 counts left"},
        {"unknown kind", 0, {7}, "erase record: kind 7, state 1, flags 0/0"},
        {"erase inside a block", 4, {0x02}, "erase record: erase at 0x20002"},
        {"far suspend", 20, {0, 0, 1, 0}, "erase record: suspend due in 65536 counts"},
        {"program beside a running erase", 24, {1, 1}, "a program beside a running erase"},
        {"idle with fields", 0, {0, 0}, "erase record: idle with operation fields set"},
    };
    const uint32_t record = NorFlash::kSize + 64;
    for (const Damage& c : cases) {
        Leave([&](NorFlash& d) {
            Unlock(d, kBlock9);
            W(d, kBlock9, 0x20);
            W(d, kBlock9, 0xD0);
        });
        {
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(record + c.offset);
            f.write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        }
        NorFlash dev;
        dev.SetClock([this] { return now; });
        ASSERT_TRUE(dev.OpenImage(path));
        EXPECT_EQ(dev.trailer_fault(), c.fault) << c.name;
        EXPECT_FALSE(dev.Busy()) << c.name;
        EXPECT_TRUE(dev.PowerOnAfterCut().empty()) << c.name;
        NorFlash again;
        ASSERT_TRUE(again.OpenImage(path));
        EXPECT_EQ(again.trailer_fault(), "") << c.name;
    }
}

}  // namespace

}  // namespace nor_flash_test
