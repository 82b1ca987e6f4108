// Power cuts of radio-sim: a start is a power-on of the board, so a run
// killed at any moment (kill -9) leaves the flash as a power cut would, and
// the next start still boots with its configuration.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/board/nor_flash.h"
#include "sim/supervisor.h"

namespace power_cut_test {

namespace {

namespace fs = std::filesystem;

struct SimRun {
    bool killed;    // ended by SIGKILL
    int exit_code;  // -1 when killed
    std::string out;
};

SimRun Sim(const std::string& args, const std::string& env = "") {
    const std::string command =
        (env.empty() ? std::string("exec ") : "exec env " + env + " ") + std::string(RADIO_SIM_PATH);
    FILE* p = popen((command + " " + args + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    return SimRun{WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, WIFEXITED(status) ? WEXITSTATUS(status) : -1,
               out};
}

std::string TempDir(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("radio-sim-cut-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    return dir.string();
}

constexpr const char* kLoaded = "configuration databases loaded: 0 1 2 3";

// ---------------------------------------------------------------- kill -9 at chosen moments

struct CutCase {
    const char* name;
    std::vector<const char*> cuts;  // --power-cut-at of each killed run, in order
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class KilledRuns : public ::testing::TestWithParam<CutCase> {};

// Each killed run ends by SIGKILL as the chosen flash operation starts (so
// it is in flight); the next start logs it torn. A normal start after the
// last cut boots with all four configuration databases.
TEST_P(KilledRuns, NextStartBootsWithAllDatabases) {
    const std::string dir = TempDir(GetParam().name);
    for (const char* cut : GetParam().cuts) {
        const SimRun r = Sim("--data " + dir + " --fast --seconds 30 --power-cut-at " + cut);
        ASSERT_TRUE(r.killed) << cut << ": the cut never came\n" << r.out;
    }
    const SimRun r = Sim("--data " + dir + " --fast --seconds 3");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("cut short by the power loss"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(kLoaded), std::string::npos) << r.out;
    fs::remove_all(dir);
}

// Provisioning a new flash takes some 118,500 operations (erases at 1..4 and
// every fifth up to 448); the first boot writes 1 at once, then thousands.
INSTANTIATE_TEST_SUITE_P(
    Table, KilledRuns,
    ::testing::Values(CutCase{"ProvisioningFirstErase", {"0:1"}},
                      CutCase{"ProvisioningLastErase", {"0:448"}}, CutCase{"ProvisioningMidway", {"0:64000"}},
                      CutCase{"ProvisioningNearTheEnd", {"0:116000"}}, CutCase{"FirstBootFirstWrite", {"1:1"}},
                      CutCase{"FirstBootLater", {"1:2000"}},
                      CutCase{"AgainDuringTheNextProvisioning", {"0:64000", "0:30000"}}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// RADIO_SIM_FLASH_OPS=PREFIX: each boot keeps the number of flash operations
// it has started in PREFIX.BOOT, which holds after a cut too (the count of
// the cut operation itself), and lists its serial-flash operations in
// PREFIX.BOOT.sflash; a power-cut sweep draws its cut points from them.
TEST(FlashOperationCount, KeptPerBootAndHeldAfterTheCut) {
    const std::string dir = TempDir("count");
    fs::create_directories(dir);
    const std::string prefix = dir + "/ops";
    const SimRun r =
        Sim("--data " + dir + "/data --fast --seconds 30 --power-cut-at 0:448", "RADIO_SIM_FLASH_OPS=" + prefix);
    ASSERT_TRUE(r.killed) << r.out;
    std::ifstream count(prefix + ".0");
    uint64_t n = 0;
    count >> n;
    EXPECT_EQ(n, 448u);
    EXPECT_TRUE(fs::exists(prefix + ".0.sflash"));
    EXPECT_FALSE(fs::exists(prefix + ".1")) << "no boot after the cut";
    fs::remove_all(dir);
}

// ---------------------------------------------------------------- the power-on of the flash file

// An operation records an image file as running, as a killed process leaves it.
void LeaveProgramInFlight(const std::string& path, uint32_t address, uint16_t data) {
    plat::NorFlash dev;
    uint64_t now = 1;
    dev.SetClock([&now] { return now; });
    ASSERT_TRUE(dev.OpenImage(path));
    for (uint16_t v : {0x60, 0xD0, 0x10}) dev.Write(address, v, 2);
    dev.Write(address, data, 2);
    ASSERT_TRUE(dev.Busy());
}

TEST(FlashPowerOn, TearsWhatARunLeftInFlightAndLogsIt) {
    const std::string dir = TempDir("poweron");
    std::ostringstream log;
    std::string error;
    ASSERT_TRUE(sim::PowerOnFlash(dir, log, error)) << error;
    EXPECT_FALSE(fs::exists(dir + "/nor.bin"));  // nothing to power yet
    EXPECT_EQ(log.str(), "");

    fs::create_directories(dir);
    LeaveProgramInFlight(dir + "/nor.bin", 0x1234, 0);
    ASSERT_TRUE(sim::PowerOnFlash(dir, log, error)) << error;
    EXPECT_EQ(log.str(), "power-on: NOR flash: program of word 0x001234 cut short by the power loss\n");
    plat::NorFlash dev;
    ASSERT_TRUE(dev.OpenImage(dir + "/nor.bin"));
    EXPECT_FALSE(dev.Busy());
    fs::remove_all(dir);
}

// nor.bin with an erase record of 2^64 - 1 counts: no device writes that.
// The start resets it with a line in the log, provisions and boots (it used
// to keep the flash busy until the watchdog ended the provisioning).
TEST(FlashPowerOn, ImpossibleDeviceStateIsResetAndTheRunBoots) {
    const std::string dir = TempDir("damaged");
    fs::create_directories(dir);
    {
        std::vector<char> image(plat::NorFlash::kImageBytes, '\xFF');
        char* t = image.data() + plat::NorFlash::kSize;
        std::fill(t, t + plat::NorFlash::kTrailerBytes, 0);
        std::copy_n("NORSTATE\x01", 9, t);
        std::fill(t + 16, t + 16 + 26, '\xFF');  // protection register, erased
        const char erase[24] = {2, 1, 0, 0, 0, 0, 2, 0, '\xFF', '\xFF', 0, 0,
                                '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF'};
        std::copy_n(erase, sizeof erase, t + 64);
        std::ofstream(dir + "/nor.bin", std::ios::binary)
            .write(image.data(), static_cast<std::streamsize>(image.size()));
    }
    const SimRun r = Sim("--data " + dir + " --fast --seconds 3");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("power-on: NOR flash: impossible device state (erase record: 18446744073709551615 "
                         "counts left): reset"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(kLoaded), std::string::npos) << r.out;
    fs::remove_all(dir);
}

}  // namespace

}  // namespace power_cut_test
