// The DSP model's radio side as the RF procedures see it through the
// request functions: the level and frequency-error replies, the keying
// requests, and the deviation check's answer (message 77) late or never.
// Also the ADC model's per-reading source for an input.
#include <gtest/gtest.h>

#include <vector>

#include "radio_hw/dsp_support.h"

namespace dsp_rf_model_test {

namespace {

using dsptest::Dsp;
using dsptest::OnDsp;
using dsptest::Settle;

std::vector<std::pair<uint16_t, uint64_t>> g_77;  // value, time (counts)
// Joins the first two payload bytes, high byte first, and stamps the time at which the handler
// runs, so that time includes the wait until the test runs the CP task's calls.
void Capture77(void* bytes) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    g_77.push_back({static_cast<uint16_t>(p[0] << 8 | p[1]), plat::Now()});
}

TEST(DspRfModel, RepliesOfTheRadioSide) {
    const auto r = OnDsp([] {
        plat::DspModel::RfSide& rf = Dsp().rf();
        // The values all differ, so a query that returned another query's reply would fail its
        // check.
        rf.level = 0x1234;
        rf.level_status = 0;
        rf.pair_first = 0xABCD;
        rf.pair_second = 7;
        rf.frequency_error = -300;
        rf.value72 = 0x0072;
        rf.value130 = 0x0130;
        uint16_t level = 0;
        EXPECT_EQ(DSP_QueryLevel35(&level), 0);
        EXPECT_EQ(level, 0x1234);
        rf.level_status = 1;
        EXPECT_EQ(DSP_QueryLevel35(&level), 1);
        uint16_t a = 0, b = 0;
        DSP_SendMsg38(&a, &b);
        EXPECT_EQ(a, 0xABCD);
        EXPECT_EQ(b, 7);
        // The error travels as the 16-bit word 0xFED4; the cast reads it as signed, where an
        // unsigned reading would give 65236.
        EXPECT_EQ(static_cast<int16_t>(DSP_Query71()), -300);
        EXPECT_EQ(DSP_Query72(), 0x0072);
        EXPECT_EQ(DSP_Query130(), 0x0130);
        // A scripted reply still wins.
        Dsp().SetReply(72, plat::DspModel::Reply{.value = {0, 9}});
        // The scripted bytes {0, 9} form the word 9 and replace the 0x0072 that rf still holds.
        EXPECT_EQ(DSP_Query72(), 9);

        // Keying and the taken requests.
        DSP_SendMsg4();
        EXPECT_TRUE(Dsp().transmitter_on());
        const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
        const uint8_t twelve[12] = {};
        DSP_SendMsg67(six);
        DSP_SendMsg74(twelve);
        DSP_SendMsg73();
        DSP_SendMsg101(0);
        DSP_SendMsg5();
        EXPECT_FALSE(Dsp().transmitter_on());
        // OnDsp emptied the log before this body, so each function must have sent its request
        // exactly once here.
        for (uint16_t id : {4, 5, 67, 73, 74, 101}) EXPECT_EQ(Dsp().CountRequests(id), 1u) << id;
        ASSERT_NE(Dsp().LastRequest(67), nullptr);
        EXPECT_EQ(Dsp().LastRequest(67)->items.at(0).bytes, std::vector<uint8_t>(six, six + 6));
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DspRfModel, DeviationCheckAnsweredAfterTheDelayOrNever) {
    const auto r = OnDsp([] {
        g_77.clear();
        DSP_SetMessageTarget(77, Capture77);
        plat::DspModel::RfSide& rf = Dsp().rf();
        rf.dev_reply_delay_us = 50000;
        rf.dev_reply_value = 0x0BAD;
        const uint64_t sent = plat::Now();
        DSP_SendMsg131();
        // With 10 ms ticks, 4 ticks stop short of the 50 ms delay and 3 more reach 70 ms. The CP
        // calls are run both times, since a message still waiting in the queue would make the
        // empty list prove nothing.
        Settle(4);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_TRUE(g_77.empty());  // 40 ms: not yet
        Settle(3);
        drvtest::RunCalls(OS_TASK_CP);
        ASSERT_EQ(g_77.size(), 1u);
        EXPECT_EQ(g_77[0].first, 0x0BAD);
        EXPECT_GE(g_77[0].second - sent, plat::UsToCounts(50000));

        // With the reply off, 50 ticks (500 ms, ten times the delay above) add no second entry;
        // the earlier one stays.
        rf.dev_reply = false;
        DSP_SendMsg131();
        Settle(50);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(g_77.size(), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(AdcRfModel, AnInputsSourceIsAskedAtEachReading) {
    drvtest::OnBoard([] {
        plat::AdcModel& adc = plat::Board().adc;
        adc.SetCode(1, 1000);  // power detector
        adc.SetCode(2, 2000);  // supply
        uint16_t next = 100;
        unsigned asked = 0;
        adc.SetSource(3, [&] {
            ++asked;
            // The three readings get codes 200, 300 and 400. The lambda refers to locals of this
            // body, so it must not stay installed beyond it.
            return next += 100;
        });
        std::vector<uint16_t> seen;
        for (int i = 0; i < 3; ++i) seen.push_back(IO_ReadAdcChannel(3, IO_ADC_FORM_RAW, true));
        EXPECT_EQ(asked, 3u);
        EXPECT_LT(seen[0], seen[1]);
        EXPECT_LT(seen[1], seen[2]);
        // Without a source the fixed code counts again: 4000 reads the same twice and lies above
        // the last sourced code, 400.
        adc.SetSource(3, nullptr);
        adc.SetCode(3, 4000);
        const uint16_t steady = IO_ReadAdcChannel(3, IO_ADC_FORM_RAW, true);
        EXPECT_EQ(IO_ReadAdcChannel(3, IO_ADC_FORM_RAW, true), steady);
        EXPECT_GT(steady, seen[2]);
        EXPECT_GT(IO_ReadAdcChannel(2, IO_ADC_FORM_RAW, true), IO_ReadAdcChannel(1, IO_ADC_FORM_RAW, true));
    });
}

}  // namespace

}  // namespace dsp_rf_model_test
