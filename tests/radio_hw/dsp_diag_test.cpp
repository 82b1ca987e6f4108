// DSP link diagnostics: return-journey statistics and the load query.
#include <gtest/gtest.h>

#include "dsp_support.h"

namespace dsp_diag_test {

using namespace dsptest;

namespace {

// Time as the link test sees it once Clock is installed. It moves only when a test adds to it, so
// a journey lasts exactly the microseconds chosen, whatever the ticks do. Tests that use it build
// each echo by hand from the current base and pass it straight to DSP_LinkTestOnEcho.
uint64_t g_clock_us;
uint64_t Clock() { return g_clock_us; }

// The echo of the test in flight, optionally spoiled.
std::vector<uint8_t> Echo(uint16_t base, uint16_t spoil = 0) {
    std::vector<uint8_t> b;
    // Nine words, high byte first, counting up from base + DSP_ECHO_OFFSET and wrapping at 65536.
    // The spoil goes into the last word only, so a check that stopped early would miss it.
    for (uint16_t i = 0; i < 9; ++i) {
        const uint16_t v = static_cast<uint16_t>(base + DSP_ECHO_OFFSET + i + (i == 8 ? spoil : 0));
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    }
    return b;
}

TEST(DspLinkTest, Statistics) {
    struct Case {
        const char* name;
        uint64_t start_us;
        std::vector<uint32_t> journeys;
        uint16_t spoil_last;
        DSP_LinkTestStats expected;
    };
    // After 2000, a journey of 1000 moves the average by 150 of the 1000 difference, to 1850. The
    // 15000 journey still counts as an echo, but the average stands in for it, so longest stays
    // 2000. An echo with wrong contents is counted and timed like the others.
    const std::vector<Case> cases = {
        {"2000 then 1000", 5000, {2000, 1000}, 0, {2, 0, 0, 1850, 2000, 1000}},
        {"15000 takes the average", 5000, {2000, 15000}, 0, {2, 0, 0, 2000, 2000, 2000}},
        {"base 65500 wraps", 65500, {100}, 0, {1, 0, 0, 100, 100, 100}},
        {"wrong contents", 65500, {100}, 1, {1, 1, 0, 100, 100, 100}},
    };
    for (const Case& c : cases) {
        const Result r = OnDsp([&c] {
            g_clock_us = c.start_us;
            // Installed before the start, because the first base is the low 16 bits of the clock
            // at that moment.
            DSP_DiagSetClockForTest(Clock);
            DSP_LinkTestStart();
            for (size_t i = 0; i < c.journeys.size(); ++i) {
                // Read anew in each round, since the echo must match the frame now in flight.
                const uint16_t base = DSP_LinkTestBase();
                if (i == 0) {
                    EXPECT_EQ(base, static_cast<uint16_t>(c.start_us));
                }
                g_clock_us += c.journeys[i];
                std::vector<uint8_t> e = Echo(base, i + 1 == c.journeys.size() ? c.spoil_last : 0);
                DSP_LinkTestOnEcho(e.data());
                // The next test follows after the 1000 us pause.
                Settle();
                RunCalls(OS_TASK_CP);
            }
            DSP_LinkTestStop();
            DSP_LinkTestStats s;
            DSP_LinkTestGetStats(&s);
            const DSP_LinkTestStats& x = c.expected;
            EXPECT_EQ(s.echoes, x.echoes) << c.name;
            EXPECT_EQ(s.wrong, x.wrong) << c.name;
            EXPECT_EQ(s.average_us, x.average_us) << c.name;
            EXPECT_EQ(s.longest_us, x.longest_us) << c.name;
            EXPECT_EQ(s.shortest_us, x.shortest_us) << c.name;
            // one test frame per echo
            size_t frames = 0;
            for (const auto& q : Dsp().requests()) frames += q.id == 97;
            // The start sends the first frame and each echo brings one more: two journeys make
            // three frames.
            EXPECT_EQ(frames, c.journeys.size() + 1) << c.name;
        });
        EXPECT_FALSE(r.fatal) << c.name;
    }
}

// A frame without an echo within 10 ms counts one lost and the next test
// goes at once; after a stop the echo of the frame in flight sends nothing.
TEST(DspLinkTest, LostFrameAndStopCounts) {
    const Result r = OnDsp([] {
        g_clock_us = 7000;
        DSP_DiagSetClockForTest(Clock);
        auto frames = [] {
            size_t n = 0;
            for (const auto& q : Dsp().requests()) n += q.id == 97;
            return n;
        };
        DSP_LinkTestStart();
        Dsp().OnRequest(97, [](plat::DspModel&, const plat::DspModel::Request&) {});  // no echoes
        // Two ticks cover the 10 ms limit. g_clock_us stays at 7000 meanwhile, so the loss is
        // found without this clock moving.
        Settle(2);
        RunCalls(OS_TASK_CP);
        DSP_LinkTestStats s;
        DSP_LinkTestGetStats(&s);
        EXPECT_EQ(s.lost, 1u);
        // The lost frame and the one sent at once in its place.
        EXPECT_EQ(frames(), 2u);
        std::vector<uint8_t> e = Echo(DSP_LinkTestBase());
        DSP_LinkTestOnEcho(e.data());
        // The echo has just been taken, so the next test is due after its pause; the stop must
        // cancel it, and the count stays at two frames.
        DSP_LinkTestStop();
        Settle(2);
        RunCalls(OS_TASK_CP);
        DSP_LinkTestGetStats(&s);
        EXPECT_EQ(s.echoes, 1u);
        EXPECT_EQ(s.lost, 1u);
        EXPECT_EQ(frames(), 2u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DspLinkTest, EchoesThroughTheLinkAndLostFrames) {
    const Result r = OnDsp([] {
        // Here the model answers the frames itself after 2000 us, so the echoes pass through the
        // real link instead of being handed over.
        Dsp().ScriptEcho(2000);
        DSP_LinkTestStart();
        for (int i = 0; i < 3; ++i) {
            Settle(1);
            RunCalls(OS_TASK_CP);
        }
        Dsp().OnRequest(97, [](plat::DspModel&, const plat::DspModel::Request&) {});  // no more echoes
        // Each round waits two ticks, past the 10 ms limit, so at least one frame is counted as
        // lost.
        for (int i = 0; i < 3; ++i) {
            Settle(2);
            RunCalls(OS_TASK_CP);
        }
        DSP_LinkTestStop();
        Settle(2);
        RunCalls(OS_TASK_CP);
        DSP_LinkTestStats s;
        DSP_LinkTestGetStats(&s);
        // Lower bounds, because the number of tests that fit depends on how the ticks fall.
        EXPECT_GE(s.echoes, 2u);
        EXPECT_EQ(s.wrong, 0u);
        EXPECT_GE(s.lost, 1u);
        EXPECT_GE(s.shortest_us, 2000u);  // (the calls run at the test's ticks, so no upper bound)
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DspLoads, QueryReturnsTheFourLoads) {
    const Result r = OnDsp([] {
        // The leading 1 is the frame type of a reply; the four words after it are the loads, in
        // the order of the arguments.
        Dsp().SetReply(98, {.raw = Be({1, 400, 12000, 9000, 7})});
        uint16_t a, b, c, d;
        DSP_QueryLoads(&a, &b, &c, &d);
        EXPECT_EQ((std::vector<uint16_t>{a, b, c, d}), (std::vector<uint16_t>{400, 12000, 9000, 7}));
        DSP_LoadPeakPoll();  // not enabled: nothing asked
        EXPECT_EQ(Dsp().requests().size(), 1u);
        DSP_LoadPeakEnable();
        DSP_LoadPeakPoll();
        // Enabling and polling together add exactly one request to that of the direct query.
        EXPECT_EQ(Dsp().requests().size(), 2u);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace dsp_diag_test
