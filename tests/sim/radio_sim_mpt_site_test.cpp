// radio-sim with the mpt-site example (configuration variant and air file):
// the radio starts MPT1327 trunking from its configuration, not the
// conventional start, hunts and samples the site's channels, and registers
// on the control channel: the station hears the RQR in a random-access slot
// and answers ACK; no error report, no fatal stop. Then the site's all-call
// on a traffic channel, listened to until its CLEAR.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sim/run_sim.h"

namespace radio_sim_mpt_site_test {

namespace {

using simtest::Result;
using simtest::RunSim;

using simtest::Delivered;
using simtest::ReadTrace;

TEST(RadioSimMptSite, StartsMpt1327TrunkingFromItsConfiguration) {
    constexpr int kMpt = 6, kCp = 7, kPers = 13;  // task numbers in the trace
    const auto dir = std::filesystem::temp_directory_path() / ("radio-sim-test-mpt-site-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    const std::string examples = std::string(CODEPLUG_SOURCE_DIR) + "/../../sim/air/examples/";
    const std::string trace = (dir / "trace.txt").string();
    std::filesystem::create_directories(dir);

    // Six seconds: the registration's random-access slot depends on the
    // random numbers the start draws (the IP stack's start draws some too).
    const Result r = RunSim("--data " + (dir / "data").string() + " --fast --seconds 6 --trace " + trace +
                            " --codeplug " + examples + "mpt-site.cfg --air " + examples + "mpt-site.air");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::vector<Delivered> t = ReadTrace(trace);
    auto count = [&t](int from, int to, unsigned number) {
        int n = 0;
        for (const Delivered& d : t) n += d.from == from && d.to == to && d.number == number;
        return n;
    };
    EXPECT_EQ(count(kPers, kCp, 0x1859), 1) << "the MPT1327 start request";
    EXPECT_EQ(count(kPers, kMpt, 0x103E), 1) << "the MPT task's start";
    EXPECT_EQ(count(kPers, kCp, 0x1837), 0) << "no conventional start";
    EXPECT_EQ(count(kPers, kPers, 0x1429), 1) << "the trunked application's start";
    // The hunt samples the other candidates and comes back to the control
    // channel: every tune completes (no tune guard, no refused tune request).
    EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("fatal stop"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("air: radio receives on 424262502 Hz"), std::string::npos) << r.out;
    EXPECT_GT(count(kMpt, kMpt, 0x1046), 0) << "codewords received from the control channel";
    // Registration: the RQR from prefix 1, ident 2001 in the frame an ALOHA
    // opened, then the scripted ACK from 8185.
    const size_t heard = r.out.find("hear RQR 81 3E 8C 54");
    ASSERT_NE(heard, std::string::npos) << r.out;
    const size_t line_end = r.out.find('\n', heard);
    EXPECT_NE(r.out.substr(heard, line_end - heard).find(" in random-access slot "), std::string::npos) << r.out;
    const size_t ack = r.out.find("answer ACK 81 FF CC 20", heard);
    EXPECT_NE(ack, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("hear-bad"), std::string::npos) << r.out;
    std::filesystem::remove_all(dir);
}

// The example's all-call: at 6 s the station assigns traffic channel 105
// to every radio (GTC from prefix 1, ident 300 to the all-call ident 8191),
// the caller's pressel-on MAINT follows on the traffic channel, and at 8 s
// the station clears the channel (CLEAR of 105, back to 101). The
// registered radio tunes its receiver to the traffic channel without
// transmitting there (the all-call does not name it: it listens only), and
// after the CLEAR (its address check set for the radio's system code)
// comes back to the control channel.
TEST(RadioSimMptSite, ListensOnAnAllCallsTrafficChannelUntilItsClear) {
    const auto dir = std::filesystem::temp_directory_path() / ("radio-sim-test-mpt-all-call-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    const std::string examples = std::string(CODEPLUG_SOURCE_DIR) + "/../../sim/air/examples/";
    std::filesystem::create_directories(dir);
    const Result r = RunSim("--data " + (dir / "data").string() + " --fast --seconds 10 --trace " +
                            (dir / "trace.txt").string() + " --codeplug " + examples + "mpt-site.cfg --air " + examples +
                            "mpt-site.air");
    std::filesystem::remove_all(dir);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("error report"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("fatal stop"), std::string::npos) << r.out;
    const size_t gtc = r.out.find("send GTC 81 FF F8 34 84 B0");
    const size_t clear = r.out.find("send CLEAR ");
    ASSERT_NE(gtc, std::string::npos) << r.out;
    ASSERT_NE(clear, std::string::npos) << r.out;
    // The radio's frequencies after the GTC, in order: (offset in the
    // output, receive Hz, transmit Hz).
    struct Tuned {
        size_t at;
        long long rx, tx;
    };
    std::vector<Tuned> tuned;
    const std::string what = "air: radio receives on ";
    for (size_t at = r.out.find(what, gtc); at != std::string::npos; at = r.out.find(what, at + 1)) {
        long long rx = 0, tx = 0;
        if (std::sscanf(r.out.c_str() + at, "air: radio receives on %lld Hz, transmits on %lld Hz", &rx, &tx) == 2)
            tuned.push_back({at, rx, tx});
    }
    auto near = [](long long hz, long long want) { return hz > want - 100 && hz < want + 100; };
    auto on_traffic = std::find_if(tuned.begin(), tuned.end(), [&](const Tuned& t) { return near(t.rx, 424312500); });
    ASSERT_NE(on_traffic, tuned.end()) << "never on traffic channel 105: " << r.out;
    for (auto t = on_traffic; t != tuned.end() && !near(t->rx, 424262500); ++t) {
        EXPECT_FALSE(near(t->tx, 414312500)) << "transmits on the traffic channel: " << r.out;
    }
    const auto back = std::find_if(on_traffic, tuned.end(), [&](const Tuned& t) { return near(t.rx, 424262500); });
    ASSERT_NE(back, tuned.end()) << "not back on control channel 101: " << r.out;
    EXPECT_GT(back->at, clear) << "back before the CLEAR: " << r.out;
    // Listening only: nothing heard from the radio on the traffic channel.
    EXPECT_EQ(r.out.find("freq 414312500 hear"), std::string::npos) << r.out;
}

}  // namespace

}  // namespace radio_sim_mpt_site_test
