// The network parameter cache on the trunked configuration: the permission
// flags' inversion, the plan mapping and its stop, fleets, the kept values,
// the lookup lists, the fleet and status tables, the protocol of settings
// item 79 and the stop without database 1.
#include "trunked_app/trkapp_netcache.h"

#include <gtest/gtest.h>

#include <functional>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "storage/db_accessors.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/trunked_app/trkapp_config_support.h"
#include "tests/trunking/trk_support.h"
#include "Bluetooth/bt_devmgr.h"
#include "tests/Bluetooth/bt_devmgr_support.h"
#include "trunked_app/standin_trkapp_ops.h"
#include "trunked_app/trkapp_config_access.h"

namespace trkapp_netcache_test {

namespace {

using trkapptest::Rows;

// Loads a trunked configuration from overlay text or table rows, runs a body on a booted board and
// compares the answers of the cache getters with values worked out by hand. LoadTrunked comes
// before the run, because some answers are kept from their first read; Run clears them before each
// body. Check is for bodies that must finish without a fatal stop, while tests that expect the
// stop call Run and look at the result's fatal flag. Bodies that need the fixture or local values
// capture them, and Run keeps the body alive for the board.
class NetCache : public trkapptest::TrunkedDbFixture {
protected:
    // Runs body on a booted board with nothing kept from earlier runs.
    static drvtest::Result Run(const std::function<void()>& body) {
        // The body is held in a static because the function handed to OnBoard captures nothing, so
        // it can reach only objects with static storage. Each run overwrites the body of the one
        // before.
        static std::function<void()> b;
        b = body;
        return drvtest::OnBoard([] {
            DB_ResetAccessors();
            // Values kept by an earlier body could otherwise answer for a configuration loaded
            // since: a new load does not refresh them, as KeptValuesAreNotReadAgain shows.
            TRKAPP_NetCacheResetForTest();
            SYSERR_ResetForTest();
            b();
        });
    }
    // Runs the body and turns a fatal stop into a test failure that carries the stop's code and
    // info. An ASSERT inside the body leaves only the body, so the statements after Check in the
    // test still run.
    void Check(const std::function<void()>& body) {
        const drvtest::Result r = Run(body);
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
    }
};

TEST_F(NetCache, PermissionFlagsAnswerOneWhenTheFieldIsZero) {
    struct Getter {
        const char* field;
        uint8_t (*get)(void);
        bool inverted;  // the permission flags: 1 when the field is 0
    };
    const Getter getters[] = {
        {"0x018200", TRKAPP_GetCfg018200, true}, {"0x018202", TRKAPP_GetCfg018202, true},
        {"0x018203", TRKAPP_GetCfg018203, true}, {"0x018204", TRKAPP_GetCfg018204, true},
        {"0x018205", TRKAPP_GetCfg018205, true}, {"0x018206", TRKAPP_GetCfg018206, true},
        {"0x018207", TRKAPP_GetCfg018207, true}, {"0x018208", TRKAPP_GetCfg018208, true},
        {"0x018209", TRKAPP_GetCfg018209, true}, {"0x01820A", TRKAPP_GetCfg01820A, true},
        {"0x01820B", TRKAPP_GetCfg01820B, true}, {"0x01820C", TRKAPP_GetCfg01820C, true},
        {"0x01820D", TRKAPP_GetCfg01820D, true}, {"0x01820E", TRKAPP_GetCfg01820E, false},
        {"0x018218", TRKAPP_GetCfg018218, false},
    };
    for (uint32_t value : {0u, 1u}) {
        std::string overlay;
        for (const Getter& g : getters) overlay += std::string(g.field) + "[0] = " + std::to_string(value) + "\n";
        LoadTrunked(overlay);
        Check([&] {
            for (const Getter& g : getters) {
                // With the fields at 0 the inverted getters must answer 1 and the two plain ones
                // 0; with 1 both swap. Running both values keeps a getter with a constant answer
                // from passing.
                const uint8_t want = g.inverted ? (value == 0 ? 1 : 0) : (value != 0 ? 1 : 0);
                EXPECT_EQ(g.get(), want) << g.field << " = " << value;
            }
        });
    }
}

// Each plain getter reads its own field at its table's entry of the
// selection (selection 1, entry 1 of each table: a getter reading entry 0
// or another field answers otherwise) and converts it.
TEST_F(NetCache, PlainGettersReadTheirFieldOfTheSelection) {
    // Says how the expected answer follows from the written value: kValue gives it unchanged,
    // kNonZero gives 1 for anything but 0, kIs1 gives 1 for exactly 1.
    enum Kind { kValue, kNonZero, kIs1 };
    struct Getter {
        uint32_t field;
        uint32_t (*get)(void);
        Kind kind;
        uint32_t value;  // written to selection 1's entry
    };
// G(017D14, kValue, 201) makes the field 0x017D14, a lambda calling TRKAPP_GetCfg017D14 and the
// value 201. The lambda captures nothing, so it converts to the plain function pointer, and it
// widens getters of different return types to one. The braces reject a signed return type at
// compile time.
#define G(f, k, v) {0x##f, [] { return uint32_t{TRKAPP_GetCfg##f()}; }, k, v}
    // Every kValue row has a number of its own, so a getter that reads a neighbour's field is
    // caught. The numbers from 40001 on also need 16 bits: cut to 8 bits, 40001 would come back as
    // 65.
    const Getter getters[] = {
        G(016C05, kNonZero, 1), G(017D00, kNonZero, 1), G(017D0D, kNonZero, 1), G(017D0E, kNonZero, 1),
        G(017D0F, kNonZero, 1), G(017D14, kValue, 201), G(017D15, kValue, 40001), G(017D16, kValue, 40002),
        G(017D18, kValue, 202), G(01A701, kNonZero, 1), G(01A702, kNonZero, 1), G(01A703, kNonZero, 1),
        G(01A704, kNonZero, 1), G(01A707, kNonZero, 1), G(01730D, kNonZero, 1), G(01730F, kValue, 40003),
        G(017311, kValue, 40004), G(017312, kNonZero, 1), G(017309, kValue, 40005), G(017803, kValue, 40006),
        G(017804, kValue, 40007), G(017805, kValue, 40008), G(017806, kValue, 40009), G(018101, kNonZero, 1),
        G(018102, kNonZero, 1), G(018103, kValue, 203), G(018104, kValue, 204), G(018105, kValue, 205),
        G(018106, kValue, 206), G(01810A, kNonZero, 1), G(017310, kValue, 40010), G(018201, kValue, 207),
        G(018211, kValue, 208),
    };
#undef G
    std::string overlay = "0x012219 = 2\n";  // selection 1 at start
    for (const Getter& g : getters) {
        // The longest line, with a ten-digit value, takes 25 characters and the terminator, so 40
        // bytes leave room.
        char line[40];
        std::snprintf(line, sizeof line, "0x%06X[1] = %u\n", g.field, g.value);
        overlay += line;
    }
    LoadTrunked(overlay);
    Check([&] {
        // The values were written to entry 1 of each table, so under another selection the
        // comparisons below would say nothing about the getters.
        ASSERT_EQ(DB_GetSelection(), 1);
        for (const Getter& g : getters) {
            const uint32_t want = g.kind == kValue ? g.value : g.kind == kNonZero ? (g.value != 0 ? 1u : 0u)
                                                                                  : (g.value == 1 ? 1u : 0u);
            EXPECT_EQ(g.get(), want) << std::hex << g.field;
        }
    });
    // Conversions of their own: 1 or 2 as stored, else 0; 1 when 1.
    for (uint32_t v : {0u, 1u, 2u, 3u}) {
        // The value 2 tells the two getters apart, as the first answers 2 and the second 0. The
        // value 3 is the first one past the pair that 0x018219 passes through, and both answer 0.
        LoadTrunked("0x018219[0] = " + std::to_string(v) + "\n0x012215 = " + std::to_string(v));
        Check([v] {
            EXPECT_EQ(TRKAPP_GetCfg018219(), v == 1 || v == 2 ? v : 0u) << v;
            EXPECT_EQ(TRKAPP_GetCfg012215Is1(), v == 1 ? 1 : 0) << v;
        });
    }
    // Argument 1 selects the field three numbers above that of argument 0: 0x01830B pairs with
    // 0x01830E, and 0x01830D with 0x018310. Six different values show a swapped pair or a wrong
    // step.
    LoadTrunked("0x01830B = 5\n0x01830E = 6\n0x01830C = 7\n0x01830F = 8\n0x01830D = 9\n0x018310 = 10");
    Check([] {
        EXPECT_EQ(TRKAPP_GetCfg01830B(0), 5);
        EXPECT_EQ(TRKAPP_GetCfg01830B(1), 6);
        EXPECT_EQ(TRKAPP_GetCfg01830C(0), 7);
        EXPECT_EQ(TRKAPP_GetCfg01830C(1), 8);
        EXPECT_EQ(TRKAPP_GetCfg01830D(0), 9);
        EXPECT_EQ(TRKAPP_GetCfg01830D(1), 10);
    });
}

TEST_F(NetCache, AddressPlanOfEachFieldValue) {
    struct Case {
        uint32_t value;
        uint8_t plan;
        uint8_t format;
    };
    // Each accepted value maps to a plan with a single bit set, and the format goes with it:
    // values 2 and 6 give format 2, the others format 1.
    const Case cases[] = {{0, 0x01, 1}, {1, 0x08, 1}, {2, 0x80, 2}, {5, 0x20, 1}, {6, 0x40, 2}};
    for (const Case& c : cases) {
        LoadTrunked("0x017300[0] = " + std::to_string(c.value) + "\n0x017301[0] = 3\n0x017800[0] = 77");
        Check([&] {
            EXPECT_EQ(TRKAPP_GetAddressPlan(), c.plan) << c.value;
            EXPECT_EQ(TRKAPP_GetAddressFormat(), c.format) << c.value;
            // The own address joins three sources: the format that belongs to the plan, the prefix
            // from 0x017301 and the ident from 0x017800.
            const TRKAPP_Address own = TRKAPP_GetOwnAddress();
            EXPECT_EQ(own.format, c.format);
            EXPECT_EQ(own.prefix, 3);
            EXPECT_EQ(own.ident, 77);
        });
    }
}

TEST_F(NetCache, OtherPlanValuesStopTheRadio) {
    // 3 and 4 lie between mapped values and 7 just above the last one, so a check of the upper
    // limit alone would not be enough.
    for (uint32_t value : {3u, 4u, 7u}) {
        LoadTrunked("0x017300[0] = " + std::to_string(value));
        EXPECT_TRUE(Run([] { TRKAPP_GetAddressPlan(); }).fatal) << value;
    }
}

TEST_F(NetCache, OwnFleets) {
    struct Case {
        uint32_t plan_value;
        uint32_t base;
        uint16_t group_fleet;
        uint16_t individual_fleet;
    };
    // Under plan value 6 the individual fleet is continuous where the divisor changes: base 15400
    // gives 15399 / 700 = 21, plus 20 is 41, and 15401 gives 0 + 42. Base 32200 gives 16799 / 350
    // = 47, plus 42 is 89, the highest fleet answered; anything above becomes 0. Base 0 has to
    // give 0 as well, not the result of base - 1. Plan values 1 and 2 have no fleets here.
    const Case cases[] = {
        {6, 0, 0, 0},
        {6, 1, 20, 20},
        {6, 7001, 0, 30},       // group (7000 / 100 + 20 = 90) is above 89
        {6, 15400, 0, 41},      // individual below 15401: (base - 1) / 700 + 20
        {6, 15401, 0, 42},      // from 15401 on: (base - 15401) / 350 + 42
        {6, 32200, 0, 89},
        {6, 32251, 0, 0},       // 90
        {0, 0x1234, 0x91A + 2000, 0x91A + 2000},  // base / 2 + 2000
        {0, 0xFFFF, 0x7FFF + 2000, 0x7FFF + 2000},
        {2, 7001, 0, 0},
        {1, 7001, 0, 0},
    };
    for (const Case& c : cases) {
        // The same base goes into both fields, so one row of the table serves the group and the
        // individual fleet.
        LoadTrunked("0x017300[0] = " + std::to_string(c.plan_value) + "\n0x017302[0] = " + std::to_string(c.base) +
                    "\n0x017305[0] = " + std::to_string(c.base));
        Check([&] {
            EXPECT_EQ(TRKAPP_GetOwnGroupFleet(), c.group_fleet) << c.plan_value << " " << c.base;
            EXPECT_EQ(TRKAPP_GetOwnIndividualFleet(), c.individual_fleet) << c.plan_value << " " << c.base;
        });
    }
}

TEST_F(NetCache, KeptValuesAreNotReadAgain) {
    LoadTrunked("0x017304[0] = 0\n0x017307[0] = 1\n0x017308[0] = 2\n0x01731C[0] = 1\n0x018217[0] = 1\n"
                "0x017300[0] = 0\n0x018300[0] = 1\n0x01830A[0] = 1\n0x018312[0] = 1");
    Check([&] {
        // These first reads are what fills the kept values, so they have to come before the second
        // load.
        EXPECT_EQ(TRKAPP_GetCfg017304Is0(), 1);
        EXPECT_EQ(TRKAPP_GetCfg017307Is0(), 0);
        EXPECT_EQ(TRKAPP_GetCfg017308(), 2);
        EXPECT_EQ(TRKAPP_GetCfg01731CIs1(), 1);
        EXPECT_EQ(TRKAPP_GetCfg01731CIs2(), 0);
        EXPECT_EQ(TRKAPP_GetCfg018217Is1(), 1);
        EXPECT_EQ(TRKAPP_GetAddressPlan(), 0x01);
        // 0x1401 has bits 0, 10 and 12 set. The load below writes 0 to 0x018300, one of the option
        // fields, and the mask must still be the same.
        EXPECT_EQ(TRKAPP_GetOptionMask(), 0x1401);
        // Another configuration under the running radio: the kept values
        // stay, a plain getter reads the new one.
        LoadTrunked("0x017304[0] = 3\n0x017307[0] = 0\n0x017308[0] = 1\n0x01731C[0] = 2\n0x018217[0] = 0\n"
                    "0x017300[0] = 6\n0x018300[0] = 0\n0x017309[0] = 55");
        // Each answer from here to the option mask would differ if the field were read again:
        // 0x017304 now holds 3, for example, so a fresh read would make this 0.
        EXPECT_EQ(TRKAPP_GetCfg017304Is0(), 1);
        EXPECT_EQ(TRKAPP_GetCfg017307Is0(), 0);
        EXPECT_EQ(TRKAPP_GetCfg017308(), 2);
        EXPECT_EQ(TRKAPP_GetCfg01731CIs2(), 0);
        EXPECT_EQ(TRKAPP_GetCfg018217Is1(), 1);
        EXPECT_EQ(TRKAPP_GetAddressPlan(), 0x01);
        EXPECT_EQ(TRKAPP_GetOptionMask(), 0x1401);
        // Proves that the second load took effect. Without this check the unchanged answers above
        // could also come from a load that did nothing.
        EXPECT_EQ(TRKAPP_GetCfg017309(), 55);
    });
}

TEST_F(NetCache, AddressRecords) {
    LoadTrunked("0x017300[0] = 6\n0x017301[0] = 40\n0x017309[0] = 12\n0x01730A[0] = 41\n0x01730B[0] = 900\n"
                "0x017324[0] = 1");
    Check([] {
        // The dispatcher has an ident of its own in 0x017309 but shares the own prefix, 40, from
        // 0x017301. The emergency target below takes its prefix, 41, from 0x01730A instead.
        const TRKAPP_Address d = TRKAPP_GetDispatcherAddress();
        EXPECT_EQ(d.format, 2u);
        EXPECT_EQ(d.prefix, 40);
        EXPECT_EQ(d.ident, 12);
        const TRKAPP_EmergencyTarget t = TRKAPP_GetEmergencyTarget();
        EXPECT_EQ(t.format, 2u);
        EXPECT_EQ(t.prefix, 41);
        EXPECT_EQ(t.ident, 900);
        EXPECT_EQ(t.group, 1);
        // Format 1 is expected although plan value 6 gives format 2 to the two records above, so
        // this record does not follow the plan.
        const TRKAPP_Address k6 = TRKAPP_GetKind6Destination();
        EXPECT_EQ(k6.format, 1u);
        EXPECT_EQ(k6.prefix, 0);
        EXPECT_EQ(k6.ident, 0);
    });
    LoadTrunked("0x017324[0] = 2");
    Check([] { EXPECT_EQ(TRKAPP_GetEmergencyTarget().group, 0) << "only 1 marks a group"; });
}

TEST_F(NetCache, Texts) {
    LoadTrunked("0x017321[0] = \"123\"");
    Check([] {
        char b[40];
        // The returned length leaves out the terminator: \"123\" gives 3.
        EXPECT_EQ(TRKAPP_GetShortCodeText(b), 3u);
        EXPECT_STREQ(b, "123");
        // Checked before the call with size 0, so that the report found afterwards can only come
        // from that call.
        EXPECT_FALSE(drvtest::Reported(TRKAPP_ERR_TEXT_SIZE));
        EXPECT_FALSE(TRKAPP_GetCfgText017319Checked(b, 0));
        EXPECT_TRUE(drvtest::Reported(TRKAPP_ERR_TEXT_SIZE));
    });
}

TEST_F(NetCache, PrefixRowsOfTheSelection) {
    // Rows of another selection come first and overlap.
    LoadTrunked(Rows({{0x017400, {0, 10, 50, 200}}, {0x017401, {127, 40, 60, 300}}, {0x017402, {9, 3, 4, 5}},
                      {0x017403, {9, 1, 2, 6}}, {0x017404, {1, 0, 0, 0}}}));
    Check([] {
        struct Case {
            uint16_t prefix;
            bool found;
            uint8_t blocks, group_blocks;
        };
        // Row 0 covers 0 to 127 but belongs to selection 1, so 5 and 41, which only it contains,
        // are not found, and 10 and 40 must answer from row 1. Both ends of a range belong to it:
        // 10 and 40 are found, while 301 is one past the last row.
        const Case cases[] = {{5, false, 0, 0},  {10, true, 3, 1},  {40, true, 3, 1}, {41, false, 0, 0},
                              {55, true, 4, 2},  {250, true, 5, 6}, {301, false, 0, 0}};
        for (const Case& c : cases) {
            // 0xEE is none of the expected counts, so an output that was not written shows up.
            uint8_t b = 0xEE;
            uint8_t g = 0xEE;
            EXPECT_EQ(TRKAPP_FindPrefixRange(c.prefix, &b, &g), c.found) << c.prefix;
            EXPECT_EQ(TRKAPP_IsPrefixListed(c.prefix), c.found) << c.prefix;
            // For a prefix in no row the block count getter stops the radio, which would end the
            // body before the remaining cases.
            if (!c.found) continue;
            EXPECT_EQ(b, c.blocks) << c.prefix;
            EXPECT_EQ(g, c.group_blocks) << c.prefix;
            EXPECT_EQ(TRKAPP_GetPrefixBlockCount(c.prefix), c.blocks);
            EXPECT_EQ(TRKAPP_GetPrefixGroupBlocks(c.prefix), c.group_blocks);
        }
    });
    EXPECT_TRUE(Run([] { TRKAPP_GetPrefixBlockCount(41); }).fatal) << "a prefix in no row";
}

TEST_F(NetCache, RangeRowsOfTheSelection) {
    // Row 0 spans 0 to 9999 for selection 1; selection 0 has 100 to 200 in row 1 and 300 to 400 in
    // row 2. Every number searched below lies in row 0 too, so a search that ignored the selection
    // would always answer row 0.
    LoadTrunked(Rows({{0x019D00, {1, 0, 0}}, {0x019D01, {0, 100, 300}}, {0x019D02, {9999, 200, 400}}}));
    Check([] {
        uint16_t row = 0xEEEE;
        EXPECT_FALSE(TRKAPP_FindRangeRow019D(50, &row)) << "row 0 belongs to selection 1";
        EXPECT_TRUE(TRKAPP_FindRangeRow019D(200, &row));
        // The row number counts through the whole table, including rows of other selections;
        // counted within selection 0 it would be 0.
        EXPECT_EQ(row, 1);
        EXPECT_TRUE(TRKAPP_FindRangeRow019D(300, &row));
        EXPECT_EQ(row, 2);
        EXPECT_FALSE(TRKAPP_FindRangeRow019D(250, &row));
    });
}

TEST_F(NetCache, FleetTable) {
    // Selection 0's rows: 0 (fleet 2100, group, three-digit), 1 (fleet 2001,
    // count 199 without the three-digit flag), 2 (fleet 0); row 3 belongs
    // to selection 1.
    LoadTrunked(Rows({{0x018005, {0, 0, 0, 1}}, {0x018000, {7, 7, 7, 9}}, {0x018001, {2100, 2001, 0, 3000}},
                      {0x018002, {1, 0, 0, 0}}, {0x018003, {50, 199, 10, 5}}, {0x018004, {1, 0, 0, 0}}}));
    Check([] {
        TRKAPP_FleetRecord r{};
        ASSERT_TRUE(TRKAPP_GetFleetRecord(&r, 0));
        EXPECT_EQ(r.group, 1);
        EXPECT_EQ(r.prefix, 7);
        // Reverses the fleet rule of OwnFleets, base / 2 + 2000: fleet 2100 gives 4200 - 4000 =
        // 200. Members start at 900 with the three-digit flag and at 20 without it, as the second
        // record shows.
        EXPECT_EQ(r.base, 2 * 2100 - 4000);
        EXPECT_EQ(r.first_member, 900);
        EXPECT_EQ(r.member_limit, 950) << "900 + member count";
        ASSERT_TRUE(TRKAPP_GetFleetRecord(&r, 1));
        EXPECT_EQ(r.group, 0);
        EXPECT_EQ(r.base, 2);
        EXPECT_EQ(r.first_member, 20);
        EXPECT_EQ(r.member_limit, 219);
        EXPECT_FALSE(TRKAPP_GetFleetRecord(&r, 2)) << "fleet number 0";
        EXPECT_FALSE(TRKAPP_GetFleetRecord(&r, 3)) << "past the selection's rows";

        // ident 210 in fleet 2100 (c = 200): 210 + 90 x 10 + 0 - 200 + 80000.
        TRKAPP_Address a{1, 7, 210};
        // The result is 80910. The 900 is the first three-digit member number, and the ident's
        // distance from the fleet's base, 210 - 200 = 10, is added to it.
        EXPECT_EQ(TRKAPP_GetFleetIndexNumber(&a), 210u + 900 - 200 + 80000);
        a.ident = 251;
        EXPECT_EQ(TRKAPP_GetFleetIndexNumber(&a), 0u) << "above c + member count";
        // Ident 5 would fit row 1, whose base is 2 and whose count is 199, so only the skipping of
        // that row explains the 0.
        a.ident = 5;
        EXPECT_EQ(TRKAPP_GetFleetIndexNumber(&a), 0u) << "the row with count 199 is skipped";
        a.prefix = 9;
        a.ident = 2 * 3000 - 4000;
        EXPECT_EQ(TRKAPP_GetFleetIndexNumber(&a), 0u) << "row 3 belongs to selection 1";
    });
    // An individual fleet in the selection's second row: - 60000 and
    // 1000 for each row before it.
    LoadTrunked(Rows({{0x018005, {0, 0}}, {0x018000, {7, 7}}, {0x018001, {2100, 2001}}, {0x018002, {1, 0}},
                      {0x018003, {50, 30}}, {0x018004, {1, 0}}}));
    Check([] {
        TRKAPP_Address a{1, 7, 12};  // c = 2
        // The sum goes below zero at - 60000, wraps as unsigned arithmetic and comes back with +
        // 80000, leaving 21030. The row's count is 30 this time, so it is not skipped.
        EXPECT_EQ(TRKAPP_GetFleetIndexNumber(&a), 12u + 20 + 1000 - 60000 - 2 + 80000);
    });
}

TEST_F(NetCache, StatusCodes) {
    LoadTrunked(Rows({{0x018703, {0, 0, 1}}, {0x018700, {105, 110, 105}}, {0x018701, {1, 2, 1}}, {0x018702, {33, 44, 9}}}));
    Check([] {
        struct Case {
            uint32_t value;
            bool found;
            uint16_t code;
            uint8_t flag;
        };
        // Value 105 stands in row 0 with code 33 and in row 2 with code 9, but row 2 belongs to
        // selection 1. The flag is 1 where 0x018701 holds 1 and 0 where it holds 2. A failed
        // search still writes both outputs, code 0 and flag 1, over the markers set below.
        const Case cases[] = {{100, false, 0, 1}, {111, false, 0, 1}, {101, false, 0, 1},
                              {105, true, 33, 1}, {110, true, 44, 0}};
        for (const Case& c : cases) {
            uint16_t code = 0xEEEE;
            uint8_t flag = 0xEE;
            EXPECT_EQ(TRKAPP_FindStatusCode0187(c.value, &code, &flag), c.found) << c.value;
            EXPECT_EQ(code, c.code) << c.value;
            EXPECT_EQ(flag, c.flag) << c.value;
        }
    });
}

TEST_F(NetCache, SelectionKindAndProtocol) {
    LoadTrunked("");
    Check([] {
        EXPECT_EQ(TRKAPP_GetSelectionKind(), 0);
        EXPECT_EQ(TRKAPP_GetSelectionIndex(), 0);
        EXPECT_EQ(TRKAPP_GetStoredProtocol(), TRKAPP_PROTOCOL_TIER3) << "item 79 unset: the selection kind's";
        // A protocol value that is not accepted is reported as an error and does not stop the
        // radio, since Check would fail on a stop.
        TRKAPP_StoreProtocol(2);
        EXPECT_TRUE(drvtest::Reported(TRKAPP_ERR_PROTOCOL));
    });
    LoadTrunked("0x016A05[0] = 2");
    Check([] { EXPECT_EQ(TRKAPP_GetStoredProtocol(), TRKAPP_PROTOCOL_MPT1327) << "kind 2 is taken as 1"; });
    LoadTrunked("0x016A05[0] = 3");
    // Kind 3 is not accepted, unlike 2, and the stop is the wanted outcome, so Run is used
    // directly.
    EXPECT_TRUE(Run([] { TRKAPP_GetSelectionKind(); }).fatal);
}

TEST_F(NetCache, Bluetooth6BecomesFiveWithoutADeviceLink) {
    LoadTrunked("0x012207 = 6");
    Check([] {
        // The stored 6 is answered as 5 while no device is connected and as 6 once one is. Both
        // calls are in the same run, so the answer must be worked out at each call and not kept.
        EXPECT_EQ(TRKAPP_GetCfg012207(), 5);
        btdm::Load({{"Headset", 0x0012345678AB, 1}});  // a headset connected
        EXPECT_EQ(TRKAPP_GetCfg012207(), 6);
        // Run does not itself clear the device list, so the headset is removed here and cannot
        // reach later tests.
        BT_DevMgrResetForTest();
    });
}

TEST_F(NetCache, WithoutDatabaseOneEveryGetterStops) {
    using Getter = std::function<void()>;
    const Getter getters[] = {
        [] { TRKAPP_GetCfg018200(); },      [] { TRKAPP_GetCfg017309(); },
        [] { TRKAPP_GetCfg017304Is0(); },   [] { TRKAPP_GetAddressPlan(); },
        [] { TRKAPP_GetOwnAddress(); },     [] { TRKAPP_GetOptionMask(); },
        [] { TRKAPP_GetCfg012207(); },      [] { TRKAPP_GetKind6Destination(); },
        [] {
            uint16_t c;
            uint8_t f;
            TRKAPP_FindStatusCode0187(100, &c, &f);
        },
        [] { TRKAPP_IsPrefixListed(1); },
    };
    // No configuration is loaded in this test. Each getter gets a run of its own, because a stop
    // ends the body, and because Run clears the kept values, which could otherwise answer without
    // reading the database.
    for (const Getter& g : getters) EXPECT_TRUE(Run(g).fatal);
}

}  // namespace

}  // namespace trkapp_netcache_test
