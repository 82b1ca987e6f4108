// The scripted DMR stations' protocol layer over the simulated air: data
// messages with each response policy between two peers, voice, CSBKs and
// answers, and the repeater's wake-up, repeats, activity and hang time.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "sim/air/air.h"
#include "sim/air/air_world.h"
#include "sim/air/dmr_coding.h"
#include "sim/air/dmr_peer.h"
#include "sim/air/dmr_repeater.h"

namespace dmr_stations_test {

namespace {

using namespace sim::air;
using sim::DmrPeer;
using sim::DmrPeerAction;
using sim::DmrPeerConfig;
using sim::DmrPeerPolicy;

// Frequencies in Hz. The repeater test uses kF1 as the uplink and kF2 as the downlink; the peers
// built in code for the other tests share kF1. The air-file texts spell out the same numbers as
// literals, so a change here must be made there too.
constexpr uint32_t kF1 = 438012500;
constexpr uint32_t kF2 = 430012500;
// Microseconds in one second, the unit of at_us, hang_us and the clock's RunUntil().
constexpr uint64_t kS = 1000000;

// Gives the peers of this file one colour code and timeslot, so that two of them on the same
// frequency hear each other. Actions, answers and the response policy keep their defaults, and
// each test sets what it needs before it constructs the DmrPeer.
DmrPeerConfig Peer(unsigned id, uint32_t address, uint32_t freq = kF1) {
    DmrPeerConfig c;
    c.id = id;
    c.address = address;
    c.freq_hz = freq;
    c.colour_code = 1;
    c.timeslot = 1;
    return c;
}

// Builds a message that starts at 1 s. The entries of lose are block serials counted from 0, so
// {3} drops the fourth block.
DmrPeerAction Data(uint32_t to, size_t bytes, bool confirmed, uint8_t rate, std::vector<unsigned> lose = {}) {
    DmrPeerAction a;
    a.kind = DmrPeerAction::Kind::kData;
    a.at_us = kS;
    a.to = to;
    a.confirmed = confirmed;
    a.rate_type = rate;
    a.lose = std::move(lose);
    // The step 13 is odd, so the byte values repeat only after 256 bytes (1, 14, 27, ..., and 5 at
    // i = 20 after wrapping). Blocks joined in the wrong order or taken twice therefore show up in
    // the payload comparison.
    for (size_t i = 0; i < bytes; ++i) a.payload.push_back(static_cast<uint8_t>(i * 13 + 1));
    a.text = "data";
    return a;
}

// Matches at position 0 only, because rfind() with position 0 cannot look further along. A short
// prefix counts whole families of lines: "voice " takes in the LC headers as well as the bursts A
// to F.
size_t CountDecoded(const DmrPeer& p, const std::string& start) {
    return static_cast<size_t>(std::count_if(p.decoded().begin(), p.decoded().end(),
                                             [&](const DmrPeer::Decoded& d) { return d.text.rfind(start, 0) == 0; }));
}

// A data message from one peer to another under each response policy:
// lost blocks are SACKed after the last block (or the block wait) and
// resent alone with F 0; a SACK by policy resends exactly the named blocks;
// a NACK ends it; silence gives up after three time-outs; the message is
// delivered once whatever the resends.
TEST(DmrStations, DataMessagesBetweenPeersUnderEachResponsePolicy) {
    // The block counts follow from the payload plus 4 bytes of CRC-32, divided by the bytes a
    // block holds: confirmed 10, 16 or 22 at rate 1/2, 3/4 or 1, and 24 for unconfirmed at rate 1.
    // So 1266 + 4 = 1270 bytes make 127 blocks, and 25 + 4 = 29 bytes make 2.
    struct Case {
        const char* what;
        size_t bytes;
        bool confirmed;
        uint8_t rate;
        std::vector<unsigned> lose;
        DmrPeerPolicy policy;
        std::string outcome;
        size_t delivered;
        size_t blocks_sent;  // data blocks the sender put on the air
    };
    // Left at its defaults, which is the acknowledging policy: a complete message gets an ACK and
    // missing blocks get a SACK.
    DmrPeerPolicy ack;
    DmrPeerPolicy sack;
    sack.kind = DmrPeerPolicy::Kind::kSack;
    // These blocks do arrive; the policy asks for them anyway. The request is made once, and after
    // the resend the sender's outcome is "ack".
    sack.blocks = {2, 5};
    DmrPeerPolicy nack;
    nack.kind = DmrPeerPolicy::Kind::kNack;
    // The reason number comes back in the sender's outcome text, "nack 10".
    nack.nack = 10;
    DmrPeerPolicy silent;
    silent.kind = DmrPeerPolicy::Kind::kSilent;
    // blocks_sent is compared with what the receiver decoded, so a lost block is missing from the
    // first pass and counted in the resend: 126 + 1 = 127 in the first case. In the silent case 2
    // blocks go out 3 times, yet the message is delivered once, since the receiver keeps it and
    // merely does not reply.
    const Case cases[] = {
        {"1266 bytes at rate 1/2, block 40 lost", 1266, true, sim::dmr::kRateHalf, {40}, ack, "ack", 1, 127},
        {"last block lost: the block wait answers", 30, true, sim::dmr::kRateHalf, {3}, ack, "ack", 1, 4},
        {"SACK of blocks 2 and 5", 100, true, sim::dmr::kRateThreeQuarter, {}, sack, "ack", 1, 7 + 2},
        {"NACK 10", 40, true, sim::dmr::kRateHalf, {}, nack, "nack 10", 0, 5},
        {"silence", 40, true, sim::dmr::kRateOne, {}, silent, "no response", 1, 3 * 2},
        {"unconfirmed 25 bytes at rate 1", 25, false, sim::dmr::kRateOne, {}, ack, "sent", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new clock and medium for each case, so no burst or pending time-out of one case
        // reaches the next.
        ManualClock clock(0);
        Medium m(clock);
        DmrPeerConfig a = Peer(1, 100);
        a.actions.push_back(Data(200, c.bytes, c.confirmed, c.rate, c.lose));
        DmrPeerConfig b = Peer(2, 200);
        b.respond = c.policy;
        DmrPeer pa(m, a, nullptr);
        DmrPeer pb(m, b, nullptr);
        // Nothing happens until the clock is moved; this call plays the whole exchange. The action
        // starts at 1 s, and at one block per 60 ms frame the 127 blocks of the longest case take
        // about 7.6 s, so a much shorter run would stop before its outcome is known.
        clock.RunUntil(10 * kS);
        // Exactly one outcome per message, however many resends it took. The assertion also guards
        // the index on the next line.
        ASSERT_EQ(pa.outcomes().size(), 1u);
        EXPECT_EQ(pa.outcomes()[0], c.outcome);
        ASSERT_EQ(pb.messages().size(), c.delivered);
        // The NACK case delivers nothing, so there is no message to index.
        if (c.delivered) {
            EXPECT_EQ(pb.messages()[0].payload, a.actions[0].payload);
            EXPECT_EQ(pb.messages()[0].source, 100u);
        }
        EXPECT_EQ(CountDecoded(pb, "data block"), c.blocks_sent);
    }
}

// The block serials of a SACK resend are exactly the named ones.
TEST(DmrStations, SackResendCarriesExactlyTheNamedBlocks) {
    ManualClock clock(0);
    Medium m(clock);
    DmrPeerConfig a = Peer(1, 100);
    // Confirmed at rate 1/2, so 104 bytes with the CRC-32 fill 11 blocks of 10 bytes, with serials
    // 0 to 10.
    a.actions.push_back(Data(200, 100, true, sim::dmr::kRateHalf));
    DmrPeerConfig b = Peer(2, 200);
    b.respond.kind = DmrPeerPolicy::Kind::kSack;
    b.respond.blocks = {2, 5};
    DmrPeer pa(m, a, nullptr);
    DmrPeer pb(m, b, nullptr);
    clock.RunUntil(5 * kS);
    // 100 bytes and the CRC-32 in 11 blocks, then the resend.
    std::vector<unsigned> serials;
    // heard() keeps the bursts themselves and decoded() their text; the serials are read from the
    // former. The data type filter leaves out the headers, which are not rate 1/2 bursts.
    for (const DmrPeer::Heard& h : pb.heard()) {
        // A confirmed block starts with a 7-bit serial followed by the top bit of its CRC-9, hence
        // the shift: a first byte of 0x0A or 0x0B is serial 5.
        if (h.burst.data_type == sim::dmr::kRateHalf) serials.push_back(h.burst.payload[0] >> 1);
    }
    EXPECT_EQ(serials, (std::vector<unsigned>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 2, 5}));
    EXPECT_EQ(pa.outcomes(), (std::vector<std::string>{"ack"}));
    // Its header has F 0 and counts the two blocks.
    EXPECT_EQ(CountDecoded(pb, "data header DPF 3 SAP 4 to 200 from 100 blocks 2 pad"), 1u);
}

// Voice: two LC headers, superframes whose embedded LC checks, a
// terminator; the LC names both addresses.
TEST(DmrStations, VoiceCallBetweenPeers) {
    ManualClock clock(0);
    Medium m(clock);
    DmrPeerConfig a = Peer(1, 100);
    DmrPeerAction v;
    v.kind = DmrPeerAction::Kind::kVoice;
    v.at_us = kS;
    v.to = 200;
    // A superframe is six bursts, A to F, so two of them give 12 voice bursts between the headers
    // and the terminator.
    v.superframes = 2;
    a.actions.push_back(v);
    DmrPeer pa(m, a, nullptr);
    DmrPeer pb(m, Peer(2, 200), nullptr);
    clock.RunUntil(3 * kS);
    // The LC bytes are 03 for a unit-to-unit call, 00 for the FID, 00 for the options, then 0000C8
    // (200) and 000064 (100).
    EXPECT_EQ(CountDecoded(pb, "voice LC header LC 0300000000C8000064 to 200 from 100"), 2u);
    EXPECT_EQ(CountDecoded(pb, "voice A"), 2u);
    EXPECT_EQ(CountDecoded(pb, "voice F"), 2u);
    // The prefix takes in the 2 LC headers and the 12 bursts; the terminator's line starts
    // differently and is counted separately.
    EXPECT_EQ(CountDecoded(pb, "voice "), 2u + 12u);
    EXPECT_EQ(CountDecoded(pb, "terminator LC"), 1u);
    // Failed checks are marked with "bad" in the decoded text, so one search covers every burst of
    // the call.
    for (const auto& d : pb.decoded()) EXPECT_EQ(d.text.find("bad"), std::string::npos) << d.text;
    // The voice bursts go in consecutive frames of the timeslot.
    std::vector<uint16_t> numbers;
    for (const auto& h : pb.heard()) numbers.push_back(h.burst.burst_number);
    // 2 LC headers, 12 voice bursts and 1 terminator.
    ASSERT_EQ(numbers.size(), 15u);
    // Burst numbers count the slots of both timeslots, so neighbours in one timeslot differ by 2.
    // The cast keeps this true when the 16-bit number wraps: from 65535 to 1 is still 2.
    for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(static_cast<uint16_t>(numbers[i] - numbers[i - 1]), 2u);
}

// A privacy voice call with service options from the air file: the LC
// carries FID 0x10 and the privacy bit beside the given options, a PI header
// naming the key and IV follows the LC headers, and the listener keeps each
// header's fields. A unit-to-unit request to a peer with an answer code is
// answered to the requester; one to another address is not.
TEST(DmrStations, PrivacyVoiceAndUnitToUnitAnswer) {
    sim::AirFile f;
    std::string error;
    // The peer of this text has three actions: a group call at 1 s and two requests that differ in
    // the target, 0000C8 (200) and 0000C9 (201). The call is 16 bursts long, just under 1 s, so it
    // is over before the first request at 3 s.
    ASSERT_TRUE(sim::ParseAirFile("dmr-peer id=1 freq=438012500 address=100\n"
                                  "  at 1 voice to=200 group superframes=2 options=0x80 key-type=1 key-id=5 iv=0x12345678\n"
                                  "  at 3 csbk 840000000000C8000064\n"
                                  "  at 3.5 csbk 840000000000C9000064\n"
                                  "dmr-peer id=2 freq=438012500 address=200\n"
                                  "  on uu-request answer 0x20\n",
                                  &f, &error))
        << error;
    ASSERT_EQ(f.dmr_peer.size(), 2u);
    // A reference into f, which the refusal loop at the end parses into again; read it before that
    // loop.
    const DmrPeerAction& call = f.dmr_peer[0].actions[0];
    // The parsed action keeps the options as written. The privacy bit is added when the LC is
    // built, as the check for 0xC0 below shows.
    EXPECT_EQ(call.options, 0x80);
    ASSERT_TRUE(call.privacy.has_value());
    EXPECT_EQ(call.privacy->key_type, 1);
    EXPECT_EQ(call.privacy->key_id, 5);
    EXPECT_EQ(call.privacy->iv, 0x12345678u);
    // The answer code is optional, so a peer without an 'on uu-request' line can be told from one
    // that answers with code 0.
    EXPECT_EQ(f.dmr_peer[1].uu_answer, std::optional<uint8_t>(0x20));

    ManualClock clock(0);
    Medium m(clock);
    DmrPeer pa(m, f.dmr_peer[0], nullptr);
    DmrPeer pb(m, f.dmr_peer[1], nullptr);
    clock.RunUntil(4 * kS);
    using Kind = DmrPeer::VoiceHeard::Kind;
    // Collects the order of the headers while checking their fields, so that a missing, repeated
    // or misplaced header fails the comparison after the loop.
    std::vector<Kind> kinds;
    for (const auto& v : pb.voice()) {
        kinds.push_back(v.kind);
        EXPECT_TRUE(v.group);
        EXPECT_EQ(v.to, 200u);
        // A PI header carries the key and IV but no source address, so from is checked in the
        // other branch alone.
        if (v.kind == Kind::kPiHeader) {
            EXPECT_EQ(v.fid, 0x10);
            EXPECT_EQ(v.key_type, 1);
            EXPECT_EQ(v.key_id, 5);
            EXPECT_EQ(v.iv, 0x12345678u);
        } else {
            EXPECT_EQ(v.fid, 0x10);
            // The given 0x80 with the privacy bit 0x40 set.
            EXPECT_EQ(v.options, 0xC0);
            EXPECT_EQ(v.from, 100u);
        }
    }
    // The embedded LC is reported once per superframe, hence twice for this call.
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::kLcHeader, Kind::kLcHeader, Kind::kPiHeader, Kind::kEmbedded,
                                        Kind::kEmbedded, Kind::kTerminator}));
    EXPECT_EQ(CountDecoded(pb, "PI header key type 1 key id 5 IV 0x12345678 to 200 (group) fid 0x10"), 1u);
    // The prefix 001 is the start of 0010: 00 for a group call, then FID 0x10.
    EXPECT_EQ(CountDecoded(pb, "voice F embedded LC 001"), 2u);
    // Only the request to 200 is answered: proceed, to the requester.
    EXPECT_EQ(CountDecoded(pa, "CSBK opcode 0x05"), 1u);
    // Together with the count above, this proves that the single answer is the right one. Its data
    // reads 00 options, 20 answer code, 000064 (to 100) and 0000C8 (from 200), the request's
    // addresses exchanged.
    EXPECT_EQ(CountDecoded(pa, "CSBK opcode 0x05 fid 0 data 00200000640000C8 UU_Ans_Rsp options 0x00 answer 0x20 "
                               "to 100 from 200"),
              1u);
    EXPECT_EQ(CountDecoded(pb, "CSBK opcode 0x04 fid 0 data 00000000C8000064 UU_V_Req options 0x00 to 200 from 100"),
              1u);

    // Each text breaks one rule: an incomplete set of key settings, a number just past its range
    // (key type 8, options 256, answer 256), options on a data action, or an answer line without
    // its keyword.
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"dmr-peer freq=1\n at 1 voice to=5 key-id=3\n", "a privacy call needs key-type=, key-id= and iv="},
        {"dmr-peer freq=1\n at 1 voice to=5 key-type=8 key-id=3 iv=1\n", "bad setting 'key-type=8'"},
        {"dmr-peer freq=1\n at 1 voice to=5 options=256\n", "bad setting 'options=256'"},
        {"dmr-peer freq=1\n at 1 data to=5 options=1 00\n", "bad setting 'options=1'"},
        {"dmr-peer freq=1\n on uu-request answer 256\n", "expected 'on uu-request answer CODE'"},
        {"dmr-peer freq=1\n on uu-request 32\n", "expected 'on uu-request answer CODE'"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.text);
        EXPECT_FALSE(sim::ParseAirFile(b.text, &f, &error));
        // A substring search, so the parser may add context around the message.
        EXPECT_NE(error.find(b.error), std::string::npos) << error;
    }
}

// CSBKs: a stream in consecutive slots; a CSBK answered by script; one
// with a bad CRC is logged as such and not answered.
TEST(DmrStations, CsbkStreamAnswersAndBadCrc) {
    ManualClock clock(0);
    Medium m(clock);
    DmrPeerConfig a = Peer(1, 100);
    // One action object is changed and pushed again; push_back copies it, so earlier entries keep
    // their values while later ones inherit whatever is not reset.
    DmrPeerAction s;
    s.kind = DmrPeerAction::Kind::kCsbk;
    s.at_us = kS;
    s.count = 5;
    // The first byte holds flag bits above a 6-bit opcode: 0xBD is 0x80 + 0x3D, and 0x84 further
    // down is 0x80 + 0x04.
    s.csbk = {0xBD, 0, 0x81, 0, 0, 200, 0, 0, 100, 0};
    a.actions.push_back(s);
    s.at_us = 2 * kS;
    s.count = 1;
    s.csbk[0] = 0x84;
    a.actions.push_back(s);
    s.at_us = 2500000;
    // Same bytes as the CSBK at 2 s that is answered, so the CRC alone can explain why this one
    // gets no reply.
    s.bad_crc = true;
    a.actions.push_back(s);
    DmrPeerConfig b = Peer(2, 200);
    // The key is the bare opcode, 0x04, while the answer is a full CSBK whose first byte 0x9F
    // decodes as opcode 0x1F. There is no entry for 0x3D, so the stream is not answered.
    b.answers.push_back({0x04, {0x9F, 0, 1, 2, 3, 4, 5, 6, 7, 8}});
    DmrPeer pa(m, a, nullptr);
    DmrPeer pb(m, b, nullptr);
    clock.RunUntil(3 * kS);
    EXPECT_EQ(CountDecoded(pb, "CSBK opcode 0x3D"), 5u);
    EXPECT_EQ(CountDecoded(pb, "CSBK with a bad CRC"), 1u);
    EXPECT_EQ(CountDecoded(pb, "CSBK opcode 0x04"), 1u);
    // A count of 1 shows both that the good CSBK was answered and that the bad one was not.
    EXPECT_EQ(CountDecoded(pa, "CSBK opcode 0x1F fid 0 data 0102030405060708"), 1u);
    std::vector<uint16_t> stream;
    for (const auto& h : pb.heard()) {
        // Peer 1 sends seven CSBKs in all; the size limit keeps the first five, which are the
        // stream.
        if (h.sender == 1 && stream.size() < 5) stream.push_back(h.burst.burst_number);
    }
    ASSERT_EQ(stream.size(), 5u);
    // Five bursts have four gaps of 2 slots each. A skipped frame anywhere would make this larger
    // than 8.
    EXPECT_EQ(static_cast<uint16_t>(stream[4] - stream[0]), 8u);
}

// The repeater: asleep it repeats nothing; a BS activation wakes it and is
// itself repeated in the next frame; awake it repeats, sends activity
// updates, then idle bursts, and sleeps after its hang time.
TEST(DmrStations, RepeaterWakesRepeatsAndHangs) {
    ManualClock clock(0);
    Medium m(clock);
    DmrPeerConfig up = Peer(1, 100, kF1);
    DmrPeerAction before;
    before.kind = DmrPeerAction::Kind::kCsbk;
    // Sent at 1 s while the repeater still sleeps, so it must not reach the downlink.
    before.at_us = kS;
    before.csbk = {0xBD, 0, 0x81, 0, 0, 200, 0, 0, 100, 0};
    up.actions.push_back(before);
    DmrPeerAction act = before;
    act.at_us = 2 * kS;
    // 0xB8 is 0x80 + 0x38, the BS activation opcode that the checks below look for.
    act.csbk = {0xB8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 100};
    up.actions.push_back(act);
    DmrPeerAction after = before;
    // Sent at 2.5 s while the repeater is awake. It is the last uplink traffic, so the hang time
    // of 2 s runs from here to about 4.5 s.
    after.at_us = 2500000;
    up.actions.push_back(after);
    // Listening on the downlink and sending on the uplink replaces the kF1 given to Peer() above.
    // The sender can thus hear its own bursts come back.
    up.freq_hz = kF2;  // the sender works through the repeater
    up.tx_hz = kF1;
    DmrPeer sender(m, up, nullptr);
    DmrPeer listener(m, Peer(2, 300, kF2), nullptr);
    // Records the uplink independently of the repeater, which gives the test the original burst
    // numbers to compare with the repeated ones.
    DmrPeer uplink(m, Peer(4, 400, kF1), nullptr);
    sim::DmrRepeaterConfig rc;
    rc.id = 3;
    rc.uplink_hz = kF1;
    rc.downlink_hz = kF2;
    rc.colour_code = 1;
    rc.hang_us = 2 * kS;
    sim::DmrRepeater rep(m, rc, nullptr);

    // After the first CSBK and before the activation: the downlink must be silent, without even
    // idle bursts.
    clock.RunUntil(1900000);
    EXPECT_TRUE(listener.heard().empty());
    EXPECT_FALSE(rep.awake());
    clock.RunUntil(2200000);
    EXPECT_TRUE(rep.awake());
    ASSERT_FALSE(listener.heard().empty());
    // The first thing on the downlink is the activation itself, ahead of any activity update or
    // idle burst.
    EXPECT_EQ(listener.decoded().front().text.rfind("CSBK opcode 0x38", 0), 0u);
    // The sender hears its own wake-up burst repeated.
    ASSERT_FALSE(sender.decoded().empty());
    EXPECT_EQ(sender.decoded().front().text.rfind("CSBK opcode 0x38", 0), 0u);
    // The CSBK from 1 s and the activation from 2 s, so index 1 below is the activation.
    ASSERT_EQ(uplink.heard().size(), 2u);
    // One frame later in the same timeslot is 2 slots on.
    EXPECT_EQ(listener.heard().front().burst.burst_number, static_cast<uint16_t>(uplink.heard()[1].burst.burst_number + 2));
    clock.RunUntil(4 * kS);
    // The activation and the CSBK at 2.5 s; the one at 1 s is not counted.
    EXPECT_EQ(rep.repeated(), 2u);
    EXPECT_GT(CountDecoded(listener, "short LC 0x2"), 0u);
    EXPECT_GT(CountDecoded(listener, "idle"), 0u);
    // At 4 s the hang time is still running, and at 5 s it has ended, so the two checks enclose
    // its end at about 4.5 s.
    EXPECT_TRUE(rep.awake());
    clock.RunUntil(5 * kS);
    EXPECT_FALSE(rep.awake());
    // The count must stay the same for a further second: a sleeping repeater sends no idle bursts
    // either.
    const size_t heard = listener.heard().size();
    clock.RunUntil(6 * kS);
    EXPECT_EQ(listener.heard().size(), heard);
}

// Short data between two peers: raw with ports, defined with its DD format,
// the status form (a header alone), a group message, and confirmed short
// data (selective retransmission) with a lost block, SACKed and resent.
TEST(DmrStations, ShortDataBetweenPeers) {
    // Here dpf 14 covers the raw and status forms and 13 the defined form. An unconfirmed rate 1/2
    // block holds 12 bytes, so 30 + 4 bytes make 3 blocks and 12 + 4 make 2; a confirmed one holds
    // 10, so 40 + 4 make 5, one of which arrives in the resend.
    struct Case {
        const char* what;
        uint8_t dpf, dd, sp, dp;
        std::optional<uint16_t> status;
        size_t bytes;
        bool group, confirmed;
        std::vector<unsigned> lose;
        std::string outcome;
        size_t blocks_sent;
    };
    const Case cases[] = {
        {"raw, ports 5 and 6", 14, 0, 5, 6, std::nullopt, 30, false, false, {}, "sent", 3},
        {"defined, DD format 7", 13, 7, 0, 0, std::nullopt, 2, false, false, {}, "sent", 1},
        {"status 1023", 14, 0, 1, 2, uint16_t{1023}, 0, false, false, {}, "sent", 0},
        {"raw to a group", 14, 0, 0, 0, std::nullopt, 12, true, false, {}, "sent", 2},
        {"confirmed, block 1 lost", 14, 0, 0, 0, std::nullopt, 40, false, true, {1}, "ack", 4 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualClock clock(0);
        Medium m(clock);
        DmrPeerConfig a = Peer(1, 100);
        // The receiver's own address is 200, yet it is expected to deliver the message to group
        // 900 as well.
        DmrPeerAction s = Data(c.group ? 900 : 200, c.bytes, c.confirmed, sim::dmr::kRateHalf, c.lose);
        // Data() makes an ordinary data action; changing the kind turns it into short data while
        // keeping its payload, rate and losses.
        s.kind = DmrPeerAction::Kind::kShort;
        s.group = c.group;
        s.sap = 10;
        s.dpf = c.dpf;
        s.dd = c.dd;
        s.sp = c.sp;
        s.dp = c.dp;
        s.status = c.status;
        a.actions.push_back(s);
        DmrPeer pa(m, a, nullptr);
        DmrPeer pb(m, Peer(2, 200), nullptr);
        clock.RunUntil(5 * kS);
        EXPECT_EQ(pa.outcomes(), (std::vector<std::string>{c.outcome}));
        ASSERT_EQ(pb.messages().size(), 1u);
        const DmrPeer::Message& got = pb.messages()[0];
        // For the status form both sides are empty. For the others this shows that the fill bytes
        // and the CRC-32 have been removed.
        EXPECT_EQ(got.payload, s.payload);
        EXPECT_EQ(got.source, 100u);
        EXPECT_EQ(got.destination, s.to);
        EXPECT_EQ(got.group, c.group);
        EXPECT_EQ(got.dpf, c.dpf);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.confirmed, c.confirmed);
        EXPECT_EQ(got.pad_bits, 0);
        // The DD format belongs to the defined form and the ports to the raw one, so each is
        // compared just where the header carries it.
        if (c.dpf == 13) {
            EXPECT_EQ(got.dd, c.dd);
        }
        if (c.dpf == 14) {
            EXPECT_EQ(got.sp, c.sp);
            EXPECT_EQ(got.dp, c.dp);
        }
        EXPECT_EQ(CountDecoded(pb, "data block"), c.blocks_sent);
    }
}

// The air-file form of the new keys and lines, and its refusals.
TEST(DmrStations, AirFileForm) {
    sim::AirFile f;
    std::string error;
    // One peer with every kind of action, and a repeater. The 'on csbk' line stands between two
    // 'at' lines on purpose: it must go to the answers without disturbing the order of the
    // actions.
    ASSERT_TRUE(sim::ParseAirFile("dmr-peer id=4 freq=438012500 tx=430012500 address=1234 respond=sack:1,3\n"
                                  "  at 1 csbk count=3 BD008100000C80000064\n"
                                  "  at 2 voice to=99 group superframes=4\n"
                                  "  at 3 data to=1001 confirmed rate=3/4 sap=4 lose=2 bytes=300\n"
                                  "  at 4 data to=1001 0102\n"
                                  "  on csbk 61 answer 9F000102030405060708\n"
                                  "  at 5 short to=1001 sp=1 dp=2 0148\n"
                                  "  at 6 short to=9 group confirmed dd=1 sap=5 bytes=3\n"
                                  "  at 7 short to=1001 status=700\n"
                                  "dmr-repeater id=5 freq=438012500 downlink=430012500 cc=2 slot=2 hang=1.5\n"
                                  "  at 0.5 wake\n",
                                  &f, &error))
        << error;
    ASSERT_EQ(f.dmr_peer.size(), 1u);
    const DmrPeerConfig& p = f.dmr_peer[0];
    EXPECT_EQ(p.address, 1234u);
    EXPECT_EQ(p.tx_hz, 430012500u);
    EXPECT_EQ(p.respond.kind, DmrPeerPolicy::Kind::kSack);
    EXPECT_EQ(p.respond.blocks, (std::vector<unsigned>{1, 3}));
    // Seven 'at' lines; the 'on csbk' line is not an action. The assertion guards the fixed
    // indexes below.
    ASSERT_EQ(p.actions.size(), 7u);
    EXPECT_EQ(p.actions[0].count, 3u);
    EXPECT_EQ(p.actions[0].csbk[0], 0xBD);
    EXPECT_TRUE(p.actions[1].group);
    EXPECT_EQ(p.actions[1].superframes, 4u);
    EXPECT_EQ(p.actions[2].rate_type, sim::dmr::kRateThreeQuarter);
    // With bytes=N the parser makes up a payload of that length, so its size is checked and not
    // its content.
    EXPECT_EQ(p.actions[2].payload.size(), 300u);
    EXPECT_EQ(p.actions[2].lose, (std::vector<unsigned>{2}));
    EXPECT_EQ(p.actions[3].payload, (std::vector<uint8_t>{1, 2}));
    // Neither dd= nor sap= is given, so this shows the defaults: the raw form, dpf 14, with SAP
    // 10.
    const DmrPeerAction& raw = p.actions[4];
    EXPECT_EQ(raw.kind, DmrPeerAction::Kind::kShort);
    EXPECT_EQ(raw.dpf, 14);
    EXPECT_EQ(raw.sap, 10);
    EXPECT_EQ(raw.sp, 1);
    EXPECT_EQ(raw.dp, 2);
    EXPECT_EQ(raw.payload, (std::vector<uint8_t>{0x01, 0x48}));
    // The presence of dd= selects dpf 13, and the given sap=5 replaces the default of 10.
    const DmrPeerAction& defined = p.actions[5];
    EXPECT_EQ(defined.dpf, 13);
    EXPECT_EQ(defined.dd, 1);
    EXPECT_EQ(defined.sap, 5);
    EXPECT_TRUE(defined.group);
    EXPECT_TRUE(defined.confirmed);
    EXPECT_EQ(defined.payload.size(), 3u);
    EXPECT_EQ(p.actions[6].status, std::optional<uint16_t>(700));
    EXPECT_TRUE(p.actions[6].payload.empty());
    ASSERT_EQ(p.answers.size(), 1u);
    // Written in decimal in the air file: 61 is 0x3D, the opcode of a CSBK that starts with 0xBD.
    EXPECT_EQ(p.answers[0].opcode, 61);
    ASSERT_EQ(f.dmr_repeater.size(), 1u);
    EXPECT_EQ(f.dmr_repeater[0].downlink_hz, 430012500u);
    EXPECT_EQ(f.dmr_repeater[0].timeslot, 2u);
    // Seconds with a fraction become whole microseconds: 1.5 gives 1500000, and the wake time 0.5
    // gives 500000.
    EXPECT_EQ(f.dmr_repeater[0].hang_us, 1500000u);
    EXPECT_EQ(f.dmr_repeater[0].wake_at_us, (std::vector<uint64_t>{500000}));

    // Several entries sit one past a limit: address 16777216 is 2^24, opcode 64 needs a seventh
    // bit and status 1024 an eleventh. The others leave out a required setting or combine settings
    // that exclude each other, such as dd= with ports or status= with data.
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"dmr-peer freq=1 respond=maybe\n", "bad value in 'respond=maybe'"},
        {"dmr-peer freq=1 address=16777216\n", "bad value in 'address=16777216'"},
        {"dmr-peer freq=1\n at 1 csbk 0102\n", "a CSBK is 10 bytes"},
        {"dmr-peer freq=1\n at 1 voice\n", "to= is missing"},
        {"dmr-peer freq=1\n at 1 data to=5\n", "the data (HEX or bytes=N) is missing"},
        {"dmr-peer freq=1\n at 1 data to=5 rate=2 00\n", "bad setting 'rate=2'"},
        {"dmr-peer freq=1\n on csbk 64 answer 00000000000000000000\n", "expected 'on csbk OPCODE answer HEX'"},
        {"dmr-peer freq=1\n at 1 short to=5\n", "the data (HEX, bytes=N or status=N) is missing"},
        {"dmr-peer freq=1\n at 1 short to=5 dd=1 sp=2 00\n", "dd= (defined short data) takes no ports"},
        {"dmr-peer freq=1\n at 1 short to=5 status=3 0102\n", "status= is a header alone"},
        {"dmr-peer freq=1\n at 1 short to=5 status=1024\n", "bad setting 'status=1024'"},
        {"dmr-peer freq=1\n at 1 short to=5 rate=3/4 00\n", "bad setting 'rate=3/4'"},
        {"dmr-repeater freq=1\n", "downlink= is missing"},
        {"dmr-repeater freq=1 downlink=2\n at 1 sleep\n", "expected 'at SECONDS wake'"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.text);
        // Parses into the same f that p, raw and defined refer to, so those references must not be
        // used from here on.
        EXPECT_FALSE(sim::ParseAirFile(b.text, &f, &error));
        EXPECT_NE(error.find(b.error), std::string::npos) << error;
    }
    // The example file reads (the tests run from the build folder).
    const std::string here = __FILE__;
    // Goes from this source file's folder up two levels to the root of the tree, so the example is
    // found without a copy in the build folder.
    const std::string example = here.substr(0, here.rfind('/')) + "/../../sim/air/examples/dmr-repeater.air";
    sim::AirFile ex;
    ASSERT_TRUE(sim::ReadAirFile(example, &ex, &error)) << error;
    EXPECT_EQ(ex.dmr_repeater.size(), 1u);
    ASSERT_EQ(ex.dmr_peer.size(), 2u);
    EXPECT_EQ(ex.dmr_peer[0].tx_hz, 438012500u);
}

}  // namespace

}  // namespace dmr_stations_test
