// The medium and its clock: ordering of simultaneous actions, the
// announcement lead, bit-accurate FFSK carriage, garbling, levels and tuning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/air/air.h"

namespace air_medium_test {

namespace {

using sim::air::BitsToUs;
using sim::air::Emission;
using sim::air::EmissionKind;
using sim::air::kAnnounceLeadUs;
using sim::air::ManualClock;
using sim::air::Medium;
using sim::air::Reception;
using sim::air::ReceptionKind;

constexpr uint32_t kF = 456012500;

// A receiving station: every reception, and its bits as one stream.
struct Ear {
    std::vector<Reception> got;
    std::vector<uint8_t> stream;
    void Join(Medium& m, uint32_t id, uint32_t f = kF) {
        m.Join(id, [this](const Reception& r) {
            got.push_back(r);
            for (unsigned i = r.count; i-- > 0;) stream.push_back(static_cast<uint8_t>(r.bits >> i & 1u));
        });
        m.Tune(id, f);
    }
    std::vector<Reception> Bits() const {
        std::vector<Reception> v;
        for (const Reception& r : got) {
            if (r.kind == ReceptionKind::kBits) v.push_back(r);
        }
        return v;
    }
};

void AppendWord(Medium& m, uint64_t id, uint16_t w) { ASSERT_TRUE(m.AppendBits(id, w, 16)); }

// Where the 16-bit pattern first starts in the stream (-1: nowhere).
long Find(const std::vector<uint8_t>& s, uint16_t pattern) {
    for (size_t at = 0; at + 16 <= s.size(); ++at) {
        uint16_t v = 0;
        for (size_t i = 0; i < 16; ++i) v = static_cast<uint16_t>(v << 1 | s[at + i]);
        if (v == pattern) return static_cast<long>(at);
    }
    return -1;
}

TEST(AirClock, SimultaneousEntriesRunByStationThenSequence) {
    ManualClock clock(100);
    std::string order;
    clock.At(500, 7, [&] { order += "7a "; });
    clock.At(500, 3, [&] { order += "3a "; });
    clock.At(400, 9, [&] { order += "9 "; });
    clock.At(500, 3, [&] {
        order += "3b ";
        // Scheduled for this instant while running: ordered by station too.
        clock.At(500, 1, [&] { order += "1 "; });
    });
    clock.RunUntil(499);
    EXPECT_EQ(order, "9 ");
    clock.RunUntil(500);
    EXPECT_EQ(order, "9 3a 3b 1 7a ");
    EXPECT_EQ(clock.Now(), 500u);
}

TEST(AirMedium, EmissionMustBeAnnouncedTheLeadAhead) {
    ManualClock clock(10000);
    Medium m(clock);
    m.Join(1, nullptr);
    Emission e{1, kF, 10000 + kAnnounceLeadUs - 1, EmissionKind::kCarrier, 0};
    EXPECT_EQ(m.Announce(e), 0u);
    e.start_us += 1;
    EXPECT_NE(m.Announce(e), 0u);
    e.station = 2;  // not joined
    e.start_us += 5000;
    EXPECT_EQ(m.Announce(e), 0u);
}

// A sender's words reach a receiver bit-exactly in 16-bit chunks counted from
// the emission's first bit, each when its last bit has been sent; a sync word
// behind a 5-bit preamble sits at a bit offset that is not a multiple of 16.
TEST(AirMedium, FfskCarriedBitExactAtAnyOffset) {
    ManualClock clock;
    Medium m(clock);
    m.Join(1, nullptr);
    Ear ear;
    ear.Join(m, 2);
    const uint64_t start = 5000;
    const uint64_t id = m.Announce({1, kF, start, EmissionKind::kFfsk, 0});
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(m.AppendBits(id, 0b10101, 5));
    AppendWord(m, id, 0xC4D7);
    AppendWord(m, id, 0x1234);
    AppendWord(m, id, 0xBEEF);
    m.Close(id);

    clock.RunUntil(start + BitsToUs(16) - 1);
    EXPECT_TRUE(ear.Bits().empty());  // the first chunk is not complete on the air yet
    clock.RunUntil(start + BitsToUs(53));

    const auto bits = ear.Bits();
    ASSERT_EQ(bits.size(), 4u);  // 53 bits: 16 + 16 + 16 + 5
    for (size_t i = 0; i < bits.size(); ++i) {
        EXPECT_EQ(bits[i].first_bit, 16 * i);
        EXPECT_EQ(bits[i].time_us, start + BitsToUs(16 * i));
        EXPECT_EQ(bits[i].count, i < 3 ? 16 : 5);
        EXPECT_FALSE(bits[i].garbled);
        EXPECT_EQ(bits[i].level_dbm, -70.0);
    }
    EXPECT_EQ(Find(ear.stream, 0xC4D7), 5);
    EXPECT_EQ(Find(ear.stream, 0x1234), 21);
    EXPECT_EQ(Find(ear.stream, 0xBEEF), 37);
    ASSERT_EQ(ear.got.front().kind, ReceptionKind::kStart);
    EXPECT_EQ(ear.got.front().time_us, start);
    ASSERT_EQ(ear.got.back().kind, ReceptionKind::kEnd);
    EXPECT_EQ(ear.got.back().time_us, start + BitsToUs(53));
}

// A sender that stops early (dekeyed): chunks not complete at the cut are
// not heard, and the end record carries the cut.
TEST(AirMedium, FfskCutShortSendsNoLaterChunks) {
    ManualClock clock;
    Medium m(clock);
    m.Join(1, nullptr);
    Ear ear;
    ear.Join(m, 2);
    const uint64_t id = m.Announce({1, kF, 2000, EmissionKind::kFfsk, 0});
    for (uint16_t w : {0x1111, 0x2222, 0x3333, 0x4444}) AppendWord(m, id, w);
    clock.RunUntil(2000 + BitsToUs(40));
    m.Close(id, clock.Now());
    clock.RunUntil(2000 + BitsToUs(64));
    const auto bits = ear.Bits();
    ASSERT_EQ(bits.size(), 2u);  // the third chunk was half sent at the cut
    EXPECT_EQ(bits[1].bits, 0x2222);
    EXPECT_EQ(ear.got.back().kind, ReceptionKind::kEnd);
    EXPECT_EQ(ear.got.back().time_us, 2000 + BitsToUs(40));
}

// Two stations on one frequency: the chunks that overlap the other's
// emission in time are garbled, the others are clean; a station on another
// channel disturbs nothing, and a receiver tuned elsewhere hears nothing.
TEST(AirMedium, OverlapGarblesOnlyTheOverlappedChunks) {
    ManualClock clock;
    Medium m(clock);
    m.Join(1, nullptr);
    m.Join(2, nullptr);
    m.Join(3, nullptr);
    Ear ear, elsewhere;
    ear.Join(m, 10);
    elsewhere.Join(m, 11, kF + 25000);

    const uint64_t a = m.Announce({1, kF, 2000, EmissionKind::kFfsk, 0});
    for (int i = 0; i < 6; ++i) AppendWord(m, a, static_cast<uint16_t>(0x1000 + i));
    m.Close(a);
    // Station 2 talks over words 2 and 3 of station 1 (a carrier).
    const uint64_t over_from = 2000 + BitsToUs(32) + 100;
    const uint64_t b = m.Announce({2, kF, over_from, EmissionKind::kCarrier, 0});
    m.Close(b, 2000 + BitsToUs(64) - 100);
    // Station 3 on the other channel the whole time.
    const uint64_t c = m.Announce({3, kF + 25000, 1500, EmissionKind::kCarrier, 0});
    clock.RunUntil(2000 + BitsToUs(96));
    m.Close(c);

    const auto bits = ear.Bits();
    ASSERT_EQ(bits.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(bits[i].garbled, i == 2 || i == 3) << i;
        EXPECT_EQ(bits[i].bits, 0x1000 + i) << "the bits arrive as sent, marked";
    }
    EXPECT_TRUE(elsewhere.Bits().empty());
}

TEST(AirMedium, PathLevelsAndTheStrongestEmission) {
    ManualClock clock;
    Medium m(clock);
    for (uint32_t s : {1u, 2u}) m.Join(s, nullptr);
    Ear ear;
    ear.Join(m, 5);
    m.SetPathLevel(2, 5, -50);
    EXPECT_FALSE(m.Strongest(5));

    const uint64_t weak = m.Announce({1, kF, 2000, EmissionKind::kCarrier, 0});
    const uint64_t strong = m.Announce({2, kF, 4000, EmissionKind::kCarrier, -6});
    clock.RunUntil(3000);
    ASSERT_TRUE(m.Strongest(5));
    EXPECT_EQ(*m.Strongest(5), -70.0);
    clock.RunUntil(4000);
    EXPECT_EQ(*m.Strongest(5), -56.0);
    m.Close(strong, 6000);
    clock.RunUntil(6000);
    EXPECT_EQ(*m.Strongest(5), -70.0);
    m.Close(weak);
    clock.RunUntil(6001);
    EXPECT_FALSE(m.Strongest(5));

    // Start and end records carry the level at this receiver.
    ASSERT_EQ(ear.got.size(), 4u);
    EXPECT_EQ(ear.got[0].level_dbm, -70.0);
    EXPECT_EQ(ear.got[1].level_dbm, -56.0);
    EXPECT_EQ(ear.got[2].kind, ReceptionKind::kEnd);
    EXPECT_EQ(ear.got[2].sender, 2u);

    // Retuned away: nothing more arrives.
    m.Tune(5, 0);
    const uint64_t late = m.Announce({1, kF, 9000, EmissionKind::kCarrier, 0});
    m.Close(late, 9500);
    clock.RunUntil(20000);
    EXPECT_EQ(ear.got.size(), 4u);
}

// Two stations whose emissions start at one instant reach a listener in
// station id order, whatever order they were announced in.
TEST(AirMedium, SimultaneousEmissionsArriveInStationOrder) {
    ManualClock clock;
    Medium m(clock);
    for (uint32_t s : {4u, 2u}) m.Join(s, nullptr);
    Ear ear;
    ear.Join(m, 9);
    for (uint32_t s : {4u, 2u}) {
        const uint64_t id = m.Announce({s, kF, 3000, EmissionKind::kFfsk, 0});
        m.AppendBits(id, static_cast<uint16_t>(s), 16);
        m.Close(id);
    }
    clock.RunUntil(3000 + BitsToUs(16));
    std::vector<std::pair<ReceptionKind, uint32_t>> order;
    for (const Reception& r : ear.got) order.emplace_back(r.kind, r.sender);
    const std::vector<std::pair<ReceptionKind, uint32_t>> want = {
        {ReceptionKind::kStart, 2}, {ReceptionKind::kStart, 4}, {ReceptionKind::kBits, 2},
        {ReceptionKind::kEnd, 2},   {ReceptionKind::kBits, 4},  {ReceptionKind::kEnd, 4}};
    EXPECT_EQ(order, want);
    for (const Reception& r : ear.got) EXPECT_TRUE(r.kind != ReceptionKind::kBits || r.garbled);
}

// The same inputs give the same receptions.
TEST(AirMedium, RunsAreRepeatable) {
    auto run = [] {
        ManualClock clock;
        Medium m(clock);
        m.Join(1, nullptr);
        m.Join(2, nullptr);
        Ear ear;
        ear.Join(m, 3);
        for (uint32_t s : {2u, 1u}) {
            clock.At(3000, s, [&m, &clock, s] {
                const uint64_t id = m.Announce({s, kF, clock.Now() + 1000 * s, EmissionKind::kFfsk, 0});
                m.AppendBits(id, static_cast<uint16_t>(0xA5A5 + s), 16);
                m.Close(id);
            });
        }
        clock.RunUntil(100000);
        std::vector<std::tuple<uint64_t, uint32_t, uint16_t, bool>> v;
        for (const Reception& r : ear.got) v.emplace_back(r.time_us, r.sender, r.bits, r.garbled);
        return v;
    };
    const auto first = run();
    EXPECT_EQ(first.size(), 6u);
    EXPECT_EQ(first, run());
}

}  // namespace

}  // namespace air_medium_test
