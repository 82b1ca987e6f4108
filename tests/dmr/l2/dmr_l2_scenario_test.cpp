// A direct-mode channel session through the layer-2 wrappers, over the MAC
// adapter and the DSP model: open, configure, tune, level, channel start,
// timeslot activation, the active state; a CSBK heard on the channel
// reaches service slot 1, a CSBK sent reaches the DSP sealed with its mask
// and completes when the DSP reports it sent; the session ends with event
// bits 0x1 and the layer closes.
#include <gtest/gtest.h>

#include <vector>

#include "dmr/l2/dmr_formats.h"
#include "net/dialup.h"
#include "radio_hw/rx_status.h"
#include "tests/dmr/l2/l2_support.h"
#include "tests/storage/db_test_support.h"

namespace dmr_l2_scenario_test {

namespace {

using namespace l2test;
using dsptest::Dsp;
using dsptest::Words;
using mactest::AnswerRequest;
using mactest::Indicate;
using mactest::Payload;

constexpr uint32_t kOwnAddress = 0x00A1B2;
constexpr uint32_t kFrequency = 446006250;
constexpr uint16_t kWord = 0x4005;  // timeslot 1, channel 5
constexpr uint16_t kColourCode = 3;

class DmrL2Scenario : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        codeplug::ImageBuilder b(1);
        b.AddIdentity();
        b.AddTable(DIALUP_PARAM_EXTERNAL_LINK >> 8 & 0xFF, 1, dbtest::Fields({{0x00, codeplug::FieldSpec{1, 1}}}))
            .Set(DIALUP_PARAM_EXTERNAL_LINK & 0xFF, 0, 0, 0);
        ASSERT_TRUE(Load(b));
    }
};

std::vector<uint32_t>& Closed() {
    static std::vector<uint32_t> v;
    return v;
}

std::vector<uint8_t> Be(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> b;
    for (uint16_t v : words) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    }
    return b;
}

// A DSP burst indication (66): slot, burst number, 14 words, type, value.
std::vector<uint8_t> Burst66(uint16_t slot, uint16_t number, const uint8_t bytes[12], uint16_t type) {
    std::vector<uint16_t> w = {slot, number};
    for (unsigned i = 0; i < 14; ++i) {
        const uint8_t hi = i < 6 ? bytes[2 * i] : 0;
        const uint8_t lo = i < 6 ? bytes[2 * i + 1] : 0;
        w.push_back(static_cast<uint16_t>(hi << 8 | lo));
    }
    w.push_back(type);
    w.push_back(0);
    return Be(w);
}

TEST_F(DmrL2Scenario, DirectModeSessionCarriesCsbksBothWays) {
    const Result r = OnDsp([] {
        Fresh();
        Closed().clear();
        Dsp().SetReply(105, {.withheld = true});  // the channel-stopped indication is given below

        // Open and configure in direct mode (equal receive and transmit values).
        ASSERT_EQ(DMR_L2Open(kOwnAddress, DMR_L2_MODE_CONVENTIONAL, DMR_L2_DEFAULT_TIMING), 0u);
        DMR_RegisterChannelEvent(DMR_L2_SVC_CSBK, RecordDelivery);
        void* session = DMR_L2Configure(kFrequency, kFrequency, 0, 0, 1, 0, kWord, DMR_L2_MODE_DIRECT, kColourCode,
                                        0, 0, RecordEvent);
        ASSERT_NE(session, nullptr);
        RunCp();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_TUNING);
        ASSERT_NE(Dsp().LastRequest(90), nullptr);

        // Tuned, then the receiver's level on the session's frequency.
        DMR_MacTuneDone(0, 0);
        IOTXRX_FullLevelReport(-1300, kFrequency, 0);
        RunCp();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_STARTING);
        EXPECT_TRUE(Reported(DMR_L2_EV_LEVEL_FREE));  // -1300 is below the busy threshold
        ASSERT_NE(Dsp().LastRequest(104), nullptr);

        // The channel start's transceiver request answers; timeslot 1 is
        // activated with the colour code, direct mode.
        EXPECT_EQ(AnswerRequest(0), 1u);
        RunCp();
        ASSERT_NE(Dsp().LastRequest(106), nullptr);
        EXPECT_EQ(Words(*Dsp().LastRequest(106)), (std::vector<uint16_t>{0, 1, kColourCode, 0, 1, 0}));
        Indicate(60, Payload({0, 2, 1, 0, 0}));  // idle
        RunCp();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_ACTIVE);

        // A peer's CSBK heard in timeslot 1: 12 bytes at service slot 1.
        uint8_t csbk[12] = {0x84, 0x00, 0x00, 0x00, 0x12, 0x34, 0x00, 0xA1, 0xB2, 0x05};
        DMR_HeaderSeal(csbk, DMR_MASK_CSBK);
        Indicate(66, Burst66(0, 40, csbk, DMR_L2_BURST_CK));
        RunCp();
        ASSERT_EQ(Deliveries().size(), 1u);
        EXPECT_EQ(Deliveries()[0].service_type, DMR_L2_SVC_CSBK);
        EXPECT_EQ(Deliveries()[0].bytes, std::vector<uint8_t>(csbk, csbk + 12));
        EXPECT_EQ(Deliveries()[0].channel_word, kWord);
        EXPECT_TRUE(Reported(DMR_L2_EV_GOOD_BURST));
        // A corrupted one is reported, not delivered.
        csbk[3] ^= 0x40;
        Indicate(66, Burst66(0, 42, csbk, DMR_L2_BURST_CK));
        RunCp();
        EXPECT_EQ(Deliveries().size(), 1u);
        EXPECT_TRUE(Reported(DMR_L2_EV_BAD_BURST));

        // A CSBK request: message 110 with the CSBK sealed by 0xA5A5, then
        // the DSP's burst-sent answer completes it.
        const uint8_t out[10] = {0x84, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0xA1, 0xB2, 0x05};
        const DMR_L2BurstTime now{};
        const DMR_L2DataContext context{};
        const uint16_t handle = DMR_L2Send(kWord, DMR_L2_SVC_CSBK, 0, 0x000007, UTIL_PbufAllocCopy(out, sizeof out), 1,
                                           &now, 0, 1, &context, RecordCompletion);
        EXPECT_EQ(handle, 2u);
        RunCp();
        const SentBurst sent = LastSent();
        ASSERT_EQ(sent.values.size(), 6u);
        EXPECT_EQ(sent.values[0], 0u);  // timeslot 1
        EXPECT_EQ(sent.values[1], 1u);  // burst option
        EXPECT_EQ(sent.type, DMR_L2_BURST_CK);
        EXPECT_EQ(std::vector<uint8_t>(sent.bytes.begin(), sent.bytes.begin() + 10), std::vector<uint8_t>(out, out + 10));
        EXPECT_TRUE(DMR_HeaderValid(sent.bytes.data(), DMR_MASK_CSBK));
        dsptest::Settle(30);  // the burst's slot ends; the DSP reports it sent
        RunCp();
        ASSERT_EQ(Completions().size(), 1u);
        EXPECT_EQ(Completions()[0].handle, handle);
        EXPECT_EQ(Completions()[0].status, DMR_L2_STATUS_DONE);
        EXPECT_TRUE(Reported(DMR_L2_EV_TX_STARTED));

        // End: the DSP's channel stops, event bits 0x1; then the close.
        DMR_L2EndSession(session);
        RunCp();
        EXPECT_EQ(Dsp().CountRequests(105), 1u);
        Indicate(65, Payload({0}));
        EXPECT_EQ(AnswerRequest(0), 0u);  // the transceiver's release
        RunCp();
        EXPECT_EQ(DMR_L2GetSessionState(), DMR_L2_SS_IDLE);
        EXPECT_EQ(Events().back().bits, DMR_L2_EV_STOPPED);
        DMR_L2Close([](uint32_t result) { Closed().push_back(result); }, 0, 0, 0, 0, 0);
        RunCp();
        EXPECT_EQ(Closed(), (std::vector<uint32_t>{0}));
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace dmr_l2_scenario_test
