// The numbering plans on the trunked configuration: each plan's number
// forms to addresses and verdicts, permissions and ident limits, the
// dispatcher redirection, long digit strings and the last emergency call.
#include "trunked_app/dial/trkapp_plans.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mpt1327/stack/trk_address.h"
#include "storage/db_accessors.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/trunked_app/trkapp_config_support.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/standin_trkapp_ops.h"
#include "trunked_app/trkapp_emergency.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_options.h"

namespace trkapp_plans_test {

namespace {

using Handler = TRKAPP_DialResult (*)(const uint8_t**, uint8_t);

// What a number form gives.
struct Form {
    const char* digits;
    Handler handler;
    // Status 2 comes with an address in the working request, 1 is the answer when 0x018205 or
    // 0x018206 is 0, and 0 means the digits give no number. An ident above its limit gives 0 in
    // some plans and 1 in others, so a row has to state which. For addresses, cls 2 is an
    // individual and 3 a group.
    uint32_t status, cls;
    // Rows that expect no address stop after cls. The remaining fields are then zero, and Verify
    // reads them only when both the expected and the actual status are 2.
    uint32_t format;  // of the address when the status is 2
    uint32_t high, low;
    bool group;
};

// Every value the plans read (own individual range 100..110, own group
// range 300..320); the cases add their own lines.
constexpr const char* kBase =
    "0x017301[0] = 40\n0x017309[0] = 7777\n"
    "0x017302[0] = 100\n0x017303[0] = 110\n0x017305[0] = 300\n0x017306[0] = 320\n"
    "0x017803[0] = 1\n0x017804[0] = 8100\n0x017805[0] = 1\n0x017806[0] = 8100\n"
    "0x018205[0] = 1\n0x018206[0] = 1\n0x018203[0] = 1\n0x018204[0] = 1\n0x01820A[0] = 1\n";

// Calls the plan handlers directly, without the dial grammar. LoadTrunked must come first, because
// Run drops the cached state and the next read then sees the new configuration. Dial leaves its
// result in the one shared working request, which the checks read afterwards.
class Plans : public trkapptest::TrunkedDbFixture {
protected:
    // The overlay follows kBase and may name a field again: the later value is the one in force,
    // as when a case lowers 0x017804 from 8100 to 104.
    void LoadTrunked(const std::string& overlay) { TrunkedDbFixture::LoadTrunked(kBase, overlay); }
    // The static copy lets the lambda without captures reach the body. Each call replaces it, so a
    // body must not call Run or Check itself. The resets come before the body, which means options
    // have to be installed inside it.
    static drvtest::Result Run(const std::function<void()>& body) {
        static std::function<void()> b;
        b = body;
        return drvtest::OnBoard([] {
            DB_ResetAccessors();
            TRKAPP_NetCacheResetForTest();
            TRKAPP_ResetOptionsForTest();
            TRKAPP_PlansResetForTest();
            STANDIN_Reset();
            SYSERR_ResetForTest();
            b();
        });
    }
    // Turns a fatal stop into a test failure with its code. A case that expects the stop calls Run
    // instead and looks at the result.
    void Check(const std::function<void()>& body) {
        const drvtest::Result r = Run(body);
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
    }
    // Runs the forms on a fresh working request each.
    void Expect(const std::string& overlay, std::initializer_list<Form> forms) {
        // All forms of one call share a single configuration and a single round of resets. Between
        // the forms only the working request is cleared, by Dial.
        LoadTrunked(overlay);
        const std::vector<Form> list(forms);
        Check([&] {
            for (const Form& f : list) Verify(f);
        });
    }
    // Feeds a handler what it expects: one code per digit, then the end code 11, which is not
    // included in the length. The text may hold decimal digits only, since each character is
    // simply reduced by '0'.
    static TRKAPP_DialResult Dial(const char* digits, Handler handler, uint16_t flags = 0) {
        std::vector<uint8_t> codes;
        for (const char* p = digits; *p != '\0'; ++p) codes.push_back(static_cast<uint8_t>(*p - '0'));
        codes.push_back(11);
        TRKAPP_CallRequest& r = *TRKAPP_GetWorkingRequest();
        r = TRKAPP_CallRequest{};
        // Set after the request is cleared and before the handler runs, so that the handler sees
        // the flags as if a dialled prefix had left them there.
        r.flags = flags;
        const uint8_t* cursor = codes.data();
        const TRKAPP_DialResult v = handler(&cursor, static_cast<uint8_t>(codes.size() - 1));
        // Holds for refused numbers as well: a handler reads through the cursor but leaves it at
        // the first digit.
        EXPECT_EQ(cursor, codes.data()) << digits << ": the element parser moves the cursor";
        return v;
    }
    static void Verify(const Form& f) {
        const TRKAPP_DialResult v = Dial(f.digits, f.handler);
        EXPECT_EQ(v.status, f.status) << f.digits;
        EXPECT_EQ(v.cls, f.cls) << f.digits;
        // Without a request on both sides there is no address to compare, and a wrong status has
        // already been reported above.
        if (v.status != 2 || f.status != 2) return;
        const TRKAPP_CallRequest& r = *TRKAPP_GetWorkingRequest();
        EXPECT_EQ(r.addressKind, TRKAPP_ADDR_TRUNKED) << f.digits;
        // Compares the unpacked parts, so a row can state prefix and ident instead of the packed
        // value, whose prefix step depends on the format.
        const TRK_AddressParts a =
            TRK_UnpackAddress(TRK_PackedAddress{r.address.trunked.format, r.address.trunked.value});
        EXPECT_EQ(a.format, f.format) << f.digits;
        EXPECT_EQ(a.high, f.high) << f.digits;
        EXPECT_EQ(a.low, f.low) << f.digits;
        // Checked in both directions: an individual number must leave the group flag clear, just
        // as a group number must set it.
        EXPECT_EQ((r.flags & TRKAPP_REQF_GROUP) != 0, f.group) << f.digits;
    }
};

constexpr Handler kIndShort = TRKAPP_PlanIndividualShort;
constexpr Handler kGrpShort = TRKAPP_PlanGroupShort;
constexpr Handler kFull = TRKAPP_PlanFleetFull;
constexpr Handler kPrefix = TRKAPP_PlanPrefixNumber;
constexpr Handler kIdent = TRKAPP_PlanIdentNumber;
constexpr Handler kInd24 = TRKAPP_PlanFleet24Individual;
constexpr Handler kGrp24 = TRKAPP_PlanFleet24Group;
constexpr Handler kSpecial = TRKAPP_PlanFleet24Special;
constexpr Handler kNumeric = TRKAPP_PlanNumeric;

// A short number counts from the start of the own range. With two digits individuals begin at 20
// and groups at 90, so 25 gives 100 + 5 = 105 and 95 gives 300 + 5 = 305.
TEST_F(Plans, FleetShortForms) {
    // Own individual range 100..110, group range 300..320.
    Expect("0x017300[0] = 0\n0x017304[0] = 0\n0x017307[0] = 0", {
        {"25", kIndShort, 2, 2, 1, 40, 105, false},
        {"20", kIndShort, 2, 2, 1, 40, 100, false},
        {"205", kIndShort, 0, 0},  // three digits while two-digit numbers are on
        {"95", kGrpShort, 2, 3, 1, 40, 305, true},
        {"905", kGrpShort, 0, 0},
    });
    // With 0x017304 and 0x017307 at 1 the members have three digits, counted from 200 and 900: 205
    // gives 100 + 5 and 905 gives 300 + 5.
    Expect("0x017300[0] = 0\n0x017304[0] = 1\n0x017307[0] = 1", {
        {"25", kIndShort, 0, 0},  // a quick-dial entry, not a member
        {"205", kIndShort, 2, 2, 1, 40, 105, false},
        {"905", kGrpShort, 2, 3, 1, 40, 305, true},
    });
    // The ident limits refuse the member.
    Expect("0x017300[0] = 0\n0x017304[0] = 0\n0x017307[0] = 0\n0x017804[0] = 104\n0x017806[0] = 304", {
        {"24", kIndShort, 2, 2, 1, 40, 104, false},
        {"25", kIndShort, 0, 0},
        {"95", kGrpShort, 0, 0},
    });
}

// Besides the address, the short form records the start of the own range and the two-digit setting
// in the request.
TEST_F(Plans, FleetShortFormWritesTheFleetBase) {
    LoadTrunked("0x017300[0] = 0\n0x017304[0] = 0");
    Check([] {
        Dial("25", kIndShort);
        EXPECT_EQ(TRKAPP_GetWorkingRequest()->fleetBase, 100);
        EXPECT_EQ(TRKAPP_GetWorkingRequest()->twoDigit, 1);
    });
    // A range of 0 to 0 means that there is no own group fleet, so the number is not counted up
    // from ident 0.
    LoadTrunked("0x017300[0] = 0\n0x017304[0] = 0\n0x017305[0] = 0\n0x017306[0] = 0");
    Check([] { EXPECT_EQ(Dial("95", kGrpShort).status, 0u) << "no own group range"; });
}

// The fleet number stands for an even base, (fleet - 2000) x 2: 3000 gives 2000 and 6050 gives
// 8100. The member is added to it, so 300025 is 2000 + 5. Three more digits in front are the
// prefix plus 200. The own-fleet checks compare the resulting ident with the own range: 210035
// gives 200 + 15 = 215, above 210.
TEST_F(Plans, FleetFullForms) {
    // Own individual fleet 2100 (base 200, range 200..210), own group fleet
    // 2200 (base 400, range 400..420).
    Expect("0x017300[0] = 0\n0x017302[0] = 200\n0x017303[0] = 210\n0x017305[0] = 400\n0x017306[0] = 420", {
        {"300025", kFull, 2, 2, 1, 40, 2000 + 5, false},     // fleet 3000: base 2000
        {"3000905", kFull, 2, 3, 1, 40, 2000 + 5, true},
        {"205300025", kFull, 2, 2, 1, 5, 2000 + 5, false},   // prefix 205 - 200
        {"6050200", kFull, 2, 2, 1, 40, 8100, false},       // three-digit member 200
        {"605021", kFull, 1, 0},                            // ident 8101 is above 8100
        {"210025", kFull, 2, 2, 1, 40, 205, false},         // own fleet, member within 200..210 + 20
        {"210035", kFull, 1, 0},                            // member 35 above the own range's last
        {"220025", kFull, 1, 0},                            // individual in the own group fleet
        {"210095", kFull, 1, 0},                            // group in the own individual fleet
        {"220095", kFull, 2, 3, 1, 40, 405, true},
        {"205210035", kFull, 2, 2, 1, 5, 215, false},       // another prefix: no own-fleet checks
    });
    // 0x018205 governs individual numbers and 0x018206 groups. The next case clears only the
    // latter, and individual numbers still go through.
    Expect("0x017300[0] = 0\n0x018205[0] = 0", {{"300025", kFull, 1, 0}});
    Expect("0x017300[0] = 0\n0x018206[0] = 0", {{"300025", kFull, 2, 2, 1, 40, 2005, false}, {"300095", kFull, 1, 0}});
}

// The number selects a table entry that supplies prefix and fleet. Entry 0 holds prefix 3 and
// fleet 2100, whose base is 200, so member 25 gives ident 205. Entry 1 holds prefix 4 and fleet
// 2200 with base 400, so member 905 gives 405.
TEST_F(Plans, FleetIndexForm) {
    LoadTrunked("0x017300[0] = 0\n0x018005[0] = 0\n0x018005[1] = 0\n0x018000[0] = 3\n0x018000[1] = 4\n"
                "0x018001[0] = 2100\n0x018001[1] = 2200\n0x018002[1] = 1\n0x018003[0] = 30\n0x018003[1] = 9\n"
                "0x018004[1] = 1");
    Check([] {
        Verify({"20025", TRKAPP_PlanFleetIndex, 2, 2, 1, 3, 205, false});
        Verify({"20019", TRKAPP_PlanFleetIndex, 0, 0});  // below the first member 20
        Verify({"20051", TRKAPP_PlanFleetIndex, 0, 0});  // above 30 + 20
        Verify({"21905", TRKAPP_PlanFleetIndex, 2, 3, 1, 4, 405, true});
        Verify({"22025", TRKAPP_PlanFleetIndex, 0, 0});  // no entry 2
        Verify({"90025", TRKAPP_PlanFleetIndex, 0, 0});  // entry 10
        // Concerns the last form only, as Dial clears the request before each one.
        EXPECT_EQ(TRKAPP_GetWorkingRequest()->twoDigit, 0);
    });
}

// Member 40 is 20 above the first two-digit member, and 7757 + 20 = 7777, the ident in 0x017309.
// The range start and that field have to change together, or 40 becomes an ordinary member.
TEST_F(Plans, DispatcherRedirection) {
    // The dispatcher 7777 is member 40 in the short form of an own
    // individual range starting at 7757.
    constexpr const char* kDispatcherRange = "0x017302[0] = 7757\n0x017303[0] = 7800\n0x017305[0] = 0\n0x017306[0] = 0\n";
    LoadTrunked(std::string(kDispatcherRange) + "0x017300[0] = 0\n0x017304[0] = 0\n0x01820E[0] = 0");
    Check([] {
        TRKAPP_OptionsRecord o{};
        // With this option in force the dispatcher number is turned down with status 1 instead of
        // being redirected.
        o.statusFree = 1;  // status instead of call
        TRKAPP_InstallOptions(&o);
        EXPECT_EQ(Dial("40", kIndShort).status, 1u);
        // The option must be gone before the next dial, which is meant to show the redirection.
        TRKAPP_ResetOptionsForTest();
        const TRKAPP_DialResult v = Dial("40", kIndShort);
        // A copy is needed because the recall below builds its request in the same working request
        // and would overwrite this one.
        const TRKAPP_CallRequest redirected = *TRKAPP_GetWorkingRequest();
        *TRKAPP_GetWorkingRequest() = TRKAPP_CallRequest{};
        const TRKAPP_DialResult recall = TRKAPP_DialDispatcherRecall();
        EXPECT_EQ(v.status, recall.status);
        EXPECT_EQ(v.cls, recall.cls);
        EXPECT_EQ(redirected.type, TRKAPP_GetWorkingRequest()->type);
        EXPECT_EQ(redirected.addressKind, TRKAPP_GetWorkingRequest()->addressKind);
        EXPECT_EQ(Dial("41", kIndShort).status, 2u) << "another member";
    });
    // With 0x01820E set the dispatcher is called like any member.
    LoadTrunked(std::string(kDispatcherRange) + "0x017300[0] = 0\n0x017304[0] = 0\n0x01820E[0] = 1");
    Check([] {
        Verify({"40", kIndShort, 2, 2, 1, 40, 7777, false});
    });
}

// The first digit is a class. In the lower blocks an ident is 800 x block + three digits - 198, in
// the middle ones 80 x h + two digits - 18: 75020 gives 4000 + 2 = 4002. In the group blocks each
// class adds 22 individuals (20 to 41) or 4 groups (90 to 93). So 89520 is 7602 + 22 = 7624, and
// 89593 is 7670 + 4 + 3 = 7677.
TEST_F(Plans, PrefixTableNumbers) {
    // Prefix rows: 0..127 with block count 3 and one group block.
    const std::string rows = "0x017300[0] = 1\n0x017400[0] = 0\n0x017401[0] = 127\n0x017402[0] = 3\n0x017403[0] = 1\n";
    Expect(rows + "0x017308[0] = 0", {
        {"72200", kPrefix, 2, 2, 1, 0, 1602, false},   // block 2: 800 x 2 + 200 - 198
        {"72290", kPrefix, 2, 3, 1, 0, 1692, true},    // second digit of n is 9
        {"82200", kPrefix, 0, 0},                      // a block needs class 7
        {"72199", kPrefix, 0, 0},                      // n below 200
        {"75020", kPrefix, 2, 2, 1, 0, 4002, false},   // h 50 below 90
        {"75019", kPrefix, 0, 0},
        {"85020", kPrefix, 0, 0},
        {"79520", kPrefix, 2, 2, 1, 0, 7602, false},   // h 95 in the group blocks
        {"89520", kPrefix, 2, 2, 1, 0, 7624, false},
        {"99541", kPrefix, 2, 2, 1, 0, 7667, false},
        {"79590", kPrefix, 2, 3, 1, 0, 7670, true},
        {"89593", kPrefix, 2, 3, 1, 0, 7677, true},
        {"79542", kPrefix, 0, 0},
        {"795200", kPrefix, 0, 0},                     // six digits in scheme 0
    });
    // Scheme 1 puts one prefix digit after the class, so the five digits valid in scheme 0 are now
    // too few.
    Expect(rows + "0x017308[0] = 1", {{"712200", kPrefix, 2, 2, 1, 1, 1602, false}, {"72200", kPrefix, 0, 0}});
    // The length tells the two prefix widths apart: seven digits carry a two-digit prefix and
    // eight a three-digit one.
    Expect(rows + "0x017308[0] = 3", {{"7122200", kPrefix, 2, 2, 1, 12, 1602, false},
                                      {"71272200", kPrefix, 2, 2, 1, 127, 1602, false}});
    // A prefix in no row; permissions give their own classes.
    Expect("0x017300[0] = 1\n0x017400[0] = 5\n0x017401[0] = 9\n0x017402[0] = 3\n0x017308[0] = 1",
           {{"742200", kPrefix, 0, 0}, {"752200", kPrefix, 2, 2, 1, 5, 1602, false}});
    // Unlike the fleet plans, a refusal here keeps the class of the number, 2 or 3, instead of 0.
    Expect(rows + "0x017308[0] = 0\n0x018205[0] = 0\n0x018206[0] = 0",
           {{"72200", kPrefix, 1, 2}, {"72290", kPrefix, 1, 3}});
    // An unknown scheme is a fatal stop and not a refused number, hence Run in place of Check.
    LoadTrunked(rows + "0x017308[0] = 4");
    EXPECT_TRUE(Run([] { Dial("72200", kPrefix); }).fatal) << "scheme 4";
}

// Four digits leave out class and prefix. The prefix is the own one, 12, and the class is that of
// the own ident. The same 9520 therefore gives 7602 for an own ident of class 7 and 7602 + 22 =
// 7624 for one of class 8.
TEST_F(Plans, PrefixTableFourDigitOwnForm) {
    const std::string rows = "0x017300[0] = 1\n0x017400[0] = 0\n0x017401[0] = 127\n0x017402[0] = 3\n"
                             "0x017403[0] = 1\n0x017308[0] = 2\n0x017301[0] = 12\n";
    // Own ident 1602 is a class-7 number; own ident 7624 one of class 8.
    Expect(rows + "0x01731C[0] = 1\n0x017800[0] = 1602",
           {{"2200", TRKAPP_PlanPrefixFourDigit, 2, 2, 1, 12, 1602, false},
            {"9520", TRKAPP_PlanPrefixFourDigit, 2, 2, 1, 12, 7602, false}});
    Expect(rows + "0x01731C[0] = 1\n0x017800[0] = 7624",
           {{"9520", TRKAPP_PlanPrefixFourDigit, 2, 2, 1, 12, 7624, false}});
    Expect(rows + "0x01731C[0] = 0", {{"2200", TRKAPP_PlanPrefixFourDigit, 0, 0}});
    // Mode 2 expands through the short-number table, which the application
    // does not load: nothing to expand.
    Expect(rows + "0x01731C[0] = 2", {{"2200", TRKAPP_PlanPrefixFourDigit, 0, 0}});
}

// Four digits are the ident itself under the own prefix, and seven put a three-digit prefix in
// front. The ranges overlap on purpose, so the order in which they are tried decides: individual,
// then broadcast, then group.
TEST_F(Plans, PrefixAndIdentNumbers) {
    // The network's ranges (the own range entry of table 0x019D, which
    // covers every ident): individual 1..999, group 900..2999, broadcast
    // 900..1999.
    const std::string ranges =
        "0x019D00[0] = 0\n0x019D01[0] = 0\n0x019D02[0] = 32767\n0x019D03[0] = 1\n0x019D04[0] = 999\n";
    LoadTrunked(ranges + "0x017300[0] = 5\n0x019D05[0] = 900\n0x019D06[0] = 2999\n0x019D07[0] = 900\n"
                         "0x019D08[0] = 1999");
    Check([] {
        Verify({"0012", kIdent, 2, 2, 1, 40, 12, false});
        Verify({"0950", kIdent, 2, 2, 1, 40, 950, false});  // the individual range matches first
        Verify({"1500", kIdent, 2, 3, 1, 40, 1500, true});  // broadcast: 0x140
        // The exact value matters here, because Verify only looks at the group bit, which a plain
        // group call sets as well. The flags belong to the number verified just before.
        EXPECT_EQ(TRKAPP_GetWorkingRequest()->flags, 0x140);
        Verify({"2500", kIdent, 2, 3, 1, 40, 2500, true});
        EXPECT_EQ(TRKAPP_GetWorkingRequest()->flags, TRKAPP_REQF_GROUP);
        Verify({"4000", kIdent, 0, 0});                      // in no range
        Verify({"0050012", kIdent, 2, 2, 1, 5, 12, false});
        Verify({"1280012", kIdent, 0, 0});
        Verify({"0000", kIdent, 0, 0});
        Verify({"8101", kIdent, 0, 0});
        // A group prefix's 0x140 turns an individual number down.
        EXPECT_EQ(Dial("0012", kIdent, 0x140).status, 0u);
    });
    // Ident 12 is still inside the network's range 1 to 999, so status 1 comes from the limit of
    // 10. An ident outside the ranges would give 0.
    LoadTrunked(ranges + "0x017300[0] = 5\n0x019D05[0] = 0\n0x019D06[0] = 0\n0x019D07[0] = 0\n0x019D08[0] = 0\n"
                         "0x017804[0] = 10\n0x018205[0] = 0");
    Check([] {
        Verify({"0012", kIdent, 1, 0});          // own prefix: above the individual limits
        Verify({"0010", kIdent, 2, 2, 1, 40, 10, false});
        Verify({"0050010", kIdent, 1, 0});       // another prefix needs 0x018205
    });
}

// Fleets 20 to 41 have 700 individuals each, numbered from 200: 41899 is 21 x 700 + 699 + 1 =
// 15400. From fleet 42 on members end at 549, and 42200 starts at 15401. Group fleets have 100
// members from 900, so 89999 is 69 x 100 + 99 + 1 = 7000. Three leading digits are the prefix plus
// 296: 328 gives 32, 806 gives 510, and 327 falls below the lowest prefix.
TEST_F(Plans, Fleet24Numbers) {
    // Own prefix 40 (dialled 336), own individual fleet 21 (base 701), own
    // group fleet 22 (base 201).
    constexpr uint32_t P = 40u * 32768;
    Expect("0x017302[0] = 701\n0x017305[0] = 201", {
        {"41899", kInd24, 2, 2, 2, 40, 700 * 21 + 699 + 1, false},
        {"42549", kInd24, 2, 2, 2, 40, 15401 + 349, false},
        {"42550", kInd24, 0, 0},
        {"20200", kInd24, 2, 2, 2, 40, 1, false},
        {"42200", kInd24, 2, 2, 2, 40, 15401, false},
        {"33620200", kInd24, 2, 2, 2, 40, 1, false},
        {"32820200", kInd24, 2, 2, 2, 32, 1, false},
        {"80620200", kInd24, 2, 2, 2, 510, 1, false},
        {"32720200", kInd24, 0, 0},
        {"200", kInd24, 2, 2, 2, 40, 701, false},
        {"20900", kGrp24, 2, 3, 2, 40, 1, true},
        {"89999", kGrp24, 2, 3, 2, 40, 7000, true},
        {"33622905", kGrp24, 2, 3, 2, 40, 206, true},
        {"905", kGrp24, 2, 3, 2, 40, 206, true},
    });
    (void)P;
    // A base of 0 means no own fleet, so the three-digit forms have nothing to count from.
    Expect("0x017302[0] = 0\n0x017305[0] = 0", {{"200", kInd24, 0, 0}, {"905", kGrp24, 0, 0}});
    // Member 200 of the own fleet is ident 701, one above the limit, and gives 0 here. Fleet 20
    // starts at ident 1 and stays within it.
    Expect("0x017302[0] = 701\n0x017804[0] = 700", {{"200", kInd24, 0, 0}, {"20200", kInd24, 2, 2, 2, 40, 1, false}});
    Expect("0x018205[0] = 0", {{"20200", kInd24, 1, 0}, {"20900", kGrp24, 2, 3, 2, 40, 1, true}});
    Expect("0x018205[0] = 0\n0x018206[0] = 0", {{"20900", kGrp24, 1, 0}});
}

// Members 100 to 109 belong to no fleet and map to idents 32481 to 32490, so 105 gives 32481 + 5 =
// 32486.
TEST_F(Plans, Fleet24SpecialIdents) {
    Expect("0x01820E[0] = 1", {{"105", kSpecial, 2, 2, 2, 40, 32486, false},
                               {"336109", kSpecial, 2, 2, 2, 40, 32490, false},
                               {"110", kSpecial, 0, 0}});
    LoadTrunked("0x01820E[0] = 0");
    Check([] {
        Verify({"105", kSpecial, 0, 0});
        // With 0x01820E at 0 the number gives nothing until statusFree is set. It then becomes a
        // status request instead of a call, carrying the number from reservedStatusA.
        TRKAPP_OptionsRecord o{};
        o.statusFree = 1;
        o.reservedStatusA = 7;  // byte 25: the default status number
        TRKAPP_InstallOptions(&o);
        Verify({"105", kSpecial, 2, 2, 2, 40, 32486, false});
        EXPECT_EQ(TRKAPP_GetWorkingRequest()->type, TRKAPP_REQ_STATUS);
        EXPECT_EQ(TRKAPP_GetWorkingRequest()->status, 7);
    });
    // kBase sets 0x01820A to 1. With it at 0, statusFree alone no longer opens the special idents.
    LoadTrunked("0x01820E[0] = 0\n0x01820A[0] = 0");
    Check([] {
        TRKAPP_OptionsRecord o{};
        o.statusFree = 1;
        TRKAPP_InstallOptions(&o);
        Verify({"105", kSpecial, 0, 0});
    });
}

TEST_F(Plans, NumericIdents) {
    LoadTrunked("0x017300[0] = 2");
    Check([] {
        // The reference stays valid through all the dials, since each one rewrites the working
        // request in place; it shows the latest result.
        const TRKAPP_CallRequest& r = *TRKAPP_GetWorkingRequest();
        // The digits are the packed value itself in format 2, with no prefix or fleet arithmetic.
        // 16776415 is the largest one accepted and 1 the smallest.
        EXPECT_EQ(Dial("16776415", kNumeric).status, 2u);
        EXPECT_EQ(r.address.trunked.format, 2u);
        EXPECT_EQ(r.address.trunked.value, 16776415u);
        EXPECT_EQ(Dial("16776416", kNumeric).status, 0u);
        EXPECT_EQ(Dial("0", kNumeric).status, 0u);
        EXPECT_EQ(Dial("1", kNumeric).cls, 2u);
        EXPECT_EQ(Dial("1", kNumeric, TRKAPP_REQF_GROUP).cls, 3u) << "a group prefix before";
    });
}

TEST_F(Plans, LongNumbers) {
    LoadTrunked("");
    Check([] {
        const TRKAPP_CallRequest& r = *TRKAPP_GetWorkingRequest();
        // A separate helper, because this handler takes a 32-bit length and so does not fit the
        // Handler type that Dial calls.
        auto dial = [](const std::string& d) {
            std::vector<uint8_t> codes;
            for (char c : d) codes.push_back(static_cast<uint8_t>(c - '0'));
            codes.push_back(11);
            *TRKAPP_GetWorkingRequest() = TRKAPP_CallRequest{};
            const uint8_t* cursor = codes.data();
            return TRKAPP_PlanLongNumber(&cursor, static_cast<uint32_t>(d.size()));
        };
        TRKAPP_DialResult v = dial("0123456");
        EXPECT_EQ(v.status, 2u);
        EXPECT_EQ(v.cls, 5u);
        EXPECT_EQ(r.addressKind, TRKAPP_ADDR_PUBLIC_DIGITS);
        // The leading 0 and 1 select the kind of number but remain part of it, so all seven digits
        // are counted.
        EXPECT_EQ(r.address.digits.count, 7);
        EXPECT_EQ(r.address.digits.packed[0], 0x01);
        EXPECT_EQ(r.address.digits.packed[1], 0x23);
        // Two digits share a byte, the first in the high half. The seventh digit has no partner,
        // and the low half stays 0.
        EXPECT_EQ(r.address.digits.packed[3], 0x60);
        v = dial("0212345");
        EXPECT_EQ(v.cls, 4u);
        EXPECT_EQ(r.addressKind, TRKAPP_ADDR_EXCHANGE_DIGITS);
        EXPECT_EQ(dial("0312345").status, 0u);
        EXPECT_EQ(dial("01234").status, 0u) << "five digits";
        // 46 digits reach byte 35; 47 are refused.
        const std::string longest = "01" + std::string(44, '9');
        EXPECT_EQ(dial(longest).status, 2u);
        EXPECT_EQ(r.address.digits.count, 46);
        // 46 digits fill 23 bytes, of which this is the last. The next byte must stay 0, which
        // shows that the packing stops at the end of its field.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&r)[35], 0x99);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&r)[36], 0);
        EXPECT_EQ(dial(longest + "9").status, 0u);
    });
    LoadTrunked("0x018204[0] = 0\n0x018203[0] = 0");
    Check([&] {
        // The arrays carry the end code 11 as a seventh element, while the length passed is 6. Six
        // digits are enough for the form, so status 1 is the effect of the cleared fields.
        const uint8_t pub[] = {0, 1, 2, 3, 4, 5, 11};
        const uint8_t* c = pub;
        EXPECT_EQ(TRKAPP_PlanLongNumber(&c, 6).status, 1u);
        const uint8_t pbx[] = {0, 2, 2, 3, 4, 5, 11};
        c = pbx;
        EXPECT_EQ(TRKAPP_PlanLongNumber(&c, 6).status, 1u);
    });
}

// The plans as the dial grammar reaches them: a trusted pass skips the
// permission fields and the ident limits; the dispatcher redirection gives
// what "*0#" gives.
TEST_F(Plans, ThroughTheParser) {
    // Own member 200 is ident 701, just above the limit of 700, and 0x018205 is 0. Each of the
    // first two numbers thus meets exactly one obstacle, and the second argument of the parser
    // decides whether it counts.
    LoadTrunked("0x017302[0] = 701\n0x017804[0] = 700\n0x018205[0] = 0");
    Check([] {
        TRKAPP_CallRequest out{};
        struct Case {
            const char* text;
            uint8_t trusted;
            uint32_t status, cls;
        };
        const Case cases[] = {
            {"20200", 0, 1, 0}, {"20200", 1, 2, 2},  // permission 0x018205
            {"200", 0, 0, 0},   {"200", 1, 2, 2},    // ident 701 above the limit 700
            {"16776415", 0, 0, 0},                    // not a plan 0x40 form
        };
        for (const Case& c : cases) {
            const TRKAPP_DialResult v = TRKAPP_ParseDial(c.text, c.trusted, &out);
            EXPECT_EQ(v.status, c.status) << c.text << " trusted " << int(c.trusted);
            EXPECT_EQ(v.cls, c.cls) << c.text << " trusted " << int(c.trusted);
        }
    });
    // The same arrangement as in DispatcherRedirection: 7757 + 20 = 7777 makes 40 the dispatcher.
    LoadTrunked("0x017300[0] = 0\n0x017304[0] = 0\n0x017309[0] = 7777\n0x01820E[0] = 0\n0x017302[0] = 7757\n"
                "0x017303[0] = 7800");
    Check([] {
        TRKAPP_CallRequest recall{};
        // The recall is parsed first and serves as the reference, so the test does not fix the
        // address it leads to.
        const TRKAPP_DialResult want = TRKAPP_ParseDial("*0#", 0, &recall);
        EXPECT_EQ(want.status, 2u);
        EXPECT_EQ(recall.type, TRKAPP_REQ_RECALL);
        TRKAPP_CallRequest out{};
        const TRKAPP_DialResult v = TRKAPP_ParseDial("40", 0, &out);
        EXPECT_EQ(v.status, want.status);
        EXPECT_EQ(v.cls, want.cls);
        EXPECT_EQ(out.type, recall.type);
        EXPECT_EQ(out.address.trunked.value, recall.address.trunked.value);
        EXPECT_EQ(TRKAPP_ParseDial("41", 0, &out).cls, 2u);
    });
}

TEST_F(Plans, LastEmergencyCall) {
    LoadTrunked("0x01730A[0] = 41\n0x01730B[0] = 900\n0x017324[0] = 1");
    Check([] {
        TRKAPP_CallRequest r{};
        // A nonzero start value, so that the check below can tell a zeroed request from an
        // untouched one.
        r.type = 9;
        TRKAPP_FillFromLastEmergencyCall(&r);
        EXPECT_FALSE(TRKAPP_HasLastEmergencyCall());
        EXPECT_EQ(r.type, 0u) << "zeroed";

        // Format 1, prefix 5, ident 123, and two distinct values that can be followed into valueA
        // and valueB.
        TRKAPP_EmergencyCallRecord e{1, 5, 123, 0, 0, 0x1111, 0x2222, {}};
        TRKAPP_PostLastEmergencyCall(&e);
        EXPECT_FALSE(TRKAPP_HasLastEmergencyCall()) << "stored in the \"PERS task\"";
        const uint32_t updates = TRKAPP_EmergencyUpdatesForTest(nullptr);
        // Posting only queues the record. Running the task's pending calls stores it and raises
        // the update count by one.
        drvtest::RunCalls(OS_TASK_PERS);
        EXPECT_TRUE(TRKAPP_HasLastEmergencyCall());
        uint32_t last = 0;
        EXPECT_EQ(TRKAPP_EmergencyUpdatesForTest(&last), updates + 1);
        EXPECT_EQ(last, 1u);
        // Fills every byte with a nonzero pattern, so the zero fields checked below must have been
        // written by the fill.
        std::memset(&r, 0x5A, sizeof r);
        TRKAPP_FillFromLastEmergencyCall(&r);
        EXPECT_EQ(r.type, 0u);
        EXPECT_EQ(r.include, 0);
        EXPECT_EQ(r.addressKind, TRKAPP_ADDR_TRUNKED);
        EXPECT_EQ(r.address.trunked.format, 1u);
        // In format 1 one prefix step is 8192 idents, which gives 40960 + 123 = 41083. Format 2,
        // used for the configured call below, steps by 32768.
        EXPECT_EQ(r.address.trunked.value, 5u * 8192 + 123);
        EXPECT_EQ(r.flags, TRKAPP_REQF_EMERGENCY);
        EXPECT_EQ(r.valueA, 0x1111);
        EXPECT_EQ(r.valueB, 0x2222);
        EXPECT_EQ(r.dialled[0], '\0');

        // Replaces the stored call with the configured one, prefix 41 and ident 900, with 0x017324
        // making it a group. It takes effect at once, without a run of the task.
        TRKAPP_LoadConfiguredEmergencyCall();
        TRKAPP_FillFromLastEmergencyCall(&r);
        EXPECT_EQ(r.address.trunked.format, 2u);
        EXPECT_EQ(r.address.trunked.value, 41u * 32768 + 900);
        EXPECT_EQ(r.flags, TRKAPP_REQF_EMERGENCY | TRKAPP_REQF_GROUP);

        // A record with ident 0 clears the stored call. The direct store, unlike the post, needs
        // no task run.
        e.ident = 0;
        TRKAPP_StoreLastEmergencyCall(&e);
        EXPECT_FALSE(TRKAPP_HasLastEmergencyCall());
    });
}

}  // namespace

}  // namespace trkapp_plans_test
