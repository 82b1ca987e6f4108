// The scan measurement machine on the board models with the radio hardware
// it drives by default: the DSP model answers request 85, the receive path
// runs the measurement sequence in the "IO_HI task", the level report of the
// measured frequency and the detector's result come from the DSP, and the
// receiver and detector are put back.
#include <gtest/gtest.h>

#include <vector>

#include "callproc/core/cp_state.h"
#include "callproc/scan/cp_scan_meas.h"
#include "radio_hw/rf_seq_support.h"

namespace cp_scan_meas_models_test {

namespace {

using namespace seqtest;

struct Got {
    uint32_t tag;
    uint8_t detected;
    int16_t level;
    bool operator==(const Got&) const = default;
};
std::vector<Got> g_got;

CP_MeasRequest Request(uint32_t tag, uint32_t hz) {
    return CP_MeasRequest{hz, 1, 12,
                          [](uint32_t t, uint32_t, uint8_t d, int16_t l) { g_got.push_back(Got{t, d, l}); }, 1, 1,
                          2, tag};
}

void Start() {
    StartRadio();
    CP_SetCpState(CP_STATE_OPERATING);
    CP_MeasResetForTest();
    g_got.clear();
    IOTXRX_SetSquelch(2, 0, 0);  // the receiving channel's detector
}

TEST(ScanMeasModels, MeasuresAnotherFrequencyAndPutsEverythingBack) {
    const Result r = OnRadio([] {
        Start();
        Dsp().OnRequest(85, [](plat::DspModel& d, const plat::DspModel::Request&) { d.SendMessage(57, {0, 0}); });
        // Detection restarted: the detector finds the signal.
        Dsp().OnRequest(70, [](plat::DspModel& d, const plat::DspModel::Request&) { d.SendMessage(5, {0, 1}); });
        const uint32_t hz = kHz + 25000;
        const CP_MeasRequest req = Request(4, hz);
        CP_MeasSubmit(&req);
        Settle();
        EXPECT_EQ(CP_MeasStateForTest(), CP_MEAS_LISTEN);
        IOTXRX_PathState s{};
        IOTXRX_GetPathStateForTest(&s);
        EXPECT_EQ(s.measure_on, 1);
        Dsp().SendMessage(1, {0, 0, 0xFD, 0x12});  // level -750 on the measured frequency
        Settle();
        EXPECT_EQ(g_got, (std::vector<Got>{{4, 1, -750}}));
        EXPECT_EQ(CP_MeasStateForTest(), CP_MEAS_IDLE);
        IOTXRX_GetPathStateForTest(&s);
        EXPECT_EQ(s.measure_on, 0);
        uint32_t mode = 9, bandwidth = 9, value = 9;
        IOTXRX_GetSquelch(&mode, &bandwidth, &value);
        EXPECT_EQ((std::vector<uint32_t>{mode, bandwidth, value}), (std::vector<uint32_t>{2, 0, 0}));
        EXPECT_EQ(Dsp().CountRequests(85), 1u);
        EXPECT_EQ(Dsp().CountRequests(86), 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(ScanMeasModels, DspDeclinesAndTheReceiverIsNotTouched) {
    const Result r = OnRadio([] {
        Start();
        Dsp().OnRequest(85, [](plat::DspModel& d, const plat::DspModel::Request&) { d.SendMessage(58, {0, 0}); });
        const CP_MeasRequest req = Request(5, kHz + 25000);
        CP_MeasSubmit(&req);
        Settle();
        EXPECT_EQ(g_got, (std::vector<Got>{{5, 0, -2000}}));
        EXPECT_EQ(CP_MeasStateForTest(), CP_MEAS_IDLE);
        IOTXRX_PathState s{};
        IOTXRX_GetPathStateForTest(&s);
        EXPECT_EQ(s.rx_completions[IOTXRX_RX_DONE_ON] + s.rx_completions[IOTXRX_RX_DONE_OFF], 0u);
        EXPECT_EQ(Dsp().CountRequests(86), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace cp_scan_meas_models_test
