// The scripted control channel as a station of the air: its downlink goes
// on the air word by word as the clock runs, announced ahead; it hears a
// radio's codeword on its uplink at any bit offset and answers it in a
// later slot on the downlink; its log names what it heard and answered,
// without the periodic downlink. And the air file's form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/air/air_world.h"

namespace mpt_cc_station_test {

namespace {

using sim::air::Emission;
using sim::air::EmissionKind;
using sim::air::ManualClock;
using sim::air::Medium;
using sim::air::Reception;
using sim::air::ReceptionKind;

constexpr uint32_t kDown = 170012500;
constexpr uint32_t kUp = 165012500;

sim::MptControlChannelConfig Channel(const std::string& script = "") {
    sim::AirFile file;
    std::string error;
    const std::string text = "mpt-cc id=2 freq=170012500 uplink=165012500 sys=0x1234 chan=1\n" + script;
    EXPECT_TRUE(sim::ParseAirFile(text, &file, &error)) << error;
    return file.mpt_cc.at(0);
}

// A listener's bit stream, with the time of each bit.
struct Listener {
    std::vector<uint8_t> bits;
    std::vector<uint64_t> times;
    std::vector<Reception> edges;
    void Join(Medium& m, uint32_t id, uint32_t hz) {
        m.Join(id, [this](const Reception& r) {
            if (r.kind != ReceptionKind::kBits) {
                edges.push_back(r);
                return;
            }
            for (unsigned i = 0; i < r.count; ++i) {
                bits.push_back(static_cast<uint8_t>(r.bits >> (r.count - 1 - i) & 1u));
                times.push_back(r.time_us + sim::air::BitsToUs(i));
            }
        });
        m.Tune(id, hz);
    }
    // Where the 64 bits of a codeword begin (bits.size(): nowhere).
    size_t Find(uint64_t codeword, size_t from = 0) const {
        for (size_t at = from; at + 64 <= bits.size(); ++at) {
            uint64_t v = 0;
            for (size_t i = 0; i < 64; ++i) v = v << 1 | bits[at + i];
            if (v == codeword) return at;
        }
        return bits.size();
    }
};

TEST(MptCcStation, DownlinkIsOneEmissionOfTheChannelsWordsInTime) {
    for (const uint64_t start : {uint64_t{0}, uint64_t{5000000}}) {  // a first boot, a later one
        ManualClock clock(start);
        Medium medium(clock);
        Listener radio;
        radio.Join(medium, 9, kDown);
        sim::MptCcStation cc(medium, Channel(), nullptr);
        // The channel's own words from the same start, for comparison.
        sim::MptControlChannel model(Channel());
        std::vector<sim::MptCcWord> words;
        clock.RunUntil(start + 2000000);
        model.ProduceDownlink(static_cast<int64_t>(start + 2000000), &words);

        ASSERT_EQ(radio.edges.size(), 1u) << start;  // one start, still open
        EXPECT_EQ(radio.edges[0].kind, ReceptionKind::kStart);
        const uint64_t first = radio.edges[0].time_us;
        EXPECT_GE(first, start + sim::air::kAnnounceLeadUs) << start;
        // The stream is the model's words from the first one at or after
        // the emission's start, every bit at its time.
        size_t w = 0;
        while (w < words.size() && static_cast<uint64_t>(words[w].time_us) < first) ++w;
        ASSERT_LT(w, words.size());
        EXPECT_EQ(static_cast<uint64_t>(words[w].time_us), first);
        ASSERT_GE(radio.bits.size(), 16u * 140) << start;
        for (size_t b = 0; b < radio.bits.size() && w + b / 16 < words.size(); ++b) {
            const sim::MptCcWord& word = words[w + b / 16];
            ASSERT_EQ(radio.bits[b], word.bits >> (15 - b % 16) & 1u) << "bit " << b;
            ASSERT_NEAR(static_cast<double>(radio.times[b]),
                        static_cast<double>(word.time_us) + sim::air::BitsToUs(b % 16), 1.0)
                << "bit " << b;
        }
    }
}

TEST(MptCcStation, HearsTheRadiosCodewordAndAnswersInALaterSlot) {
    ManualClock clock(7000000);
    Medium medium(clock);
    Listener radio;
    radio.Join(medium, 9, kDown);
    std::vector<std::string> log;
    sim::MptCcStation cc(medium, Channel("  on RQR send ACK\n"), [&log](const std::string& s) { log.push_back(s); });
    clock.Advance(500000);
    ASSERT_TRUE(log.empty());

    // The radio sends a registration request: preamble of 7 bits (the sync
    // word lands at an offset not a multiple of 16), sync, codeword.
    // RQR from prefix 5, ident 1234 (address codeword, request, function 5).
    const uint64_t field = 0x800004540000 | (5ull << 40) | (1234ull << 27) | (8185ull << 5);
    const uint64_t t0 = clock.Now() + 3000;
    const uint64_t id = medium.Announce({9, kUp, t0, EmissionKind::kFfsk, 0});
    ASSERT_NE(id, 0u);
    medium.AppendBits(id, 0b1010101, 7);
    medium.AppendBits(id, sim::kMptControlSync, 16);
    const uint64_t cw = sim::MptEncode(field);
    for (int s = 48; s >= 0; s -= 16) medium.AppendBits(id, static_cast<uint16_t>(cw >> s), 16);
    medium.Close(id);
    clock.Advance(500000);

    ASSERT_GE(log.size(), 1u);
    const uint64_t sync_at = t0 + sim::air::BitsToUs(7);
    const int64_t slot = cc.channel().SlotAt(static_cast<int64_t>(sync_at));
    char heard[160];
    std::snprintf(heard, sizeof heard, "mpt-cc 2: air %llu.%06llu slot %lld freq %u hear RQR",
                  static_cast<unsigned long long>(sync_at / 1000000), static_cast<unsigned long long>(sync_at % 1000000),
                  static_cast<long long>(slot), kUp);
    EXPECT_EQ(log[0].substr(0, std::strlen(heard)), heard) << log[0];
    // The heard codeword read by its fields.
    ASSERT_EQ(log.size(), 3u) << log.back();
    EXPECT_NE(log[1].find(" read RQR prefix=5 ident1=1234 param=" + std::to_string(8185 << 2)), std::string::npos) << log[1];
    EXPECT_NE(log[2].find(" answer ACK "), std::string::npos) << log[2];
    // The answer is on the downlink after the heard codeword, in a later slot.
    const size_t ack_slot_pos = log[2].find("slot ");
    EXPECT_GT(std::stoll(log[2].substr(ack_slot_pos + 5)), slot);
}

TEST(AirFile, BadLinesAreNamed) {
    struct Case {
        const char* text;
        const char* error;  // the start of the error text
    };
    const Case cases[] = {
        {"  at 1 send ALH\n", "line 1: a script line before any station line"},
        {"# comment\n\nffsk-x id=3\n", "line 3: unknown station kind 'ffsk-x'"},
        {"mpt-cc id=2 freq=170012500 sys=1\n  at 1 send FOO\n", "line 2: "},
        {"mpt-cc id=2 freq=170012500 sys=1\nmpt-cc id=2 freq=170025000 sys=1\n", "line 2: station id 2 is taken"},
        {"mpt-cc id=1000 freq=170012500 sys=1\n", "line 1: station id 1000 is the radio's"},
        {"mpt-cc freq=170012500\n", "line 1: "},
    };
    for (const Case& c : cases) {
        sim::AirFile file;
        std::string error;
        EXPECT_FALSE(sim::ParseAirFile(c.text, &file, &error)) << c.text;
        EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error) << error;
    }
    sim::AirFile file;
    std::string error;
    EXPECT_FALSE(sim::ReadAirFile("/nonexistent/x.air", &file, &error));
    EXPECT_EQ(error, "/nonexistent/x.air: cannot read");
}

}  // namespace

}  // namespace mpt_cc_station_test
