// The radio's attachment to the air, on a booted board with the DSP linked:
// frequencies read from the synthesiser words the firmware computes, the
// carrier and the modem's bits on the air from the keyed edge, and what a
// scripted station sends reaching the host as modem words, level reports
// and squelch.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/adc.h"
#include "radio_hw/dsp_support.h"
#include "radio_hw/tx_limiter.h"
#include "radio_hw/synth_golden.h"
#include "sim/air/radio_attachment.h"

namespace radio_attachment_test {

namespace {

using dsptest::Dsp;
using dsptest::OnDsp;
using dsptest::Settle;
using sim::air::Emission;
using sim::air::EmissionKind;
using sim::air::kAnnounceLeadUs;
using sim::air::Reception;
using sim::air::ReceptionKind;

// Profiles as the synthesiser computes them (UHF band A, with clock
// corrections): receive 365.0125 MHz, transmit 350 MHz.
const synth_golden::Row& kRxRow = synth_golden::kRows[49];
const synth_golden::Row& kTxRow = synth_golden::kRows[54];
const uint32_t kRx = kRxRow.hz;
const uint32_t kTx = kTxRow.hz;
constexpr uint64_t kOffset = 7000000000;  // air time at the boot's time 0

sim::SynthParams Params(uint32_t if_hz = 45100000) {
    sim::SynthParams p;
    p.rx_offset_hz = synth_golden::kRxOffset;
    p.tx_offset_hz = synth_golden::kTxOffset;
    p.if_hz = if_hz;
    return p;
}
sim::RadioAttachment::Config Radio() {
    sim::RadioAttachment::Config c;
    c.station = 1;
    c.air_offset_us = kOffset;
    c.synth = Params();
    return c;
}

void WriteBank(plat::FpgaModel& fpga, uint32_t bank, uint32_t reg, uint32_t value) {
    fpga.Write(plat::FpgaModel::kBankBase + 4 * (bank * 16 + reg), value, 4);
}

// A profile as the FPGA driver loads it: the synthesiser words in the bank,
// the bank in slot 0 of its chain (slot 0 is active from reset).
void LoadProfile(plat::FpgaModel& fpga, uint32_t bank, const synth_golden::Row& g) {
    const uint32_t words[7] = {g.word7, g.word13, g.word11, 0x20C549, 0x83C285, g.word3, g.word0};
    for (uint32_t reg = 0; reg < 7; ++reg) WriteBank(fpga, bank, reg, words[reg]);
    WriteBank(fpga, bank, 10, g.reference);
    WriteBank(fpga, bank, 14, (g.lo > g.hz ? 1u : 0u) << 17);
    WriteBank(fpga, 0, g.transmit ? 1 : 0, bank);
}
void LoadProfile(uint32_t bank, const synth_golden::Row& g) { LoadProfile(plat::Fpga(), bank, g); }

struct Listener {
    std::vector<Reception> got;
    std::vector<uint8_t> stream;
    void Join(sim::air::Medium& m, uint32_t id, uint32_t hz) {
        m.Join(id, [this](const Reception& r) {
            got.push_back(r);
            for (unsigned i = r.count; i-- > 0;) stream.push_back(static_cast<uint8_t>(r.bits >> i & 1u));
        });
        m.Tune(id, hz);
    }
};

// Inside a boot, air time is the offset plus virtual time, and the clock's
// entries run at their time in (time, station, sequence) order.
TEST(AirPlatformClock, EntriesRunAtTheirAirTimeInOrder) {
    const auto r = OnDsp([] {
        sim::air::PlatformClock clock(kOffset);
        EXPECT_EQ(clock.Now(), kOffset + plat::CountsToUs(plat::Now()));
        const uint64_t t0 = clock.Now();
        std::vector<std::pair<uint32_t, uint64_t>> ran;  // station, air time it ran at
        for (uint32_t s : {2u, 1u}) clock.At(t0 + 5000, s, [&, s] { ran.emplace_back(s, clock.Now()); });
        clock.At(t0 + 2000, 3, [&] {
            ran.emplace_back(3, clock.Now());
            clock.At(t0 + 2000, 4, [&] { ran.emplace_back(4, clock.Now()); });  // due now: runs at once
        });
        Settle(1);
        ASSERT_EQ(ran.size(), 4u);
        const uint32_t order[4] = {3, 4, 1, 2};
        const uint64_t due[4] = {t0 + 2000, t0 + 2000, t0 + 5000, t0 + 5000};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(ran[i].first, order[i]);
            EXPECT_GE(ran[i].second, due[i]);
            EXPECT_LE(ran[i].second, due[i] + 2) << i;
        }
    });
    EXPECT_FALSE(r.fatal);
}

// Every band, both directions, every spur offset and divider the
// synthesiser uses: the frequency comes back from the words to the hertz.
TEST(RadioAttachment, FrequencyFromTheSynthesiserWordsOfEveryBand) {
    for (const synth_golden::Row& g : synth_golden::kRows) {
        plat::FpgaModel fpga;
        fpga.Reset();
        EXPECT_EQ(sim::ProfileFrequency(fpga, g.transmit != 0, Params()), 0u);
        LoadProfile(fpga, g.transmit ? 4 : 3, g);
        const uint32_t if_hz = g.lo > g.hz ? g.lo - g.hz : g.hz - g.lo;
        const uint32_t hz = sim::ProfileFrequency(fpga, g.transmit != 0, Params(g.transmit ? 45100000 : if_hz));
        EXPECT_NEAR(static_cast<double>(hz), g.hz, 10.0) << g.code << (g.transmit ? " tx " : " rx ") << g.hz;
    }
}

TEST(RadioAttachment, FollowsTheActiveProfiles) {
    const auto r = OnDsp([] {
        plat::Fpga().Reset();  // no profile of an earlier boot
        sim::air::PlatformClock clock(kOffset);
        sim::air::Medium medium(clock);
        sim::RadioAttachment radio(medium, plat::Fpga(), Dsp(), Radio());
        LoadProfile(3, kRxRow);
        EXPECT_NEAR(static_cast<double>(radio.rx_frequency()), kRx, 2.0);
        EXPECT_EQ(medium.TunedTo(1), radio.rx_frequency());
        LoadProfile(4, kTxRow);
        EXPECT_NEAR(static_cast<double>(radio.tx_frequency()), kTx, 2.0);
        // The active slot chooses the bank: slot 1 has none.
        plat::Fpga().Write(plat::FpgaModel::kControlBase + 4 * 4, 1u << 4, 4);
        EXPECT_EQ(radio.rx_frequency(), 0u);
        EXPECT_EQ(medium.TunedTo(1), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// Keyed: the carrier is on the air kAnnounceLeadUs after the keyed edge; the
// modem's bits from its first preamble bit; a listener on the transmit
// frequency hears the preamble, the sync word at its bit offset, the words.
TEST(RadioAttachment, KeyedRadioSendsCarrierAndModemBits) {
    const auto r = OnDsp([] {
        plat::Fpga().Reset();  // no profile of an earlier boot
        sim::air::PlatformClock clock(kOffset);
        sim::air::Medium medium(clock);
        sim::RadioAttachment radio(medium, plat::Fpga(), Dsp(), Radio());
        LoadProfile(4, kTxRow);
        Listener base;
        base.Join(medium, 9, kTx);

        const auto level = dsptest::Be({10960, 0, 1, 0xC4D7, 0, 0, 0, 20, 1});
        DSP_SendMsg14(level.data());
        const uint64_t edge = clock.Now();
        plat::Fpga().ForceTxState(2);
        EXPECT_TRUE(radio.keyed());
        DSP_SendMsg4();
        DSP_SendMsg81(1);
        const uint64_t modem_on = clock.Now();
        const uint8_t words[4] = {0x12, 0x34, 0x56, 0x78};
        DSP_SendMsg18(words, 2);
        Settle(10);
        plat::Fpga().ForceTxState(1);
        Settle(1);

        ASSERT_GE(base.got.size(), 2u);
        EXPECT_EQ(base.got[0].kind, ReceptionKind::kStart);
        EXPECT_EQ(base.got[0].emission_kind, EmissionKind::kCarrier);
        EXPECT_EQ(base.got[0].time_us, edge + kAnnounceLeadUs);
        EXPECT_EQ(base.got[1].kind, ReceptionKind::kStart);
        EXPECT_EQ(base.got[1].emission_kind, EmissionKind::kFfsk);
        EXPECT_GE(base.got[1].time_us, modem_on + kAnnounceLeadUs - 5);
        EXPECT_LE(base.got[1].time_us, modem_on + kAnnounceLeadUs);
        std::vector<uint8_t> want;
        for (int i = 0; i < 20; ++i) want.push_back(i % 2 == 0 ? 1 : 0);
        for (uint16_t w : {0xC4D7, 0x1234, 0x5678}) {
            for (int i = 15; i >= 0; --i) want.push_back(static_cast<uint8_t>(w >> i & 1u));
        }
        EXPECT_EQ(base.stream, want);
        for (const Reception& x : base.got) {
            if (x.kind == ReceptionKind::kBits) {
                EXPECT_EQ(x.time_us, base.got[1].time_us + sim::air::BitsToUs(x.first_bit));
            }
        }
        EXPECT_EQ(base.got.back().kind, ReceptionKind::kEnd);
        EXPECT_FALSE(radio.keyed());
    });
    EXPECT_FALSE(r.fatal);
}

// While keyed, the power detector (ADC input 1) reads a keyed transmitter's
// forward power, above the power limiter's detector-low threshold; without
// it the limiter would re-key the transmitter at every scan and the radio's
// emissions would end at the first re-key.
TEST(RadioAttachment, PowerDetectorFollowsTheKeying) {
    const auto r = OnDsp([] {
        plat::Fpga().Reset();
        sim::air::PlatformClock clock(kOffset);
        sim::air::Medium medium(clock);
        sim::RadioAttachment::Config config = Radio();
        config.detector = &plat::Board().adc;
        sim::RadioAttachment radio(medium, plat::Fpga(), Dsp(), config);
        LoadProfile(4, kTxRow);
        const auto detector_mv = [] { return IO_ReadAdcChannel(1, IO_ADC_FORM_SOURCE_MV, true); };
        EXPECT_LE(detector_mv(), IOTXRX_DETECTOR_LOW_MV) << "not keyed";
        for (uint32_t state : {2u, 4u, 2u, 1u}) {
            plat::Fpga().ForceTxState(state);
            EXPECT_EQ(radio.keyed(), state == 2);
            if (state == 2) {
                EXPECT_GT(detector_mv(), IOTXRX_DETECTOR_LOW_MV) << "keyed";
            } else {
                EXPECT_LE(detector_mv(), IOTXRX_DETECTOR_LOW_MV) << "state " << state;
            }
        }
    });
    EXPECT_FALSE(r.fatal);
}

std::vector<std::vector<uint16_t>> g_74;
std::vector<int16_t> g_levels;
std::vector<uint16_t> g_squelch;
void Capture74(void* body) {
    const auto* p = static_cast<const uint8_t*>(body);
    g_74.push_back({static_cast<uint16_t>(p[2] << 8 | p[3]), static_cast<uint16_t>(p[4] << 8 | p[5])});
}
void CaptureLevel(void* body) {
    const auto* p = static_cast<const uint8_t*>(body);
    g_levels.push_back(static_cast<int16_t>(p[2] << 8 | p[3]));
}
void CaptureSquelch(void* body) {
    const auto* p = static_cast<const uint8_t*>(body);
    g_squelch.push_back(static_cast<uint16_t>(p[0] << 8 | p[1]));
}

// A scripted station on the receive frequency: its words reach the host
// with their level, level reports and squelch follow its carrier, and a
// second station talking over it garbles what it overlaps.
TEST(RadioAttachment, ListeningRadioHearsAStation) {
    const auto r = OnDsp([] {
        g_74.clear();
        g_levels.clear();
        g_squelch.clear();
        DSP_SetMessageTarget(74, Capture74);
        DSP_SetMessageTarget(1, CaptureLevel);
        DSP_SetMessageTarget(5, CaptureSquelch);
        plat::Fpga().Reset();  // no profile of an earlier boot
        sim::air::PlatformClock clock(kOffset);
        sim::air::Medium medium(clock);
        sim::RadioAttachment radio(medium, plat::Fpga(), Dsp(), Radio());
        LoadProfile(3, kRxRow);
        const auto config = dsptest::Be({1500, 1, 0xC4D7, 0, 0, 0x1333, 0x2000, 1, 1, 1});
        DSP_SendMsg13(config.data());
        medium.Join(5, nullptr);
        medium.Join(6, nullptr);
        medium.SetPathLevel(5, 1, -85);
        // The reports of the tuning itself (no signal, squelch closed) are not the point here.
        Settle(1);
        drvtest::RunCalls(OS_TASK_CP);
        drvtest::RunCalls(OS_TASK_IO_HI);
        EXPECT_EQ(g_levels, (std::vector<int16_t>{sim::RadioAttachment::kNoSignalLevel}));
        EXPECT_EQ(g_squelch, (std::vector<uint16_t>{0}));
        g_levels.clear();
        g_squelch.clear();

        auto send = [&medium](uint32_t station, uint64_t start, std::initializer_list<uint16_t> words) {
            const uint64_t id = medium.Announce({station, kRx, start, EmissionKind::kFfsk, 0});
            EXPECT_NE(id, 0u);
            medium.AppendBits(id, 0b0101010, 7);
            for (uint16_t w : words) medium.AppendBits(id, w, 16);
            medium.Close(id);
            return id;
        };
        const uint64_t t0 = clock.Now() + 5000;
        send(5, t0, {0xC4D7, 0x1111, 0x2222, 0x3333});
        Settle(10);
        drvtest::RunCalls(OS_TASK_CP);
        drvtest::RunCalls(OS_TASK_IO_HI);
        EXPECT_EQ(g_74, (std::vector<std::vector<uint16_t>>{
                            {0xC4D7, static_cast<uint16_t>(-850)}, {0x1111, static_cast<uint16_t>(-850)},
                            {0x2222, static_cast<uint16_t>(-850)}, {0x3333, static_cast<uint16_t>(-850)}}));
        EXPECT_EQ(g_levels, (std::vector<int16_t>{-850, sim::RadioAttachment::kNoSignalLevel}));
        EXPECT_EQ(g_squelch, (std::vector<uint16_t>{1, 0}));

        // Station 6 keys up over the middle of station 5's words: the chunks
        // it overlaps (bits 32-63 of the emission) are noise, so the words
        // 0x1111 to 0x3333 are lost; the receiver stays in step and the last
        // word arrives clean.
        g_74.clear();
        const uint64_t t1 = clock.Now() + 5000;
        send(5, t1, {0xC4D7, 0x1111, 0x2222, 0x3333, 0x4444});
        const uint64_t over = medium.Announce({6, kRx, t1 + sim::air::BitsToUs(7 + 32), EmissionKind::kCarrier, 0});
        medium.Close(over, t1 + sim::air::BitsToUs(7 + 48));
        Settle(10);
        drvtest::RunCalls(OS_TASK_CP);
        ASSERT_EQ(g_74.size(), 5u);
        EXPECT_EQ(g_74[0][0], 0xC4D7);
        for (size_t i : {1u, 2u, 3u}) EXPECT_NE(g_74[i][0], 0x1111 * i) << i;
        EXPECT_EQ(g_74[4][0], 0x4444);

        // Retuned to another silent frequency: the level is reported again,
        // though it is the same as before.
        drvtest::RunCalls(OS_TASK_IO_HI);
        g_levels.clear();
        const uint32_t before = radio.rx_frequency();
        LoadProfile(5, synth_golden::kRows[1]);
        EXPECT_NE(radio.rx_frequency(), before);
        Settle(1);
        drvtest::RunCalls(OS_TASK_CP);
        drvtest::RunCalls(OS_TASK_IO_HI);
        EXPECT_EQ(g_levels, (std::vector<int16_t>{sim::RadioAttachment::kNoSignalLevel}));
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace radio_attachment_test
