// Location zone controller: scans only on movement, the transition memory
// against flapping (and its radius formed in 64 bits), the empty selection
// on a lost fix and the pending one when it comes back, the selection
// candidates (groups, classes, the keep rule, losing zones), 20 active
// zones at most, the saved state over power-down and restart (item 22),
// a damaged item 22, and the consumer's record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_timer.h"
#include "tests/location/zones/zones_support.h"
#include "tests/storage/nv_support.h"

namespace loc_controller_test {

namespace {

using zonetest::Act;
using zonetest::Active;
using zonetest::At;
using zonetest::Deg;
using zonetest::Delivered;
using zonetest::M;
using zonetest::Plan;
using zonetest::Pt;
using zonetest::Pump;
using zonetest::Zone;
using zonetest::kCircle;
using zonetest::kRectangle;

class LocController : public zonetest::ZonesFixture {};

// The keys of a Plan's options. The memory radius is in metres, as the crossings measured below
// show; a test that leaves out a key runs with the fixture's own value.
constexpr uint32_t kMemoryRadius = 0x012618;
constexpr uint32_t kPreferred = 0x012614;
constexpr uint32_t kKeep = 0x012626;

// A rectangle 1 km square with its south-west corner at the origin.
Zone Square(std::vector<Act> entry = {}) { return Zone{kRectangle, {{M(1000), 0}, {0, M(1000)}}, 0, std::move(entry)}; }

// Copies the entries in use out of the transition memory. The result is a snapshot, so a test
// calls this again after each move instead of keeping an earlier vector.
std::vector<LOC_MemoryEntry> Memory() {
    LOC_MemoryEntry m[LOC_MAX_MEMORY];
    const uint32_t n = LOC_GetMemoryForTest(m);
    return {m, m + n};
}

// Points are {latitude, longitude} in units of 1/600000 degree, the divisor used wherever a test
// compares with degrees. This one lies 500 m from each edge of Square().
const Pt kInside{M(500), M(500)};
const Pt kOutside{M(500), M(-20)};  // 20 m west of the west edge

// Pins down how movement is measured. The step of (+10, -10) is about 14 units long on the
// diagonal yet starts no scan, while 11 units of latitude alone do, so the limit of 10 holds for
// each axis and not for the distance.
TEST_F(LocController, StandingStillWithinTenUnitsStartsNoScan) {
    Configure(Plan{{Square()}});
    Run([] {
        Start();
        At(kInside);
        const uint32_t scans = LOC_GetScanCountForTest();
        At({kInside.lat + 10, kInside.lon - 10});
        EXPECT_EQ(LOC_GetScanCountForTest(), scans);
        // Seen from the report just before, this is a move of (1, 10) and would stay within the
        // limit. It scans because the comparison is with the position last scanned, kInside, so
        // slow drift adds up until it counts.
        At({kInside.lat + 11, kInside.lon});
        EXPECT_EQ(LOC_GetScanCountForTest(), scans + 1);
    });
}

// The memory entry sits at the position reported when the crossing was seen, here longitude 20 m,
// and not on the edge. The later points lie 50 m, about 28 m and about 63 m from it, all within
// the 100 m radius, and the last one 320 m away.
TEST_F(LocController, CrossingTheBorderIsRememberedUntilTheRadiusIsLeft) {
    Configure(Plan{{Square()}, {}, {{kMemoryRadius, 100}}});
    Run([] {
        Start();
        At(kOutside);
        EXPECT_TRUE(Active().empty());
        At({M(500), M(20)});  // 20 m inside the west edge: entered
        EXPECT_EQ(Active(), (std::vector<uint16_t>{0}));
        ASSERT_EQ(Memory().size(), 1u);
        EXPECT_EQ(Memory()[0].zone, 0);
        // Out again and back in within 100 m of the crossing: nothing changes.
        At({M(500), M(-30)});
        EXPECT_EQ(Active(), (std::vector<uint16_t>{0}));
        At({M(520), M(40)});
        At({M(480), M(-40)});
        EXPECT_EQ(Active(), (std::vector<uint16_t>{0}));
        EXPECT_EQ(Memory().size(), 1u);
        // Beyond the radius: the entry goes, the zone follows the position.
        At({M(500), M(-300)});
        EXPECT_TRUE(Active().empty());
        ASSERT_EQ(Memory().size(), 1u);  // the new crossing
        // The size is 1 before and after, so the longitude tells the new entry from the old one:
        // it must be the -300 m position, held in degrees.
        EXPECT_NEAR(Memory()[0].longitude, M(-300) / 600000.0, 1e-6);
    });
}

TEST_F(LocController, MemoryRadiusZeroHoldsNothingAndSeventyKilometresIsKept) {
    Configure(Plan{{Square()}, {}, {{kMemoryRadius, 0}}});
    Run([] {
        Start();
        At(kOutside);
        At(kInside);
        EXPECT_EQ(Active(), (std::vector<uint16_t>{0}));
        // The zone was entered, yet no entry may be kept: with radius 0 the zone follows each
        // scanned position directly.
        EXPECT_TRUE(Memory().empty());
        At({M(500), M(-30000)});
        EXPECT_TRUE(Active().empty());
    });
    // 70000 m: squared in 64 bits (a 32-bit product would act as ~24.6 km).
    Configure(Plan{{Square()}, {}, {{kMemoryRadius, 70000}}});
    // 70000 squared is 4,900,000,000; less 2^32 that leaves 605,032,704, the square of about
    // 24,597. The 30 km step below lies between that false radius and the real one, so it fails if
    // the product is ever narrowed.
    Run([] {
        Start();
        At(kOutside);
        At(kInside);
        At({M(500), M(-30000)});  // 30 km west: still held
        EXPECT_EQ(Active(), (std::vector<uint16_t>{0}));
        // The crossing was recorded at longitude +500 m, so this is 80.5 km away and past the
        // radius, where the step before was 30.5 km.
        At({M(500), M(-80000)});
        EXPECT_TRUE(Active().empty());
    });
}

// Losing the fix must hide the applied selection without forgetting it. LOC_ApplySelection returns
// true when the selection changes and false when it is the same again, and the consumer must see
// one delivery per change.
TEST_F(LocController, LostFixAppliesTheEmptySelectionOnceAndTheFixBringsBackThePending) {
    Configure(Plan{{Square()}});
    Run([] {
        LOC_RegisterSelectionConsumer(&zonetest::Consumer);
        Start();
        At(kInside);
        LOC_Selection s{};
        s.kind = 3;
        s.count = 1;
        s.values[0] = 42;
        EXPECT_TRUE(LOC_ApplySelection(&s, false));
        EXPECT_FALSE(LOC_ApplySelection(&s, false));  // unchanged
        // The selection timer (710 ms) resumes the queue without a report.
        OS_SleepMs(800);
        Pump();
        EXPECT_FALSE(perstest::Reported(134));
        // Drops what the start and the first selection delivered, so that the sizes checked below
        // count the lost and the regained fix alone.
        Delivered().clear();
        At(kInside, false);
        // The second report without a fix must deliver nothing: the empty selection is already
        // applied.
        At(kInside, false);
        ASSERT_EQ(Delivered().size(), 1u);
        // Class code 5 with kind 0 is how the empty selection reaches the consumer; the last test
        // of this file expects the same code right after registration.
        EXPECT_EQ(Delivered()[0].class_code, 5u);
        EXPECT_EQ(LOC_GetAppliedFirst().kind, 0u);
        EXPECT_FALSE(LOC_IsPositionValid());
        At(kInside);
        ASSERT_EQ(Delivered().size(), 2u);
        EXPECT_EQ(Delivered()[1].class_code, 2u);  // kind 3
        EXPECT_EQ(Delivered()[1].count, 1);
        EXPECT_EQ(Delivered()[1].values[0], 42);
        EXPECT_TRUE(LOC_IsPositionValid());
        EXPECT_EQ(LOC_GetAppliedFirst().value, 42);
    });
}

// Entries 0..3 of table 0x019C: groups 1, 1, 2, 2.
void Groups(codeplug::Config& c) {
    // The id 0x019C01 used below splits into database 1, table 0x9C and field 0x01. The entry
    // number is what a code-5 selection carries as its value, so value 2 belongs to group 2.
    c.tables[1][0x9C].entries = 4;
    const uint32_t g[] = {1, 1, 2, 2};
    for (uint32_t i = 0; i < 4; ++i) zonetest::Set(c, 0x019C01, i, g[i]);
}

struct Candidates {
    std::vector<std::pair<uint32_t, uint16_t>> kept;  // code, value
    std::vector<uint16_t> zones;                      // the list after marking
};
// Takes the list by value because LOC_BuildSelectionCandidates overwrites losing zones in place
// with LOC_ZONE_MARKER. The list is copied into the result after the call, so the caller sees the
// marks and keeps its own vector.
Candidates Build(std::vector<uint16_t> zones) {
    LOC_Action out[50];
    const uint32_t n = LOC_BuildSelectionCandidates(zones.data(), static_cast<uint32_t>(zones.size()), out, 50);
    Candidates c{{}, zones};
    for (uint32_t i = 0; i < n; ++i) c.kept.emplace_back(out[i].code, out[i].value);
    return c;
}

TEST_F(LocController, SelectionCandidatesByGroupClassAndTheKeepRule) {
    // Database codes: 10 -> 5, 3 -> 3, 1 -> 1, 2 -> 2.
    struct Case {
        const char* name;
        std::vector<std::vector<Act>> entries;  // per zone
        // Goes into option kPreferred; the cases with 0 prefer no class, and the first selection
        // listed decides. With 2, code 5 wins over an earlier code 3.
        uint32_t preferred;
        std::vector<std::pair<uint32_t, uint16_t>> kept;
        std::vector<uint16_t> zones;
    };
    // In the second case zone 0 offers entry 0 of group 1 and zone 1 entry 2 of group 2: the first
    // fixes the group, so zone 1 loses and is marked. In the last case code 7 is no selection, so
    // zone 0 has nothing to lose and keeps its place.
    const Case cases[] = {
        {"code 5 of one group: both", {{{10, 0}, {10, 1}}}, 0, {{5, 0}, {5, 1}}, {0}},
        {"code 5 of another group stays out", {{{10, 0}}, {{10, 2}}}, 0, {{5, 0}}, {0, LOC_ZONE_MARKER}},
        {"code 3 first: only it", {{{3, 9}}, {{10, 0}, {10, 1}}}, 0, {{3, 9}}, {0, LOC_ZONE_MARKER}},
        {"preferred class 2 drops class 1", {{{3, 9}}, {{10, 0}}}, 2, {{5, 0}}, {LOC_ZONE_MARKER, 1}},
        {"preferred class not offered: first kept", {{{1, 4}}, {{3, 9}}}, 2, {{1, 4}}, {0, LOC_ZONE_MARKER}},
        {"a zone without selections never loses", {{{7, 1}}, {{3, 9}}}, 0, {{3, 9}}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plan p;
        // The zones' shape and place don't matter here, since Build gets the zone numbers directly
        // and no position is reported.
        for (const auto& e : c.entries) p.zones.push_back(Zone{kCircle, {{0, 0}}, 1, e});
        p.options[kPreferred] = c.preferred;
        p.extra = Groups;
        Configure(p);
        // The body given to Run captures nothing, so the current case reaches it through a static
        // that is assigned anew on each pass. The tests below hand over their loop values the same
        // way.
        static Case cur;
        cur = c;
        Run([] {
            Start();
            std::vector<uint16_t> zones;
            for (uint16_t z = 0; z < cur.entries.size(); ++z) zones.push_back(z);
            const Candidates got = Build(zones);
            EXPECT_EQ(got.kept, cur.kept);
            EXPECT_EQ(got.zones, cur.zones);
        });
    }
    // No zone offers a selection: the defaults of codes 1..5.
    Configure(Plan{{Zone{kCircle, {{0, 0}}, 1, {{7, 1}}}}, {{14, 3}, {2, 6}}});
    // Code 7 is no selection, so the defaults apply. Of the two, code 14 lies outside 1 to 5 and
    // drops out, which leaves {2, 6}.
    Run([] {
        Start();
        EXPECT_EQ(Build({0}).kept, (std::vector<std::pair<uint32_t, uint16_t>>{{2, 6}}));
    });
}

// With kKeep set, the applied selection outranks the order of the zones. Zones 0 and 2 offer code
// 5 for groups 1 and 2, zone 1 offers code 3.
TEST_F(LocController, KeepRuleHoldsTheAppliedSelectionWhenOfferedAgain) {
    Plan p{{Zone{kCircle, {{0, 0}}, 1, {{10, 0}}}, Zone{kCircle, {{0, 0}}, 1, {{3, 9}}},
            Zone{kCircle, {{0, 0}}, 1, {{10, 2}}}}};
    p.options[kKeep] = 1;
    p.extra = Groups;
    Configure(p);
    Run([] {
        Start();
        LOC_Selection s{};
        s.kind = 3;
        s.count = 1;
        s.values[0] = 9;
        LOC_ApplySelection(&s, false);
        // The applied code 3 value 9 comes first although zone 0 is listed first.
        EXPECT_EQ(Build({0, 1}).kept.front(), (std::pair<uint32_t, uint16_t>{3, 9}));
        // Applied code 5 of group 2 (entry 3): the code-5 entry of that group.
        s.kind = 5;
        // Entry 3 itself is offered by no zone. Zone 2 offers entry 2 of the same group, so the
        // match is by group: {5, 2} is kept, and zone 0 loses although it is listed first.
        s.values[0] = 3;
        LOC_ApplySelection(&s, false);
        const Candidates c = Build({0, 2});
        EXPECT_EQ(c.kept, (std::vector<std::pair<uint32_t, uint16_t>>{{5, 2}}));
        EXPECT_EQ(c.zones, (std::vector<uint16_t>{LOC_ZONE_MARKER, 2}));
    });
}

// All circles share one centre, so a single scan enters all 21. Zones 0 to 19 must stay and number
// 20 is the one left out.
TEST_F(LocController, TwentyOneZonesEnteredKeepTwenty) {
    Plan p;
    for (int i = 0; i < 21; ++i) p.zones.push_back(Zone{kCircle, {{0, 0}}, 10});
    Configure(p);
    Run([] {
        Start();
        At({0, 0});
        const auto a = Active();
        ASSERT_EQ(a.size(), 20u);
        EXPECT_EQ(a.front(), 0u);
        EXPECT_EQ(a.back(), 19u);
    });
}

// Settings item 22 with a selection of the kind at the position, the
// zones entered and the memory entries given.
std::vector<uint8_t> SavedImage(uint32_t kind, Pt at, std::vector<uint16_t> entered,
                                std::vector<std::pair<uint16_t, std::pair<float, float>>> memory,
                                uint16_t entered_count = 0xFFFF, uint16_t memory_count = 0xFFFF) {
    // Bytes not written below stay zero. The lists have fixed room: 20 zones of 2 bytes from 32
    // end at their count at 72, and 20 memory entries of 12 bytes from 76 end at their count at
    // 316. A longer list would run over its count.
    std::vector<uint8_t> b(LOC_SAVED_STATE_BYTES);
    be::Put32(&b[0], kind);
    be::Put16(&b[6], 502);
    const LOC_CoordinateRecord lon = zonetest::Record(at.lon, false);
    const LOC_CoordinateRecord lat = zonetest::Record(at.lat, true);
    // Longitude comes first, at 8, and latitude at 20; both use the same 12-byte layout.
    for (auto [off, r] : {std::pair{8, lon}, std::pair{20, lat}}) {
        be::Put16(&b[off], r.degrees);
        be::Put16(&b[off + 2], r.minutes);
        be::Put16(&b[off + 4], r.minuteFraction);
        be::Put32(&b[off + 8], r.hemisphere);
    }
    for (uint32_t i = 0; i < entered.size(); ++i) be::Put16(&b[32 + 2 * i], entered[i]);
    // 0xFFFF means "count what was passed". Another value is written as it is, which lets a test
    // store a count that doesn't match the list.
    be::Put16(&b[72], entered_count != 0xFFFF ? entered_count : static_cast<uint16_t>(entered.size()));
    for (uint32_t i = 0; i < memory.size(); ++i) {
        uint32_t bits;
        be::Put16(&b[76 + 12 * i], memory[i].first);
        // Copies the float's bit pattern, so that it can be stored big-endian like the integers.
        // Latitude goes first, then longitude.
        std::memcpy(&bits, &memory[i].second.first, 4);
        be::Put32(&b[80 + 12 * i], bits);
        std::memcpy(&bits, &memory[i].second.second, 4);
        be::Put32(&b[84 + 12 * i], bits);
    }
    be::Put16(&b[316], memory_count != 0xFFFF ? memory_count : static_cast<uint16_t>(memory.size()));
    return b;
}

// The saved position lies in zone 1 and far outside zone 0. Kinds 1, 3 and 4 with the flag give
// one scan and zone 1; kind 2, or a start without the flag, gives neither.
TEST_F(LocController, SavedSelectionWithTheRestoreFlagIsEvaluatedOnceTheZonesAreLoaded) {
    Configure(Plan{{Square(), Zone{kCircle, {{M(5000), M(5000)}}, 2}}, {}, {{kMemoryRadius, 50}}});
    for (uint32_t kind : {1u, 3u, 4u, 2u}) {
        for (uint8_t restore : {1, 0}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " restore " << int{restore});
            static uint32_t k;
            static uint8_t r;
            k = kind;
            r = restore;
            Run([] {
                zonetest::SetItem(LOC_SETTING_SAVED_STATE, SavedImage(k, {M(5000), M(5000)}, {}, {}));
                // Taken before Start, because the scan in question happens during the start. The
                // difference makes the check independent of earlier passes.
                const uint32_t scans = LOC_GetScanCountForTest();
                Start(r);
                const bool evaluated = r != 0 && k != 2;
                EXPECT_EQ(Active(), evaluated ? std::vector<uint16_t>{1} : std::vector<uint16_t>{});
                EXPECT_EQ(LOC_GetScanCountForTest() - scans, evaluated ? 1u : 0u);
            });
        }
    }
}

// A saved position off the globe (a damaged or foreign item 22) is no saved
// position: nothing is evaluated at start, and no conversion overflows.
TEST_F(LocController, ASavedPositionOutOfRangeIsNoSavedPosition) {
    Configure(Plan{{Square(), Zone{kCircle, {{M(5000), M(5000)}}, 2}}, {}, {{kMemoryRadius, 50}}});
    struct Damage {
        uint32_t offset;  // 8 longitude, 20 latitude
        uint16_t degrees, minutes;
    };
    // 65535 degrees overflow 32 bits in units of 1/600000 degree, but 3579 degrees give
    // 2,147,400,000 and still fit, so an overflow check alone would let them through. The others
    // sit just past a limit: latitude 91, 60 minutes, and 180 degrees with one minute more.
    for (const Damage d : {Damage{8, 65535, 0}, Damage{8, 3579, 0}, Damage{20, 91, 0}, Damage{20, 45, 60},
                           Damage{8, 180, 1}}) {
        SCOPED_TRACE(testing::Message() << d.offset << " " << d.degrees << " " << d.minutes);
        static Damage damage;
        damage = d;
        Run([] {
            std::vector<uint8_t> item = SavedImage(1, {M(5000), M(5000)}, {}, {});
            // Kind 1 with the restore flag would be evaluated if the position were good, as the
            // test above shows, so the damaged fields alone must stop it.
            be::Put16(&item[damage.offset], damage.degrees);
            be::Put16(&item[damage.offset + 2], damage.minutes);
            zonetest::SetItem(LOC_SETTING_SAVED_STATE, item);
            const uint32_t scans = LOC_GetScanCountForTest();
            Start(1);
            EXPECT_EQ(LOC_GetScanCountForTest() - scans, 0u);
            EXPECT_EQ(Active(), std::vector<uint16_t>{});
        });
    }
}

// At namespace scope because the hook takes a plain function, which can't carry a counter of its
// own.
int g_acks = 0;
void CountAck() { ++g_acks; }

// Runs the saved state through a full round: two zones entered, item 22 written, the controller
// reset and started again. No position is reported after the restart, so what is active then must
// come from the item.
TEST_F(LocController, PowerDownWritesItem22AndARestartRestoresZonesAndMemory) {
    Configure(Plan{{Square(), Zone{kCircle, {{M(500), M(500)}}, 2}}, {}, {{kMemoryRadius, 100}}});
    Run([] {
        Start();
        At(kOutside);
        At(kInside);
        // The queue's code-18 records, as the actions would run them.
        const LOC_CoordinateRecord lon = zonetest::Record(kInside.lon, false);
        const LOC_CoordinateRecord lat = zonetest::Record(kInside.lat, true);
        LOC_RecordZoneEntered(0, &lon, &lat);
        LOC_RecordZoneEntered(1, &lon, &lat);
        // The acknowledgement is checked for exactly one call, after the queue has run.
        g_acks = 0;
        LOC_RunPowerDownHookForTest(&CountAck);
        Pump();
        EXPECT_EQ(g_acks, 1);
        EXPECT_TRUE(LOC_IsSuspended());
        const std::vector<uint8_t> item = nvtest::ItemBytes(LOC_SETTING_SAVED_STATE);
        ASSERT_EQ(item.size(), LOC_SAVED_STATE_BYTES);
        EXPECT_EQ(be::Get16(&item[6]), 502);
        EXPECT_EQ(be::Get16(&item[72]), 2);
        EXPECT_EQ(be::Get16(&item[32]), 0);
        EXPECT_EQ(be::Get16(&item[34]), 1);
        // The reported entries (the crossings at the entered position).
        ASSERT_EQ(be::Get16(&item[316]), 2);
        uint32_t bits = be::Get32(&item[80]);
        float f;
        std::memcpy(&f, &bits, 4);
        EXPECT_NEAR(f, kInside.lat / 600000.0, 1e-5);
        // Suspended: no more scans.
        const uint32_t scans = LOC_GetScanCountForTest();
        // 500 units is far past the movement limit of 10, so standing still can't explain a
        // missing scan.
        At({kInside.lat + 500, kInside.lon});
        EXPECT_LE(LOC_GetScanCountForTest(), scans + 1);
        EXPECT_EQ(Active(), (std::vector<uint16_t>{0, 1}));

        // Restart on the same settings: the zones and the memory come back.
        LOC_ZonesResetForTest();
        Start();
        EXPECT_FALSE(LOC_IsSuspended());
        EXPECT_EQ(Active(), (std::vector<uint16_t>{0, 1}));
        const auto m = Memory();
        ASSERT_EQ(m.size(), 2u);
        // The mark isn't lost over the restart: entries read back from the item count as reported.
        EXPECT_EQ(m[0].reported, 1);
    });
}

// Both counts claim 255 where 20 fit. Of the 20 memory entries, numbers 3 and 7 aren't finite,
// which leaves 18; entries for the same zone at different places aren't merged.
TEST_F(LocController, DamagedItem22IsCutToTwentyAndDropsNonFiniteEntries) {
    Configure(Plan{{Square()}, {}, {{kMemoryRadius, 100}}});
    Run([] {
        std::vector<std::pair<uint16_t, std::pair<float, float>>> memory;
        for (int i = 0; i < 20; ++i) memory.push_back({0, {static_cast<float>(i), 1.0f}});
        memory[3].second.first = NAN;
        memory[7].second.second = INFINITY;
        std::vector<uint16_t> entered(20, 0);
        entered[1] = 700;  // beyond the zone table
        zonetest::SetItem(LOC_SETTING_SAVED_STATE, SavedImage(3, {0, 0}, entered, memory, 255, 255));
        Start();
        EXPECT_EQ(Memory().size(), 18u);
        // The entered list holds zone 0 nineteen times and 700 once. Repeats become one active
        // zone, and 700 has no zone to activate.
        EXPECT_EQ(Active(), (std::vector<uint16_t>{0}));
        uint8_t out[LOC_SAVED_STATE_BYTES];
        LOC_EncodeSavedStateForTest(out);
        // The entered list is written back with all 20 places, so the repeats and 700 are left out
        // of the active zones but not out of this list.
        EXPECT_EQ(be::Get16(out + 72), 20);
        EXPECT_EQ(be::Get16(out + 316), 18);
    });
}

// A late consumer must not wait for the next change: it gets the current selection, here the empty
// one, once the queue runs.
TEST_F(LocController, ConsumerRegisteredAfterTheLoadGetsTheSelectionAtOnce) {
    Configure(Plan{{Square()}});
    Run([] {
        Start();
        EXPECT_TRUE(Delivered().empty());
        LOC_RegisterSelectionConsumer(&zonetest::Consumer);
        EXPECT_TRUE(Delivered().empty());  // registration runs in the "PERS task"
        Pump();
        ASSERT_EQ(Delivered().size(), 1u);
        EXPECT_EQ(Delivered()[0].class_code, 5u);
        EXPECT_EQ(Delivered()[0].count, 0);
    });
}

}  // namespace

}  // namespace loc_controller_test
