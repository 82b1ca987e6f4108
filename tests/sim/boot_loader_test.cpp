// The boot loader's bank marker rules on flash files in a data folder: each
// rule from given marker states to the markers, code copies and bank bit it
// leaves; one rule per pair and boot; the bank bit across runs and a flip
// cut short.
#include "sim/boot_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "sim/supervisor.h"

namespace sim {
namespace boot_loader_test {
namespace {

constexpr uint32_t kR8 = 0x360000;
constexpr uint32_t kR9 = 0x3B0000;
constexpr uint32_t kMarker = 0x4FFFC;
constexpr uint32_t kArea1Marker = 0x80000 + 0x7FFFC;
constexpr uint32_t kArea2Marker = 0x100000 + 0x7FFFC;

using Bytes = std::vector<uint8_t>;

class BootLoader : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("boot_loader_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        nor_ = Bytes(0x400000, 0xFF);
        sf_ = Bytes(0x180000, 0xFF);
        // Recognisable code in both P-Flash copies.
        for (uint32_t i = 0; i < 0x40000; i += 0x1000) {
            nor_[kR8 + i] = 0x88;
            nor_[kR9 + i] = 0x99;
        }
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void Put(Bytes& image, uint32_t address, uint8_t state) {
        const uint16_t w = MarkerWord(state);
        image[address] = static_cast<uint8_t>(w >> 8);
        image[address + 1] = static_cast<uint8_t>(w);
    }
    void Write() {
        std::ofstream(dir_ / kNorFileName, std::ios::binary).write(reinterpret_cast<const char*>(nor_.data()), nor_.size());
        std::ofstream(dir_ / kSerialFlashFileName, std::ios::binary)
            .write(reinterpret_cast<const char*>(sf_.data()), sf_.size());
    }
    Bytes Read(const char* name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static uint8_t StateAt(const Bytes& image, uint32_t address) {
        return MarkerState(static_cast<uint16_t>((image[address] << 8) | image[address + 1]));
    }
    // One boot's rules: the log lines.
    std::string Apply() {
        std::ostringstream log;
        std::string error;
        EXPECT_TRUE(ApplyBootLoaderRules(dir_.string(), log, error)) << error;
        return log.str();
    }

    std::filesystem::path dir_;
    Bytes nor_, sf_;
};

TEST_F(BootLoader, MarkerWords) {
    for (uint8_t s = 0; s <= 10; ++s) EXPECT_EQ(MarkerState(MarkerWord(s)), s);
    EXPECT_EQ(MarkerWord(3), 0xFFF8);
    // Rising states only clear bits.
    for (uint8_t s = 1; s < 10; ++s) EXPECT_EQ(MarkerWord(s + 1) & MarkerWord(s), MarkerWord(s + 1));
}

TEST_F(BootLoader, PFlashRules) {
    const struct {
        const char* name;
        uint8_t m8, m9;
        uint8_t m8After, m9After;
        bool swapped;
    } cases[] = {
        {"loaded copy: switch", 3, 2, 4, 8, true},
        {"first provisional start", 4, 8, 5, 8, false},
        {"second provisional start", 5, 8, 6, 8, false},
        {"three starts unaccepted: back", 6, 8, 3, 10, true},
        {"discarded: back", 9, 8, 3, 9, true},
        {"accepted: nothing", 7, 8, 7, 8, false},
        {"blank: nothing", 0, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Put(nor_, kR8 + kMarker, c.m8);
        Put(nor_, kR9 + kMarker, c.m9);
        Write();
        const std::string log = Apply();
        const Bytes nor = Read(kNorFileName);
        EXPECT_EQ(StateAt(nor, kR8 + kMarker), c.m8After);
        EXPECT_EQ(StateAt(nor, kR9 + kMarker), c.m9After);
        EXPECT_EQ(nor[kR8], c.swapped ? 0x99 : 0x88);
        EXPECT_EQ(nor[kR9 + 0x3F000], c.swapped ? 0x88 : 0x99);
        EXPECT_EQ(ReadBootBank(dir_.string()), c.swapped);
        EXPECT_EQ(log.empty(), c.m8After == c.m8 && c.m9After == c.m9) << log;
    }
}

// m9 = 2 switches and marks m8 4 in one boot; m8 counts from the next boot on.
TEST_F(BootLoader, OneRulePerBootAndTheBankAcrossRuns) {
    Put(nor_, kR8 + kMarker, 3);
    Put(nor_, kR9 + kMarker, 2);
    Write();
    Apply();
    EXPECT_EQ(StateAt(Read(kNorFileName), kR8 + kMarker), 4);
    EXPECT_TRUE(ReadBootBank(dir_.string()));
    Apply();
    Apply();
    EXPECT_EQ(StateAt(Read(kNorFileName), kR8 + kMarker), 6);
    EXPECT_TRUE(ReadBootBank(dir_.string()));  // kept in the data folder
    Apply();
    const Bytes nor = Read(kNorFileName);
    EXPECT_EQ(StateAt(nor, kR8 + kMarker), 3);
    EXPECT_EQ(StateAt(nor, kR9 + kMarker), 10);
    EXPECT_EQ(nor[kR8], 0x88);
    EXPECT_FALSE(ReadBootBank(dir_.string()));
    EXPECT_TRUE(Apply().empty());  // nothing more to do
}

// A kill after the flip is noted but before the NOR file is replaced: the
// old markers stand, so the old bank does, and the next boot applies the rule.
TEST_F(BootLoader, FlipCutShortKeepsTheOldState) {
    Put(nor_, kR8 + kMarker, 3);
    Put(nor_, kR9 + kMarker, 2);
    Write();
    std::ofstream(dir_ / kBootBankFileName) << "0 1 4 8\n";
    EXPECT_FALSE(ReadBootBank(dir_.string()));
    Apply();
    EXPECT_TRUE(ReadBootBank(dir_.string()));
    EXPECT_EQ(Read(kNorFileName)[kR8], 0x99);
    EXPECT_FALSE(std::filesystem::exists(dir_ / (std::string(kNorFileName) + ".loader")));
}

TEST_F(BootLoader, SFlashRules) {
    const struct {
        const char* name;
        uint8_t a1, a2;
        uint8_t a1After, a2After;
    } cases[] = {
        {"area 2 loaded", 7, 2, 8, 4},
        {"area 1 loaded", 2, 3, 4, 8},
        {"provisional", 8, 4, 8, 5},
        {"provisional again", 5, 8, 6, 8},
        {"unaccepted", 8, 6, 8, 10},
        {"accepted", 8, 7, 8, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Put(sf_, kArea1Marker, c.a1);
        Put(sf_, kArea2Marker, c.a2);
        Write();
        Apply();
        const Bytes sf = Read(kSerialFlashFileName);
        EXPECT_EQ(StateAt(sf, kArea1Marker), c.a1After);
        EXPECT_EQ(StateAt(sf, kArea2Marker), c.a2After);
        EXPECT_FALSE(ReadBootBank(dir_.string()));
    }
}

}  // namespace
}  // namespace boot_loader_test
}  // namespace sim
