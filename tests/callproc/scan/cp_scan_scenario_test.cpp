// A scan on the board models from the default configuration with a
// priority member: activity reported on a member lands the radio there;
// priority sampling measures the priority member through the DSP and
// receiver models, finds activity and checks it, where the receive path
// finds it free and the radio returns; after the quiet time scanning
// resumes.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/callproc/scan/scan_support.h"
#include "tests/radio_hw/dsp_support.h"

namespace cp_scan_scenario_test {

namespace {

using namespace scantest;

// Lets time pass until `done` holds (at most limit ms).
template <typename F>
bool WaitFor(F done, uint32_t limit) {
    for (uint32_t t = 0; t < limit; t += 10) {
        if (done()) return true;
        Wait(10);
    }
    return done();
}

TEST(ScanScenario, LandsSamplesMovesAndResumes) {
    const Result r = OnTx([] {
        // Members 0 and 1 (the models' controller handles their channels),
        // member 1 also priority member 1; resume after 3 s, sample every 2 s.
        StartScanSide(rftest::Db0(1).Set(0x011202, 2, {1}).Set(0x011007, 0, {1}).Set(0x011016, 0, {1}));
        auto& dsp = dsptest::Dsp();
        dsp.OnRequest(85, [](plat::DspModel& d, const plat::DspModel::Request&) { d.SendMessage(57, {0, 0}); });
        dsp.OnRequest(70, [](plat::DspModel& d, const plat::DspModel::Request&) { d.SendMessage(5, {0, 0}); });

        Post(0x1822, {0, 0});
        Wait(50);
        ASSERT_EQ(View().cur.member, 1);  // the priority entry comes first
        Post(0x1014);
        Wait(50);
        ASSERT_EQ(View().cur.member, 0);
        Post(0x1013);  // activity on member 0
        Wait(20);
        ASSERT_EQ(View().state, CP_SCAN_ST_LANDED);
        EXPECT_EQ(View().landed.member, 0);
        EXPECT_EQ(CP_GetActiveChannel(), 0);

        // The sample timer runs out: member 1 is measured on the models.
        ASSERT_TRUE(WaitFor([] { return CP_MeasStateForTest() == CP_MEAS_LISTEN; }, 2500));
        EXPECT_EQ(View().state, CP_SCAN_ST_SAMPLING_LANDED);
        g_scan_msgs.clear();
        dsp.SendMessage(1, {0, 0, 0xFE, 0x70});  // -400: a signal on the measured frequency
        ASSERT_TRUE(WaitFor([] { return View().cur.member == 1; }, 200));
        // On member 1 the receiver hears nothing: the receive path reports the
        // channel free (0x1014) and the radio goes back to member 0.
        ASSERT_TRUE(WaitFor([] { return View().state == CP_SCAN_ST_LANDED; }, 200));
        EXPECT_NE(std::find(g_scan_msgs.begin(), g_scan_msgs.end(), 0x1014), g_scan_msgs.end());
        EXPECT_EQ(View().landed.member, 0);
        EXPECT_EQ(CP_GetActiveChannel(), 0);

        // Quiet for the resume time: the scan leaves member 0 and goes on.
        ASSERT_TRUE(WaitFor([] { return View().state != CP_SCAN_ST_LANDED; }, 3500));
        EXPECT_NE(std::find(g_scan_msgs.begin(), g_scan_msgs.end(), CP_SCAN_MSG_RESUME_DUE), g_scan_msgs.end());
        EXPECT_FALSE(CP_ScanHasLanded());
        EXPECT_TRUE(CP_ScanIsActive());
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace cp_scan_scenario_test
