// The scripted equipment behind the external link, on a hand-driven clock:
// what it hears of the radio's records, the session it keeps, and the
// answers its rules and timed script send, with their times and bodies.
#include "sim/dmr_link_peer.h"

#include <gtest/gtest.h>

#include "sim/dmr_link_wire.h"

#include <string>
#include <vector>

namespace dmr_link_peer_test {

namespace {

using sim::DmrLinkPeer;
using sim::DmrLinkPeerAnswer;
using sim::DmrLinkPeerRule;

// The radio's records as the link hands them over.
std::vector<uint8_t> Configure(uint16_t word, uint8_t mode, uint8_t code) {
    return {0, 0, 0, 7, static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word), mode, code};
}
std::vector<uint8_t> End(uint16_t word) {
    return {0, 0, 0, 9, static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
}
std::vector<uint8_t> Block(uint16_t word, uint8_t link_type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> r(48, 0);
    r[4] = static_cast<uint8_t>(word >> 8);
    r[5] = static_cast<uint8_t>(word);
    r[6] = link_type;
    r[7] = 2;
    r[10] = 1;  // confirmed
    r[16] = 0;
    r[17] = 0x12;
    r[18] = 0x34;
    r[19] = 0x56;
    r[20] = 0xFF;
    for (size_t i = 0; i < data.size(); ++i) r[21 + i] = data[i];
    r[45] = static_cast<uint8_t>(data.size());
    return r;
}

class DmrLinkPeerTest : public ::testing::Test {
protected:
    sim::air::ManualClock clock{1000000};
    std::vector<std::string> log;
    std::string port;  // what the peer wrote on the radio's port
    DmrLinkPeer peer{clock, 4, [this](const std::string& s) { log.push_back(s); },
                     [this](const std::string& line) { port += line; }};
    const std::vector<DmrLinkPeer::Sent>& out = peer.sent();

    // Every record sent went on the port as its hex line, in order.
    void TearDown() override {
        std::string lines;
        for (const DmrLinkPeer::Sent& s : out) lines += sim::DmrLinkWireLine(sim::DmrLinkWireEncode(s.kind, s.body));
        EXPECT_EQ(port, lines);
    }

    void Feed(uint32_t kind, const std::vector<uint8_t>& record) {
        peer.OnRecord(kind, record.data(), static_cast<uint32_t>(record.size()));
    }
};

// Configure and end are answered with status records carrying the word of
// the record that triggered them, after the rule's delay; the peer keeps
// the configured word until the end; a rule with n answers only the n-th.
TEST_F(DmrLinkPeerTest, SessionRecordsAreAnsweredByRule) {
    peer.On({.on_kind = 1, .answers = {{.kind = DmrLinkPeerAnswer::kStatus, .delay_us = 20000, .event_code = 2,
                                        .level_db = 73}}});
    peer.On({.on_kind = 2, .nth = 2, .answers = {{.kind = DmrLinkPeerAnswer::kStatus, .event_code = 0}}});
    Feed(1, Configure(0x4005, 7, 9));
    EXPECT_EQ(peer.channel_word(), 0x4005);
    clock.Advance(19999);
    EXPECT_TRUE(out.empty());
    clock.Advance(1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].time_us, 1020000u);
    EXPECT_EQ(out[0].kind, 3);
    EXPECT_EQ(out[0].body, (std::vector<uint8_t>{0x40, 0x05, 2, 0, 0, 73}));

    Feed(2, End(0x4005));
    EXPECT_EQ(peer.channel_word(), 0);
    clock.Advance(100000);
    EXPECT_EQ(out.size(), 1u) << "only the second end is answered";
    Feed(1, Configure(0x8006, 8, 1));
    Feed(2, End(0x8006));
    clock.Advance(100000);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].body, (std::vector<uint8_t>{0x80, 0x06, 0, 0, 0, 70})) << "the end's answer, at once";
    EXPECT_EQ(out[2].body, (std::vector<uint8_t>{0x80, 0x06, 2, 0, 0, 73})) << "the configure's, 20 ms on";

    ASSERT_EQ(peer.heard().size(), 4u);
    EXPECT_EQ(peer.heard()[0].stamp, 7u);
    EXPECT_NE(log[0].find("dmr-link-peer 4: air 1.000000 hear configure word=0x4005 mode=7 code=9"),
              std::string::npos)
        << log[0];
}

// A data answer goes as records of the rate's block bytes 60 ms apart, more
// follows on all but the last, the error flag on the chosen record; block
// records of another link type neither count for the rule nor join the
// peer's gathered data.
TEST_F(DmrLinkPeerTest, DataAnswersAreSplitIntoPacedRecords) {
    std::vector<uint8_t> message(30);
    for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i + 1);
    peer.On({.on_kind = 8,
             .link_type = 6,
             .nth = 2,
             .answers = {{.kind = DmrLinkPeerAnswer::kData, .delay_us = 5000, .link_type = 6, .rate_code = 0,
                          .data = message, .error_records = {1}}}});
    Feed(1, Configure(0x4005, 7, 9));
    Feed(8, Block(0x4005, 6, {1, 2, 3}));
    Feed(8, Block(0x4005, 1, {9, 9}));
    Feed(8, Block(0x4005, 6, {4}));
    EXPECT_EQ(peer.BlockData(6), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(peer.BlockData(1), (std::vector<uint8_t>{9, 9}));
    clock.Advance(1000000);
    ASSERT_EQ(out.size(), 3u);
    const struct {
        uint64_t time_us;
        uint8_t more;
        uint8_t error;
        uint8_t length;
        uint8_t first;
    } expected[] = {{1005000, 1, 0, 12, 1}, {1065000, 1, 1, 12, 13}, {1125000, 0, 0, 6, 25}};
    for (size_t i = 0; i < 3; ++i) {
        const DmrLinkPeer::Sent& o = out[i];
        EXPECT_EQ(o.kind, 9);
        ASSERT_EQ(o.body.size(), 33u);
        EXPECT_EQ(o.time_us, expected[i].time_us) << i;
        EXPECT_EQ(o.body[0] << 8 | o.body[1], 0x4005) << i;
        EXPECT_EQ(o.body[2], 6);
        EXPECT_EQ(o.body[3], 0);
        EXPECT_EQ(o.body[4], expected[i].more) << i;
        EXPECT_EQ(o.body[5], expected[i].error) << i;
        EXPECT_EQ(o.body[8], expected[i].first) << i;
        EXPECT_EQ(o.body[32], expected[i].length) << i;
    }
    ASSERT_GE(peer.heard().size(), 2u);
    EXPECT_EQ(peer.heard()[1].link_type, 6);
    EXPECT_NE(log[1].find("block word=0x4005 link=6 rate=0 confirmed=1 group=0 to=0x123456 length=3"),
              std::string::npos)
        << log[1];
}

// Timed answers go at their air time with the session's word (or the one
// they name); a destroyed peer sends nothing more.
TEST_F(DmrLinkPeerTest, TimedAnswersUseTheSessionWord) {
    const std::array<uint8_t, 9> lc = {0, 0, 0, 0, 0, 0x11, 0, 0, 0x22};
    peer.At(1500000, {.kind = DmrLinkPeerAnswer::kVoiceReceived, .level_db = 80, .lc = lc});
    peer.At(1600000, {.kind = DmrLinkPeerAnswer::kVoiceEnded, .lc = lc, .channel_word = 0x8005});
    Feed(1, Configure(0x4005, 7, 9));
    clock.Advance(1000000);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].time_us, 1500000u);
    EXPECT_EQ(out[0].kind, 6);
    EXPECT_EQ(out[0].body, (std::vector<uint8_t>{0x40, 0x05, 0, 80, 0, 0, 0, 0, 0, 0x11, 0, 0, 0x22}));
    EXPECT_EQ(out[1].kind, 7);
    EXPECT_EQ(out[1].body[0] << 8 | out[1].body[1], 0x8005);
    EXPECT_EQ(peer.sent().size(), 2u);
}

// The radio's characters on the port: a line split over two reads is one
// configure record; a line of a type the radio never sends and a line with
// an odd digit count are dropped; the rule answers the configure alone.
TEST_F(DmrLinkPeerTest, PortLinesAreDecodedIntoRecords) {
    peer.On({.on_kind = 1, .answers = {{.kind = DmrLinkPeerAnswer::kStatus, .event_code = 2}}});
    const std::string text = "01080000074005\r0307abcd01ef23\r12345\r0108000007400579\r";
    peer.OnBytes(reinterpret_cast<const uint8_t*>(text.data()), 20);
    peer.OnBytes(reinterpret_cast<const uint8_t*>(text.data()) + 20, text.size() - 20);
    ASSERT_EQ(peer.heard().size(), 1u);
    EXPECT_EQ(peer.heard()[0].kind, 1u);
    EXPECT_EQ(peer.heard()[0].bytes, (std::vector<uint8_t>{0, 0, 0, 7, 0x40, 0x05, 7, 9}));
    EXPECT_EQ(peer.channel_word(), 0x4005);
    clock.Advance(0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(port, "03074005020046\r");
}

}  // namespace

}  // namespace dmr_link_peer_test
