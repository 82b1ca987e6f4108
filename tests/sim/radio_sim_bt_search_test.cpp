// The Bluetooth device search of tools/codeplug/bluetooth.cfg (Menu, up to
// "Bluetooth", Select) left with Back while the radio still starts its
// Bluetooth stack (within about two seconds): the radio runs on, and a
// minute later the search opens again, Select on its list, Back, and it
// opens once more, without an error report. Closed during the start, the
// device manager once stayed "starting" after the stack came up, and its
// 45 s supervision then stopped the radio (a fatal stop and a restart about
// 52 s after power-on). Keys at fixed virtual times (--key-script with
// --fast): the same run on every machine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/sim/run_sim.h"

namespace radio_sim_bt_search_test {

namespace {

namespace fs = std::filesystem;

TEST(RadioSimBtSearch, SearchClosedWhileBluetoothStartsOpensAgainAndTheRadioRunsOn) {
    const fs::path dir = fs::temp_directory_path() / ("radio-sim-bt-search-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string script = (dir / "keys").string();
    // 13 Menu / Select (right soft key), 14 up, 12 Back (left soft key).
    std::ofstream(script) << "6000 13\n6500 14\n7000 13\n"     // the search opens: the stack starts
                             "7300 12\n"                        // Back within the start
                             "55000 13\n56000 13\n56500 12\n"  // open again, Select, Back
                             "57000 13\n";                      // and open once more
    const simtest::Result r = simtest::RunSim("--data " + (dir / "data").string() +
                                              " --fast --seconds 60 --rtc-time 2026-01-01T09:00:00 --codeplug " +
                                              std::string(CODEPLUG_SOURCE_DIR) + "/bluetooth.cfg --key-script " +
                                              script);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("boot 1 ended: virtual time limit at 60.000 s"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("boot 2"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("fatal"), std::string::npos) << r.out;
    fs::remove_all(dir);
}

}  // namespace

}  // namespace radio_sim_bt_search_test
