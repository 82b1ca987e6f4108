// A damaged nor.bin (cut short, or all zeros) would stop every start.
// A file cut short is refused before anything runs: radio-sim names it with
// the remedy that works (moving it aside, after which the next run writes a
// new factory image and the radio starts), no provisioning line says the
// flash was written, no boot runs into fatal stops, and the file stays as
// it was. A file of the right size without the factory contents (zeros;
// also what a power cut during provisioning leaves, which the next start
// completes) is named as the run starts and, when the run ends in the loop
// of fatal stops, again with the remedy.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/sim/run_sim.h"

namespace damaged_flash_test {

namespace {

namespace fs = std::filesystem;

TEST(DamagedFlash, TruncatedOrZeroedNorFileIsNamedWithTheRemedyThatWorks) {
    const fs::path top = fs::temp_directory_path() / ("damaged-flash-" + std::to_string(getpid()));
    fs::remove_all(top);
    const fs::path sound = top / "sound";
    const simtest::Result first = simtest::RunSim("--data " + sound.string() + " --fast --seconds 3");
    ASSERT_EQ(first.exit_code, 0) << first.out;
    EXPECT_EQ(first.out.find("is damaged"), std::string::npos) << first.out;

    struct Case {
        const char* name;
        uintmax_t size;  // 0: zeros over the whole file
        const char* what;
    };
    // Cut inside the boot region, and cut after it, where the provisioning
    // pass would have found the databases missing and written them.
    for (const Case c : {Case{"truncated", 1000, "1000 bytes where the board's NOR flash image has 4198400"},
                         Case{"truncated-later", 100000,
                              "100000 bytes where the board's NOR flash image has 4198400"},
                         Case{"zeros", 0, "not blank, and without the factory contents of the NOR flash"}}) {
        SCOPED_TRACE(c.name);
        const fs::path dir = top / c.name;
        fs::copy(sound, dir);
        const fs::path nor = dir / "nor.bin";
        if (c.size != 0) {
            fs::resize_file(nor, c.size);
        } else {
            const std::vector<char> zeros(fs::file_size(nor), 0);
            std::ofstream(nor, std::ios::binary | std::ios::trunc).write(zeros.data(), std::streamsize(zeros.size()));
        }
        const std::string named = "radio-sim: " + nor.string() + " is damaged (" + c.what + ")";
        const uintmax_t size = fs::file_size(nor);
        const simtest::Result r = simtest::RunSim("--data " + dir.string() + " --fast --seconds 120");
        const std::string remedy = "radio-sim: to recover, move the damaged " + nor.string() + " aside (mv " +
                                   nor.string() + " " + nor.string() +
                                   ".damaged): the next run writes a new factory image in its place\n";
        if (c.size != 0) {
            EXPECT_EQ(r.exit_code, 2) << r.out;
            EXPECT_EQ(r.out, named + "\nradio-sim: the radio would stop at every start from this file; nothing"
                                     " was started or written\n" + remedy);
            EXPECT_EQ(fs::file_size(nor), size);
        } else {
            EXPECT_EQ(r.exit_code, 1) << r.out;
            // Named before the first boot, and again at the end with the remedy.
            const size_t at_start = r.out.find(named);
            ASSERT_NE(at_start, std::string::npos) << r.out;
            EXPECT_LT(at_start, r.out.find("boot 1: power-on")) << r.out;
            const size_t loop = r.out.find("stopped at the same place");
            ASSERT_NE(loop, std::string::npos) << r.out;
            const std::string end = r.out.substr(loop);
            EXPECT_NE(end.find(named), std::string::npos) << r.out;
            EXPECT_NE(end.find(remedy), std::string::npos) << r.out;
            // Not the advice that repeats the loop.
            EXPECT_EQ(end.find("--codeplug"), std::string::npos) << r.out;
        }

        // Following the remedy: a new factory image, a radio that runs.
        fs::rename(nor, dir / "nor.bin.damaged");
        const simtest::Result again = simtest::RunSim("--data " + dir.string() + " --fast --seconds 10");
        EXPECT_EQ(again.exit_code, 0) << again.out;
        EXPECT_NE(again.out.find("blank NOR flash: factory image written"), std::string::npos) << again.out;
        EXPECT_EQ(again.out.find("is damaged"), std::string::npos) << again.out;
        EXPECT_NE(again.out.find("radio-sim: run ended after 1 boots"), std::string::npos) << again.out;
    }
    fs::remove_all(top);
}

// Zeros over part of the flash file system leave a configuration database
// missing or unloadable while the flash file itself is sound. Before the
// first boot the run names the databases and the command that writes them
// again, and writes no configuration: a trunked configuration is never
// replaced by the built-in default; the radio starts without them (Service
// mode), as its start-up does.
TEST(DamagedFlash, LostConfigurationDatabasesAreNamedWithTheCommandThatRestoresThem) {
    const fs::path top = fs::temp_directory_path() / ("damaged-databases-" + std::to_string(getpid()));
    fs::remove_all(top);
    const std::string cfg = std::string(RADIO_TESTS_DIR) + "/../../tools/codeplug/";
    struct Case {
        const char* name;
        const char* codeplug;  // the text the folder is made from
        uint32_t at, bytes;    // the zeros in nor.bin
        std::vector<std::string> named;
    };
    const Case cases[] = {
        // The block after the file system's first holds only pages of
        // database 1 in a folder of the default configuration.
        {"default, 64 KiB over database 1", "default.cfg", 0x70000, 0x10000,
         {"configuration database 1 is damaged (the radio would not load it)",
          "the radio starts without it (Service mode); nothing is rewritten"}},
        {"trunked, 4 KiB at the file system's start", "trunked.cfg", 0x60000, 0x1000,
         {"configuration database 0 is missing from its flash file system"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = top / "data";
        fs::remove_all(dir);
        const std::string made_with = "--data " + dir.string() + " --codeplug " + cfg + c.codeplug;
        const simtest::Result first = simtest::RunSim(made_with + " --fast --seconds 2");
        ASSERT_EQ(first.exit_code, 0) << first.out;
        const fs::path nor = dir / "nor.bin";
        {
            std::fstream f(nor, std::ios::binary | std::ios::in | std::ios::out);
            const std::vector<char> zeros(c.bytes, 0);
            f.seekp(c.at);
            f.write(zeros.data(), std::streamsize(zeros.size()));
        }
        // Named, and named again at the next start: nothing is rewritten.
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            const simtest::Result r = simtest::RunSim("--data " + dir.string() + " --fast --seconds 3");
            EXPECT_EQ(r.exit_code, 0) << r.out;
            const size_t boot = r.out.find("boot 1: power-on");
            for (const std::string& line : c.named) {
                const std::string text = line.rfind("the radio", 0) == 0 ? line : nor.string() + ": " + line;
                EXPECT_LT(r.out.find("radio-sim: " + text), boot) << r.out;
            }
            EXPECT_LT(r.out.find("radio-sim:   radio-sim --data " + dir.string() + " --codeplug FILE"), boot) << r.out;
            EXPECT_EQ(r.out.find("written from"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("configuration databases loaded: 0 1 2 3"), std::string::npos) << r.out;
        }

        // The command named restores the configuration.
        const simtest::Result again = simtest::RunSim(made_with + " --fast --seconds 3");
        EXPECT_EQ(again.exit_code, 0) << again.out;
        EXPECT_NE(again.out.find("configuration databases loaded: 0 1 2 3"), std::string::npos) << again.out;
    }
    fs::remove_all(top);
}

}  // namespace

}  // namespace damaged_flash_test
