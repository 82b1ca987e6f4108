// The whole radio on the simulated air in a DMR layer-2 session: packet data
// both ways against a scripted peer (selective resends, a lost block), voice
// both ways in direct mode, a repeater channel woken by the preamble retry,
// and the receivers' checks on what the stations send (a CSBK with a bad
// CRC, the wake-up burst echoed by the repeater).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "radio_hw/dsp_support.h"
#include "sim/air/dmr_coding.h"
#include "sim/air/dmr_peer.h"
#include "sim/air/dmr_repeater.h"
#include "tests/air/dmr_radio_fixture.h"

namespace dmr_l2_air_test {

namespace {

using dsptest::Dsp;
using dsptest::OnDsp;
using dmrair::g_record;

constexpr uint32_t kPeerAddress = 0x000077;

// Boots the radio on the air and starts a session on timeslot 1 with the
// colour code, in the channel mode given (direct mode or repeater operation).
#define START_RADIO(air, mode)                                                                  \
    plat::Fpga().Reset();                                                                       \
    ASSERT_TRUE(dmrair::StartRadio());                                                          \
    g_record = {};                                                                              \
    dmrair::Air air;                                                                            \
    ASSERT_NE(air.rx_hz(), air.tx_hz());                                                        \
    ASSERT_TRUE(dmrair::StartSession(air.rx_hz(), air.tx_hz(), mode, dmrair::RecordEvent))      \
        << "session state " << DMR_L2GetSessionState()

// A scripted peer working the radio's channel in direct mode: it hears the
// radio's transmit frequency and sends on its receive frequency.
sim::DmrPeerConfig Peer(const dmrair::Air& air) {
    sim::DmrPeerConfig c;
    c.id = 7;
    c.address = kPeerAddress;
    c.freq_hz = air.tx_hz();
    c.tx_hz = air.rx_hz();
    c.colour_code = dmrair::kColourCode;
    c.timeslot = 1;
    return c;
}

size_t CountDecoded(const sim::DmrPeer& p, const std::string& start) {
    return static_cast<size_t>(std::count_if(p.decoded().begin(), p.decoded().end(), [&](const auto& d) {
        return d.text.rfind(start, 0) == 0;
    }));
}

std::string Joined(const std::vector<std::string>& log) {
    std::string s;
    for (const std::string& line : log) {
        if (line.find("heard burst") == std::string::npos && line.find("data block") == std::string::npos) s += line + "\n";
    }
    return s;
}

// The results the DSP gave for the radio's bursts (message 62), in order.
std::vector<uint16_t> BurstResults() {
    std::vector<uint16_t> out;
    for (const auto& m : Dsp().sent()) {
        if (m.id == 62 && m.payload.size() >= 4) out.push_back(static_cast<uint16_t>(m.payload[2] << 8 | m.payload[3]));
    }
    return out;
}

// A CSBK's 12 bytes: the 10 given and the CRC with the CSBK mask.
std::vector<uint8_t> SealedCsbk(std::vector<uint8_t> ten) {
    ten.resize(12, 0);
    DMR_HeaderSeal(ten.data(), DMR_MASK_CSBK);
    return ten;
}

// A confirmed 1266-byte IP message at rate 1/2 (the most a message holds)
// to a peer whose first answer is a SACK naming one block: exactly that
// block is resent, the peer delivers the message once, whole, and the
// radio's completion is 0.
TEST(DmrL2Air, ConfirmedIpMessageToThePeerIsResentSelectivelyAndDeliveredOnce) {
    const auto r = OnDsp(
        [] {
            START_RADIO(air, DMR_L2_MODE_DIRECT);
            std::vector<std::string> log;
            sim::DmrPeerConfig pc = Peer(air);
            pc.respond.kind = sim::DmrPeerPolicy::Kind::kSack;
            pc.respond.blocks = {4};
            sim::DmrPeer peer(air.medium, pc, [&log](const std::string& s) { log.push_back(s); });

            const std::vector<uint8_t> message = dmrair::Pattern(1266, 7, 1);
            const uint16_t handle =
                DMR_L2Send(dmrair::kChannelWord, DMR_L2_SVC_IP, DMR_L2_FLAG_CONFIRMED | DMR_L2_FLAG_RATE_1_2,
                           kPeerAddress, dmrair::Chain(message), 0, nullptr, 0, 0, nullptr, dmrair::RecordCompletion);
            ASSERT_NE(handle, 0u);
            ASSERT_TRUE(dmrair::RunUntil([] { return !g_record.completions.empty(); }, 20000)) << Joined(log);
            dmrair::RunFor(500);

            ASSERT_EQ(g_record.completions.size(), 1u);
            EXPECT_EQ(g_record.completions[0].handle, handle);
            EXPECT_EQ(g_record.completions[0].status, DMR_L2_STATUS_DONE) << Joined(log);
            ASSERT_EQ(peer.messages().size(), 1u) << Joined(log);
            EXPECT_EQ(peer.messages()[0].payload, message);
            EXPECT_EQ(peer.messages()[0].source, dmrair::kOwnAddress);
            EXPECT_TRUE(peer.messages()[0].confirmed);
            // 1266 bytes and the CRC-32 in blocks of 10 bytes: 127 blocks,
            // then the resend's header and the one block named.
            EXPECT_EQ(CountDecoded(peer, "data block rate 1/2"), 127u + 1u) << Joined(log);
            EXPECT_EQ(CountDecoded(peer, "data header"), 2u) << Joined(log);
            EXPECT_EQ(SYSERR_RecentCount(), 0u);
        },
        dsptest::Start::kNone);
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

// The peer's confirmed message with a block lost on the first pass: the
// radio answers with a SACK, the peer resends the block, the message
// reaches the radio's service slot 6 once and the peer hears the ACK.
TEST(DmrL2Air, PeersConfirmedMessageWithALostBlockIsSackedAndCompleted) {
    const auto r = OnDsp(
        [] {
            START_RADIO(air, DMR_L2_MODE_DIRECT);
            DMR_RegisterChannelEvent(DMR_L2_SVC_IP, dmrair::RecordDelivery);
            std::vector<std::string> log;
            sim::DmrPeerConfig pc = Peer(air);
            sim::DmrPeerAction a;
            a.kind = sim::DmrPeerAction::Kind::kData;
            a.at_us = air.clock.Now() + 100000;
            a.to = dmrair::kOwnAddress;
            a.confirmed = true;
            a.rate_type = 8;  // rate 3/4
            a.payload = dmrair::Pattern(400, 13, 5);
            a.lose = {3};
            a.text = "data";
            pc.actions.push_back(a);
            sim::DmrPeer peer(air.medium, pc, [&log](const std::string& s) { log.push_back(s); });

            ASSERT_TRUE(dmrair::RunUntil([&peer] { return !peer.outcomes().empty(); }, 10000)) << Joined(log);
            dmrair::RunFor(500);
            EXPECT_EQ(peer.outcomes(), (std::vector<std::string>{"ack"})) << Joined(log);
            ASSERT_EQ(g_record.DeliveredTo(DMR_L2_SVC_IP), 1u) << Joined(log);
            const dmrair::Delivery& d = g_record.deliveries[0];
            EXPECT_EQ(d.bytes, a.payload);
            EXPECT_EQ(d.source, kPeerAddress);
            EXPECT_EQ(d.destination, dmrair::kOwnAddress);
            EXPECT_NE(d.flags & DMR_L2_FLAG_CONFIRMED, 0);
            // The radio's answers: the SACK first, then the ACK.
            std::vector<std::string> responses;
            for (const auto& dec : peer.decoded()) {
                if (dec.text.rfind("response", 0) == 0) responses.push_back(dec.text);
            }
            ASSERT_EQ(responses.size(), 2u) << Joined(log);
            EXPECT_EQ(SYSERR_RecentCount(), 0u);
        },
        dsptest::Start::kNone);
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

// Voice both ways in direct mode. The radio's call: three LC headers, voice
// superframes carrying the embedded LC, and after the stop the terminator,
// all decoded by the peer with the radio's LC. The peer's call: the radio's
// voice link-control handler gets the LC header, the embedded LC and the
// terminator, and the session reports the voice reception's start (0x800)
// and end (0x1000).
TEST(DmrL2Air, VoiceBothWaysInDirectMode) {
    const auto r = OnDsp(
        [] {
            START_RADIO(air, DMR_L2_MODE_DIRECT);
            DMR_L2SetVoiceLcHandler(dmrair::RecordVoiceLc);
            std::vector<std::string> log;
            sim::DmrPeer peer(air.medium, Peer(air), [&log](const std::string& s) { log.push_back(s); });

            // The radio calls the peer (unit-to-unit voice LC).
            const std::vector<uint8_t> lc = {0x03, 0x00, 0x00, 0x00, 0x00, 0x77, 0x12, 0x34, 0x56, 0, 0, 0};
            DMR_L2StartTx(3, dmrair::Chain(lc), nullptr, 0, dmrair::RecordCompletion, 0);
            ASSERT_TRUE(dmrair::RunUntil([] { return !g_record.completions.empty(); }, 2000)) << Joined(log);
            EXPECT_EQ(g_record.completions[0].service_type, DMR_L2_SVC_VOICE);
            EXPECT_EQ(g_record.completions[0].status, DMR_L2_STATUS_DONE);
            dmrair::RunFor(800);  // two superframes and more
            DMR_L2StopTx(dmrair::RecordCompletion, 0);
            ASSERT_TRUE(dmrair::RunUntil([] { return g_record.completions.size() >= 2; }, 2000)) << Joined(log);
            EXPECT_EQ(g_record.completions[1].status, DMR_L2_STATUS_DONE);
            dmrair::RunFor(200);
            EXPECT_EQ(CountDecoded(peer, "voice LC header LC 030000000077123456 to 119 from 1193046"), 3u)
                << Joined(log);
            EXPECT_GE(CountDecoded(peer, "voice A"), 2u) << Joined(log);
            EXPECT_GE(CountDecoded(peer, "voice F"), 2u) << Joined(log);
            EXPECT_EQ(CountDecoded(peer, "terminator LC 030000000077123456"), 1u) << Joined(log);
            for (const auto& d : peer.decoded()) EXPECT_EQ(d.text.find("bad"), std::string::npos) << d.text;
            // The terminator is the radio's last burst.
            ASSERT_FALSE(peer.decoded().empty());
            EXPECT_EQ(peer.decoded().back().text.rfind("terminator", 0), 0u) << Joined(log);

            // The peer calls the radio.
            g_record.events.clear();
            sim::DmrPeerAction call;
            call.kind = sim::DmrPeerAction::Kind::kVoice;
            call.at_us = air.clock.Now() + 100000;
            call.to = dmrair::kOwnAddress;
            call.superframes = 2;
            call.text = "voice";
            peer.Act(call);
            dmrair::RunFor(1500);
            const std::vector<uint8_t> peer_lc = {0x03, 0x00, 0x00, 0x12, 0x34, 0x56, 0x00, 0x00, 0x77};
            const auto& lcs = g_record.voice_lcs;
            // The reception's start, the peer's two LC headers, one embedded
            // LC per superframe, the terminator, and the reception's end, each
            // LC carrying the peer's.
            struct Seen {
                uint32_t kind, burst_type;
                bool operator==(const Seen&) const = default;
            };
            std::vector<Seen> seen;
            for (const auto& v : lcs) {
                seen.push_back({v.kind, v.burst_type});
                if (v.burst_type == DMR_L2_BURST_NONE) {
                    EXPECT_TRUE(v.bytes.empty());
                } else {
                    ASSERT_GE(v.bytes.size(), 9u);
                    EXPECT_TRUE(std::equal(peer_lc.begin(), peer_lc.end(), v.bytes.begin())) << v.burst_type;
                }
            }
            const size_t headers = std::count(seen.begin(), seen.end(), Seen{0, DMR_L2_BURST_LC});
            const size_t embedded = std::count(seen.begin(), seen.end(), Seen{0, DMR_L2_BURST_ES});
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.front(), (Seen{0, DMR_L2_BURST_NONE}));
            EXPECT_EQ(headers, 2u);
            EXPECT_EQ(embedded, 2u);
            EXPECT_EQ(std::count(seen.begin(), seen.end(), Seen{1, DMR_L2_BURST_TC}), 1);
            EXPECT_EQ(std::count(seen.begin(), seen.end(), Seen{1, DMR_L2_BURST_NONE}), 1);
            EXPECT_EQ(seen.size(), headers + embedded + 3);
            const auto& ev = g_record.events;
            const auto start = std::find(ev.begin(), ev.end(), DMR_L2_EV_VOICE_RX_START);
            ASSERT_NE(start, ev.end());
            EXPECT_NE(std::find(start, ev.end(), DMR_L2_EV_VOICE_RX_END), ev.end());
            EXPECT_EQ(SYSERR_RecentCount(), 0u);
        },
        dsptest::Start::kNone);
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

// Through a sleeping repeater (a session in repeater operation, the preamble
// set to a BS activation CSBK): the radio's CSBK first finds no channel
// access (6); the preamble retry sends the BS activation, which wakes the
// repeater and comes back repeated on the downlink; the channel activity the
// radio hears ends the preamble's wait, and the CSBK then goes out, is
// repeated, and completes with 0.
TEST(DmrL2Air, CsbkThroughASleepingRepeaterAfterTheBsActivation) {
    const auto r = OnDsp(
        [] {
            START_RADIO(air, dmrair::kChannelModeRepeater);
            std::vector<std::string> log;
            auto logger = [&log](const std::string& s) { log.push_back(s); };
            sim::DmrRepeaterConfig rc;
            rc.id = 5;
            rc.uplink_hz = air.tx_hz();
            rc.downlink_hz = air.rx_hz();
            rc.colour_code = dmrair::kColourCode;
            rc.hang_us = 3000000;
            sim::DmrRepeater repeater(air.medium, rc, logger);
            // A listener on the downlink.
            sim::DmrPeerConfig lc = Peer(air);
            lc.id = 8;
            lc.address = 0x000088;
            lc.freq_hz = air.rx_hz();
            lc.tx_hz = air.rx_hz();
            sim::DmrPeer listener(air.medium, lc, logger);
            dmrair::RunFor(200);
            EXPECT_FALSE(repeater.awake());

            // BS activation: opcode 0x38 to all, from the radio.
            const std::vector<uint8_t> activation =
                SealedCsbk({0xB8, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x12, 0x34, 0x56});
            DMR_L2SetPreamble(dmrair::Chain(activation), 4, 200);
            const uint16_t handle =
                DMR_L2Send(dmrair::kChannelWord, DMR_L2_SVC_CSBK, 0, kPeerAddress,
                           dmrair::Chain({0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x77, 0x12, 0x34, 0x56}), 0, nullptr, 0,
                           0, nullptr, dmrair::RecordCompletion);
            ASSERT_NE(handle, 0u);
            ASSERT_TRUE(dmrair::RunUntil([] { return !g_record.completions.empty(); }, 5000)) << Joined(log);
            dmrair::RunFor(200);

            ASSERT_EQ(g_record.completions.size(), 1u);
            EXPECT_EQ(g_record.completions[0].handle, handle);
            EXPECT_EQ(g_record.completions[0].status, DMR_L2_STATUS_DONE) << Joined(log);
            EXPECT_TRUE(repeater.awake());
            EXPECT_EQ(repeater.wakes(), 1u);
            const std::vector<uint16_t> results = BurstResults();
            ASSERT_GE(results.size(), 3u);
            EXPECT_EQ(results[0], 6u) << "the CSBK first finds no channel access";
            EXPECT_EQ(std::count(results.begin(), results.end(), uint16_t{6}), 1);
            // On the downlink: the activation repeated once (the sequence of
            // four stopped after the first), then the CSBK.
            std::vector<std::string> csbks;
            for (const auto& d : listener.decoded()) {
                if (d.text.rfind("CSBK", 0) == 0) csbks.push_back(d.text.substr(0, 16));
            }
            EXPECT_EQ(csbks, (std::vector<std::string>{"CSBK opcode 0x38", "CSBK opcode 0x04"})) << Joined(log);
            EXPECT_EQ(SYSERR_RecentCount(), 0u);
        },
        dsptest::Start::kNone);
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

// A peer's CSBK with a bad CRC is reported with event bits 0x100 and not
// delivered; a good one reaches service slot 1 with the peer's bytes.
TEST(DmrL2Air, PeersCsbkWithABadCrcIsReportedAndAGoodOneDelivered) {
    const auto r = OnDsp(
        [] {
            START_RADIO(air, DMR_L2_MODE_DIRECT);
            DMR_RegisterChannelEvent(DMR_L2_SVC_CSBK, dmrair::RecordDelivery);
            std::vector<std::string> log;
            sim::DmrPeerConfig pc = Peer(air);
            sim::DmrPeerAction csbk;
            csbk.kind = sim::DmrPeerAction::Kind::kCsbk;
            csbk.csbk = {0x84, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x00, 0x00, 0x77};
            csbk.text = "csbk";
            csbk.at_us = air.clock.Now() + 100000;
            csbk.bad_crc = true;
            pc.actions.push_back(csbk);
            csbk.at_us += 300000;
            csbk.bad_crc = false;
            pc.actions.push_back(csbk);
            sim::DmrPeer peer(air.medium, pc, [&log](const std::string& s) { log.push_back(s); });

            ASSERT_TRUE(dmrair::RunUntil([] { return g_record.Reported(DMR_L2_EV_BAD_BURST); }, 300)) << Joined(log);
            EXPECT_EQ(g_record.DeliveredTo(DMR_L2_SVC_CSBK), 0u);
            dmrair::RunFor(400);
            ASSERT_EQ(g_record.DeliveredTo(DMR_L2_SVC_CSBK), 1u) << Joined(log);
            const std::vector<uint8_t>& got = g_record.deliveries[0].bytes;
            ASSERT_GE(got.size(), 12u);
            EXPECT_TRUE(std::equal(csbk.csbk.begin(), csbk.csbk.end(), got.begin()));
            EXPECT_TRUE(sim::dmr::CrcOk(got.data(), sim::dmr::kMaskCsbk));
        },
        dsptest::Start::kNone);
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

// The radio's wake-up burst (service type 19) on a repeater channel: the
// repeater echoes it on the downlink and the radio's service slot 19
// receives the echo, in both forms (a preamble CSBK, and a voice LC header
// with the wake-up flag).
TEST(DmrL2Air, RepeaterEchoesTheWakeupBurstToServiceSlot19) {
    const auto r = OnDsp(
        [] {
            START_RADIO(air, dmrair::kChannelModeRepeater);
            DMR_RegisterChannelEvent(DMR_L2_SVC_WAKEUP, dmrair::RecordDelivery);
            std::vector<std::string> log;
            sim::DmrRepeaterConfig rc;
            rc.id = 5;
            rc.uplink_hz = air.tx_hz();
            rc.downlink_hz = air.rx_hz();
            rc.colour_code = dmrair::kColourCode;
            sim::DmrRepeater repeater(air.medium, rc, [&log](const std::string& s) { log.push_back(s); });
            repeater.Wake();
            dmrair::RunFor(300);  // the downlink is heard: the channel is open

            const struct {
                const char* what;
                uint32_t wakeup;
                std::vector<uint8_t> bytes;  // what the radio is given
            } cases[] = {
                {"preamble CSBK", 0, {0xBD, 0x00, 0x80, 0x00, 0x00, 0x00, 0x77, 0x12, 0x34, 0x56}},
                {"voice LC header", 1, {0x03, 0x00, 0x00, 0x00, 0x00, 0x77, 0x12, 0x34, 0x56}},
            };
            for (const auto& c : cases) {
                SCOPED_TRACE(c.what);
                g_record = {};
                DMR_L2DataContext context{};
                context.wakeup = c.wakeup;
                const uint16_t handle = DMR_L2Send(dmrair::kChannelWord, DMR_L2_SVC_WAKEUP, 0, kPeerAddress,
                                                   dmrair::Chain(c.bytes), 0, nullptr, 0, 0, &context,
                                                   dmrair::RecordCompletion);
                ASSERT_NE(handle, 0u);
                ASSERT_TRUE(dmrair::RunUntil([] { return g_record.DeliveredTo(DMR_L2_SVC_WAKEUP) != 0; }, 1000))
                    << Joined(log);
                dmrair::RunFor(200);
                ASSERT_EQ(g_record.completions.size(), 1u);
                EXPECT_EQ(g_record.completions[0].status, DMR_L2_STATUS_DONE);
                ASSERT_EQ(g_record.DeliveredTo(DMR_L2_SVC_WAKEUP), 1u);
                const dmrair::Delivery& d = g_record.deliveries[0];
                EXPECT_EQ(d.wakeup, c.wakeup);
                ASSERT_GE(d.bytes.size(), c.bytes.size());
                EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), d.bytes.begin()));
            }
            EXPECT_EQ(SYSERR_RecentCount(), 0u);
        },
        dsptest::Start::kNone);
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

// Short data between the radio's layer 2 and the peer, both ways. The
// radio's defined short data (a BCD dial string, 4 pad bits) reaches the
// peer with its DD format and bit padding; the peer's raw, defined and
// status short data reach the radio's slots 17, 7 and 9 with the header's
// ports, DD format or status value in the context.
struct ShortDelivery {
    uint32_t service_type;
    uint32_t source, destination;
    std::vector<uint8_t> bytes;
    DMR_L2DataContext context;
};
std::vector<ShortDelivery> g_short;
void RecordShort(uint32_t type, uint8_t, uint32_t source, uint32_t destination, UTIL_Pbuf* chain, uint16_t,
                 const DMR_L2BurstTime*, const DMR_L2DataContext* context, uint8_t*) {
    g_short.push_back({type, source, destination, dmrair::Bytes(chain), context != nullptr ? *context : DMR_L2DataContext{}});
    if (chain != nullptr) UTIL_PbufFreeChain(chain);
}

TEST(DmrL2Air, ShortDataBothWaysWithThePeer) {
    const auto r = OnDsp(
        [] {
            START_RADIO(air, DMR_L2_MODE_DIRECT);
            g_short.clear();
            for (uint32_t slot : {DMR_L2_SVC_RAW_SHORT_NOEXT, DMR_L2_SVC_RAW_SHORT, DMR_L2_SVC_DEFINED_SHORT,
                                  DMR_L2_SVC_STATUS_SHORT}) {
                DMR_RegisterChannelEvent(slot, RecordShort);
            }
            std::vector<std::string> log;
            sim::DmrPeerConfig pc = Peer(air);
            struct Case {
                const char* what;
                uint8_t dpf;
                uint8_t dd, sp, dp;
                std::optional<uint16_t> status;
                std::vector<uint8_t> payload;
                uint32_t slot;
            };
            const Case cases[] = {
                {"raw, ports 0", 14, 0, 0, 0, std::nullopt, {0x01, 0x48, 0x45, 0x4C, 0x4C, 0x4F}, DMR_L2_SVC_RAW_SHORT_NOEXT},
                {"raw, ports 2 and 1", 14, 0, 2, 1, std::nullopt, dmrair::Pattern(25, 7, 3), DMR_L2_SVC_RAW_SHORT},
                {"defined, DD format 1", 13, 1, 0, 0, std::nullopt, {0x12, 0xAB}, DMR_L2_SVC_DEFINED_SHORT},
                {"status 0x2A5", 14, 0, 3, 4, uint16_t{0x2A5}, {}, DMR_L2_SVC_STATUS_SHORT},
            };
            uint64_t at = air.clock.Now() + 1000000;  // after the radio's own message
            for (const Case& c : cases) {
                sim::DmrPeerAction a;
                a.kind = sim::DmrPeerAction::Kind::kShort;
                a.at_us = at;
                a.to = dmrair::kOwnAddress;
                a.sap = 10;
                a.dpf = c.dpf;
                a.dd = c.dd;
                a.sp = c.sp;
                a.dp = c.dp;
                a.status = c.status;
                a.payload = c.payload;
                a.text = c.what;
                pc.actions.push_back(a);
                at += 500000;
            }
            sim::DmrPeer peer(air.medium, pc, [&log](const std::string& s) { log.push_back(s); });

            // The radio's dial string "123": two bytes, the last low nibble pad.
            DMR_L2DataContext ctx{};
            ctx.dd_format = 1;
            ctx.trailing_pad_bits = 4;
            const uint16_t handle = DMR_L2Send(dmrair::kChannelWord, DMR_L2_SVC_DEFINED_SHORT, DMR_L2_FLAG_RATE_1_2,
                                               kPeerAddress, dmrair::Chain({0x12, 0x30}), 0, nullptr, 0, 1, &ctx,
                                               dmrair::RecordCompletion);
            ASSERT_NE(handle, 0u);
            ASSERT_TRUE(dmrair::RunUntil([] { return g_short.size() >= 4; }, 5000))
                << g_short.size() << " delivered\n" << Joined(log);
            dmrair::RunFor(300);

            ASSERT_EQ(g_record.completions.size(), 1u);
            EXPECT_EQ(g_record.completions[0].status, DMR_L2_STATUS_DONE);
            ASSERT_EQ(peer.messages().size(), 1u) << Joined(log);
            const sim::DmrPeer::Message& m = peer.messages()[0];
            EXPECT_EQ(m.dpf, 13);
            EXPECT_EQ(m.dd, 1);
            EXPECT_EQ(m.pad_bits, 4);
            EXPECT_EQ(m.source, dmrair::kOwnAddress);
            EXPECT_EQ(m.destination, kPeerAddress);
            EXPECT_EQ(m.payload, (std::vector<uint8_t>{0x12, 0x30}));
            EXPECT_NE(Joined(log).find("defined short data DD 1 from 1193046 to 119 delivered, 2 bytes 1230 pad bits 4"),
                      std::string::npos)
                << Joined(log);

            ASSERT_EQ(g_short.size(), 4u) << Joined(log);
            for (size_t i = 0; i < 4; ++i) {
                const Case& c = cases[i];
                const ShortDelivery& d = g_short[i];
                SCOPED_TRACE(c.what);
                EXPECT_EQ(d.service_type, c.slot);
                EXPECT_EQ(d.source, kPeerAddress);
                EXPECT_EQ(d.destination, dmrair::kOwnAddress);
                EXPECT_EQ(d.bytes, c.payload);
                if (c.status) {
                    EXPECT_EQ(d.context.status, *c.status);
                } else if (c.dpf == 13) {
                    EXPECT_EQ(d.context.dd_format, c.dd);
                    EXPECT_EQ(d.context.trailing_pad_bits, 8);
                } else {
                    EXPECT_EQ(d.context.sp, c.sp);
                    EXPECT_EQ(d.context.dp, c.dp);
                }
            }
            EXPECT_EQ(SYSERR_RecentCount(), 0u);
        },
        dsptest::Start::kNone);
    EXPECT_FALSE(r.fatal) << r.code << "/" << r.info;
}

}  // namespace

}  // namespace dmr_l2_air_test

#undef START_RADIO
