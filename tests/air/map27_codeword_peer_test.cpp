// The control channel's script played through the MAP27 codeword
// interface: the blocks the peer hands the radio, and its answers to the
// blocks the radio sends.
#include "sim/air/map27_codeword_peer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace map27_codeword_peer_test {

namespace {

using sim::Map27CodewordPeer;
using sim::MptCcLogEntry;
using Block = std::vector<uint8_t>;

sim::MptControlChannelConfig Parse(const std::string& text) {
    std::vector<sim::AirFileLine> lines;
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);) lines.push_back({++n, line});
    sim::MptControlChannelConfig config;
    std::string error;
    EXPECT_TRUE(sim::ParseMptControlChannel(lines, &config, &error)) << error;
    return config;
}

Block Item(uint64_t field) {
    Block b;
    const uint64_t cw = sim::MptEncode(field);
    for (int i = 7; i >= 0; --i) b.push_back(static_cast<uint8_t>(cw >> (8 * i)));
    return b;
}

Block Cat(std::initializer_list<Block> parts) {
    Block out;
    for (const Block& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A block the radio sends: the type 3 header of a control-channel
// transmission, then the codewords.
Block RadioBlock(const std::vector<uint64_t>& fields) {
    Block b = {3, 0x80 | 0x20 | 0x08 | 0x01, 0x01, 25, static_cast<uint8_t>(fields.size()), 0, 40, 5, 1, 0, 0xC4, 0xD7};
    for (uint64_t f : fields) {
        const Block item = Item(f);
        b.insert(b.end(), item.begin(), item.end());
    }
    return b;
}

TEST(Map27CodewordPeer, StartsWithTheControlChannelStreamAndItsStatus) {
    Map27CodewordPeer peer(Parse("mpt-cc freq=1 sys=0x1234 chan=0x101 level=-70 start=0.2 frame=2"));
    EXPECT_TRUE(peer.Poll(199999).empty());
    const std::vector<Block> blocks = peer.Poll(200000);
    ASSERT_EQ(blocks.size(), 2u);
    // Type 2, channel 0x101, segment 0 of 0 with two items: the CCSC (its
    // check field the sync word, as the interface looks for), the ALOHA.
    const Block stream = Cat({{2, 0x01, 0x01, 0x02},
                              {0x12, 0x34, 0x42, 0x21, 0xAA, 0xAA, 0xC4, 0xD7},
                              Item(0x800004000000 | (0x1 << 14) | 2)});
    EXPECT_EQ(blocks[0], stream);
    // Status only (no items): carrier, data, insert, level -70 dBm = 50.
    EXPECT_EQ(blocks[1], (Block{3, 0x80 | 0x20 | 0x08 | 0x01, 0x01, 50, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(peer.Poll(10000000).empty());
}

TEST(Map27CodewordPeer, LevelByteIsDecibelsAboveMinus120Clamped) {
    const struct {
        int dbm;
        uint8_t byte;
    } cases[] = {{-120, 0}, {-130, 0}, {-57, 63}, {-20, 63}, {-95, 25}};
    for (const auto& c : cases) EXPECT_EQ(sim::Map27LevelByte(c.dbm), c.byte) << c.dbm;
}

TEST(Map27CodewordPeer, ScriptedMessagesAreInsertsPacedByTheirLength) {
    Map27CodewordPeer peer(Parse(R"(mpt-cc freq=1 sys=0x1234 chan=3
        at 1 send AHY prefix=2 ident1=100 e=1 data=0x0123456789AB data=0x000000000001
        at 1 send ACKI prefix=2 ident1=101
    )"));
    ASSERT_EQ(peer.Poll(0).size(), 2u);
    EXPECT_TRUE(peer.Poll(999999).empty());
    std::vector<Block> blocks = peer.Poll(1000000);
    ASSERT_EQ(blocks.size(), 1u);
    const Block header = {3, 0x80 | 0x20 | 0x08, 3, 50, 3, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(blocks[0], Cat({header, Item(0x800004400000 | (2ull << 40) | (100ull << 27) | 1),
                              Item(0x0123456789AB), Item(0x000000000001)}));
    // Three items: the next insert waits 350 ms.
    EXPECT_TRUE(peer.Poll(1349999).empty());
    blocks = peer.Poll(1350000);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].size(), 20u);
    EXPECT_EQ(blocks[0][4], 1);
}

TEST(Map27CodewordPeer, TrafficChannelMessagesAreTrafficBlocks) {
    Map27CodewordPeer peer(Parse(R"(mpt-cc freq=1 sys=0x1234 chan=3 traffic=0x105:170100000
        at 1 send MAINT tc=0x105 prefix=1 ident1=2 oper=3
        at 1 send ACK tc=0x105 prefix=1 ident1=3 data=0x000000000042
        at 1 send AHY prefix=1 ident1=4
    )"));
    peer.Poll(0);
    // An insert and a traffic block at once; traffic blocks paced an item a tick.
    std::vector<Block> blocks = peer.Poll(1000000);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0][1], 0x80 | 0x20 | 0x08);
    const Block header = {3, 0x80 | 0x08 | 0x01, 0x05, 50, 1, 0, 0, 0, 0, 0, 0x3B, 0x28};
    EXPECT_EQ(blocks[1], Cat({header, Item(0x800004640000 | (1ull << 40) | (2ull << 27) | (3ull << 5))}));
    EXPECT_TRUE(peer.Poll(1099999).empty());
    blocks = peer.Poll(1100000);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0][4], 2);
    EXPECT_EQ(Block(blocks[0].begin(), blocks[0].begin() + 3), (Block{3, 0x89, 0x05}));
    EXPECT_EQ(peer.log().back().freq_hz, 170100000u);
}

// A declared traffic channel keeps its carrier for a radio listening on
// it: a status-only traffic block (carrier, no data) follows the GTC that
// assigns it at once, and a traffic block sent on it once that has played
// (the interface drops a played block's carrier). A GTC to an undeclared
// channel brings none.
TEST(Map27CodewordPeer, TrafficChannelCarrierAfterItsGtcAndAfterEachBlock) {
    Map27CodewordPeer peer(Parse(R"(mpt-cc freq=1 sys=0x1234 chan=3 traffic=0x105:170100000
        at 1 send GTC prefix=1 ident1=2 ident2=7 chan=0x105
        at 2 send GTC prefix=1 ident1=2 ident2=7 chan=0x106
        at 3 send MAINT tc=0x105 prefix=1 ident1=2 oper=3
    )"));
    peer.Poll(0);
    const Block carrier = {3, 0x80 | 0x01, 0x05, 50, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<Block> blocks = peer.Poll(1000000);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0][1], 0x80 | 0x20 | 0x08);
    EXPECT_EQ(blocks[1], carrier);
    EXPECT_EQ(peer.Poll(2000000).size(), 1u) << "no carrier for an undeclared channel";
    blocks = peer.Poll(3000000);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0][4], 1);
    // One item: played in a tick, the carrier a tick later.
    EXPECT_TRUE(peer.Poll(3099999).empty());
    blocks = peer.Poll(3100000);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], carrier);
    EXPECT_TRUE(peer.Poll(10000000).empty());
}

TEST(Map27CodewordPeer, RadioCodewordsAreHeardAndAnswered) {
    Map27CodewordPeer peer(Parse(R"(mpt-cc freq=170012500 uplink=165012500 sys=0x1234 chan=1 turn=10
        on RQR send ACK
        on RQS send ACKI
        on RQS send GTC chan=5
    )"));
    peer.Poll(0);
    const uint64_t rqr = 0x800004540000 | (3ull << 40) | (43ull << 27) | (8185ull << 5);
    const uint64_t rqs = 0x800004400000 | (3ull << 40) | (42ull << 27) | (200ull << 5);
    // A transmitter state block is no codeword.
    peer.OnRadioBlock(100000, {3, 0xE1, 0x01, 25, 0});
    Block bad = RadioBlock({rqs});
    bad[12 + 3] ^= 0x10;
    peer.OnRadioBlock(100000, bad);
    peer.OnRadioBlock(200000, RadioBlock({rqr, rqs}));
    std::vector<MptCcLogEntry> heard, bad_heard;
    for (const MptCcLogEntry& e : peer.log()) {
        if (e.kind == MptCcLogEntry::Kind::kHeard) heard.push_back(e);
        if (e.kind == MptCcLogEntry::Kind::kHeardBad) bad_heard.push_back(e);
    }
    ASSERT_EQ(bad_heard.size(), 1u);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].field, rqr);
    EXPECT_EQ(heard[1].field, rqs);
    EXPECT_EQ(sim::FormatMptCcLogEntry(heard[0]).find("air 0.200000 slot -1 freq 165012500 hear RQR"), 0u);

    // The block's air time (5 + 14 + 1 + 50 + 14 ms), then the turn-around.
    EXPECT_TRUE(peer.Poll(293999).empty());
    std::vector<Block> answers = peer.Poll(294000);
    ASSERT_EQ(answers.size(), 1u);
    // A registration answer: from the registration ident to the radio.
    EXPECT_EQ(Block(answers[0].begin() + 12, answers[0].end()),
              Item(0x800004200000 | (3ull << 40) | (8185ull << 27) | (43ull << 5)));
    // The answers to the RQS follow one by one, each after the last one's play time.
    answers = peer.Poll(444000);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(Block(answers[0].begin() + 12, answers[0].end()),
              Item(0x800004240000 | (3ull << 40) | (42ull << 27) | (200ull << 5)));
    answers = peer.Poll(594000);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(Block(answers[0].begin() + 12, answers[0].end()),
              Item(0x800000000000 | (3ull << 40) | (42ull << 27) | (5ull << 15) | (200ull << 2)));
    EXPECT_TRUE(peer.Poll(5000000).empty());
}

// A block the radio sends on a declared traffic channel (its header's
// channel) is heard on that channel's uplink and answered there with a
// traffic block; standard data with the data sync word. skip= and times=
// count a line's matches here as on the air.
TEST(Map27CodewordPeer, TrafficChannelBlocksAreHeardAndAnsweredThere) {
    Map27CodewordPeer peer(Parse(R"(mpt-cc freq=170012500 uplink=165012500 sys=0x1234 chan=1 dsync=0xB1E6 traffic=5:170100000
        on SITHN times=1 send SACKDN map=0x7FFFF
        on SITHN skip=1 send DACKDN code=8
        on MAINT send AHYP prefix=1 ident1=2001 ident2=300
    )"));
    peer.Poll(0);
    const uint64_t sithn = 0x800006E00000 | (300ull << 37) | (1ull << 27) | (8ull << 7) | (1ull << 1) | 1;
    const uint64_t maint = 0x800004640000 | (1ull << 40) | (2001ull << 27) | (5ull << 8);
    Block on_traffic = RadioBlock({sithn, 0x123456789ABC});
    on_traffic[1] = 0x80 | 0x08;  // a traffic-channel block of channel 5
    on_traffic[2] = 5;
    peer.OnRadioBlock(100000, on_traffic);
    peer.OnRadioBlock(1000000, on_traffic);
    Block maint_block = RadioBlock({maint});
    maint_block[1] = 0x80 | 0x08;
    maint_block[2] = 5;
    peer.OnRadioBlock(2000000, maint_block);
    std::vector<MptCcLogEntry> heard;
    for (const MptCcLogEntry& e : peer.log()) {
        if (e.kind == MptCcLogEntry::Kind::kHeard) heard.push_back(e);
    }
    ASSERT_EQ(heard.size(), 5u);
    for (const MptCcLogEntry& e : heard) EXPECT_EQ(e.freq_hz, 165100000u) << "the traffic channel's uplink";
    std::vector<Block> answers;
    size_t carriers = 0;  // the channel's carrier after each answer has played
    for (int64_t t = 0; t <= 5000000; t += 50000) {
        for (Block& b : peer.Poll(t)) {
            if ((b[4] & 0x0F) == 0) {
                ++carriers;
            } else {
                answers.push_back(std::move(b));
            }
        }
    }
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(carriers, 3u);
    const struct {
        uint64_t field;
        uint8_t sync_hi, sync_lo;
    } want[] = {{0x800006C00000 | (300ull << 37) | 0x7FFFF, 0xB1, 0xE6},
                {0x800006940000 | (300ull << 37) | 8, 0xB1, 0xE6},
                {0x800004540000 | (1ull << 40) | (2001ull << 27) | (300ull << 5), 0x3B, 0x28}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(answers[i][1] & 0x20, 0) << "a traffic block, not an insert";
        EXPECT_EQ(answers[i][2], 5) << i;
        EXPECT_EQ(answers[i][10], want[i].sync_hi) << i;
        EXPECT_EQ(answers[i][11], want[i].sync_lo) << i;
        EXPECT_EQ(Block(answers[i].begin() + 12, answers[i].end()), Item(want[i].field)) << i;
    }
}

// The radio's block is on the air for the time its header gives (the
// interface paces its blocks by the same rule).
TEST(Map27CodewordPeer, BlockAirTimeFromTheHeader) {
    const struct {
        uint8_t b4, b7, b8, b9;
        int64_t us;
    } cases[] = {{1, 5, 1, 0, 34000},  {12, 5, 1, 0, 584000}, {0, 5, 1, 0, 0},
                 {3, 5, 1, 0, 134000}, {0x13, 5, 1, 0, 150000}, {2, 5, 3, 2, (5 + 42 + 28 + 50 + 14) * 1000}};
    for (const auto& c : cases) {
        EXPECT_EQ(sim::Map27BlockAirUs({3, 0, 0, 25, c.b4, 0, 0, c.b7, c.b8, c.b9, 0, 0}), c.us) << int{c.b4};
    }
    EXPECT_EQ(sim::Map27BlockAirUs({3, 0xE1, 0x01, 25, 0}), 0) << "a transmitter state block";
}

}  // namespace

}  // namespace map27_codeword_peer_test
