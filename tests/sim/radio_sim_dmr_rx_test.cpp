// An incoming DMR group voice call on the conventional idle screen, in
// virtual time: the dmr-direct example radio (DMR 1 TS1, own id 1001, default
// group 1) hears a peer (id 2001) call group 1 from 4 s (two LC headers, two
// superframes, the terminator). The call tracker reports the call to the
// "PERS task" twice; the "PERS task" hands the MMI engine the call record,
// the call event and the talker notice, in that order, while the call runs;
// after the call and its hang time the idle screen shows the channel again,
// not the talker, and nothing was reported as an error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sim/run_sim.h"
#include "tests/sim/screen_text.h"

namespace radio_sim_dmr_rx_test {

namespace {

namespace fs = std::filesystem;

constexpr int kCp = 7, kPers = 13, kEngine = 9;  // task numbers in the trace
constexpr long long kCallFromUs = 4000000;       // the peer's first LC header
constexpr long long kCallEndsByUs = 6000000;     // its terminator went by then

constexpr const char* kPeer =
    "dmr-peer id=8 freq=441000000 cc=1 slot=1 level=-60 address=2001\n"
    "  at 4 voice to=1 group superframes=2\n";

using Line = simtest::Delivered;

// The times of the messages `number` from `from` to `to`.
std::vector<long long> Times(const std::vector<Line>& trace, int from, int to, unsigned number) {
    std::vector<long long> t;
    for (const Line& l : trace) {
        if (l.from == from && l.to == to && l.number == number) t.push_back(l.time_us);
    }
    return t;
}

long long FirstIn(const std::vector<long long>& times, long long from_us, long long to_us) {
    for (long long t : times) {
        if (t >= from_us && t < to_us) return t;
    }
    return -1;
}

TEST(RadioSimDmrRx, GroupCallReachesTheIdleScreenAndTheScreenReturnsToTheChannel) {
    const fs::path dir = fs::temp_directory_path() / ("radio-sim-dmr-rx-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string air = (dir / "peer.air").string();
    std::ofstream(air) << kPeer;
    const std::string examples = std::string(CODEPLUG_SOURCE_DIR) + "/../../sim/air/examples/";
    const std::string trace_path = (dir / "trace.txt").string();
    const simtest::Result r =
        simtest::RunSim("--data " + (dir / "data").string() + " --fast --seconds 12 --rtc-time 2026-01-01T09:00:00" +
                        " --trace " + trace_path + " --codeplug " + examples + "dmr-direct.cfg --air " + air);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("fatal stop"), std::string::npos) << r.out;
    ASSERT_NE(r.out.find("sent terminator LC 0000000000010007D1 to 1 from 2001 (group)"), std::string::npos) << r.out;

    const std::vector<Line> trace = simtest::ReadTrace(trace_path);
    // The call tracker's two reports: the new call, then its talker.
    int reports = 0;
    for (long long t : Times(trace, kCp, kPers, 0x0C37)) reports += t >= kCallFromUs && t < kCallEndsByUs ? 1 : 0;
    EXPECT_EQ(reports, 2);
    const long long reported = FirstIn(Times(trace, kCp, kPers, 0x0C37), kCallFromUs, kCallEndsByUs);
    ASSERT_GE(reported, 0);

    // While the call runs the MMI engine gets the call record, the call event
    // and the talker notice, in that order.
    const long long record = FirstIn(Times(trace, kPers, kEngine, 0x1C13), reported, kCallEndsByUs);
    const long long event = FirstIn(Times(trace, kPers, kEngine, 0x1C0F), reported, kCallEndsByUs);
    const long long talker = FirstIn(Times(trace, kPers, kEngine, 0x1C20), reported, kCallEndsByUs);
    ASSERT_GE(record, 0) << "no call record for the MMI";
    ASSERT_GE(event, 0) << "no call event for the MMI";
    ASSERT_GE(talker, 0) << "no talker notice for the MMI";
    EXPECT_LE(record, event);
    EXPECT_LE(event, talker);
    // One call, one notice: nothing more of it after the call.
    EXPECT_EQ(FirstIn(Times(trace, kPers, kEngine, 0x1C20), kCallEndsByUs, 1LL << 62), -1);

    // After the call and its hang time: the idle screen shows the channel,
    // not the talker.
    const std::string png = (dir / "data" / "display.png").string();
    ASSERT_TRUE(fs::exists(png));
    const screentext::Dots dots = screentext::ReadDots(png);
    EXPECT_TRUE(screentext::Shows(dots, "DMR 1 TS1"));
    EXPECT_FALSE(screentext::Shows(dots, "2001"));
    fs::remove_all(dir);
}

}  // namespace

}  // namespace radio_sim_dmr_rx_test
