// Retained RAM across boots of the real radio-sim boot child: the boot
// loader's argument block written as the supervisor writes it, one boot per
// code letter, and the "eventJournal" client read back from the RAM file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/supervisor.h"
#include "storage/rram.h"
#include "system/syserr_log.h"

namespace sim {
namespace retained_ram_test {
namespace {

namespace fs = std::filesystem;

// The client as the RAM file holds it after a boot.
struct Client {
    bool found = false;
    uint8_t zeroed = 0xFF;
    SYSERR_LogRam head{};
    std::vector<uint8_t> data;  // the whole client area
};

class RetainedRamAcrossBoots : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(testing::TempDir()) / "radio-rram-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        dir_ = (root_ / "data").string();
        std::string error;
        ASSERT_TRUE(PowerOnRam(dir_, error)) << error;
    }
    void TearDown() override { fs::remove_all(root_); }

    // One boot through the boot loader with this code letter, 3 s of virtual
    // time (the first start formats the error log).
    void Boot(char letter) {
        std::string error;
        ASSERT_TRUE(WriteArgBlockFile(RamFilePath(dir_), BuildArgBlock(LoaderArguments(LoaderPolicy{}, letter)), error))
            << error;
        BootRequest request;
        request.child.data_dir = dir_;
        request.child.fast = true;
        request.child.until_us = 3'000'000;
        request.child.boot_index = ++boots_;
        request.start = BootStart::kBootLoader;
        request.letter = letter;
        const BootResult r = LaunchBootChild(request, RADIO_SIM_PATH);
        ASSERT_EQ(r.end, BootEnd::kTimeLimit) << r.detail;
    }

    // A restart through the reset entry after a fatal stop: no argument block.
    void BootWithoutLoader() {
        ArgBlockBytes block = BuildArgBlock({});
        std::string error;
        ASSERT_TRUE(WriteArgBlockFile(RamFilePath(dir_), block, error)) << error;
        BootRequest request;
        request.child.data_dir = dir_;
        request.child.fast = true;
        request.child.until_us = 3'000'000;
        request.child.boot_index = ++boots_;
        request.start = BootStart::kResetEntry;
        const BootResult r = LaunchBootChild(request, RADIO_SIM_PATH);
        ASSERT_EQ(r.end, BootEnd::kTimeLimit) << r.detail;
    }

    std::vector<uint8_t> Ram() const {
        std::vector<uint8_t> ram(kRamBytes);
        std::ifstream(RamFilePath(dir_), std::ios::binary)
            .read(reinterpret_cast<char*>(ram.data()), static_cast<std::streamsize>(ram.size()));
        return ram;
    }

    Client EventJournal() const {
        const std::vector<uint8_t> ram = Ram();
        const auto at = [](uint32_t address) { return address - kRamBase; };
        Client c;
        RRAM_Table t{};
        std::memcpy(&t, &ram[at(RRAM_AREA_END) - sizeof t], sizeof t);
        if (t.magic != RRAM_TABLE_MAGIC) return c;
        for (uint32_t i = 0; i < t.count && i < 8; ++i) {
            RRAM_Client rec{};
            std::memcpy(&rec, &ram[at(t.clients.raw()) + i * sizeof rec], sizeof rec);
            if (std::strcmp(rec.name, "eventJournal") != 0) continue;
            c.found = true;
            c.zeroed = rec.zeroed;
            const uint32_t from = at(rec.area.raw());
            c.data.assign(ram.begin() + from, ram.begin() + from + rec.size * RRAM_UNIT);
            std::memcpy(&c.head, c.data.data(), sizeof c.head);
        }
        return c;
    }

    // The boot counter of the error log's version record in nor.bin.
    uint16_t BootCounter() const {
        std::ifstream in(fs::path(dir_) / "nor.bin", std::ios::binary);
        in.seekg(0x8000 + 12);
        uint8_t b[2] = {0, 0};
        in.read(reinterpret_cast<char*>(b), 2);
        return static_cast<uint16_t>((b[0] << 8) | b[1]);
    }

    fs::path root_;
    std::string dir_;
    unsigned boots_ = 0;
};

TEST_F(RetainedRamAcrossBoots, KeepingLettersKeepTheAreaAndHRebuildsIt) {
    Boot('H');
    const Client first = EventJournal();
    ASSERT_TRUE(first.found);
    EXPECT_EQ(first.zeroed, 1);
    EXPECT_EQ(first.head.formatted, 1);
    EXPECT_GT(first.head.write_count, 0u);  // the new log's header and version record
    EXPECT_EQ(first.head.read_count, first.head.write_count);
    EXPECT_EQ(BootCounter(), 0xFFFF);

    struct Case {
        char letter;
        bool kept;
    };
    const Case cases[] = {{'S', true}, {'n', true}, {'m', true}, {'q', true},
                          {'H', false}, {'x', false}};  // an unknown letter counts as 'H'
    Client before = first;
    uint16_t counter = 0xFFFF;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("letter ") + c.letter);
        Boot(c.letter);
        const Client now = EventJournal();
        ASSERT_TRUE(now.found);
        ASSERT_EQ(now.data.size(), before.data.size());
        if (c.kept) {
            EXPECT_EQ(now.zeroed, 0);
            // Nothing was reported in the quiet boot: the ring and its head
            // are as the previous boot left them.
            EXPECT_TRUE(now.data == before.data);
        } else {
            EXPECT_EQ(now.zeroed, 1);
            // A new ring over the log in flash, which is kept.
            EXPECT_EQ(now.head.formatted, 1);
            EXPECT_EQ(now.head.write_count, 0u);
            EXPECT_EQ(now.head.read_count, 0u);
        }
        EXPECT_EQ(now.head.flash_position, first.head.flash_position);
        // Every start counts in the log in flash.
        counter = static_cast<uint16_t>(counter << 1);
        EXPECT_EQ(BootCounter(), counter);
        before = now;
    }
}

// After a fatal stop the firmware restarts through its reset entry with no
// argument block: the areas are kept, so reports not yet in flash survive.
TEST_F(RetainedRamAcrossBoots, RestartWithoutTheLoaderKeepsTheArea) {
    Boot('H');
    const Client before = EventJournal();
    ASSERT_TRUE(before.found);
    BootWithoutLoader();
    const Client after = EventJournal();
    ASSERT_TRUE(after.found);
    EXPECT_EQ(after.zeroed, 0);
    EXPECT_TRUE(after.data == before.data);
}

}  // namespace
}  // namespace retained_ram_test
}  // namespace sim
