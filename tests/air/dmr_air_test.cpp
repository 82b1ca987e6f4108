// DMR on the simulated air: the TDMA grid, bursts on the medium, and the
// raw scripted DMR peer (sending in its slot, hearing its channel, its
// air-file form).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/air/air.h"
#include "sim/air/air_world.h"
#include "sim/air/dmr_peer.h"

namespace dmr_air_test {

namespace {

using sim::DmrPeer;
using sim::DmrPeerConfig;
using namespace sim::air;

constexpr uint32_t kF = 438012500;

struct Ear {
    std::vector<Reception> got;
    void Join(Medium& m, uint32_t id, uint32_t f = kF) {
        m.Join(id, [this](const Reception& r) { got.push_back(r); });
        m.Tune(id, f);
    }
    std::vector<Reception> Bursts() const {
        std::vector<Reception> v;
        for (const Reception& r : got) {
            if (r.kind == ReceptionKind::kBurst) v.push_back(r);
        }
        return v;
    }
};

DmrBurst Burst(uint16_t number, uint8_t cc = 1, uint8_t first = 0xA5) {
    DmrBurst b;
    b.burst_number = number;
    b.data_type = 3;
    b.sync = DmrSync::kData;
    b.colour_code = cc;
    b.payload[0] = first;
    b.payload[27] = 0x5A;
    return b;
}

DmrPeerConfig Peer(unsigned id, uint8_t cc, unsigned timeslot) {
    DmrPeerConfig c;
    c.id = id;
    c.freq_hz = kF;
    c.colour_code = cc;
    c.timeslot = timeslot;
    return c;
}

sim::DmrPeerSend SendAt(uint64_t at_us, uint8_t first) {
    sim::DmrPeerSend s;
    s.at_us = at_us;
    s.burst = Burst(0, 0, first);
    s.text = "at";
    return s;
}

TEST(DmrGrid, BurstNumbersAndSlotStartsFollowRunTime) {
    struct Case {
        uint64_t t;
        uint16_t number;
        uint64_t next_any, next_slot0, next_slot1;
    } cases[] = {
        {0, 0, 0, 0, 30000},
        {1, 0, 30000, 60000, 30000},
        {29999, 0, 30000, 60000, 30000},
        {30000, 1, 30000, 60000, 30000},
        {59999, 1, 60000, 60000, 90000},
        {60000, 2, 60000, 60000, 90000},
        // 2 x frame + slot wraps at 16 bits: slot 65536 is burst number 0.
        {65536ull * kDmrSlotUs + 5, 0, 65537ull * kDmrSlotUs, 65538ull * kDmrSlotUs, 65537ull * kDmrSlotUs},
        {65535ull * kDmrSlotUs, 0xFFFF, 65535ull * kDmrSlotUs, 65536ull * kDmrSlotUs, 65535ull * kDmrSlotUs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(DmrBurstNumberAt(c.t), c.number);
        EXPECT_EQ(DmrNextSlotStart(c.t), c.next_any);
        EXPECT_EQ(DmrNextSlotStart(c.t, 0), c.next_slot0);
        EXPECT_EQ(DmrNextSlotStart(c.t, 1), c.next_slot1);
    }
    EXPECT_EQ(kDmrFrameUs, 60000u);
    // A given burst number: the next slot that carries it, across the wrap.
    EXPECT_EQ(DmrSlotStartOfBurst(0, 7), 7 * kDmrSlotUs);
    EXPECT_EQ(DmrSlotStartOfBurst(8 * kDmrSlotUs + 1, 7), (65536ull + 7) * kDmrSlotUs);
    EXPECT_EQ(DmrSlotStartOfBurst(65535ull * kDmrSlotUs + 1, 2), (65536ull + 2) * kDmrSlotUs);
}

TEST(DmrMedium, BurstIsAnnouncedAtLeastTheLeadBeforeItsSlotAndHeardWhole) {
    ManualClock clock(0);
    Medium m(clock);
    m.Join(1, nullptr);
    Ear ear;
    ear.Join(m, 2);
    const uint64_t slot = 10 * kDmrSlotUs;
    // Refusals: not a slot start, a number that is not the slot's, a
    // station that has not joined; then less than the lead ahead.
    clock.RunUntil(slot - kAnnounceLeadUs);
    EXPECT_EQ(m.AnnounceBurst(1, kF, slot + 1, Burst(10)), 0u);
    EXPECT_EQ(m.AnnounceBurst(1, kF, slot, Burst(11)), 0u);
    EXPECT_EQ(m.AnnounceBurst(9, kF, slot, Burst(10)), 0u);
    // Exactly the lead ahead: taken.
    const uint64_t id = m.AnnounceBurst(1, kF, slot, Burst(10), 3.0);
    ASSERT_NE(id, 0u);
    EXPECT_FALSE(m.AppendBits(id, 1, 1));  // a burst carries no bits
    const uint64_t later = 12 * kDmrSlotUs;
    clock.RunUntil(later - kAnnounceLeadUs + 1);
    EXPECT_EQ(m.AnnounceBurst(1, kF, later, Burst(12)), 0u);
    ASSERT_EQ(ear.got.size(), 3u);
    EXPECT_EQ(ear.got[0].kind, ReceptionKind::kStart);
    EXPECT_EQ(ear.got[0].time_us, slot);
    const Reception& b = ear.got[1];
    EXPECT_EQ(b.kind, ReceptionKind::kBurst);
    EXPECT_EQ(b.emission_kind, EmissionKind::kDmrBurst);
    EXPECT_EQ(b.time_us, slot);
    EXPECT_EQ(b.burst.burst_number, 10);
    EXPECT_EQ(b.burst.payload[0], 0xA5);
    EXPECT_EQ(b.burst.payload[27], 0x5A);
    EXPECT_FALSE(b.garbled);
    EXPECT_DOUBLE_EQ(b.level_dbm, kDefaultPathLevelDbm + 3.0);
    EXPECT_EQ(ear.got[2].kind, ReceptionKind::kEnd);
    EXPECT_EQ(ear.got[2].time_us, slot + kDmrBurstUs);
}

TEST(DmrMedium, TheTwoSlotsShareAFrequencyAndOneSlotIsGarbledByASecondSender) {
    ManualClock clock(0);
    Medium m(clock);
    m.Join(1, nullptr);
    m.Join(3, nullptr);
    Ear ear;
    ear.Join(m, 2);
    // Slots 4 and 5 by two stations: both clean. Slot 6 by both: garbled.
    ASSERT_NE(m.AnnounceBurst(1, kF, 4 * kDmrSlotUs, Burst(4)), 0u);
    ASSERT_NE(m.AnnounceBurst(3, kF, 5 * kDmrSlotUs, Burst(5)), 0u);
    ASSERT_NE(m.AnnounceBurst(1, kF, 6 * kDmrSlotUs, Burst(6)), 0u);
    ASSERT_NE(m.AnnounceBurst(3, kF, 6 * kDmrSlotUs, Burst(6)), 0u);
    clock.RunUntil(8 * kDmrSlotUs);
    const std::vector<Reception> bursts = ear.Bursts();
    ASSERT_EQ(bursts.size(), 4u);
    EXPECT_FALSE(bursts[0].garbled);
    EXPECT_FALSE(bursts[1].garbled);
    EXPECT_TRUE(bursts[2].garbled);
    EXPECT_TRUE(bursts[3].garbled);
}

// A sending peer in slot 1 with colour code 1, and listeners that differ in
// one setting: only the one on its channel hears it.
TEST(DmrPeer, BurstIsHeardInItsSlotWithItsNumberOnlyOnItsChannel) {
    ManualClock clock(0);
    Medium m(clock);
    std::vector<std::string> log;
    auto to_log = [&log](const std::string& s) { log.push_back(s); };
    DmrPeerConfig sender = Peer(1, 1, 1);
    sender.sends.push_back(SendAt(100000, 0x11));  // slot 1 of frame 2: burst 4 at 120 ms
    sender.sends.push_back(SendAt(130000, 0x22));  // the next slot 1: burst 6 at 180 ms
    DmrPeer tx(m, sender, to_log);
    struct Listener {
        uint8_t cc;
        unsigned timeslot;
        bool hears;
    } listeners[] = {{1, 1, true}, {2, 1, false}, {1, 2, false}};
    std::vector<std::unique_ptr<DmrPeer>> rx;
    for (unsigned i = 0; i < 3; ++i) {
        rx.push_back(std::make_unique<DmrPeer>(m, Peer(10 + i, listeners[i].cc, listeners[i].timeslot), to_log));
    }
    clock.RunUntil(300000);
    EXPECT_EQ(tx.bursts_sent(), 2u);
    for (unsigned i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        if (!listeners[i].hears) {
            EXPECT_TRUE(rx[i]->heard().empty());
            continue;
        }
        ASSERT_EQ(rx[i]->heard().size(), 2u);
        const DmrPeer::Heard& h = rx[i]->heard()[0];
        EXPECT_EQ(h.time_us, 120000u);
        EXPECT_EQ(h.burst.burst_number, 4);
        EXPECT_EQ(h.burst.colour_code, 1);
        EXPECT_EQ(h.burst.payload[0], 0x11);
        EXPECT_EQ(h.sender, 1u);
        EXPECT_EQ(rx[i]->heard()[1].burst.burst_number, 6);
    }
    // The sender logs what it sent, the listener on its channel what it heard.
    const std::string sent = "dmr-peer 1: air 0.120000 freq 438012500 send burst 4 slot 1 cc 1 type 3 sync data 11";
    const std::string heard = "dmr-peer 10: air 0.120000 from 1 level -70.0 dBm heard burst 4 slot 1 cc 1 type 3";
    unsigned sent_lines = 0, heard_lines = 0;
    for (const std::string& l : log) {
        sent_lines += l.rfind(sent, 0) == 0;
        heard_lines += l.rfind(heard, 0) == 0;
        EXPECT_EQ(l.find("dmr-peer 11:"), std::string::npos) << l;
        EXPECT_EQ(l.find("dmr-peer 12:"), std::string::npos) << l;
    }
    EXPECT_EQ(sent_lines, 1u);
    EXPECT_EQ(heard_lines, 1u);
}

TEST(DmrPeer, BurstsAreAnnouncedAheadAndThoseAlreadyPastAreSkipped) {
    ManualClock clock(1000000);  // an earlier boot's air time
    Medium m(clock);
    Ear ear;
    ear.Join(m, 2);
    DmrPeerConfig c = Peer(1, 1, 2);
    c.sends.push_back(SendAt(500000, 0x01));   // past: not sent
    c.sends.push_back(SendAt(1000500, 0x02));  // less than the lead ahead: not sent
    c.sends.push_back(SendAt(1200000, 0x03));  // slot 2 at or after 1.2 s: burst 41 at 1.23 s
    sim::DmrPeerSend numbered;
    numbered.burst_number = 45;
    numbered.burst.payload[0] = 0x04;
    c.sends.push_back(numbered);
    DmrPeer peer(m, c, nullptr);
    // Known on the medium before the slot starts: the start record is
    // delivered at the slot's start, which needs the announcement.
    clock.RunUntil(1230000 - DmrPeer::kPrepareUs);
    EXPECT_TRUE(ear.got.empty());
    clock.RunUntil(1400000);
    const std::vector<Reception> bursts = ear.Bursts();
    ASSERT_EQ(bursts.size(), 2u);
    EXPECT_EQ(bursts[0].burst.burst_number, 41);
    EXPECT_EQ(bursts[0].time_us, 41 * kDmrSlotUs);
    EXPECT_EQ(bursts[0].burst.payload[0], 0x03);
    EXPECT_EQ(bursts[1].burst.burst_number, 45);
    EXPECT_EQ(bursts[1].burst.payload[0], 0x04);
    EXPECT_EQ(peer.bursts_sent(), 2u);
}

TEST(DmrPeer, AirFileForm) {
    const std::string text =
        "dmr-peer id=5 freq=438012500 cc=7 slot=2 level=-60\n"
        "  at 1.5 send type=6 sync=data 0102\n"
        "  burst 77 send sync=voice 0A0B0C\n"
        "ffsk id=6 freq=445100000\n";
    sim::AirFile f;
    std::string error;
    ASSERT_TRUE(sim::ParseAirFile(text, &f, &error)) << error;
    ASSERT_EQ(f.dmr_peer.size(), 1u);
    const DmrPeerConfig& c = f.dmr_peer[0];
    EXPECT_EQ(c.id, 5u);
    EXPECT_EQ(c.colour_code, 7);
    EXPECT_EQ(c.timeslot, 2u);
    EXPECT_EQ(c.level_dbm, -60);
    ASSERT_EQ(c.sends.size(), 2u);
    EXPECT_EQ(c.sends[0].at_us, 1500000u);
    EXPECT_EQ(c.sends[0].burst.data_type, 6);
    EXPECT_EQ(c.sends[0].burst.payload[1], 0x02);
    EXPECT_EQ(c.sends[1].burst_number, 77);
    EXPECT_EQ(c.sends[1].burst.sync, DmrSync::kVoice);
    EXPECT_EQ(c.sends[1].burst.data_type, 3);
    EXPECT_EQ(f.ffsk.size(), 1u);

    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"dmr-peer cc=1\n", "freq= is missing"},
        {"dmr-peer freq=1 cc=16\n", "bad value in 'cc=16'"},
        {"dmr-peer freq=1 slot=3\n", "bad value in 'slot=3'"},
        {"dmr-peer freq=1 colour=1\n", "unknown key 'colour'"},
        {"dmr-peer freq=1\n burst 65536 send 00\n", "bad burst number"},
        {"dmr-peer freq=1\n at 1 send sync=odd 00\n", "bad setting 'sync=odd'"},
        {"dmr-peer freq=1\n at 1 send 00112233445566778899AABBCCDDEEFF00112233445566778899AABBCC\n",
         "at most 28 bytes"},
        {"ffsk freq=1\n burst 3 send 00\n", "unknown station kind 'burst'"},
        {"dmr-peer id=1000 freq=1\n", "the radio's"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.text);
        EXPECT_FALSE(sim::ParseAirFile(b.text, &f, &error));
        EXPECT_NE(error.find(b.error), std::string::npos) << error;
    }

    // The example file (the tests run from the build folder).
    const std::string here = __FILE__;
    const std::string example = here.substr(0, here.rfind('/')) + "/../../sim/air/examples/dmr-peer.air";
    sim::AirFile ex;
    ASSERT_TRUE(sim::ReadAirFile(example, &ex, &error)) << error;
    ASSERT_EQ(ex.dmr_peer.size(), 1u);
    // Two raw bursts (the second in the slot of burst 200); the radio check
    // is a CSBK PDU, not a raw send.
    ASSERT_EQ(ex.dmr_peer[0].sends.size(), 2u);
    EXPECT_EQ(ex.dmr_peer[0].sends[1].burst_number, 200);
}

}  // namespace

}  // namespace dmr_air_test
