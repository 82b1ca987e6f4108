// A radio that only listens, beside a scripted MPT1327 control channel on
// the air: with audio client 4 requested, entering modem receive configures
// the DSP's modem (message 13 with the start mark) although the transmitter
// was never keyed, and the control channel's codewords reach the firmware
// as message-74 words; without client 4 the modem hears nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "drivers/audio_route.h"
#include "radio_hw/rf_seq_support.h"
#include "sim/air/air_world.h"

namespace air_listening_test {

namespace {

using dsptest::Dsp;

constexpr uint32_t kCcHz = seqtest::kHz;
constexpr uint64_t kOffset = 3000000000;  // air time at the boot's time 0

// The MPT1327 receive set-up: one sync word 0xC4D7, four words a message.
const uint16_t kRxParams[10] = {1500, 1, 0xC4D7, 0xC4D7, 0, 0x1333, 0x2000, 0, 1, 0};

std::vector<uint16_t> g_words;  // message-74 words as the firmware got them
std::vector<int16_t> g_word_levels;
void Capture74(void* body) {
    const auto* p = static_cast<const uint8_t*>(body);
    g_words.push_back(static_cast<uint16_t>(p[2] << 8 | p[3]));
    g_word_levels.push_back(static_cast<int16_t>(p[4] << 8 | p[5]));
}

sim::MptControlChannelConfig ControlChannel() {
    sim::MptControlChannelConfig c;
    c.id = 2;
    c.freq_hz = kCcHz;
    c.uplink_hz = kCcHz - 5000000;
    c.sys = 0x1234;
    c.chan = 1;
    c.level_dbm = -60;
    return c;
}

// The four words of a codeword as they go on the air.
std::vector<uint16_t> Words(uint64_t info) {
    const uint64_t cw = sim::MptEncode(info);
    return {static_cast<uint16_t>(cw >> 48), static_cast<uint16_t>(cw >> 32), static_cast<uint16_t>(cw >> 16),
            static_cast<uint16_t>(cw)};
}

bool Contains(const std::vector<uint16_t>& hay, const std::vector<uint16_t>& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

TEST(AirListening, ClientFourDecidesWhetherTheControlChannelReachesTheFirmware) {
    for (const bool requested : {true, false}) {
        const auto r = seqtest::OnRadio([requested] {
            g_words.clear();
            g_word_levels.clear();
            DSP_SetMessageTarget(74, Capture74);
            seqtest::StartRadio();
            sim::air::PlatformClock clock(kOffset);
            sim::air::Medium medium(clock);
            sim::RadioAttachment::Config rc;
            rc.station = sim::kRadioStation;
            rc.air_offset_us = kOffset;
            rc.synth = sim::ConfiguredSynthParams();
            sim::RadioAttachment radio(medium, plat::Fpga(), Dsp(), rc);
            std::vector<std::string> log;
            sim::MptCcStation cc(medium, ControlChannel(), [&log](const std::string& s) { log.push_back(s); });

            // Tuned to the control channel, never keyed.
            ASSERT_EQ(IOTXRX_LoadRxObject(seqtest::RxObject(kCcHz)), 1u);
            EXPECT_NEAR(static_cast<double>(radio.rx_frequency()), kCcHz, 10.0);
            EXPECT_FALSE(radio.keyed());
            IO_AudioResetForTest();
            IO_AudioInit();
            IO_CodecEnterMode1();
            IO_AudioSetModemRxParams(kRxParams);
            if (requested) IO_AudioRequestClient(4);
            Dsp().ClearLog();
            IO_AudioEnterModemRx();
            for (int i = 0; i < 60; ++i) {  // 1.2 s: eleven slots
                dsptest::Settle(2);
                drvtest::RunCalls(OS_TASK_CP);
                drvtest::RunCalls(OS_TASK_IO_HI);
            }
            if (!requested) {
                EXPECT_EQ(Dsp().CountRequests(13), 0u);
                EXPECT_FALSE(Dsp().modem_receiving());
                EXPECT_TRUE(g_words.empty()) << g_words.size();
                return;
            }
            const plat::DspModel::Request* config = Dsp().LastRequest(13);
            ASSERT_NE(config, nullptr);
            ASSERT_EQ(config->items.size(), 1u);
            ASSERT_EQ(config->items[0].bytes.size(), 20u);
            EXPECT_EQ(config->items[0].bytes[14] << 8 | config->items[0].bytes[15], 1) << "word 7, the start mark";
            EXPECT_TRUE(Dsp().modem_receiving());
            // A slot as the control channel sends it: its ALOHA, then the CCSC
            // whose check bits are the sync word, then the next ALOHA.
            const auto aloha = Words(sim::MptFreeSlotAloha(ControlChannel()));
            const auto ccsc = Words(sim::MptCcscField(0x1234, 0xC4D7));
            EXPECT_EQ(ccsc.back(), 0xC4D7);
            std::vector<uint16_t> slot = aloha;
            slot.insert(slot.end(), ccsc.begin(), ccsc.end());
            slot.insert(slot.end(), aloha.begin(), aloha.end());
            EXPECT_TRUE(Contains(g_words, slot)) << g_words.size() << " words";
            // 1200 bit/s from the first sync word on: about 75 words a second.
            EXPECT_GE(g_words.size(), 60u);
            EXPECT_LE(g_words.size(), 95u);
            for (int16_t level : g_word_levels) EXPECT_EQ(level, -600);
            EXPECT_TRUE(log.empty()) << log.front();  // the periodic downlink is not logged
        });
        EXPECT_FALSE(r.fatal) << requested;
    }
}

}  // namespace

}  // namespace air_listening_test
