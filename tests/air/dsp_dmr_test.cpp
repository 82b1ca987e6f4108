// The DSP model's DMR side, driven by DSP requests through the link: bursts
// placed in their timeslot on the TDMA grid and answered at the end of their
// slot, channel stop, voice superframes with the embedded LC, the
// indications of what is heard; and DMR bursts between the radio and a
// scripted peer over the air.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "radio_hw/dsp_support.h"
#include "radio_hw/synth_golden.h"
#include "sim/air/dmr_coding.h"
#include "sim/air/dmr_peer.h"
#include "sim/air/dmr_repeater.h"
#include "sim/air/radio_attachment.h"

namespace dsp_dmr_test {

namespace {

using dsptest::Dsp;
using dsptest::OnDsp;
using dsptest::Settle;
using plat::DspModel;

constexpr uint64_t kOffset = 7000000000;  // air time at the boot's time 0
constexpr uint64_t kSlot = DspModel::kDmrSlotUs;

uint64_t AirNow() { return plat::CountsToUs(plat::Now()) + kOffset; }

struct Msg {
    uint64_t air_us;
    std::vector<uint16_t> words;
};

// The messages of one id the model has sent to the host, from entry `from`.
std::vector<Msg> Sent(uint16_t id, size_t from = 0) {
    std::vector<Msg> out;
    const auto& log = Dsp().sent();
    for (size_t i = from; i < log.size(); ++i) {
        if (log[i].id != id) continue;
        Msg m{plat::CountsToUs(log[i].time) + kOffset, {}};
        for (size_t b = 0; b + 1 < log[i].payload.size(); b += 2)
            m.words.push_back(static_cast<uint16_t>(log[i].payload[b] << 8 | log[i].payload[b + 1]));
        out.push_back(m);
    }
    return out;
}

void Activate(uint16_t code, uint16_t colour_code) {
    const uint16_t v[6] = {code, 0, colour_code, 0, 0, 0};
    DSP_SendMsg106(v);
}

std::array<uint8_t, 28> Payload(uint8_t first) {
    std::array<uint8_t, 28> p{};
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(first + i);
    return p;
}

// A burst request lands in the next slot of its timeslot at least the air's
// lead ahead, or in the slot of the given burst number; 62 comes at the end
// of that slot.
TEST(DspDmr, BurstRequestIsPlacedInItsSlotAndAnsweredAtTheSlotEnd) {
    const auto r = OnDsp([] {
        Dsp().SetDmrAirOffset(kOffset);
        Activate(2, 5);
        const struct {
            uint16_t code, option, ahead;  // ahead: bursts after the current one
        } cases[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 21}, {1, 1, 40}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.code * 100 + c.ahead);
            Settle(3);
            const size_t from = Dsp().sent().size();
            const uint64_t now = AirNow();
            const uint16_t number = static_cast<uint16_t>(now / kSlot + c.ahead);
            const uint16_t v[6] = {c.code, c.option, number, 7, 8, 9};
            const auto payload = Payload(0x40);
            DSP_SendMsg110(v, payload.data(), 3);
            ASSERT_FALSE(Dsp().dmr_sent().empty());
            const DspModel::DmrBurst& b = Dsp().dmr_sent().back();
            const uint64_t start = b.time_us + kOffset;
            EXPECT_EQ(start % kSlot, 0u);
            EXPECT_EQ(b.burst_number, static_cast<uint16_t>(start / kSlot));
            EXPECT_GE(start, now + DspModel::kDmrLeadUs);
            if (c.option != 0) {
                EXPECT_EQ(b.burst_number, number);
            } else {
                EXPECT_EQ(b.burst_number & 1u, c.code);
                EXPECT_LT(start, now + DspModel::kDmrLeadUs + 2 * kSlot);
            }
            EXPECT_EQ(b.colour_code, 5);
            EXPECT_EQ(b.data_type, 3);
            EXPECT_EQ(b.sync, DspModel::DmrSync::kData);
            EXPECT_EQ(b.payload, payload);
            Settle(static_cast<cyg_tick_count_t>(2 + (start - now) / 10000 + 4));
            const std::vector<Msg> sent = Sent(62, from);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].words, (std::vector<uint16_t>{c.code, 0}));
            EXPECT_NEAR(static_cast<double>(sent[0].air_us), static_cast<double>(start + kSlot), 2.0);
        }
    });
    EXPECT_FALSE(r.fatal);
}

// Channel stop: 65 within 500 ms, and the timeslots hear nothing after it,
// nor report the idle state of a burst heard before the stop.
TEST(DspDmr, ChannelStopAnswersAndDeactivates) {
    const auto r = OnDsp([] {
        Dsp().SetDmrAirOffset(kOffset);
        Activate(2, 1);
        EXPECT_TRUE(Dsp().dmr_slot_active(0) && Dsp().dmr_slot_active(1));
        DspModel::DmrBurst heard;
        heard.time_us = plat::CountsToUs(plat::Now());
        heard.burst_number = 20;
        heard.colour_code = 1;
        heard.sync = DspModel::DmrSync::kData;
        Dsp().DmrHear(heard, false, -800);
        const size_t first = Dsp().sent().size();
        const uint64_t asked = AirNow();
        DSP_SendMsg105();
        Settle(60);
        EXPECT_TRUE(Sent(60, first).empty());
        EXPECT_TRUE(Sent(59, first).empty());
        const std::vector<Msg> stopped = Sent(65);
        ASSERT_EQ(stopped.size(), 1u);
        EXPECT_LT(stopped[0].air_us - asked, 500000u);
        EXPECT_FALSE(Dsp().dmr_slot_active(0) || Dsp().dmr_slot_active(1));
        DspModel::DmrBurst b;
        b.colour_code = 1;
        b.sync = DspModel::DmrSync::kData;
        const size_t before = Dsp().sent().size();
        Dsp().DmrHear(b, false, -800);
        EXPECT_EQ(Dsp().sent().size(), before);
        // Deactivating one timeslot keeps the other.
        Activate(2, 1);
        DSP_SendMsg107(0);
        EXPECT_FALSE(Dsp().dmr_slot_active(0));
        EXPECT_TRUE(Dsp().dmr_slot_active(1));
    });
    EXPECT_FALSE(r.fatal);
}

// Voice: 61 at once, then superframes of six bursts every other slot of the
// timeslot, the first with voice sync, carrying the LC of 111 and asking
// for it with 64 per superframe; voice stop ends at the superframe boundary
// with 63.
TEST(DspDmr, VoiceSendsSuperframesWithTheLcAndStopsAtTheBoundary) {
    const auto r = OnDsp([] {
        Dsp().SetDmrAirOffset(kOffset);
        Activate(1, 2);
        const uint8_t lc[10] = {0x00, 0x00, 0x20, 0x00, 0x12, 0x34, 0x00, 0x56, 0x78, 0x9A};
        DSP_SendMsg111(1, lc, 0xBEEF);
        const uint16_t start[3] = {1, 0, 0};
        DSP_SendMsg108(start);
        Settle(1);
        const std::vector<Msg> started = Sent(61);
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].words, (std::vector<uint16_t>{1, 0}));
        Settle(50);  // into the second superframe
        DSP_SendMsg109(1);
        EXPECT_TRUE(Dsp().dmr_voice(1));
        Settle(100);
        EXPECT_FALSE(Dsp().dmr_voice(1));

        const std::vector<DspModel::DmrBurst>& bursts = Dsp().dmr_sent();
        ASSERT_EQ(bursts.size(), 12u);
        for (size_t i = 0; i < bursts.size(); ++i) {
            SCOPED_TRACE(i);
            const DspModel::DmrBurst& b = bursts[i];
            EXPECT_EQ(b.burst_number & 1u, 1u);
            if (i > 0) {
                EXPECT_EQ(static_cast<uint16_t>(b.burst_number - bursts[i - 1].burst_number), 2);
            }
            EXPECT_EQ(b.data_type, DspModel::kDmrVoiceType);
            EXPECT_EQ(b.sync, i % 6 == 0 ? DspModel::DmrSync::kVoice : DspModel::DmrSync::kNone);
            EXPECT_EQ(b.payload[27], i % 6);
            EXPECT_TRUE(std::equal(lc, lc + 10, b.payload.begin()));
            EXPECT_EQ(b.payload[10], 0xBE);
            EXPECT_EQ(b.payload[11], 0xEF);
        }
        const std::vector<Msg> asks = Sent(64);
        ASSERT_EQ(asks.size(), 2u);
        EXPECT_EQ(asks[0].words, (std::vector<uint16_t>{1, bursts[0].burst_number, 0}));
        EXPECT_EQ(asks[1].words, (std::vector<uint16_t>{1, bursts[6].burst_number, 0}));
        const std::vector<Msg> ended = Sent(63);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].words, (std::vector<uint16_t>{1}));
        EXPECT_NEAR(static_cast<double>(ended[0].air_us),
                    static_cast<double>(bursts.back().time_us + kOffset + 2 * kSlot), 2.0);
    });
    EXPECT_FALSE(r.fatal);
}

// What is heard on an active timeslot with its colour code: the state on
// change, the level, each burst (short LC apart), the embedded LC with a
// superframe's last burst, and idle after silence. Other colour codes,
// the inactive timeslot and garbled bursts give nothing.
TEST(DspDmr, ReceiveIndicatesStateBurstsLcLevelAndIdle) {
    const auto r = OnDsp([] {
        Dsp().SetDmrAirOffset(kOffset);
        Activate(0, 3);
        auto burst = [](uint16_t number, uint8_t cc, uint8_t type, DspModel::DmrSync sync, uint8_t pos = 0) {
            DspModel::DmrBurst b;
            b.time_us = plat::CountsToUs(plat::Now());
            b.burst_number = number;
            b.colour_code = cc;
            b.data_type = type;
            b.sync = sync;
            b.payload = Payload(0x10);
            b.payload[27] = pos;
            return b;
        };
        using S = DspModel::DmrSync;
        // Not ours: nothing at all.
        size_t from = Dsp().sent().size();
        Dsp().DmrHear(burst(10, 4, 3, S::kData), false, -700);  // colour code
        Dsp().DmrHear(burst(11, 3, 3, S::kData), false, -700);  // timeslot 2
        Dsp().DmrHear(burst(12, 3, 3, S::kData), true, -700);   // garbled
        EXPECT_EQ(Dsp().sent().size(), from);

        Dsp().DmrHear(burst(20, 3, 3, S::kData), false, -700);
        Dsp().DmrHear(burst(22, 3, 6, S::kData), false, -710);
        ASSERT_EQ(Sent(60, from).size(), 1u);
        EXPECT_EQ(Sent(60, from)[0].words, (std::vector<uint16_t>{0, 1, 1, 0, 0}));
        ASSERT_EQ(Sent(69, from).size(), 2u);
        EXPECT_EQ(Sent(69, from)[1].words, (std::vector<uint16_t>{0, static_cast<uint16_t>(-710), 0, 0, 0}));
        const std::vector<Msg> b66 = Sent(66, from);
        ASSERT_EQ(b66.size(), 2u);
        ASSERT_EQ(b66[0].words.size(), 18u);
        EXPECT_EQ(b66[0].words[0], 0);
        EXPECT_EQ(b66[0].words[1], 20);
        EXPECT_EQ(b66[0].words[2], 0x1011);
        EXPECT_EQ(b66[0].words[16], 3);
        EXPECT_EQ(b66[1].words[16], 6);

        // A voice superframe: voice sync, six bursts, the LC with the last.
        from = Dsp().sent().size();
        for (uint8_t pos = 0; pos < 6; ++pos) {
            Dsp().DmrHear(burst(static_cast<uint16_t>(24 + 2 * pos), 3, DspModel::kDmrVoiceType,
                                pos == 0 ? S::kVoice : S::kNone, pos),
                          false, -700);
        }
        ASSERT_EQ(Sent(60, from).size(), 1u);
        EXPECT_EQ(Sent(60, from)[0].words, (std::vector<uint16_t>{0, 0, 1, 0, 0}));
        EXPECT_EQ(Sent(66, from).size(), 6u);
        EXPECT_EQ(Sent(66, from)[5].words[16], DspModel::kDmrVoiceType);
        const std::vector<Msg> lc = Sent(67, from);
        ASSERT_EQ(lc.size(), 1u);
        EXPECT_EQ(lc[0].words, (std::vector<uint16_t>{0, 34, 0x1011, 0x1213, 0x1415, 0x1617, 0x1819, 0}));

        // Short LC.
        from = Dsp().sent().size();
        Dsp().DmrHear(burst(36, 3, 13, S::kData), false, -700);
        ASSERT_EQ(Sent(68, from).size(), 1u);
        EXPECT_EQ(Sent(68, from)[0].words, (std::vector<uint16_t>{0, 0x1011, 0x1213, 0x1415}));
        EXPECT_TRUE(Sent(66, from).empty());

        // Silence: idle state, then channel idle.
        from = Dsp().sent().size();
        Settle(30);
        const std::vector<Msg> state = Sent(60, from);
        ASSERT_EQ(state.size(), 1u);
        EXPECT_EQ(state[0].words[0], 0);
        EXPECT_EQ(state[0].words[1], 2);
        ASSERT_EQ(Sent(59, from).size(), 1u);
        EXPECT_EQ(Sent(59, from)[0].words, (std::vector<uint16_t>{0}));
    });
    EXPECT_FALSE(r.fatal);
}

// Over the air: a peer's burst reaches the DSP with its burst number; the
// DSP's burst goes on the air only while the transmitter is keyed, and is
// answered either way.
TEST(DspDmr, BurstsBetweenTheRadioAndAPeerOverTheAir) {
    const auto r = OnDsp([] {
        plat::Fpga().Reset();
        sim::air::PlatformClock clock(kOffset);
        sim::air::Medium medium(clock);
        sim::RadioAttachment::Config rc;
        rc.station = 1;
        rc.air_offset_us = kOffset;
        rc.synth.rx_offset_hz = synth_golden::kRxOffset;
        rc.synth.tx_offset_hz = synth_golden::kTxOffset;
        sim::RadioAttachment radio(medium, plat::Fpga(), Dsp(), rc);
        const synth_golden::Row& rx = synth_golden::kRows[49];
        const synth_golden::Row& tx = synth_golden::kRows[54];
        auto load = [](uint32_t bank, const synth_golden::Row& g) {
            auto write = [](uint32_t b, uint32_t reg, uint32_t v) {
                plat::Fpga().Write(plat::FpgaModel::kBankBase + 4 * (b * 16 + reg), v, 4);
            };
            const uint32_t words[7] = {g.word7, g.word13, g.word11, 0x20C549, 0x83C285, g.word3, g.word0};
            for (uint32_t reg = 0; reg < 7; ++reg) write(bank, reg, words[reg]);
            write(bank, 10, g.reference);
            write(bank, 14, (g.lo > g.hz ? 1u : 0u) << 17);
            write(0, g.transmit ? 1 : 0, bank);
        };
        load(3, rx);
        load(4, tx);
        ASSERT_NE(radio.rx_frequency(), 0u);
        ASSERT_NE(radio.tx_frequency(), 0u);

        Activate(0, 3);
        sim::DmrPeerConfig pc;
        pc.id = 7;
        pc.freq_hz = radio.rx_frequency();
        pc.colour_code = 3;
        pc.timeslot = 1;
        sim::DmrPeerSend send;
        send.at_us = clock.Now() + 100000;
        send.burst.data_type = 3;
        send.burst.sync = sim::air::DmrSync::kData;
        send.burst.payload[0] = 0xBD;
        pc.sends.push_back(send);
        sim::DmrPeer peer(medium, pc, nullptr);
        sim::DmrPeerConfig lc = pc;
        lc.id = 8;
        lc.freq_hz = radio.tx_frequency();
        lc.sends.clear();
        sim::DmrPeer listener(medium, lc, nullptr);
        Settle(30);
        const std::vector<Msg> heard = Sent(66);
        ASSERT_EQ(heard.size(), 1u);
        const uint64_t slot = sim::air::DmrNextSlotStart(*send.at_us, 0);
        EXPECT_EQ(heard[0].words[1], sim::air::DmrBurstNumberAt(slot));
        EXPECT_EQ(heard[0].words[2], 0xBD00);

        // Not keyed: answered, nothing on the air. Keyed, or not keyed in RF
        // mode 1 (control register 0 bit 4 set, bit 5 clear: the DSP keys the
        // transmitter for its bursts): heard by the peer. Not in RF mode 2.
        const auto payload = Payload(0x60);
        struct Case {
            uint32_t tx_state, control0;
            bool sent;
        };
        for (const Case c : {Case{1, 0, false}, Case{2, 0, true}, Case{1, 0x10, true}, Case{1, 0x30, false}}) {
            SCOPED_TRACE(testing::Message() << "tx state " << c.tx_state << " control 0 " << c.control0);
            plat::Fpga().ForceTxState(c.tx_state);
            plat::Fpga().Write(plat::FpgaModel::kControlBase, c.control0, 4);
            const size_t from = Dsp().sent().size();
            const size_t heard_before = listener.heard().size();
            const uint16_t v[6] = {0, 0, 0, 0, 0, 0};
            DSP_SendMsg110(v, payload.data(), 6);
            const uint16_t number = Dsp().dmr_sent().back().burst_number;
            Settle(10);
            EXPECT_EQ(Sent(62, from).size(), 1u);
            ASSERT_EQ(listener.heard().size() - heard_before, c.sent ? 1u : 0u);
            // Keyed for DMR: no carrier beside the burst.
            EXPECT_EQ(radio.carrier(), 0u);
            if (c.sent) {
                const auto& h = listener.heard().back();
                EXPECT_EQ(h.burst.burst_number, number);
                EXPECT_EQ(h.burst.data_type, 6);
                EXPECT_EQ(h.burst.colour_code, 3);
                EXPECT_EQ(h.burst.payload, payload);
                EXPECT_EQ(h.sender, 1u);
            }
        }
        plat::Fpga().Write(plat::FpgaModel::kControlBase, 0, 4);
        plat::Fpga().ForceTxState(1);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

namespace {

// The DMR receiver set-up (message 90) reports the level it measures again
// (message 1), although unchanged: the level a DMR session waits for after
// its tune. Before any level is known it reports nothing.
TEST(DspDmr, ReceiverSetUpReportsTheKnownLevelAgain) {
    const auto r = OnDsp([] {
        DSP_SendMsg90(1);
        Settle(5);
        EXPECT_TRUE(Sent(1).empty());
        Dsp().ReportLevel(-1250);
        Settle(5);
        ASSERT_EQ(Sent(1).size(), 1u);
        DSP_SendMsg90(1);
        Settle(5);
        const std::vector<Msg> reports = Sent(1);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[1].words, reports[0].words);
        EXPECT_EQ(static_cast<int16_t>(reports[1].words.at(1)), -1250);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

// On a repeater channel (activated not in direct mode) a burst finds no
// channel access while the repeater's downlink is silent: result 6 and
// nothing sent, except the BS activation CSBK that wakes the repeater. A
// burst heard on the receive frequency (any colour code or timeslot) opens
// the channel for the idle time after it.
TEST(DspDmr, RepeaterChannelWithoutDownlinkAnswersNoChannelAccess) {
    const auto r = OnDsp([] {
        Dsp().SetDmrAirOffset(kOffset);
        const uint16_t act[6] = {0, 1, 3, 0, 0, 0};
        DSP_SendMsg106(act);
        auto request = [](uint8_t opcode) {
            auto payload = Payload(0);
            payload[0] = static_cast<uint8_t>(0x80 | opcode);
            const size_t sent_before = Dsp().dmr_sent().size();
            const size_t from = Dsp().sent().size();
            const uint16_t v[6] = {0, 0, 0, 0, 0, 0};
            DSP_SendMsg110(v, payload.data(), 3);
            const bool placed = Dsp().dmr_sent().size() > sent_before;
            Settle(8);
            const std::vector<Msg> answer = Sent(62, from);
            EXPECT_EQ(answer.size(), 1u);
            return std::make_pair(placed, answer.empty() ? uint16_t{99} : answer[0].words[1]);
        };
        auto hear = [] {
            DspModel::DmrBurst b;
            b.time_us = plat::CountsToUs(plat::Now());
            b.burst_number = static_cast<uint16_t>(AirNow() / kSlot | 1u);  // the other timeslot
            b.colour_code = 9;
            b.data_type = 9;
            b.sync = DspModel::DmrSync::kData;
            Dsp().DmrHear(b, false, -700);
        };
        const struct {
            const char* what;
            std::function<void()> before;
            uint8_t opcode;
            bool placed;
            uint16_t result;
        } cases[] = {
            {"silent downlink", [] {}, 0x3D, false, 6},
            {"BS activation", [] {}, 0x38, true, 0},
            {"downlink heard", hear, 0x3D, true, 0},
            {"downlink silent again", [] { Settle(30); }, 0x3D, false, 6},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            c.before();
            const auto got = request(c.opcode);
            EXPECT_EQ(got.first, c.placed);
            EXPECT_EQ(got.second, c.result);
        }
        // Direct mode: always sent.
        const uint16_t direct[6] = {0, 0, 3, 0, 0, 0};
        DSP_SendMsg106(direct);
        const auto got = request(0x3D);
        EXPECT_TRUE(got.first);
        EXPECT_EQ(got.second, 0);
    });
    EXPECT_FALSE(r.fatal);
}

// The radio's attachment with the golden synthesiser rows: receive and
// transmit frequencies apart.
sim::RadioAttachment::Config AttachConfig() {
    sim::RadioAttachment::Config rc;
    rc.station = 1;
    rc.air_offset_us = kOffset;
    rc.synth.rx_offset_hz = synth_golden::kRxOffset;
    rc.synth.tx_offset_hz = synth_golden::kTxOffset;
    return rc;
}
void LoadSynth(const sim::RadioAttachment& radio) {
    auto load = [](uint32_t bank, const synth_golden::Row& g) {
        auto write = [](uint32_t b, uint32_t reg, uint32_t v) {
            plat::Fpga().Write(plat::FpgaModel::kBankBase + 4 * (b * 16 + reg), v, 4);
        };
        const uint32_t words[7] = {g.word7, g.word13, g.word11, 0x20C549, 0x83C285, g.word3, g.word0};
        for (uint32_t reg = 0; reg < 7; ++reg) write(bank, reg, words[reg]);
        write(bank, 10, g.reference);
        write(bank, 14, (g.lo > g.hz ? 1u : 0u) << 17);
        write(0, g.transmit ? 1 : 0, bank);
    };
    load(3, synth_golden::kRows[49]);
    load(4, synth_golden::kRows[54]);
    EXPECT_NE(radio.rx_frequency(), 0u);
}

// A peer's voice call reaches the DSP model as the radio's receiver sees
// it: the LC header and terminator as bursts, the embedded LC (9 bytes and
// checksum) with the last burst of each superframe.
TEST(DspDmr, PeerVoiceCallIsHeardWithItsLc) {
    const auto r = OnDsp([] {
        plat::Fpga().Reset();
        sim::air::PlatformClock clock(kOffset);
        sim::air::Medium medium(clock);
        sim::RadioAttachment radio(medium, plat::Fpga(), Dsp(), AttachConfig());
        LoadSynth(radio);
        Activate(0, 3);
        sim::DmrPeerConfig pc;
        pc.id = 7;
        pc.address = 100;
        pc.freq_hz = radio.rx_frequency();
        pc.colour_code = 3;
        sim::DmrPeerAction v;
        v.kind = sim::DmrPeerAction::Kind::kVoice;
        v.at_us = clock.Now() + 100000;
        v.to = 200;
        v.superframes = 1;
        pc.actions.push_back(v);
        const size_t from = Dsp().sent().size();
        sim::DmrPeer peer(medium, pc, nullptr);
        Settle(80);
        std::vector<uint16_t> types;
        for (const Msg& m : Sent(66, from)) types.push_back(m.words[16]);
        std::vector<uint16_t> expected = {1, 1};
        for (int i = 0; i < 6; ++i) expected.push_back(DspModel::kDmrVoiceType);
        expected.push_back(2);
        EXPECT_EQ(types, expected);
        const std::vector<Msg> lc = Sent(67, from);
        ASSERT_EQ(lc.size(), 1u);
        // LC 03 00 00 | 00 00 C8 | 00 00 64, checksum (3 + 200 + 100) mod 31.
        EXPECT_EQ(std::vector<uint16_t>(lc[0].words.begin() + 2, lc[0].words.begin() + 7),
                  (std::vector<uint16_t>{0x0300, 0x0000, 0x00C8, 0x0000, 0x6418}));
    });
    EXPECT_FALSE(r.fatal);
}

// The radio on a repeater channel against a sleeping repeater: its burst
// finds no channel access (6); its BS activation goes out, wakes the
// repeater and is heard repeated in the next frame; then the channel is
// open and its next burst is heard repeated too.
TEST(DspDmr, RadioWakesASleepingRepeaterAndHearsItsBurstsRepeated) {
    const auto r = OnDsp([] {
        plat::Fpga().Reset();
        sim::air::PlatformClock clock(kOffset);
        sim::air::Medium medium(clock);
        sim::RadioAttachment radio(medium, plat::Fpga(), Dsp(), AttachConfig());
        LoadSynth(radio);
        ASSERT_NE(radio.rx_frequency(), radio.tx_frequency());
        sim::DmrRepeaterConfig rep_config;
        rep_config.id = 5;
        rep_config.uplink_hz = radio.tx_frequency();
        rep_config.downlink_hz = radio.rx_frequency();
        rep_config.colour_code = 3;
        rep_config.hang_us = 1000000;
        sim::DmrRepeater repeater(medium, rep_config, nullptr);
        plat::Fpga().ForceTxState(2);
        const uint16_t act[6] = {0, 1, 3, 0, 0, 0};
        DSP_SendMsg106(act);
        Settle(3);

        const struct {
            uint8_t opcode;
            uint16_t result;
            bool awake_after;
        } steps[] = {{0x3D, 6, false}, {0x38, 0, true}, {0x3D, 0, true}};
        for (const auto& s : steps) {
            SCOPED_TRACE(s.opcode);
            // A CSBK with its CRC (the repeater wakes on a good one only).
            std::array<uint8_t, 28> payload{};
            uint8_t ten[10] = {static_cast<uint8_t>(0x80 | s.opcode), 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 100};
            const sim::dmr::Block12 csbk = sim::dmr::WithCrc(ten, sim::dmr::kMaskCsbk);
            std::copy(csbk.begin(), csbk.end(), payload.begin());
            const size_t placed_before = Dsp().dmr_sent().size();
            const size_t from = Dsp().sent().size();
            const uint16_t v[6] = {0, 0, 0, 0, 0, 0};
            DSP_SendMsg110(v, payload.data(), 3);
            Settle(20);
            const std::vector<Msg> answer = Sent(62, from);
            ASSERT_EQ(answer.size(), 1u);
            EXPECT_EQ(answer[0].words[1], s.result);
            EXPECT_EQ(repeater.awake(), s.awake_after);
            ASSERT_EQ(Dsp().dmr_sent().size(), placed_before + (s.result == 0 ? 1u : 0u));
            if (s.result != 0) continue;
            const uint16_t number = Dsp().dmr_sent().back().burst_number;
            bool repeated = false;
            for (const Msg& m : Sent(66, from)) {
                if (m.words[1] == static_cast<uint16_t>(number + 2) && m.words[2] >> 8 == payload[0]) repeated = true;
            }
            EXPECT_TRUE(repeated);
        }
        plat::Fpga().ForceTxState(1);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace dsp_dmr_test
