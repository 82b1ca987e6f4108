// radio-sim on the trunked configuration: after the start the trunked list
// model takes the list module's channel list copy (0x2C10) and sends the
// current-channel summary 0x1CD9, and the network information record
// 0x2C25 becomes the MMI's requests 0x1C7F, 0x1C46, 0x1C18 and 0x1C84,
// which reach the "UIMMI_ENGINE task". No error report, no fatal stop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sim/run_sim.h"

namespace radio_sim_trunked_lists_test {

namespace {

using simtest::Delivered;
using simtest::ReadTrace;

TEST(RadioSimTrunkedLists, ListCopyAndNetworkInformationReachTheMmi) {
    constexpr int kEngine = 9, kPers = 13;  // task numbers in the trace
    const auto dir = std::filesystem::temp_directory_path() / ("radio-sim-test-trunked-lists-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string trace = (dir / "trace.txt").string();
    const simtest::Result r = simtest::RunSim("--data " + (dir / "data").string() + " --fast --seconds 4 --trace " +
                                              trace + " --codeplug " + CODEPLUG_SOURCE_DIR + "/trunked.cfg");
    const std::vector<Delivered> t = ReadTrace(trace);
    std::filesystem::remove_all(dir);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("fatal stop"), std::string::npos) << r.out;
    // The index of the first delivery of a number to a task at or after from.
    auto find = [&t](unsigned number, int to, size_t from) {
        for (size_t i = from; i < t.size(); ++i) {
            if (t[i].number == number && t[i].to == to) return i;
        }
        return t.size();
    };
    const size_t list = find(0x2C10, kPers, 0);
    ASSERT_LT(list, t.size()) << "the list module's copy";
    EXPECT_LT(find(0x1CD9, kPers, list), t.size()) << "the summary after the copy";
    EXPECT_LT(find(0x1CD9, kEngine, list), t.size()) << "the summary at the MMI";
    const size_t info = find(0x2C25, kPers, 0);
    ASSERT_LT(info, t.size()) << "the network information record";
    size_t at = info;
    for (unsigned number : {0x1C7Fu, 0x1C46u, 0x1C18u, 0x1C84u}) {
        at = find(number, kEngine, at);
        EXPECT_LT(at, t.size()) << std::hex << number;
        if (at == t.size()) break;
    }
}

}  // namespace

}  // namespace radio_sim_trunked_lists_test
