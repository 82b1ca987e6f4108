// The scripted FFSK block sender: its coder against the radio's own check
// word, what it puts on the air and when, and its air-file form.
#include "sim/air/ffsk_station.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signalling/codeword/sig_codeword.h"
#include "signalling/packets/sig_packets.h"
#include "sim/air/air_world.h"

namespace ffsk_station_test {

namespace {

using sim::air::ManualClock;
using sim::air::Medium;
using sim::air::Reception;
using sim::air::ReceptionKind;

// The count word holds bytes, not words: 5 bytes fill three data words. The check word covers the
// count and the data, but neither preamble nor sync.
TEST(FfskStation, BlockFrameAndCheckWordAreWhatTheRadioChecks) {
    // Frame layout, with the odd last byte padded by 0x55.
    EXPECT_EQ(sim::FfskBlockWords({0x11, 0x22, 0x33, 0x44, 0x55}, 0x3B28, 1),
              (std::vector<uint16_t>{0xAAAA, 0x3B28, 5, 0x1122, 0x3344, 0x5555,
                                     sim::FfskBlockCheck({5, 0x1122, 0x3344, 0x5555})}));
    // The check word equals the radio's for blocks of every length class.
    const std::vector<std::vector<uint16_t>> cases = {
        {0},
        {1, 0x7F55},
        {2, 0xFFFF},
        {5, 0x1122, 0x3344, 0x5555},
        {46, 0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108, 0x109, 0x10A, 0x10B, 0x10C, 0x10D,
         0x10E, 0x10F, 0x110, 0x111, 0x112, 0x113, 0x114, 0x115, 0x116},
    };
    for (const auto& words : cases) {
        // Each case starts with its byte count, followed by the data words, two bytes to a word,
        // so 46 is followed by 23 words. The length passed to the radio's function is in words and
        // includes the count word.
        EXPECT_EQ(sim::FfskBlockCheck(words),
                  SIG_CheckWordCrc15(words.data(), static_cast<uint16_t>(words.size())))
            << words.size();
    }
}

// Collects what a medium listener receives, in order of arrival, so a test can check both the
// start and end events and the bits between them.
struct Heard {
    std::vector<Reception> all;
    // Bits run on from one reception to the next, since a reception need not end on a word
    // boundary. Start and end events do not reset the count, so two emissions would be joined. A
    // tail shorter than 16 bits is left out.
    std::vector<uint16_t> Words() const {  // the FFSK bits heard, 16 a word
        std::vector<uint16_t> out;
        uint32_t acc = 0;
        unsigned n = 0;
        for (const Reception& r : all) {
            if (r.kind != ReceptionKind::kBits) continue;
            // Bits already output stay in the upper part of acc and are dropped by the 16-bit
            // cast. Up to 15 bits can be left over, and these plus the new count must fit in 32.
            acc = acc << r.count | r.bits;
            n += r.count;
            while (n >= 16) {
                out.push_back(static_cast<uint16_t>(acc >> (n - 16)));
                n -= 16;
            }
        }
        return out;
    }
};

// One station with one block to send; the packet fields keep their defaults. Tests rely on id 3
// and this frequency in the log lines they compare.
sim::FfskStationConfig Config(uint64_t at_us, const std::vector<uint8_t>& bytes) {
    sim::FfskStationConfig c;
    c.id = 3;
    c.freq_hz = 170012500;
    c.level_dbm = -60;
    c.sends.push_back({at_us, bytes, "at ... send ..."});
    return c;
}

// A data packet is the radio's own packet image, and its coded words
// decode in the radio's receiver to the type and value sent.
TEST(FfskStation, DataPacketIsWhatTheRadioBuildsAndDecodes) {
    for (const auto& [type, value] : {std::pair<uint16_t, uint16_t>{0xD400, 0x1234}, {0xD430, 1001}, {0x8001, 0}}) {
        const std::vector<uint16_t> words = sim::DataPacketWords(type, value);
        uint16_t expected[SIG_PACKET_WORDS];
        SIG_BuildDataPacket(type, value, expected);
        EXPECT_EQ(words, std::vector<uint16_t>(expected, expected + SIG_PACKET_WORDS)) << std::hex << type;
        // Free of the differential coding, as the modem delivers them.
        uint16_t plain[SIG_PACKET_CODED_WORDS] = {};
        // The decoder starts from a previous bit of 1 and carries prev across word boundaries, so
        // it must not be reset for each word.
        unsigned prev = 1;
        for (unsigned w = 0; w < SIG_PACKET_CODED_WORDS; ++w) {
            for (int bit = 15; bit >= 0; --bit) {
                // A coded 1 repeats the previous plain bit and a coded 0 inverts it: from prev =
                // 1, coded 1, 0, 0 gives plain 1, 0, 1. The first six words come before the coded
                // part and are skipped.
                const unsigned b = ((words[6 + w] >> bit & 1u) ^ 1u) ^ prev;
                plain[w] = static_cast<uint16_t>(plain[w] | b << bit);
                prev = b;
            }
        }
        uint16_t t = 0, v = 0;
        ASSERT_EQ(SIG_DataPacketDecode(plain, &t, &v), 1u);
        EXPECT_EQ(t, type);
        EXPECT_EQ(v, value);

        // What the station hears: found after any leading bits; a flipped
        // bit fails the check word.
        std::vector<uint8_t> bits = {1, 0, 1};
        for (uint16_t w : words) {
            for (int b = 15; b >= 0; --b) bits.push_back(static_cast<uint8_t>(w >> b & 1u));
        }
        // Cleared so that the values checked below must come from the search, not from the decode
        // above.
        t = v = 0;
        ASSERT_TRUE(sim::FindDataPacket(bits, &t, &v));
        EXPECT_EQ(t, type);
        EXPECT_EQ(v, value);
        // Skips the 3 leading bits and the six words before the coded part, then flips coded bit
        // 20, which is in the second coded word.
        bits[3 + 16 * 6 + 20] ^= 1u;
        EXPECT_FALSE(sim::FindDataPacket(bits, &t, &v));
        bits.resize(3 + 16 * 12);
        EXPECT_FALSE(sim::FindDataPacket(bits, &t, &v));
    }
}

TEST(FfskStation, SendsItsBlockAtTheScriptedTimeAnnouncedAheadAndLogsIt) {
    ManualClock clock(1000000);
    Medium medium(clock);
    Heard heard;
    std::vector<uint64_t> heard_at;
    // The listener joins under its own id, 9, and must also be tuned to the station's frequency to
    // hear it.
    medium.Join(9, [&](const Reception& r) {
        heard.all.push_back(r);
        heard_at.push_back(clock.Now());
    });
    medium.Tune(9, 170012500);
    std::vector<std::string> log;
    sim::FfskStation station(medium, Config(2000000, {0x41, 0x42, 0x43}),
                             [&](const std::string& s) { log.push_back(s); });
    // One microsecond before the preparation time nothing may be logged; at that time the line
    // appears, while the block itself is still kPrepareUs away.
    clock.RunUntil(2000000 - sim::FfskStation::kPrepareUs - 1);
    EXPECT_TRUE(log.empty());
    clock.RunUntil(2000000 - sim::FfskStation::kPrepareUs);
    ASSERT_EQ(log.size(), 1u);
    // rfind from position 0 is a prefix test, so the check word at the end of the line is not
    // compared here.
    EXPECT_EQ(log[0].rfind("ffsk 3: air 2.000000 freq 170012500 send AAAA AAAA 3B28 0003 4142 4355 ", 0), 0u)
        << log[0];
    clock.RunUntil(3000000);
    const auto words = sim::FfskBlockWords({0x41, 0x42, 0x43});
    EXPECT_EQ(heard.Words(), words);
    ASSERT_GE(heard.all.size(), 3u);
    EXPECT_EQ(heard.all.front().kind, ReceptionKind::kStart);
    EXPECT_EQ(heard.all.front().time_us, 2000000u);
    EXPECT_DOUBLE_EQ(heard.all.front().level_dbm, -60.0);
    EXPECT_EQ(heard.all.back().kind, ReceptionKind::kEnd);
    // Two preamble words, sync, count, two data words and the check word make 7 words, so the end
    // comes 112 bit times after the start.
    EXPECT_EQ(heard.all.back().time_us, 2000000 + sim::air::BitsToUs(16 * words.size()));
    EXPECT_EQ(station.blocks_sent(), 1u);

    // A station made when a block's time is too near (or past, an earlier
    // boot's air time) passes it over without a word; the next is sent.
    ManualClock late_clock(1999001);
    Medium late_medium(late_clock);
    std::vector<std::string> late_log;
    auto config = Config(2000000, {1});
    // From 1999001 the first block is 999 us away and is skipped, while this one is 1999 us away
    // and still goes out. Only the sent block is counted and logged.
    config.sends.push_back({2001000, {2}, "at ... send 02"});
    sim::FfskStation late(late_medium, config, [&](const std::string& s) { late_log.push_back(s); });
    late_clock.RunUntil(3000000);
    EXPECT_EQ(late.blocks_sent(), 1u);
    ASSERT_EQ(late_log.size(), 1u);
    EXPECT_NE(late_log[0].find("air 2.001000 freq 170012500 send "), std::string::npos) << late_log[0];
}

// A station hears a data packet another station sends on its frequency and
// logs it once, with the emission's air time; a block is not a packet, and
// a packet on another frequency is not heard.
TEST(FfskStation, HearsAndLogsAPacketOnItsFrequency) {
    ManualClock clock(1000000);
    Medium medium(clock);
    std::vector<std::string> log;
    // The listener's own block is due at 9 s, after the run ends at 8 s, so its log holds only
    // what it hears.
    sim::FfskStation listener(medium, Config(9000000, {0x41}), [&](const std::string& s) { log.push_back(s); });
    auto sender_config = Config(2000000, {0x41, 0x42});
    sender_config.id = 4;
    // The last three values mark the entry as a packet and give its type and value; the byte list
    // stays empty.
    sender_config.sends.push_back({3000000, {}, "at 3 packet D000 03E9", true, 0xD000, 0x03E9});
    sender_config.sends.push_back({4000000, {}, "at 4 packet D030 03E9", true, 0xD030, 0x03E9});
    auto other = Config(5000000, {});
    other.id = 5;
    other.freq_hz += 12500;
    other.sends[0] = {5000000, {}, "at 5 packet D030 0001", true, 0xD030, 0x0001};
    // Without a log callback the two senders write nothing, so the log checked below is the
    // listener's alone.
    sim::FfskStation sender(medium, sender_config, nullptr);
    sim::FfskStation elsewhere(medium, other, nullptr);
    clock.RunUntil(8000000);
    EXPECT_EQ(log, (std::vector<std::string>{"ffsk 3: air 3.000000 freq 170012500 heard packet D000 03E9",
                                             "ffsk 3: air 4.000000 freq 170012500 heard packet D030 03E9"}));
}

TEST(FfskStation, AirFileFormAndBadLines) {
    sim::AirFile file;
    std::string error;
    ASSERT_TRUE(sim::ParseAirFile("# blocks\n"
                                  "ffsk id=4 freq=170012500 level=-55 sync=0x3B28 preamble=3\n"
                                  "  at 1.5 send 414243   # three bytes\n"
                                  "  at 2 send 0x00FF\n"
                                  "  at 3 packet D400 1234   # a stun for 0x1234\n"
                                  "mpt-cc id=2 freq=170000000 sys=0x1234\n",
                                  &file, &error))
        << error;
    ASSERT_EQ(file.ffsk.size(), 1u);
    EXPECT_EQ(file.mpt_cc.size(), 1u);
    const sim::FfskStationConfig& c = file.ffsk[0];
    EXPECT_EQ(c.id, 4u);
    EXPECT_EQ(c.freq_hz, 170012500u);
    EXPECT_EQ(c.level_dbm, -55);
    EXPECT_EQ(c.preamble, 3u);
    ASSERT_EQ(c.sends.size(), 3u);
    // Times in the file are seconds and may have a fraction; they are stored in microseconds.
    EXPECT_EQ(c.sends[0].at_us, 1500000u);
    EXPECT_EQ(c.sends[0].bytes, (std::vector<uint8_t>{0x41, 0x42, 0x43}));
    // The 0x prefix is optional, and leading zeros count: 0x00FF is two bytes.
    EXPECT_EQ(c.sends[1].bytes, (std::vector<uint8_t>{0x00, 0xFF}));
    EXPECT_TRUE(c.sends[2].packet);
    EXPECT_EQ(c.sends[2].at_us, 3000000u);
    EXPECT_EQ(c.sends[2].type, 0xD400);
    EXPECT_EQ(c.sends[2].value, 0x1234);

    // 94 hex digits make 47 bytes, one over the limit.
    const std::string block47(94, 'A');
    const struct {
        std::string text;
        std::string error;
    } bad[] = {
        {"ffsk id=4\n", "line 1: freq= is missing: ffsk id=4"},
        {"ffsk freq=1 colour=red\n", "line 1: unknown key 'colour'"},
        {"ffsk freq=1 preamble=99\n", "line 1: bad value in 'preamble=99'"},
        {"ffsk freq=1\n  at 1 send 4\n", "line 2: bad hex bytes '4'"},
        {"ffsk freq=1\n  at 1 send " + block47 + "\n", "line 2: a block holds at most 46 bytes"},
        {"ffsk freq=1\n  at x send 41\n", "line 2: bad time 'x'"},
        {"ffsk freq=1\n  on RQR send 41\n", "line 2: expected 'at SECONDS send HEX' or 'at SECONDS packet TYPE VALUE'"},
        {"ffsk freq=1\n  at 1 packet D4 1234\n", "line 2: bad type word 'D4'"},
        {"ffsk freq=1\n  at 1 packet D400 12G4\n", "line 2: bad value word '12G4'"},
        {"mpt-cc id=2 freq=170000000 sys=0x1234\nffsk id=2 freq=1\n", "line 2: station id 2 is taken"},
        {"ffsk id=1000 freq=1\n", "line 1: station id 1000 is the radio's"},
    };
    // Each text gets a fresh AirFile, so station ids from one case cannot clash with the next. Ids
    // are shared between station kinds, as the mpt-cc and ffsk pair shows.
    for (const auto& b : bad) {
        sim::AirFile f;
        std::string e;
        EXPECT_FALSE(sim::ParseAirFile(b.text, &f, &e)) << b.text;
        // Only the start of the message is compared, so a table entry may leave out what follows.
        EXPECT_EQ(e.rfind(b.error, 0), 0u) << e;
    }

    // The example file (the tests run from the build folder).
    const std::string here = __FILE__;
    // The path is built from this source file's own path; if the compiler was given a relative
    // one, it resolves only from the folder the build ran in.
    const std::string example = here.substr(0, here.rfind('/')) + "/../../sim/air/examples/ffsk.air";
    sim::AirFile ex;
    ASSERT_TRUE(sim::ReadAirFile(example, &ex, &error)) << error;
    ASSERT_EQ(ex.ffsk.size(), 1u);
    ASSERT_EQ(ex.ffsk[0].sends.size(), 2u);
    // The example's second block has the largest size the parser accepts.
    EXPECT_EQ(ex.ffsk[0].sends[1].bytes.size(), 46u);
}

}  // namespace

}  // namespace ffsk_station_test
