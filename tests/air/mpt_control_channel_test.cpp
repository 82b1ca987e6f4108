// The scripted MPT1327 control channel: its codeword coder and CCSC, the
// slot stream it sends, the uplink it hears at any bit offset, its scripted
// answers and the parser of its air-file lines.
#include "sim/air/mpt_control_channel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "mpt1327/stack/mpt_kinds.h"

namespace mpt_control_channel_test {

namespace {

using sim::MptCcLogEntry;
using sim::MptControlChannel;
using sim::MptControlChannelConfig;

constexpr uint64_t kRqr = 0x800004540000;  // address codeword, request type, function 5

// A codeword heard in a downlink stream: the time of its first bit.
struct Heard {
    int64_t time_us;
    uint64_t field;
};

// Decodes a downlink as a receiver would: bit by bit, a sync word, then
// the 64 bits after it as one codeword (kept when its check bits pass).
std::vector<Heard> Receive(const std::vector<sim::MptCcWord>& words, uint16_t sync) {
    std::vector<int> bits;
    std::vector<int64_t> times;
    for (const sim::MptCcWord& w : words) {
        for (int i = 0; i < 16; ++i) {
            bits.push_back((w.bits >> (15 - i)) & 1);
            times.push_back(sim::MptBitTime(w.time_us, i));
        }
    }
    std::vector<Heard> out;
    uint16_t reg = 0;
    for (size_t i = 0; i < bits.size(); ++i) {
        reg = static_cast<uint16_t>((reg << 1) | bits[i]);
        if (i < 15 || reg != sync || i + 64 >= bits.size()) continue;
        uint64_t cw = 0;
        for (size_t k = 1; k <= 64; ++k) cw = (cw << 1) | static_cast<uint64_t>(bits[i + k]);
        if (sim::MptCodewordValid(cw)) out.push_back({times[i + 1], cw >> 16});
    }
    return out;
}

// An uplink burst as a radio sends it: preamble, sync word, the codewords,
// a hangover bit.
std::vector<int> Burst(const std::vector<uint64_t>& fields, uint16_t sync = sim::kMptControlSync) {
    std::vector<int> bits;
    auto put = [&](uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bits.push_back(static_cast<int>((v >> i) & 1));
    };
    put(0xAAAA, 16);
    put(sync, 16);
    for (uint64_t f : fields) put(sim::MptEncode(f), 64);
    put(1, 1);
    return bits;
}

// Feeds bits to the station in pieces of `piece` bits, the first bit on air at t0.
void Hear(MptControlChannel& cc, const std::vector<int>& bits, int64_t t0, int piece = 16) {
    for (size_t at = 0; at < bits.size(); at += static_cast<size_t>(piece)) {
        const int n = static_cast<int>(std::min(bits.size() - at, static_cast<size_t>(piece)));
        uint16_t w = 0;
        for (int i = 0; i < n; ++i) w = static_cast<uint16_t>(w | (bits[at + static_cast<size_t>(i)] << (15 - i)));
        cc.HearBits(sim::MptBitTime(t0, static_cast<int64_t>(at)), w, n);
    }
}

MptControlChannelConfig Parse(const std::string& text) {
    std::vector<sim::AirFileLine> lines;
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);) lines.push_back({++n, line});
    MptControlChannelConfig config;
    std::string error;
    EXPECT_TRUE(sim::ParseMptControlChannel(lines, &config, &error)) << error;
    return config;
}

std::vector<MptCcLogEntry> Entries(const MptControlChannel& cc, MptCcLogEntry::Kind kind) {
    std::vector<MptCcLogEntry> out;
    for (const MptCcLogEntry& e : cc.log()) {
        if (e.kind == kind) out.push_back(e);
    }
    return out;
}

TEST(MptControlChannelCoder, CcscCheckBitsAreTheSyncWord) {
    // The published pairing: system code 0x1234 with the control-channel
    // sync word gives 12 34 42 21 AA AA.
    EXPECT_EQ(sim::MptCcscField(0x1234, 0xC4D7), 0x12344221AAAAu);
    EXPECT_EQ(sim::MptEncode(0x12344221AAAA) & 0xFFFF, 0xC4D7u);
    struct Case {
        uint16_t sys, sync;
    } cases[] = {{0x0000, 0xC4D7}, {0x7FFF, 0xC4D7}, {0x2A5B, 0xC4D7}, {0x1234, 0x3B28}, {0x0001, 0x0000}};
    for (const Case& c : cases) {
        const uint64_t f = sim::MptCcscField(c.sys, c.sync);
        EXPECT_EQ(f >> 32, c.sys) << c.sys;
        EXPECT_EQ(f & 0xFFFF, 0xAAAAu) << c.sys;
        EXPECT_EQ(sim::MptCheckWord(f), c.sync) << std::hex << c.sys << " " << c.sync;
    }
}

TEST(MptControlChannelCoder, EverySingleAndDoubleBitErrorIsCaught) {
    for (uint64_t field : {uint64_t{0}, kRqr, uint64_t{0x12344221AAAA}, uint64_t{0xFFFFFFFFFFFF}}) {
        const uint64_t cw = sim::MptEncode(field);
        ASSERT_TRUE(sim::MptCodewordValid(cw));
        for (int a = 0; a < 64; ++a) {
            EXPECT_FALSE(sim::MptCodewordValid(cw ^ (uint64_t{1} << a))) << a;
            for (int b = a + 1; b < 64; ++b) {
                ASSERT_FALSE(sim::MptCodewordValid(cw ^ (uint64_t{1} << a) ^ (uint64_t{1} << b))) << a << " " << b;
            }
        }
    }
}

TEST(MptControlChannelDownlink, SlotsOfAddressCodewordAndCcscNinePointThreeSevenFiveASecond) {
    MptControlChannelConfig config = Parse("mpt-cc freq=170012500 sys=0x1234 chan=0x25 start=0.5 frame=3 wait=2 m=4");
    MptControlChannel cc(config);
    // 8 seconds are 9600 bits: exactly 75 slots.
    EXPECT_EQ(cc.SlotStart(75) - cc.SlotStart(0), 8000000);
    EXPECT_EQ(cc.SlotStart(0), 500000 + 64 * 2500 / 3);
    EXPECT_EQ(cc.SlotAt(cc.SlotStart(7)), 7);
    EXPECT_EQ(cc.SlotAt(cc.SlotStart(7) - 1), 6);
    EXPECT_EQ(cc.SlotAt(cc.SlotStart(0) - 1), -1);

    std::vector<sim::MptCcWord> words;
    cc.ProduceDownlink(400000, &words);
    EXPECT_TRUE(words.empty());
    // Given in pieces: the same words as at once.
    const int64_t end = cc.SlotStart(75);  // slots 0-74
    for (int64_t t = 400000; t < end; t += 77777) cc.ProduceDownlink(t, &words);
    cc.ProduceDownlink(end, &words);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.front().time_us, 500000);
    for (size_t i = 1; i < words.size(); ++i) {
        ASSERT_EQ(words[i].time_us, sim::MptBitTime(500000, 16 * static_cast<int64_t>(i)));
    }
    EXPECT_LT(words.back().time_us, end);

    const std::vector<Heard> heard = Receive(words, sim::kMptControlSync);
    // A sync word ends every CCSC: the lead-in's and every slot's.
    const uint64_t ccsc = sim::MptCcscField(0x1234, 0xC4D7);
    int slots = 0;
    for (const Heard& h : heard) {
        const int64_t n = slots++;
        ASSERT_EQ(h.time_us, cc.SlotStart(n));
        // ALOHA: the channel's low 4 bits, wait, M and frame length N.
        EXPECT_EQ(h.field, 0x800004000000u | (0x5u << 14) | (2u << 11) | (4u << 4) | 3u) << n;
    }
    EXPECT_EQ(slots, 75);
    // The CCSCs themselves: the ALOHA's check bits, which end each ALOHA,
    // serve as the word to search for the codeword after it.
    int ccscs = 0;
    for (const Heard& h : Receive(words, static_cast<uint16_t>(sim::MptEncode(0x800004000000u | (0x5u << 14) |
                                                                                (2u << 11) | (4u << 4) | 3u))))
        ccscs += h.field == ccsc;
    EXPECT_EQ(ccscs, 75);
    // Logged with their slots; all periodic.
    const auto alohas = Entries(cc, MptCcLogEntry::Kind::kAloha);
    ASSERT_EQ(alohas.size(), 75u);
    EXPECT_EQ(alohas[9].slot, 9);
    EXPECT_EQ(Entries(cc, MptCcLogEntry::Kind::kCcsc).front().slot, -1);
}

TEST(MptControlChannelDownlink, ScriptedMessagesTakeFreeSlotsAndAppendedDataTheCcscPositions) {
    MptControlChannel cc(Parse(R"(mpt-cc freq=1 sys=0x1234
        at 1 send AHY prefix=2 ident1=100 ident2=200 e=1 data=0x123456789ABC
        at 1 send ACKI prefix=2 ident1=101 ident2=8191
        at 1.000001 send GTC prefix=2 ident1=102 chan=300 ident2=7
    )"));
    std::vector<sim::MptCcWord> words;
    cc.ProduceDownlink(3000000, &words);
    const int64_t first = cc.SlotAt(1000000) + 1;  // the first slot starting at 1 s or later
    ASSERT_GE(cc.SlotStart(first), 1000000);
    ASSERT_LT(cc.SlotStart(first - 1), 1000000);
    std::vector<MptCcLogEntry> sent;
    for (const MptCcLogEntry& e : cc.log()) {
        if (e.slot >= first - 1 && e.slot <= first + 3 && e.kind != MptCcLogEntry::Kind::kCcsc) sent.push_back(e);
    }
    struct Want {
        int64_t slot;
        MptCcLogEntry::Kind kind;
        uint64_t field;
    } want[] = {
        {first - 1, MptCcLogEntry::Kind::kAloha, 0x800004000001},
        {first, MptCcLogEntry::Kind::kTimed, 0x800004000000 | (2ull << 40) | (100ull << 27) | (0x4ull << 20) |
                                                 (200ull << 5) | 1},
        {first, MptCcLogEntry::Kind::kData, 0x123456789ABC},
        {first + 1, MptCcLogEntry::Kind::kTimed, 0x800004000000 | (2ull << 40) | (101ull << 27) | (0x9ull << 18) |
                                                     (8191ull << 5)},
        {first + 2, MptCcLogEntry::Kind::kTimed, 0x800000000000 | (2ull << 40) | (102ull << 27) | (300ull << 15) |
                                                     (7ull << 2)},
        {first + 3, MptCcLogEntry::Kind::kAloha, 0x800004000001},
    };
    ASSERT_EQ(sent.size(), std::size(want));
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].slot, want[i].slot) << i;
        EXPECT_EQ(sent[i].kind, want[i].kind) << i;
        EXPECT_EQ(sent[i].field, want[i].field) << i << " " << sim::FormatMptCcLogEntry(sent[i]);
    }
    // The data codeword took the CCSC position: no sync word before the next slot.
    const std::vector<Heard> heard = Receive(words, sim::kMptControlSync);
    EXPECT_TRUE(std::any_of(heard.begin(), heard.end(),
                            [&](const Heard& h) { return h.time_us == cc.SlotStart(first + 2); }));
    EXPECT_EQ(std::count_if(heard.begin(), heard.end(),
                            [&](const Heard& h) { return h.time_us == cc.SlotStart(first + 1); }),
              0)
        << "the slot after the appended data has no sync word before it";
}

TEST(MptControlChannelDownlink, TrafficChannelMessagesAreBurstsOnTheirFrequency) {
    const std::string script = R"(mpt-cc freq=170012500 sys=0x1234 traffic=5:170100000 traffic=0x3FF:170200000
        at 1 send MAINT tc=5 prefix=1 ident1=2 oper=3
        at 1 send ACK tc=5 prefix=1 ident1=3 data=0x000000000042
        at 1.5 send AHY prefix=1 ident1=4
    )";
    const uint64_t maint = 0x800004640000 | (1ull << 40) | (2ull << 27) | (3ull << 5);
    const uint64_t ack = 0x800004200000 | (1ull << 40) | (3ull << 27);
    struct Case {
        std::vector<int64_t> calls;  // until_us of each ProduceDownlink
        int64_t start;               // the first burst's start
    } cases[] = {{{2000000}, 1000000},
                 {{500000, 2000000}, 1000000},
                 {{500000, 1030000, 1030001, 1090000, 2000000}, 1000000},
                 {{999999, 1000000, 2000000}, 1000000}};
    for (const Case& c : cases) {
        MptControlChannel cc(Parse(script));
        std::vector<sim::MptCcWord> words;
        for (int64_t until : c.calls) cc.ProduceDownlink(until, &words);
        std::vector<sim::MptCcWord> control, traffic;
        for (size_t i = 0; i < words.size(); ++i) {
            if (i > 0) {
                ASSERT_GE(words[i].time_us, words[i - 1].time_us);
            }
            (words[i].freq_hz == 170012500 ? control : traffic).push_back(words[i]);
        }
        // The control channel goes on undisturbed, word after word.
        for (size_t i = 0; i < control.size(); ++i) ASSERT_EQ(control[i].time_us, sim::MptBitTime(0, 16 * int64_t(i)));
        // Two bursts back to back: preamble, the traffic sync word, codewords.
        ASSERT_EQ(traffic.size(), 6u + 10u);
        for (const sim::MptCcWord& w : traffic) EXPECT_EQ(w.freq_hz, 170100000u);
        EXPECT_EQ(traffic[0].time_us, c.start);
        EXPECT_EQ(traffic[6].time_us, sim::MptBitTime(c.start, 96));
        EXPECT_EQ(traffic[1].bits, 0x3B28);
        const std::vector<Heard> heard = Receive(traffic, 0x3B28);
        ASSERT_EQ(heard.size(), 2u);
        EXPECT_EQ(heard[0].field, maint);
        EXPECT_EQ(heard[0].time_us, sim::MptBitTime(c.start, 32));
        EXPECT_EQ(heard[1].field, ack);
        EXPECT_EQ(sim::MptEncode(0x000000000042) & 0xFFFF, traffic[15].bits);
        // The control channel's own message still takes a slot there.
        EXPECT_EQ(Entries(cc, MptCcLogEntry::Kind::kTimed).size(), 3u);
        EXPECT_EQ(Receive(control, sim::kMptControlSync)[cc.SlotAt(1500000) + 1].field,
                  0x800004400000 | (1ull << 40) | (4ull << 27));
    }
    // An answer heard after the downlink was given on: its burst starts
    // where the last call ended, not in the past.
    MptControlChannel cc(Parse(script + "on RQS send ACKI tc=5\n"));
    std::vector<sim::MptCcWord> words;
    cc.ProduceDownlink(3000000, &words);
    Hear(cc, Burst({0x800004400000 | (1ull << 40) | (9ull << 27)}), 2500000);
    words.clear();
    cc.ProduceDownlink(4000000, &words);
    const auto burst = std::find_if(words.begin(), words.end(),
                                    [](const sim::MptCcWord& w) { return w.freq_hz == 170100000; });
    ASSERT_NE(burst, words.end());
    EXPECT_EQ(burst->time_us, 3000000);
    EXPECT_EQ(Entries(cc, MptCcLogEntry::Kind::kAnswer).back().field,
              0x800004240000 | (1ull << 40) | (9ull << 27));
}

TEST(MptControlChannelUplink, SyncFoundAtAnyBitOffsetAndPieceSize) {
    struct Case {
        int offset;  // junk bits before the burst
        int piece;   // bits per HearBits call
    } cases[] = {{0, 16}, {1, 16}, {7, 16}, {15, 16}, {16, 16}, {33, 16}, {5, 3}, {200, 1}, {9, 11}};
    for (const Case& c : cases) {
        MptControlChannel cc(Parse("mpt-cc freq=170012500 uplink=165012500 sys=0x1234"));
        std::vector<int> bits;
        for (int i = 0; i < c.offset; ++i) bits.push_back((i * 7 / 3) & 1);
        const uint64_t rqr = kRqr | (5ull << 40) | (1234ull << 27) | (8185ull << 5);
        const std::vector<int> burst = Burst({rqr});
        bits.insert(bits.end(), burst.begin(), burst.end());
        const int64_t t0 = 2000000;
        Hear(cc, bits, t0, c.piece);
        const auto heard = Entries(cc, MptCcLogEntry::Kind::kHeard);
        ASSERT_EQ(heard.size(), 1u) << c.offset << "/" << c.piece;
        EXPECT_EQ(heard[0].field, rqr);
        EXPECT_EQ(heard[0].freq_hz, 165012500u);
        // The time of the sync word's first bit, and the slot it falls in.
        const int idx = c.offset + 16;
        EXPECT_EQ(heard[0].time_us, sim::MptBitTime(sim::MptBitTime(t0, idx / c.piece * c.piece), idx % c.piece))
            << c.offset << "/" << c.piece;
        EXPECT_EQ(heard[0].slot, cc.SlotAt(heard[0].time_us));
        EXPECT_NE(sim::FormatMptCcLogEntry(heard[0]).find("freq 165012500 hear RQR"), std::string::npos);
    }
}

TEST(MptControlChannelUplink, BadCodewordsAndAppendedData) {
    MptControlChannel cc(Parse("mpt-cc freq=1 sys=0x1234\n on RQR send ACK\n on DATA send ACKB"));
    const uint64_t rqr = kRqr | (1ull << 27);
    // One flipped bit: heard as bad, not answered; the next burst is heard.
    std::vector<int> bad = Burst({rqr});
    bad[32 + 40] ^= 1;
    std::vector<int> bits = bad;
    const std::vector<int> good = Burst({rqr, 0x0123456789AB, 0x0000000000FF});
    bits.insert(bits.end(), good.begin(), good.end());
    // After a burst's last codeword a new burst's sync word is still found.
    const std::vector<int> again = Burst({rqr | 0x20});
    bits.insert(bits.end(), again.begin(), again.end());
    Hear(cc, bits, 0);
    EXPECT_EQ(Entries(cc, MptCcLogEntry::Kind::kHeardBad).size(), 1u);
    const auto heard = Entries(cc, MptCcLogEntry::Kind::kHeard);
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[0].field, rqr);
    EXPECT_EQ(heard[1].field, 0x0123456789ABu);
    EXPECT_EQ(heard[2].field, 0x0000000000FFu);
    EXPECT_EQ(heard[3].field, rqr | 0x20);
    // Appended codewords carry their own first-bit times.
    EXPECT_NEAR(static_cast<double>(heard[2].time_us - heard[1].time_us), 64 * 2500 / 3.0, 1.0);
    std::vector<sim::MptCcWord> words;
    cc.ProduceDownlink(2000000, &words);
    const auto answers = Entries(cc, MptCcLogEntry::Kind::kAnswer);
    ASSERT_EQ(answers.size(), 4u);  // two RQRs, two data codewords
}

TEST(MptControlChannelAnswers, HeardCodewordAnsweredInTheNextFreeSlot) {
    MptControlChannel cc(Parse(R"(mpt-cc freq=170012500 sys=0x1234 turn=20
        on RQR send ACK            # a registration answer: from 8185 to the radio
        on RQS ident2=200 send ACKI
        on RQS ident2=200 send GTC chan=5 ident1=77
        on RQS send AHYX prefix=9
    )"));
    std::vector<sim::MptCcWord> words;
    cc.ProduceDownlink(1000000, &words);  // slots up to 1 s are fixed already
    const uint64_t rqs = 0x800004400000 | (3ull << 40) | (42ull << 27) | (200ull << 5);
    const uint64_t rqr = kRqr | (3ull << 40) | (43ull << 27) | (8185ull << 5);
    const int64_t t_rqs = cc.SlotStart(5);  // the radio sends in slot 5
    Hear(cc, Burst({rqs}), t_rqs);
    const int64_t t_rqr = cc.SlotStart(12) + 1000;
    Hear(cc, Burst({rqr}), t_rqr);
    cc.ProduceDownlink(3000000, &words);

    const auto answers = Entries(cc, MptCcLogEntry::Kind::kAnswer);
    ASSERT_EQ(answers.size(), 4u);
    const int64_t rqs_end = sim::MptBitTime(t_rqs, 96);
    // Slots up to 1 s were given before the request was heard.
    int64_t slot = std::max(cc.SlotAt(rqs_end + 20000 - 1) + 1, cc.SlotAt(999999) + 1);
    struct Want {
        uint64_t field;
    } want[] = {
        {0x800004000000 | (0x9ull << 18) | (3ull << 40) | (42ull << 27) | (200ull << 5)},     // ACKI
        {0x800000000000 | (3ull << 40) | (77ull << 27) | (5ull << 15) | (200ull << 2)},       // GTC
        {0x800004000000 | (0x12ull << 18) | (9ull << 40) | (42ull << 27) | (200ull << 5)},   // AHYX
        {0x800004000000 | (0x8ull << 18) | (3ull << 40) | (8185ull << 27) | (43ull << 5)},   // ACK
    };
    const int64_t rqr_end = sim::MptBitTime(t_rqr, 96);
    const int64_t slots[] = {slot, slot + 1, slot + 2, std::max(slot + 3, cc.SlotAt(rqr_end + 20000 - 1) + 1)};
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].field, want[i].field) << i << " " << sim::FormatMptCcLogEntry(answers[i]);
        EXPECT_EQ(answers[i].slot, slots[i]) << i;
    }
    // The answer to the RQR waited for its turn-around after the RQR's end.
    EXPECT_GE(cc.SlotStart(answers[3].slot), rqr_end + 20000);
    // The answers are on the air, after the sync word of their slots.
    const std::vector<Heard> heard = Receive(words, sim::kMptControlSync);
    for (const MptCcLogEntry& a : answers) {
        EXPECT_TRUE(std::any_of(heard.begin(), heard.end(),
                                [&](const Heard& h) { return h.time_us == a.time_us && h.field == a.field; }))
            << sim::FormatMptCcLogEntry(a);
    }
}

TEST(MptControlChannelLog, LineNamesTimeSlotFrequencyAndCodeword) {
    MptCcLogEntry e;
    e.kind = MptCcLogEntry::Kind::kAnswer;
    e.time_us = 1234567;
    e.slot = 11;
    e.freq_hz = 170012500;
    e.field = 0x801234200000;
    EXPECT_EQ(sim::FormatMptCcLogEntry(e), "air 1.234567 slot 11 freq 170012500 answer ACK 80 12 34 20 00 00");
    struct Case {
        uint64_t field;
        bool uplink;
        const char* name;
    } cases[] = {{0x12344221AAAA, false, "CCSC"}, {0x12344221AAAA, true, "DATA"}, {0x800004540000, true, "RQR"},
                 {0x800004540000, false, "AHYP"}, {0x800004040000, false, "ALHS"}, {0x812341678000, false, "GTC"},
                 {0x800004700000, false, "BCAST"}, {0x8C0004700000, false, "BCAST-REG"}, {0x800005000000, false, "?"},
                 {0x800004C00000, false, "HEAD"}, {0x81234CFFFFFF, true, "HEAD"}, {0x800004800000, true, "SAMIS"},
                 {0x800004800000, false, "?"}};
    for (const Case& c : cases) EXPECT_EQ(sim::MptCodewordName(c.field, c.uplink), c.name) << std::hex << c.field;
}

TEST(MptControlChannelParser, BadLinesAreNamed) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"ffsk freq=1", "line 1: not an mpt-cc station line: ffsk freq=1"},
        {"mpt-cc sys=1", "line 1: freq= is missing"},
        {"mpt-cc freq=1", "line 1: sys= is missing"},
        {"mpt-cc freq=1 sys=0x8000", "line 1: bad value in 'sys=0x8000'"},
        {"mpt-cc freq=1 sys=1 colour=red", "line 1: unknown key 'colour'"},
        {"mpt-cc freq=1 sys=1 chan", "line 1: 'chan' is not key=value"},
        {"mpt-cc freq=1 sys=1 start=-1", "line 1: bad value in 'start=-1'"},
        {"mpt-cc freq=1 sys=1\n\n at x send ALH", "line 3: bad time 'x':  at x send ALH"},
        {"mpt-cc freq=1 sys=1\nat 1 ALH", "line 2: expected 'at SECONDS send MESSAGE'"},
        {"mpt-cc freq=1 sys=1\nat 1 send FOO", "line 2: unknown message 'FOO'"},
        {"mpt-cc freq=1 sys=1\nat 1 send RQS", "line 2: 'RQS' is sent by radios, not by the station"},
        {"mpt-cc freq=1 sys=1\nat 1 send SAMIS", "line 2: 'SAMIS' is sent by radios, not by the station"},
        {"mpt-cc freq=1 sys=1\nat 1 send BCAST-REG areas=4", "line 2: 'areas=4' does not fit in 2 bits"},
        {"mpt-cc freq=1 sys=1\nat 1 send BCAST-REG chan=3", "line 2: 'chan' is no field of BCAST-REG"},
        {"mpt-cc freq=1 sys=1\nat 1 send HEAD len=4", "line 2: 'len=4' does not fit in 2 bits"},
        {"mpt-cc freq=1 sys=1\nat 1 send AHY b45=2", "line 2: 'b45=2' does not fit in 1 bits"},
        {"mpt-cc freq=1 sys=1\nat 1 send ALH ident2=3", "line 2: 'ident2' is no field of ALH"},
        {"mpt-cc freq=1 sys=1\nat 1 send ACK prefix=128", "line 2: 'prefix=128' does not fit in 7 bits"},
        {"mpt-cc freq=1 sys=1\nat 1 send ACK f47.3=1", "line 2: 'f47.3' is no field of ACK"},
        {"mpt-cc freq=1 sys=1\nat 1 send AHY data=0x800000000000", "line 2: a data codeword is 48 bits"},
        {"mpt-cc freq=1 sys=1\nat 1 send AHY data=1 data=2 data=3 data=4 data=5", "line 2: more than 4 data"},
        {"mpt-cc freq=1 sys=1\non send ACK", "line 2: expected 'on PATTERN send MESSAGE'"},
        {"mpt-cc freq=1 sys=1\non RQR data=1 send ACK", "line 2: data= only in a message sent"},
        {"mpt-cc freq=1 sys=1\non RQR", "line 2: expected 'on PATTERN send MESSAGE'"},
        {"mpt-cc freq=1 sys=1\nsend ACK", "line 2: a script line begins with 'at' or 'on'"},
        {"mpt-cc freq=1 sys=1\nmpt-cc freq=2 sys=2", "line 2: a script line begins with 'at' or 'on'"},
        {"# only a comment", "no mpt-cc station line"},
        {"mpt-cc freq=1 sys=1 traffic=5", "line 1: bad value in 'traffic=5'"},
        {"mpt-cc freq=1 sys=1 traffic=5:1 traffic=5:2", "line 1: bad value in 'traffic=5:2'"},
        {"mpt-cc freq=1 sys=1 traffic=1024:1", "line 1: bad value in 'traffic=1024:1'"},
        {"mpt-cc freq=1 sys=1 traffic=5:1\nat 1 send ACK tc=6", "line 2: traffic channel 6 is not declared"},
        {"mpt-cc freq=1 sys=1 traffic=5:1\non RQS tc=5 send ACK", "line 2: tc= only in a message sent"},
        {"mpt-cc freq=1 sys=1 traffic=5:1:", "line 1: bad value in 'traffic=5:1:'"},
        {"mpt-cc freq=1 sys=1 dsync=0x10000", "line 1: bad value in 'dsync=0x10000'"},
        {"mpt-cc freq=1 sys=1\nat 1 send AHY octets=00", "line 2: octets= only in a SITHN sent"},
        {"mpt-cc freq=1 sys=1\nat 1 send SITHN octets=0", "line 2: octets= takes whole bytes"},
        {"mpt-cc freq=1 sys=1\nat 1 send SITHN octets=0x", "line 2: octets= gives 1 to 19 data codewords"},
        {"mpt-cc freq=1 sys=1\nat 1 send SITHN data=1 data=2 data=3 data=4 data=5 data=6 data=7 data=8 data=9 "
         "data=10 data=11 data=12 data=13 data=14 data=15 data=16 data=17 data=18 data=19 data=20",
         "line 2: more than 19 data"},
        {"mpt-cc freq=1 sys=1\nat 1 send ACK skip=1", "line 2: skip= only in a pattern"},
        {"mpt-cc freq=1 sys=1\non RQS times=x send ACK", "line 2: bad number in 'times=x'"},
        {"mpt-cc freq=1 sys=1\nat 1 send SACKDN map=0x80000", "line 2: 'map=0x80000' does not fit in 19 bits"},
    };
    for (const Case& c : cases) {
        std::vector<sim::AirFileLine> lines;
        std::istringstream in(c.text);
        int n = 0;
        for (std::string line; std::getline(in, line);) lines.push_back({++n, line});
        MptControlChannelConfig config;
        std::string error;
        EXPECT_FALSE(sim::ParseMptControlChannel(lines, &config, &error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " -> " << error;
    }
}

// ---- what the radio makes of the station's messages

// A field of a codeword as the radio reads it: position, width, value.
struct RadioField {
    uint8_t pos, width;
    uint32_t value;
};

// The radio's kind of a 48-bit field received on the control channel: the
// first receive row of its kind table whose match holds (0: none).
// (channel = MPT_KIND_TRAFFIC: received on a traffic channel).
uint32_t RadioKind(uint64_t field, uint8_t channel = MPT_KIND_CONTROL) {
    uint8_t info[6];
    for (int i = 0; i < 6; ++i) info[i] = static_cast<uint8_t>(field >> (40 - 8 * i));
    for (const MPT_KindRow& row : MPT_KindTable) {
        if ((row.flags & MPT_KIND_RX) == 0 || (row.flags & channel) == 0) continue;
        bool match = true;
        for (int i = 0; i < 6; ++i) match = match && (info[i] & row.descriptor->match.mask[i]) == row.descriptor->match.pattern[i];
        if (match) return row.kind;
    }
    return 0;
}

uint32_t RadioRead(uint64_t field, const RadioField& f) {
    uint8_t info[6];
    for (int i = 0; i < 6; ++i) info[i] = static_cast<uint8_t>(field >> (40 - 8 * i));
    uint8_t out[2] = {};
    MPT_ExtractField(info, out, f.pos, f.width, MPT_FIELD_NUMBER);
    return f.width <= 8 ? out[0] : static_cast<uint32_t>(out[0] << 8 | out[1]);
}

void ExpectRadioReads(uint64_t field, uint32_t kind, const std::vector<RadioField>& fields, const std::string& what,
                      uint8_t channel = MPT_KIND_CONTROL) {
    EXPECT_EQ(RadioKind(field, channel), kind) << what << " " << std::hex << field;
    for (const RadioField& f : fields) {
        EXPECT_EQ(RadioRead(field, f), f.value) << what << ": bits " << int{f.pos} << "/" << int{f.width};
    }
}

// Kinds of the radio's table.
constexpr uint32_t kKindGtc = 2, kKindAck = 4, kKindAhy = 5, kKindAhyi = 6, kKindAhyk = 7, kKindAhyl = 8,
                   kKindAhyx = 9, kKindAhyq = 10, kKindAhyc = 11, kKindMove = 15, kKindRegPars = 19, kKindHead = 24;

// The radio (prefix 3, ident 43) asks to register; each script line's
// answer is what the system's registration procedure sends, and the radio
// reads it as such.
TEST(MptControlChannelRegistration, AnswersToAnRqrComeFromTheRegistrationIdent) {
    constexpr uint64_t kPrefix = 3, kIdent = 43;
    const uint64_t rqr = kRqr | (kPrefix << 40) | (kIdent << 27) | (0x1234ull << 3);  // bits 31-45: a parameter
    struct Case {
        const char* line;
        uint32_t kind;
        std::vector<RadioField> fields;
    } cases[] = {
        // prefix, ident 1, function, ident 2, qualifier (bit 44)
        {"on RQR send ACK", kKindAck, {{2, 7, kPrefix}, {9, 13, 8185}, {28, 3, 0}, {31, 13, kIdent}, {44, 1, 0}}},
        {"on RQR send ACKI qual=1", kKindAck, {{9, 13, 8185}, {28, 3, 1}, {31, 13, kIdent}, {44, 1, 1}}},
        {"on RQR send ACKX", kKindAck, {{9, 13, 8185}, {28, 3, 3}, {31, 13, kIdent}, {44, 1, 0}}},
        {"on RQR send ACKX qual=1 ident1=8000", kKindAck, {{9, 13, 8000}, {28, 3, 3}, {31, 13, kIdent}, {44, 1, 1}}},
        // the availability check: bit 45 set
        {"on RQR send AHY", kKindAhy,
         {{2, 7, kPrefix}, {9, 13, 8185}, {31, 13, kIdent}, {44, 1, 0}, {45, 1, 1}, {46, 3, 0}}},
        // the serial-number check: to the radio from the system, bits 44-45 = 1, 46-48 = 0
        {"on RQR send AHYC", kKindAhyc, {{2, 7, kPrefix}, {9, 13, kIdent}, {31, 13, 8190}, {44, 2, 1}, {46, 3, 0}}},
        {"on RQR send MOVE chan=300 m=20", kKindMove,
         {{2, 7, kPrefix}, {9, 13, kIdent}, {31, 10, 300}, {41, 5, 20}, {48, 1, 0}}},
        // Only the answers to an RQR: other requests keep the copied idents.
        {"on RQS send ACK", kKindAck, {{9, 13, kIdent}, {31, 13, 200}}},
    };
    const uint64_t rqs = 0x800004400000 | (kPrefix << 40) | (kIdent << 27) | (200ull << 5);
    for (const Case& c : cases) {
        MptControlChannel cc(Parse(std::string("mpt-cc freq=1 sys=0x1234\n") + c.line));
        std::vector<sim::MptCcWord> words;
        cc.ProduceDownlink(500000, &words);
        Hear(cc, Burst({std::string(c.line).find("RQS") != std::string::npos ? rqs : rqr}), 500000);
        cc.ProduceDownlink(2000000, &words);
        const auto answers = Entries(cc, MptCcLogEntry::Kind::kAnswer);
        ASSERT_EQ(answers.size(), 1u) << c.line;
        ExpectRadioReads(answers[0].field, c.kind, c.fields, c.line);
        // On the air in its slot.
        const std::vector<Heard> heard = Receive(words, sim::kMptControlSync);
        EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [&](const Heard& h) { return h.field == answers[0].field; }))
            << c.line;
    }
}

// Every message the station sends to the radio is the kind the radio's
// table takes it for, with its fields where the radio reads them.
TEST(MptControlChannelRegistration, MessagesToTheRadioReadAsTheRadioReadsThem) {
    struct Case {
        const char* message;
        uint32_t kind;
        std::vector<RadioField> fields;
        size_t data = 0;  // appended data codewords
    } cases[] = {
        {"BCAST-REG areas=2 reg=1", kKindRegPars, {{7, 15, 0x1234}, {35, 2, 2}, {37, 1, 1}}},
        {"BCAST-REG reg=0 sys=0x0777", kKindRegPars, {{7, 15, 0x0777}, {35, 2, 0}, {37, 1, 0}}},
        {"BCAST sysdef=3 f37.1=1", kKindRegPars, {{7, 15, 0x1234}, {37, 1, 1}}},
        {"AHY prefix=3 ident1=43 ident2=200 d=1 b46=1 b47=1", kKindAhy,
         {{2, 7, 3}, {9, 13, 43}, {31, 13, 200}, {44, 1, 1}, {45, 1, 0}, {46, 1, 1}, {47, 1, 1}, {48, 1, 0}}},
        {"AHY prefix=3 ident1=43 ident2=8189 ad=1 data=0x000000C0C4D2", kKindAhy,
         {{31, 13, 8189}, {45, 1, 0}, {48, 1, 1}}, 1},
        {"AHY prefix=3 ident1=43 ident2=8185 b45=1", kKindAhy, {{9, 13, 43}, {31, 13, 8185}, {45, 1, 1}}},
        {"AHYQ prefix=3 ident1=43 ident2=8190 status=17", kKindAhyq, {{9, 13, 43}, {31, 13, 8190}, {44, 5, 17}}},
        {"AHYX prefix=3 ident1=43 ident2=8190", kKindAhyx, {{9, 13, 43}, {28, 3, 2}, {31, 13, 8190}}},
        {"AHYK prefix=3 ident1=43 ident2=8190", kKindAhyk, {{9, 13, 43}, {28, 3, 3}, {31, 13, 8190}}},
        {"AHYL prefix=3 ident1=43 ident2=8190", kKindAhyl, {{9, 13, 43}, {28, 3, 4}, {31, 13, 8190}}},
        {"AHYI prefix=3 ident1=43 ident2=77", kKindAhyi, {{9, 13, 43}, {31, 13, 77}}},
        {"AHYC prefix=3 ident1=43 ident2=8190 f44.2=1", kKindAhyc, {{31, 13, 8190}, {44, 2, 1}, {46, 3, 0}}},
        {"HEAD prefix=3 ident1=43 len=1 prefix2=5 ident2=1234 data=0x123456789ABC data=0x000000000001", kKindHead,
         {{2, 7, 3}, {9, 13, 43}, {27, 2, 1}, {29, 7, 5}, {36, 13, 1234}}, 2},
        {"GTC prefix=3 ident1=43 d=1 chan=513 ident2=8189 n=2", kKindGtc,
         {{2, 7, 3}, {9, 13, 43}, {23, 1, 1}, {24, 10, 513}, {34, 13, 8189}, {47, 2, 2}}},
        {"MOVE prefix=3 ident1=43 chan=0 m=20 k=1", kKindMove, {{31, 10, 0}, {41, 5, 20}, {48, 1, 1}}},
    };
    for (const Case& c : cases) {
        MptControlChannel cc(Parse(std::string("mpt-cc freq=1 sys=0x1234\nat 1 send ") + c.message));
        std::vector<sim::MptCcWord> words;
        cc.ProduceDownlink(2000000, &words);
        const auto timed = Entries(cc, MptCcLogEntry::Kind::kTimed);
        ASSERT_EQ(timed.size(), 1u) << c.message;
        ExpectRadioReads(timed[0].field, c.kind, c.fields, c.message);
        EXPECT_EQ(Entries(cc, MptCcLogEntry::Kind::kData).size(), c.data) << c.message;
        // Logged by its name (a broadcast of SYSDEF 3 as the registration parameters).
        std::string name = std::string(c.message).substr(0, std::string(c.message).find(' '));
        if (name == "BCAST") name = "BCAST-REG";
        const std::string line = sim::FormatMptCcLogEntry(timed[0]);
        EXPECT_NE(line.find(" send " + name + " "), std::string::npos) << line;
    }
}

// ALOHAs, acknowledgements and GTCs open random-access frames when none
// runs: an address codeword heard is logged with its place in the frame,
// one uplink slot (128 bits) each from the end of the opener's address
// codeword.
TEST(MptControlChannelRandomAccess, HeardCodewordsArePlacedInTheirFrame) {
    // Free slots carry ALOHAs with N = 0 (no random access). From 1 s, in
    // four slots k..k+3: an ALHR opens a frame of 3 slots, the ALH and ACK
    // inside it open none, the GTC after it opens one of 3 (its 2-bit N 2).
    MptControlChannel cc(Parse(R"(mpt-cc freq=1 sys=0x1234 frame=0
        at 1 send ALHR n=3
        at 1 send ALH n=1
        at 1 send ACK prefix=1 ident1=2 ident2=3 n=11
        at 1 send GTC prefix=1 ident1=2 ident2=3 chan=9 n=2
    )"));
    std::vector<sim::MptCcWord> words;
    cc.ProduceDownlink(4000000, &words);
    const auto timed = Entries(cc, MptCcLogEntry::Kind::kTimed);
    ASSERT_EQ(timed.size(), 4u);
    const int64_t k = timed[0].slot;
    ASSERT_EQ(timed[3].slot, k + 3);
    // Uplink slot j of the station's slots begins after slot j's address codeword.
    auto uplink = [&](int64_t slot, int64_t bits) { return sim::MptBitTime(cc.config().start_us, 64 + slot * 128 + 64 + bits); };
    struct Case {
        int64_t sync_us;  // the sync word's first bit
        int place;        // 0: outside
        const char* opener;
        int64_t opener_slot;
    } cases[] = {
        {uplink(k, 0) - 2000, 0, nullptr, 0},  // still in the ALHR's own codeword
        {uplink(k, 16), 1, "ALHR", k},          // at once after it, preamble first
        {uplink(k, 127), 1, "ALHR", k},         // the last bit of the first uplink slot
        {uplink(k, 128), 2, "ALHR", k},
        {uplink(k + 2, 20), 3, "ALHR", k},
        {uplink(k + 3, 0), 1, "GTC", k + 3},
        {uplink(k + 5, 100), 3, "GTC", k + 3},
        {uplink(k + 6, 0), 0, nullptr, 0},  // after both frames
    };
    for (const Case& c : cases) {
        MptControlChannel ch(cc.config());
        ch.ProduceDownlink(4000000, &words);
        // A burst whose sync word's first bit is at c.sync_us.
        Hear(ch, Burst({kRqr | (43ull << 27)}), c.sync_us - 16 * 2500 / 3, 1);
        const auto heard = Entries(ch, MptCcLogEntry::Kind::kHeard);
        ASSERT_EQ(heard.size(), 1u) << c.sync_us;
        EXPECT_EQ(heard[0].time_us, c.sync_us);
        EXPECT_EQ(heard[0].access_slot, c.place) << c.sync_us - uplink(k, 0);
        const std::string line = sim::FormatMptCcLogEntry(heard[0]);
        const std::string want = c.place == 0 ? std::string("outside random access")
                                              : "in random-access slot " + std::to_string(c.place) + " of 3 (" +
                                                    c.opener + " in slot " + std::to_string(c.opener_slot) + ")";
        EXPECT_NE(line.find(" hear RQR 80 01 5C 54 00 00 " + want), std::string::npos) << line;
    }
    // ALOHAs in every free slot: with N = 1 (the usual control channel)
    // always the first slot of the frame of the ALOHA just sent; with the
    // longest N, 32 slots, the frame opened in slot 0 runs to slot 31.
    struct Every {
        int n, place, frame;
    };
    for (const Every& e : {Every{1, 1, 1}, Every{15, 21, 32}}) {
        MptControlChannel every(Parse("mpt-cc freq=1 sys=0x1234 frame=" + std::to_string(e.n)));
        every.ProduceDownlink(8000000, &words);
        Hear(every, Burst({kRqr}), sim::MptBitTime(every.SlotStart(20), 64 + 4), 1);
        const auto heard = Entries(every, MptCcLogEntry::Kind::kHeard);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].access_slot, e.place) << e.n;
        EXPECT_EQ(heard[0].access_frame, e.frame) << e.n;
        EXPECT_EQ(heard[0].aloha_slot, 20 - (e.place - 1)) << e.n;
    }
}

TEST(MptControlChannelParser, ExampleFileRunsAControlChannel) {
    const std::filesystem::path file =
        std::filesystem::path(__FILE__).parent_path() / "../../sim/air/examples/mpt-cc.air";
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    std::stringstream text;
    text << in.rdbuf();
    const MptControlChannelConfig config = Parse(text.str());
    EXPECT_EQ(config.sys, 0x10C9);
    EXPECT_EQ(config.sync, 0xC4D7);
    EXPECT_EQ(config.freq_hz, 424262500u);
    EXPECT_EQ(config.uplink_hz, 414262500u);
    EXPECT_EQ(config.answers.size(), 4u);  // ACK, ACKI, GTC and the delayed CLEAR
    EXPECT_EQ(config.timed.size(), 1u);
    MptControlChannel cc(config);
    std::vector<sim::MptCcWord> words;
    cc.ProduceDownlink(3000000, &words);
    EXPECT_EQ(Entries(cc, MptCcLogEntry::Kind::kTimed).size(), 1u);
    EXPECT_GE(Receive(words, config.sync).size(), 27u);
}

}  // namespace

namespace {

// ---- traffic channels: the system's messages there, the radios heard
// there, and standard data

constexpr uint32_t kKindMaint = 13, kKindClear = 14, kKindSithn = 27, kKindDackdn = 29, kKindSackdn = 30,
                   kKindAhyp = 31;
constexpr uint16_t kTrafficSync = 0x3B28, kDataSync = 0xB1E6;

// 48 bytes 0x00, 0x01, ... as in the standard-data case of the issue.
std::vector<uint8_t> Octets(size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(0x11 * i + 1);
    return out;
}
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X", v);
        out += b;
    }
    return out;
}

TEST(MptStandardData, BytesAsFortySevenBitDataCodewordsAndBack) {
    struct Case {
        size_t bytes;
        size_t codewords;
        int last_bits;
    } cases[] = {{1, 1, 8}, {5, 1, 40}, {6, 2, 1}, {47, 8, 47}, {48, 9, 8}, {111, 19, 42}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = Octets(c.bytes);
        int last = 0;
        const std::vector<uint64_t> words = sim::MptStandardDataCodewords(bytes, &last);
        EXPECT_EQ(words.size(), c.codewords) << c.bytes;
        EXPECT_EQ(last, c.last_bits) << c.bytes;
        for (uint64_t w : words) EXPECT_EQ(w >> 47, 0u) << "a data codeword";
        EXPECT_EQ(sim::MptStandardDataBytes(words, last), bytes) << c.bytes;
    }
    // The first byte's bits from bit 2 on; the last codeword's bits left-aligned.
    int last = 0;
    const std::vector<uint64_t> one = sim::MptStandardDataCodewords({0x81}, &last);
    EXPECT_EQ(one[0], uint64_t{0x81} << 39);
}

// Every message the station sends on a traffic channel is the kind the
// radio's table takes there, its fields where the radio reads them, in a
// burst with the traffic-channel sync word, or the data sync word for
// standard data.
TEST(MptControlChannelTraffic, MessagesToTheRadioReadAsTheRadioReadsThemThere) {
    const std::vector<uint8_t> data = Octets(48);
    struct Case {
        std::string message;
        uint32_t kind;
        std::vector<RadioField> fields;
        uint16_t sync;
        size_t data = 0;
    } cases[] = {
        {"GTC prefix=1 ident1=8191 ident2=300 chan=105", 2,
         {{2, 7, 1}, {9, 13, 8191}, {23, 1, 0}, {24, 10, 105}, {34, 13, 300}}, kTrafficSync},
        {"MAINT prefix=1 ident1=300 chan=105 oper=0", kKindMaint, {{2, 7, 1}, {9, 13, 300}, {31, 10, 105}, {41, 3, 0}},
         kTrafficSync},
        {"MAINT prefix=1 ident1=8191 chan=105 oper=7", kKindMaint, {{9, 13, 8191}, {31, 10, 105}, {41, 3, 7}},
         kTrafficSync},
        {"MAINT prefix=1 ident1=300 chan=105 oper=6", kKindMaint, {{41, 3, 6}}, kTrafficSync},
        {"CLEAR chan=105 rchan=101", kKindClear, {{2, 10, 105}, {12, 10, 101}}, kTrafficSync},
        {"AHYP prefix=1 ident1=2001 ident2=300", kKindAhyp, {{2, 7, 1}, {9, 13, 2001}, {31, 13, 300}}, kTrafficSync},
        {"AHY prefix=1 ident1=2001 ident2=300", kKindAhy, {{9, 13, 2001}, {45, 1, 0}}, kTrafficSync},
        {"SITHN addr=300 alt=1 ans=1 octets=" + Hex(data), kKindSithn,
         {{2, 10, 300}, {12, 10, 1}, {35, 1, 1}, {36, 6, 8}, {42, 6, 9}, {48, 1, 1}}, kDataSync, 9},
        {"SITHN addr=300 count=3 octets=" + Hex(Octets(6)), kKindSithn, {{36, 6, 1}, {42, 6, 3}}, kDataSync, 2},
        {"DACKDN addr=300 code=8", kKindDackdn, {{2, 10, 300}, {45, 4, 8}}, kDataSync},
        {"SACKDN addr=300 map=0x40001", kKindSackdn, {{2, 10, 300}, {30, 3, 4}, {46, 3, 1}}, kDataSync},
    };
    for (const Case& c : cases) {
        MptControlChannel cc(Parse("mpt-cc freq=424262500 uplink=414262500 sys=0x10C9 dsync=0xB1E6 "
                                   "traffic=105:424312500\nat 1 send " + c.message + " tc=105"));
        std::vector<sim::MptCcWord> words, traffic;
        cc.ProduceDownlink(2000000, &words);
        for (const sim::MptCcWord& w : words) {
            if (w.freq_hz == 424312500) traffic.push_back(w);
        }
        const auto timed = Entries(cc, MptCcLogEntry::Kind::kTimed);
        ASSERT_EQ(timed.size(), 1u) << c.message;
        ExpectRadioReads(timed[0].field, c.kind, c.fields, c.message, MPT_KIND_TRAFFIC);
        ASSERT_GE(traffic.size(), 2u) << c.message;
        EXPECT_EQ(traffic[1].bits, c.sync) << c.message;
        // Preamble, sync word, then the codewords back to back.
        ASSERT_EQ(traffic.size(), 2 + 4 * (1 + c.data)) << c.message;
        std::vector<uint64_t> fields;
        for (size_t at = 2; at < traffic.size(); at += 4) {
            uint64_t cw = 0;
            for (size_t k = 0; k < 4; ++k) cw = cw << 16 | traffic[at + k].bits;
            EXPECT_TRUE(sim::MptCodewordValid(cw)) << c.message;
            fields.push_back(cw >> 16);
        }
        EXPECT_EQ(fields[0], timed[0].field) << c.message;
        if (c.data == 9) {
            EXPECT_EQ(sim::MptStandardDataBytes(std::vector<uint64_t>(fields.begin() + 1, fields.end()), 8), data);
        }
    }
}

// A radio on the traffic channel is heard on that channel's uplink (its
// MAINTs with the traffic-channel sync word, its standard data with the
// data sync word and up to 19 data codewords) and answered there: the
// answer copies the data address; skip= and times= pick which of the
// repeated headers each line answers.
TEST(MptControlChannelTraffic, RadioHeardOnTheTrafficUplinkAndAnsweredThere) {
    MptControlChannel cc(Parse(R"(mpt-cc freq=424262500 uplink=414262500 sys=0x10C9 dsync=0xB1E6 traffic=105:424312500
        on MAINT oper=0 send AHYP prefix=1 ident1=2001 ident2=300
        on SITHN times=1 send SACKDN map=0x20000
        on SITHN skip=1 delay=300 send DACKDN code=8
    )"));
    ASSERT_EQ(cc.config().traffic.size(), 1u);
    EXPECT_EQ(cc.config().traffic[0].uplink_hz, 414312500u) << "shifted as the control channel's uplink";
    constexpr uint32_t kUp = 414312500;
    const uint64_t maint = 0x800004640000 | (1ull << 40) | (2001ull << 27) | (105ull << 8);
    int last = 0;
    const std::vector<uint8_t> data = Octets(48);
    const std::vector<uint64_t> cws = sim::MptStandardDataCodewords(data, &last);
    const uint64_t sithn = 0x800006E00000 | (300ull << 37) | (1ull << 27) | (uint64_t(last) << 7) | (9ull << 1) | 1;
    std::vector<uint64_t> message = {sithn};
    message.insert(message.end(), cws.begin(), cws.end());
    std::vector<sim::MptCcWord> words;
    cc.ProduceDownlink(500000, &words);
    // Not heard: the traffic sync word on the control channel's uplink, and
    // any other frequency.
    Hear(cc, Burst({maint}, kTrafficSync), 500000);
    for (size_t at = 0; at < 32; ++at) cc.HearBits(600000 + int64_t(at) * 14000, 0xAAAA, 16, 414312600);
    EXPECT_TRUE(Entries(cc, MptCcLogEntry::Kind::kHeard).empty());
    auto hear_up = [&](const std::vector<int>& bits, int64_t t0) {
        for (size_t at = 0; at < bits.size(); at += 16) {
            const int n = static_cast<int>(std::min<size_t>(bits.size() - at, 16));
            uint16_t w = 0;
            for (int i = 0; i < n; ++i) w = static_cast<uint16_t>(w | (bits[at + size_t(i)] << (15 - i)));
            cc.HearBits(sim::MptBitTime(t0, int64_t(at)), w, n, kUp);
        }
    };
    hear_up(Burst({maint}, kTrafficSync), 1000000);
    hear_up(Burst(message, kDataSync), 1500000);
    hear_up(Burst({sithn, cws[1]}, kDataSync), 2500000);
    const auto heard = Entries(cc, MptCcLogEntry::Kind::kHeard);
    ASSERT_EQ(heard.size(), 1u + 10u + 2u);
    for (const MptCcLogEntry& e : heard) EXPECT_EQ(e.freq_hz, kUp);
    EXPECT_EQ(heard[0].access_slot, -1) << "no random access on a traffic channel";
    std::vector<uint64_t> got;
    for (size_t i = 2; i < 11; ++i) got.push_back(heard[i].field);
    EXPECT_EQ(sim::MptStandardDataBytes(got, last), data);
    EXPECT_EQ(sim::FormatMptCcReadLine(heard[1]).substr(sim::FormatMptCcReadLine(heard[1]).find(" read ")),
              " read SITHN addr=300 first=1 alt=0 last=8 count=9 ans=1");
    // The answers, each a burst on the traffic channel's downlink.
    cc.ProduceDownlink(4000000, &words);
    const auto answers = Entries(cc, MptCcLogEntry::Kind::kAnswer);
    ASSERT_EQ(answers.size(), 3u);
    for (const MptCcLogEntry& e : answers) EXPECT_EQ(e.freq_hz, 424312500u);
    ExpectRadioReads(answers[0].field, kKindAhyp, {{9, 13, 2001}, {31, 13, 300}}, "AHYP", MPT_KIND_TRAFFIC);
    ExpectRadioReads(answers[1].field, kKindSackdn, {{2, 10, 300}}, "SACKDN", MPT_KIND_TRAFFIC);
    EXPECT_EQ(answers[1].field & 0x7FFFF, 0x20000u) << "the second data codeword again";
    ExpectRadioReads(answers[2].field, kKindDackdn, {{2, 10, 300}, {45, 4, 8}}, "DACKDN", MPT_KIND_TRAFFIC);
    // delay=: 300 ms more than the turn (0) after the repeated header's end
    // (preamble, sync word and the header from 2.5 s); logged at its
    // codeword, after the burst's preamble and sync word.
    EXPECT_NEAR(static_cast<double>(answers[2].time_us),
                static_cast<double>(sim::MptBitTime(sim::MptBitTime(2500000, 96) + 300000, 32)), 2.0);
    std::vector<sim::MptCcWord> traffic;
    for (const sim::MptCcWord& w : words) {
        if (w.freq_hz == 424312500) traffic.push_back(w);
    }
    EXPECT_EQ(Receive(traffic, kTrafficSync).size(), 1u);
    EXPECT_EQ(Receive(traffic, kDataSync).size(), 2u);
}

// What the station hears is read by its fields: the extended address and
// the short data the radio sends on the control channel, its MAINTs.
TEST(MptControlChannelLog, HeardCodewordsAreReadByTheirFields) {
    struct Case {
        uint64_t field;
        const char* read;
    } cases[] = {
        {0x800004800000 | (2ull << 40) | (300ull << 27), "SAMIS prefix=2 ident1=300 func=0"},
        {0x800004840000 | (0x12345ull << 27) | 0x2ABCD, "SAMIS func=1 part1=0x12345 part2=0x2ABCD"},
        {0x800004C00000 | (2ull << 40) | (300ull << 27) | (3ull << 20) | (1ull << 13) | 2001,
         "HEAD prefix=2 ident1=300 len=3 prefix2=1 ident2=2001"},
        {0x0123456789AB, "DATA payload=0x0123456789AB"},
        {0x800004640000 | (1ull << 40) | (2001ull << 27) | (105ull << 8) | (3ull << 5),
         "MAINT prefix=1 ident1=2001 chan=105 oper=3 (disconnect)"},
        {0x800004640000 | (1ull << 40) | (2001ull << 27) | (105ull << 8),
         "MAINT prefix=1 ident1=2001 chan=105 oper=0 (pressel on)"},
        {0x800004640000 | (1ull << 40) | (2001ull << 27) | (105ull << 8) | (1ull << 5),
         "MAINT prefix=1 ident1=2001 chan=105 oper=1 (pressel off)"},
        {0x800004400000 | (1ull << 40) | (8189ull << 27) | (2001ull << 5) | (1ull << 1),
         "RQS prefix=1 ident1=8189 ident2=2001 b45=0 b46=0 b47=1 ad=0"},
        {0x800006940000 | (300ull << 37) | 8, "DACKDN addr=300 code=8"},
        // A status to the system: its status by number (0 answers a call to
        // the radio, 31 refuses it).
        {0x800004580000 | (1ull << 40) | (8190ull << 27) | (2001ull << 5), "RQQ prefix=1 ident1=8190 ident2=2001 status=0"},
        {0x800004580000 | (1ull << 40) | (8190ull << 27) | (2001ull << 5) | 31,
         "RQQ prefix=1 ident1=8190 ident2=2001 status=31"},
        // The status request of status 5 to ident 300 (as the radio sends it).
        {0x81096458FA25, "RQQ prefix=1 ident1=300 ident2=2001 status=5"},
    };
    for (const Case& c : cases) {
        MptCcLogEntry e;
        e.kind = MptCcLogEntry::Kind::kHeard;
        e.time_us = 1234567;
        e.slot = 11;
        e.freq_hz = 414262500;
        e.field = c.field;
        EXPECT_EQ(sim::FormatMptCcReadLine(e), std::string("air 1.234567 slot 11 freq 414262500 read ") + c.read);
        e.kind = MptCcLogEntry::Kind::kAnswer;
        EXPECT_EQ(sim::FormatMptCcReadLine(e), "") << "only what was heard is read";
    }
}

}  // namespace

}  // namespace mpt_control_channel_test
