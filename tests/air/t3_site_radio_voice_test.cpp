// The simulated Tier III site's payload-carrier receiver against the whole
// radio: the radio's own DMR voice (layer 2 through the DSP model's voice
// start and stop and its embedded LC requests, out through the radio's
// attachment) heard on the carrier's uplink, its LC headers, the embedded LC
// of each superframe (a GPS LC queued into the rotation among them) and its
// terminator decoded by the site's own codecs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "callproc/core/cp_state.h"
#include "dmr/l2/dmr_l2_voice.h"
#include "dmr/voice/dmr_voice_tx.h"
#include "radio_hw/dsp_support.h"
#include "sim/air/t3_site.h"
#include "tests/air/dmr_radio_fixture.h"

namespace t3_site_radio_voice_test {

namespace {

using dsptest::OnDsp;

constexpr uint32_t kGroup = 0x000200;  // the channel's default group

void PressKey() {
    DMR_VoiceTxStart();
    while (dmrair::RunTasks() != 0) {
    }
}
void ReleaseKey() {
    DMR_VoiceTxStop();
    while (dmrair::RunTasks() != 0) {
    }
}

size_t Count(const sim::T3Site& site, const std::string& start) {
    return static_cast<size_t>(std::count_if(site.uplinks().begin(), site.uplinks().end(),
                                             [&](const sim::T3Site::Uplink& u) { return u.text.rfind(start, 0) == 0; }));
}

std::string Texts(const sim::T3Site& site) {
    std::string s;
    for (const auto& u : site.uplinks()) s += u.text + "\n";
    return s;
}

// The radio talks to its group; a GPS LC queued into layer 2's rotation goes
// out in one superframe. The site hears it all on the carrier's uplink.
TEST(T3SiteRadioVoice, SiteDecodesTheRadiosVoiceHeadersEmbeddedLcsAndTerminator) {
    const auto r = OnDsp([] {
        plat::Fpga().Reset();
        ASSERT_TRUE(dmrair::StartRadio());
        CP_SetCpState(CP_STATE_UNINIT);  // as at power-on, whatever an earlier boot in this process left
        dmrair::Air air;
        dmrair::ServiceChannel ch(air.rx_hz(), air.rx_hz());
        ch.cfg().callOption2 = 10;  // 1 s hang after a group call
        ch.cfg().callOption3 = 2;   // two LC headers before the voice
        ASSERT_TRUE(dmrair::StartServices(ch)) << "no code 11";
        sim::T3SiteConfig cfg;
        cfg.id = 9;
        cfg.freq_hz = air.tx_hz() + 1000000;  // its control channel elsewhere
        cfg.system_code = 0x428F;
        cfg.colour_code = dmrair::kColourCode;
        cfg.payloads.push_back({2, air.tx_hz() + 2000000, air.tx_hz(), 5000});
        std::vector<std::string> log;
        sim::T3Site site(air.medium, cfg, [&log](const std::string& s) { log.push_back(s); });
        dmrair::RunFor(300);

        PressKey();
        ASSERT_TRUE(dmrair::RunUntil([&] { return Count(site, "embedded ") >= 1; }, 3000)) << Texts(site);
        // Layer 2's LC queue: one GPS LC for the next superframe.
        const sim::t3::GpsInfo gps{2, sim::t3::LatitudeSteps(51.5), sim::t3::LongitudeSteps(-0.125)};
        const sim::t3::Lc lc = sim::t3::EncodeGpsLc(gps);
        uint8_t record[DMR_L2_LC_RECORD_BYTES] = {};
        const uint32_t kind = DMR_L2_LC_KIND_EMBEDDED;
        std::memcpy(record, &kind, sizeof kind);
        std::memcpy(record + 4, lc.data(), lc.size());
        DMR_L2LcQueueAdd(record, nullptr);
        ASSERT_TRUE(dmrair::RunUntil([&] { return Count(site, "embedded GPS LC ") >= 1; }, 3000)) << Texts(site);
        dmrair::RunFor(400);
        ReleaseKey();
        ASSERT_TRUE(dmrair::RunUntil([&] { return Count(site, "terminator ") >= 1; }, 2000)) << Texts(site);

        char own[16];
        std::snprintf(own, sizeof own, "0x%06X", dmrair::kOwnAddress);
        char group[16];
        std::snprintf(group, sizeof group, "0x%06X", kGroup);
        const std::string voice = std::string("group voice LC fid 0x00 options 0x00 target ") + group + " source " + own;
        const std::vector<sim::T3Site::Uplink>& ups = site.uplinks();
        ASSERT_GE(ups.size(), 5u) << Texts(site);
        EXPECT_EQ(ups[0].text, "LC header " + voice);
        EXPECT_EQ(Count(site, "LC header "), 2u) << Texts(site);
        EXPECT_EQ(ups.back().text, "terminator " + voice);
        EXPECT_EQ(Count(site, "embedded GPS LC error 2 latitude 51.50000 longitude -0.12500"), 1u) << Texts(site);
        EXPECT_GE(Count(site, "embedded " + voice), 2u) << Texts(site);
        for (const auto& u : ups) {
            EXPECT_EQ(u.payload, uint16_t{2});
            EXPECT_EQ(u.sender, 1u);  // the radio's attachment
        }
        // The radio's traffic keeps nothing keyed that no grant keyed.
        EXPECT_FALSE(site.payload_keyed(2));
        EXPECT_TRUE(dmrair::StopServices()) << "no code 12";
    });
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

}  // namespace

}  // namespace t3_site_radio_voice_test
