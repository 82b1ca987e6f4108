// The FFSK message peer: the golden frame both ways, the payload's packing,
// and the answer by address and script; on the air: the frame in the
// link's codeword blocks heard, answered with a checked one-word block
// after the hold time, silent by script, and its own texts.
#include "sim/ffsk_message_peer.h"

#include <gtest/gtest.h>

#include "sim/air/air.h"
#include "sim/air/air_world.h"
#include "sim/air/ffsk_station.h"

namespace ffsk_message_peer_test {

namespace {

using sim::FfskMessageFrame;

TEST(FfskMessagePeer, GoldenFrameBothWays) {
    FfskMessageFrame f;
    f.kind = 0x44;
    f.time_units = 3;
    f.address = "00000042";
    f.payload = {'H', 'i'};
    const std::vector<uint16_t> golden = {0x7344, 0x0F00, 0x0330, 0x3030, 0x3030, 0x3034, 0x3248, 0x6900};
    EXPECT_EQ(sim::EncodeFfskMessage(f), golden);
    FfskMessageFrame back;
    ASSERT_TRUE(sim::DecodeFfskMessage(golden, &back));
    EXPECT_EQ(back.kind, 0x44);
    EXPECT_EQ(back.time_units, 3);
    EXPECT_EQ(back.address, "00000042");
    EXPECT_EQ(back.payload, (std::vector<uint8_t>{'H', 'i'}));
}

TEST(FfskMessagePeer, NoFrameCases) {
    const struct {
        const char* what;
        std::vector<uint16_t> words;
    } cases[] = {
        {"other mark", {0x7244, 0x0F00, 0x0330, 0x3030, 0x3030, 0x3034, 0x3248, 0x6900}},
        {"word 1 low byte", {0x7344, 0x0F01, 0x0330, 0x3030, 0x3030, 0x3034, 0x3248, 0x6900}},
        {"length beyond the words", {0x7344, 0x2000, 0x0330, 0x3030, 0x3030, 0x3034, 0x3248}},
        {"length under 13", {0x7344, 0x0C00, 0x0330, 0x3030, 0x3030, 0x3034, 0x3248}},
        {"too short", {0x7344, 0x0D00}},
    };
    for (const auto& c : cases) {
        FfskMessageFrame f;
        EXPECT_FALSE(sim::DecodeFfskMessage(c.words, &f)) << c.what;
    }
}

TEST(FfskMessagePeer, AnswersItsOwnAddressAfterTheHold) {
    sim::FfskMessagePeer peer({"00000042", 1100, 0x7302, false});
    FfskMessageFrame f;
    f.address = "00000042";
    f.payload = {'H', 'i'};
    auto a = peer.OnBlock(sim::EncodeFfskMessage(f), 5'000'000);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->at_us, 6'100'000u);
    EXPECT_EQ(a->words, (std::vector<uint16_t>{0x7302}));
    f.address = "00000043";
    EXPECT_FALSE(peer.OnBlock(sim::EncodeFfskMessage(f), 0).has_value());
    f.address = "0000004*";
    EXPECT_TRUE(peer.OnBlock(sim::EncodeFfskMessage(f), 0).has_value());
    peer.SetSilent(true);
    f.address = "00000042";
    EXPECT_FALSE(peer.OnBlock(sim::EncodeFfskMessage(f), 0).has_value());
    EXPECT_EQ(peer.received().size(), 4u);
}

TEST(FfskMessagePeer, CodewordBlocksAsTheLinkSendsThem) {
    FfskMessageFrame f;
    f.address = "00000042";
    f.payload = {'H', 'i'};
    // "Hi": one block of 15 bytes, the odd last byte 0x55.
    auto blocks = sim::FfskCodewordBlocks(sim::EncodeFfskMessage(f), 15);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].count, 15);
    EXPECT_EQ(blocks[0].words.back(), 0x6955);
    // 40 bytes of payload: 53 bytes in 27 words, a full first block of 23
    // and a second that repeats word 0 with bit 0 set.
    f.payload.assign(40, 'x');
    const auto words = sim::EncodeFfskMessage(f);
    blocks = sim::FfskCodewordBlocks(words, 53);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].count, 46);
    EXPECT_EQ(blocks[0].words.size(), 23u);
    EXPECT_EQ(blocks[1].words.front(), 0x7345);
    EXPECT_EQ(blocks[1].count, 2 * 5 - 1);
}

// ---- on the air: a manual clock, the peer and a test station that sends
// the link's blocks and collects what it hears.

constexpr uint32_t kFreq = 445100000;
constexpr uint32_t kTester = 1000;

struct Heard {
    uint64_t start_us = 0;
    std::vector<uint16_t> words;  // 16-bit words from the first bit
};

struct Air {
    sim::air::ManualClock clock{1'000'000};
    sim::air::Medium medium{clock};
    std::vector<Heard> heard;
    std::vector<std::string> log;
    std::unique_ptr<sim::FfskPeerStation> peer;

    explicit Air(const std::string& station_text) {
        sim::AirFile file;
        std::string error;
        EXPECT_TRUE(sim::ParseAirFile(station_text, &file, &error)) << error;
        medium.Join(kTester, [this](const sim::air::Reception& r) {
            if (r.kind == sim::air::ReceptionKind::kStart) heard.push_back(Heard{r.time_us, {}});
            if (r.kind != sim::air::ReceptionKind::kBits || heard.empty()) return;
            auto& h = heard.back();
            for (unsigned i = 0; i < r.count; ++i) {
                static unsigned bits = 0;
                static uint16_t word = 0;
                if (r.first_bit == 0 && i == 0) bits = 0;
                word = static_cast<uint16_t>(word << 1 | ((r.bits >> (r.count - 1 - i)) & 1u));
                if (++bits % 16 == 0) h.words.push_back(word);
            }
        });
        medium.Tune(kTester, kFreq);
        if (!file.ffsk_peer.empty()) {
            peer = std::make_unique<sim::FfskPeerStation>(medium, file.ffsk_peer.front(),
                                                          [this](const std::string& line) { log.push_back(line); });
        }
    }

    // The radio's frame as its link sends it: the identity prefix (another
    // sync word), 0xAAAA, then sync, header, data and check per block.
    void SendFrame(uint64_t at_us, const FfskMessageFrame& f) {
        std::vector<uint16_t> w = {0xAAAA, 0x1234, 8, 0x3030, 0x3030, 0x3130, 0x3031, 0x0000, 0xAAAA};
        const auto frame = sim::EncodeFfskMessage(f);
        for (const auto& b : sim::FfskCodewordBlocks(frame, static_cast<unsigned>(f.payload.size() + 13))) {
            std::vector<uint16_t> checked = {b.count};
            checked.insert(checked.end(), b.words.begin(), b.words.end());
            w.push_back(0x3B28);
            w.insert(w.end(), checked.begin(), checked.end());
            w.push_back(sim::FfskBlockCheck(checked));
        }
        clock.RunUntil(at_us - 2000);
        const uint64_t id = medium.Announce({kTester, kFreq, at_us, sim::air::EmissionKind::kFfsk, 0});
        ASSERT_NE(id, 0u);
        for (uint16_t x : w) medium.AppendBits(id, x, 16);
        medium.Close(id);
    }
};

FfskMessageFrame Frame(const char* address, size_t length) {
    FfskMessageFrame f;
    f.time_units = 15;
    f.address = address;
    for (size_t i = 0; i < length; ++i) f.payload.push_back(static_cast<uint8_t>('a' + i % 26));
    return f;
}

TEST(FfskPeerStation, AnswersItsFramesWithACheckedBlockAfterTheHold) {
    const struct {
        const char* what;
        const char* address;
        size_t length;
        bool answered;
    } cases[] = {
        {"one block", "00000042", 2, true},
        {"three blocks", "00000042", 60, true},
        {"a wildcard", "0000004*", 5, true},
        {"another address", "00000043", 5, false},
    };
    for (const auto& c : cases) {
        Air air("ffsk-peer id=7 freq=445100000 address=00000042 hold=2500 answer=0x1234\n");
        air.SendFrame(2'000'000, Frame(c.address, c.length));
        air.clock.RunUntil(20'000'000);
        const auto& got = air.peer->peer().received();
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_EQ(got[0].address, c.address) << c.what;
        EXPECT_EQ(got[0].payload, Frame(c.address, c.length).payload) << c.what;
        EXPECT_EQ(got[0].time_units, 15) << c.what;
        ASSERT_EQ(air.heard.size(), c.answered ? 1u : 0u) << c.what;
        if (!c.answered) continue;
        // The answer starts 2.5 s after the frame's last bit (the frame
        // itself lasts under 60 words).
        const auto& h = air.heard[0];
        EXPECT_EQ(air.peer->answers_sent(), 1u);
        // Preamble, sync, count 2, the word, its check.
        ASSERT_GE(h.words.size(), 6u) << c.what;
        EXPECT_EQ(h.words[2], 0x3B28);
        EXPECT_EQ(h.words[3], 2);
        EXPECT_EQ(h.words[4], 0x1234);
        EXPECT_EQ(h.words[5], sim::FfskBlockCheck({2, 0x1234}));
        EXPECT_GT(h.start_us, 2'000'000u + 2'500'000u) << c.what;
        EXPECT_LT(h.start_us, 2'000'000u + 2'500'000u + sim::air::BitsToUs(16 * 60)) << c.what;
    }
}

// As the far end of a radio modem it sends back the bytes of every block of
// an emission, whatever its last word (the radio's transparent segments
// carry two zero words instead of a check word), as checked blocks of at
// most 46 bytes in one emission after the hold.
TEST(FfskPeerStation, EchoesTheBytesOfAnEmission) {
    Air air("ffsk-peer id=7 freq=445100000 echo=1 hold=2500\n");
    // A 3-byte data block without a check word, then a 46-byte segment.
    std::vector<uint16_t> w = {0xAAAA, 0x3B28, 3, 0x6869, 0x2155, 0x0000};
    std::vector<uint8_t> bytes = {'h', 'i', '!'};
    w.insert(w.end(), {0xAAAA, 0x3B28, 46});
    for (unsigned i = 0; i < 23; ++i) {
        w.push_back(static_cast<uint16_t>(('a' + i % 26) << 8 | ('A' + i % 26)));
        bytes.push_back(static_cast<uint8_t>('a' + i % 26));
        bytes.push_back(static_cast<uint8_t>('A' + i % 26));
    }
    w.insert(w.end(), {0x0000, 0x0000});
    air.clock.RunUntil(2'000'000 - 2000);
    const uint64_t id = air.medium.Announce({kTester, kFreq, 2'000'000, sim::air::EmissionKind::kFfsk, 0});
    ASSERT_NE(id, 0u);
    for (uint16_t x : w) air.medium.AppendBits(id, x, 16);
    air.medium.Close(id);
    air.clock.RunUntil(20'000'000);
    ASSERT_EQ(air.heard.size(), 1u);
    EXPECT_EQ(air.peer->echoes_sent(), 1u);
    // Two preamble words, then a block of 46 bytes and one of the last 3.
    std::vector<uint16_t> expected = {0xAAAA, 0xAAAA};
    const std::vector<uint8_t> first(bytes.begin(), bytes.begin() + 46);
    const std::vector<uint8_t> rest(bytes.begin() + 46, bytes.end());
    for (const auto& block : {sim::FfskBlockWords(first, 0x3B28, 0), sim::FfskBlockWords(rest, 0x3B28, 0)}) {
        expected.insert(expected.end(), block.begin(), block.end());
    }
    EXPECT_EQ(air.heard[0].words, expected);
    const uint64_t end = 2'000'000 + sim::air::BitsToUs(16 * w.size());
    EXPECT_GE(air.heard[0].start_us, end + 2'500'000);
    EXPECT_LT(air.heard[0].start_us, end + 2'600'000);
}

TEST(FfskPeerStation, ScriptSilencesItAndSendsItsOwnTexts) {
    Air air(
        "ffsk-peer id=7 freq=445100000 address=00000042\n"
        "  at 3 silent on\n"
        "  at 6 silent off\n"
        "  at 9 message 00001001 Hello there\n");
    air.SendFrame(2'000'000, Frame("00000042", 2));   // answered
    air.SendFrame(4'000'000, Frame("00000042", 2));   // silent
    air.SendFrame(7'000'000, Frame("00000042", 2));   // answered again
    air.clock.RunUntil(12'000'000);
    EXPECT_EQ(air.peer->peer().received().size(), 3u);
    EXPECT_EQ(air.peer->answers_sent(), 2u);
    EXPECT_EQ(air.peer->frames_sent(), 1u);
    ASSERT_EQ(air.heard.size(), 3u);
    // The third emission is the text: one block whose words decode.
    const auto& w = air.heard[2].words;
    ASSERT_GE(w.size(), 4u);
    EXPECT_EQ(w[2], 0x3B28);
    const uint16_t count = w[3];
    EXPECT_EQ(count, 11 + 13);
    const std::vector<uint16_t> data(w.begin() + 4, w.begin() + 4 + (count + 1) / 2);
    FfskMessageFrame f;
    ASSERT_TRUE(sim::DecodeFfskMessage(data, &f));
    EXPECT_EQ(f.address, "00001001");
    EXPECT_EQ(std::string(f.payload.begin(), f.payload.end()), "Hello there");
    EXPECT_EQ(w[4 + (count + 1) / 2], sim::FfskBlockCheck(std::vector<uint16_t>(w.begin() + 3, w.begin() + 4 + (count + 1) / 2)));
}

// With a second sync word its own texts begin with its identity prefix: that
// word, the count 8, its address two characters a word and their check;
// the frame's block follows in the same emission.
TEST(FfskPeerStation, ItsTextsBeginWithItsIdentityPrefix) {
    Air air(
        "ffsk-peer id=7 freq=445100000 address=00000042 prefix=0xC4D7\n"
        "  at 2 message 00001001 Hi\n");
    air.clock.RunUntil(4'000'000);
    ASSERT_EQ(air.heard.size(), 1u);
    const auto& w = air.heard[0].words;
    const std::vector<uint16_t> identity = {8, 0x3030, 0x3030, 0x3030, 0x3432};
    std::vector<uint16_t> expected = {0xAAAA, 0xAAAA, 0xC4D7};
    expected.insert(expected.end(), identity.begin(), identity.end());
    expected.push_back(sim::FfskBlockCheck(identity));
    expected.push_back(0x3B28);
    ASSERT_GE(w.size(), expected.size());
    EXPECT_EQ(std::vector<uint16_t>(w.begin(), w.begin() + static_cast<long>(expected.size())), expected);
}

TEST(FfskPeerStation, AirFileFaultsNameTheLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"ffsk-peer id=7\n", "line 1: freq= is missing"},
        {"ffsk-peer freq=1 address=0042\n", "line 1: bad value in 'address=0042'"},
        {"ffsk-peer freq=1 colour=red\n", "line 1: unknown key 'colour'"},
        {"ffsk-peer freq=1\n at 2 shout\n", "line 2: expected 'at SECONDS silent on|off'"},
        {"ffsk-peer freq=1\n at 2 message 0042 Hi\n", "line 2: the address has 8 characters"},
        {"ffsk-peer freq=1 prefix=0\n", "line 1: bad value in 'prefix=0'"},
    };
    for (const auto& c : cases) {
        sim::AirFile file;
        std::string error;
        EXPECT_FALSE(sim::ParseAirFile(c.text, &file, &error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " -> " << error;
    }
    sim::AirFile file;
    std::string error;
    ASSERT_TRUE(sim::ParseAirFile("ffsk-peer id=4 freq=5 send=6 level=-50 sync=0x1111 address=ABCDEFGH hold=7 "
                                  "answer=9 silent=1 prefix=0xC4D7\n",
                                  &file, &error))
        << error;
    ASSERT_EQ(file.ffsk_peer.size(), 1u);
    const auto& p = file.ffsk_peer[0];
    EXPECT_EQ(p.id, 4u);
    EXPECT_EQ(p.freq_hz, 5u);
    EXPECT_EQ(p.send_hz, 6u);
    EXPECT_EQ(p.level_dbm, -50);
    EXPECT_EQ(p.sync, 0x1111);
    EXPECT_EQ(p.peer.address, "ABCDEFGH");
    EXPECT_EQ(p.peer.hold_ms, 7u);
    EXPECT_EQ(p.peer.answer_word, 9);
    EXPECT_TRUE(p.peer.silent);
    EXPECT_EQ(p.prefix, 0xC4D7);
}

}  // namespace

}  // namespace ffsk_message_peer_test
