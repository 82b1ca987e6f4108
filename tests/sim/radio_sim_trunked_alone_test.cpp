// radio-sim with the trunked example configurations and no air script:
// nothing answers the radio, yet it must keep running.
//   - mpt-site.cfg (MPT1327 over the radio's own air) with no station on
//     the air: every tune of the hunt completes with the empty channel's
//     measurement (the receiver's noise, squelch closed), so the radio
//     hunts for the whole run, never receives a codeword, never transmits,
//     and neither the tune guard nor a fatal stop ends it.
//   - map27-peer.cfg (MPT1327 through the MAP27 codeword interface) with no
//     terminal on the line: the link keeps asking for the far end; the
//     trunking trace lines that the hunt writes for the terminal fill the
//     link's send queue, and each one after that is refused, which the
//     application hears of and does not report: with no terminal connected
//     a full queue is the idle line, not a fault (these refusals once
//     reported error 925 some 20 times a second). No error report, no
//     fatal stop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sim/run_sim.h"

namespace radio_sim_trunked_alone_test {

namespace {

using simtest::Result;
using simtest::RunSim;

constexpr int kMpt = 6, kCp = 7, kPers = 13;  // task numbers in the trace
constexpr long long kRunUs = 60'000'000;

using Timed = simtest::Delivered;

struct AloneRun {
    Result result;
    std::vector<Timed> trace;
};

AloneRun RunAlone(const std::string& name, const std::string& config) {
    const auto dir = std::filesystem::temp_directory_path() / ("radio-sim-test-" + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string examples = std::string(CODEPLUG_SOURCE_DIR) + "/../../sim/air/examples/";
    const std::string trace = (dir / "trace.txt").string();
    AloneRun run{RunSim("--data " + (dir / "data").string() + " --fast --seconds 60 --trace " + trace + " --codeplug " +
                   examples + config),
            {}};
    run.trace = simtest::ReadTrace(trace);
    std::filesystem::remove_all(dir);
    return run;
}

int Count(const std::vector<Timed>& t, int from, int to, unsigned number, long long after_us = 0) {
    int n = 0;
    for (const Timed& d : t) n += d.time_us >= after_us && d.from == from && d.to == to && d.number == number;
    return n;
}

TEST(RadioSimTrunkedAlone, MptSiteWithoutItsStationHuntsForTheWholeRun) {
    const AloneRun run = RunAlone("mpt-alone", "mpt-site.cfg");
    const Result& r = run.result;
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("fatal stop"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("boot 1 ended: virtual time limit at 60.000 s"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("run ended after 1 boots"), std::string::npos) << r.out;
    const std::vector<Timed>& t = run.trace;
    EXPECT_EQ(Count(t, kPers, kMpt, 0x103E), 1) << "the MPT task's start";
    // Each channel the hunt samples is measured (0x102E from call
    // processing to the MPT task) and the hunt goes on: measurements in
    // every ten seconds up to the end, not only at the start.
    for (long long from = 0; from < kRunUs; from += 10'000'000) {
        int n = 0;
        for (const Timed& d : t) {
            n += d.time_us >= from && d.time_us < from + 10'000'000 && d.from == kCp && d.to == kMpt && d.number == 0x102E;
        }
        EXPECT_GT(n, 10) << "channel measurements from " << from / 1'000'000 << " s";
    }
    EXPECT_EQ(Count(t, kMpt, kMpt, 0x1046), 0) << "a codeword received from an empty air";
    EXPECT_EQ(Count(t, kMpt, kCp, 0x104D), 0) << "the radio transmitted without a control channel";
}

TEST(RadioSimTrunkedAlone, Map27PeerWithoutItsTerminalRunsOnWithoutReports) {
    const AloneRun run = RunAlone("map27-alone", "map27-peer.cfg");
    const Result& r = run.result;
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("fatal stop"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("run ended after 1 boots"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
    const std::vector<Timed>& t = run.trace;
    constexpr int kMap27 = 11;
    // The trace lines keep coming to the link while the hunt goes on, and
    // the link refuses them (its queue full, 0x6002 to the PERS task).
    EXPECT_GT(Count(t, kCp, kMap27, 0x3800, kRunUs - 10'000'000), 10);
    EXPECT_GT(Count(t, kMap27, kPers, 0x6002, kRunUs - 10'000'000), 10);
}

}  // namespace

}  // namespace radio_sim_trunked_alone_test
