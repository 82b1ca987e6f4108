// Trunked addresses as the user dials them: digits, display texts and dial
// strings in each dialling plan, and the way back through the dial parser.
#include "trunked_app/dial/trkapp_number_display.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "storage/db_accessors.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/dial/trkapp_dial_strings.h"
#include "trunked_app/dial/trkapp_plans.h"
#include "trunked_app/standin_trkapp_ops.h"
#include "trunked_app/trkapp_netcache.h"

namespace trkapp_number_display_test {

namespace {

TRK_PackedAddress Pack(uint32_t format, uint16_t high, uint16_t low) {
    return TRK_PackAddress(TRK_AddressParts{format, high, low});
}

std::string Digits(TRK_PackedAddress a, uint8_t individual = 1, uint16_t base = 0, uint8_t two_digit = 0) {
    char out[32];
    const TRKAPP_DigitsAnswer r = TRKAPP_AddressToDigits(a, base, two_digit, individual, out, sizeof out);
    EXPECT_EQ(r.found, out[0] != '\0');
    EXPECT_EQ(r.length, std::string(out).size());
    return out;
}

std::string Display(uint16_t prefix, uint16_t ident, uint8_t individual = 1, uint8_t restricted = 0,
                    uint16_t base = 0, uint8_t two_digit = 0) {
    char out[32];
    TRKAPP_FormatAddressForPlan(prefix, ident, restricted, base, individual, two_digit, out, sizeof out);
    return out;
}

std::string DialString(uint16_t prefix, uint16_t ident, uint32_t flags, uint16_t base = 0, uint8_t two_digit = 0,
                       uint8_t prefix_ident_form = 0) {
    char out[32];
    TRKAPP_BuildDialStringFromAddress(prefix, ident, prefix_ident_form, flags, base, two_digit, out, sizeof out);
    return out;
}

// Database 1 from the trunked configuration and an overlay for network 0
// (the selection in use).
class NumberDisplay : public trktest::TrunkedDbFixture {
protected:
    void Use(const char* overlay) { Reload(trktest::TrunkedConfig(overlay)); }
    void Run(const std::function<void()>& body) {
        const drvtest::Result r = drvtest::OnBoard([&] {
            Forget();
            SYSERR_ResetForTest();
            body();
        });
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
        Forget();
    }
    static void Forget() {
        DB_ResetAccessors();
        TRKAPP_NetCacheResetForTest();
        TRKAPP_DialStringsResetForTest();
        TRKAPP_PlansResetForTest();
        STANDIN_Reset();
    }
};

// Plan 0x40: own prefix 40, own individual fleet 20 (base 1), own group
// fleet 21 (base 101).
constexpr const char* kPlan40 =
    "0x017300[0] = 6\n0x017301[0] = 40\n0x017302[0] = 1\n0x017305[0] = 101\n";

TEST_F(NumberDisplay, FleetNumbersOfPlan40) {
    Use(kPlan40);
    Run([] {
        // Display texts always carry the dialled prefix.
        EXPECT_EQ(Display(40, 1), "336-20-200");
        EXPECT_EQ(Display(40, 32481), "336-100");
        EXPECT_EQ(Display(41, 706), "337-21-205");
        EXPECT_EQ(Display(40, 101, 0), "336-21-900") << "a group";
        EXPECT_EQ(Display(20, 1), "655361-i") << "a prefix below 32 has no member: the value";

        struct Case {
            uint16_t prefix, ident;
            uint8_t individual;
            const char* digits;
        };
        const Case cases[] = {
            {40, 1, 1, "200"},           // own prefix and fleet: the member alone
            {40, 1401, 1, "22200"},      // own prefix, fleet 22
            {41, 706, 1, "33721205"},    // another prefix: prefix + 296, fleet, member
            {40, 32481, 1, "100"},       // a special ident of the own prefix
            {41, 32489, 1, "337108"},    // ... of another prefix
            {40, 101, 0, "900"},         // own group fleet
            {40, 201, 0, "22900"},       // group fleet 22
            {40, 0, 1, ""},              // no member
            {20, 1, 1, ""},              // prefix outside 32..510
        };
        for (const Case& c : cases) {
            EXPECT_EQ(Digits(Pack(2, c.prefix, c.ident), c.individual), c.digits) << c.prefix << "/" << c.ident;
        }
    });
}

TEST_F(NumberDisplay, FleetMemberConversions) {
    struct Case {
        uint16_t ident, fleet, member;
    };
    const Case cases[] = {
        {0, 0, 0},       {1, 20, 200},     {700, 20, 899},   {701, 21, 200},  {15400, 41, 899},
        {15401, 42, 200}, {15750, 42, 549}, {32481, 0, 100},  {32490, 0, 109}, {32300, 90, 0},
    };
    for (const Case& c : cases) {
        const TRKAPP_FleetMember fm = TRKAPP_IdentToFleetMember(c.ident);
        EXPECT_EQ(fm.fleet, c.fleet) << c.ident;
        EXPECT_EQ(fm.member, c.member) << c.ident;
        if (c.member != 0) {
            EXPECT_EQ(TRKAPP_FleetMemberToValue(3, c.fleet, c.member), 3u * 32768u + c.ident) << c.ident;
        }
    }
    EXPECT_EQ(TRKAPP_FleetMemberToValue(0, 21, 950), 151u) << "group 950 of fleet 21";
    EXPECT_EQ(TRKAPP_FleetMemberToValue(0, 42, 550), 0u) << "fleets from 42 end at member 549";
    EXPECT_EQ(TRKAPP_FleetMemberToValue(0, 90, 200), 0u);
    EXPECT_EQ(TRKAPP_FleetMemberToValue(0, 0, 110), 0u);
}

TEST_F(NumberDisplay, PrefixAndIdentOfPlan20) {
    // The network's individual range 1..5000 (the own range entry of table
    // 0x019D covers every ident); no group or broadcast range.
    Use("0x017300[0] = 5\n0x017301[0] = 5\n0x019D00[0] = 0\n0x019D01[0] = 0\n0x019D02[0] = 32767\n"
        "0x019D03[0] = 1\n0x019D04[0] = 5000\n0x019D05[0] = 0\n0x019D06[0] = 0\n0x019D07[0] = 0\n0x019D08[0] = 0\n");
    Run([] {
        EXPECT_EQ(Digits(Pack(1, 5, 12)), "0012");
        EXPECT_EQ(Digits(Pack(1, 7, 12)), "0070012");
        EXPECT_EQ(Display(5, 12), "005-0012");
        uint8_t seven[7];
        const TRKAPP_ClassDigits c = TRKAPP_PrefixIdentDigitsOf(Pack(1, 7, 12), seven);
        EXPECT_EQ(c.ident_class, TRKAPP_IDENT_INDIVIDUAL + TRKAPP_IDENT_OTHER_PREFIX);
        EXPECT_EQ(seven[2], 7);
        EXPECT_EQ(seven[6], 2);
        // Outside every range: no number.
        EXPECT_EQ(Digits(Pack(1, 5, 6000)), "");
        EXPECT_EQ(TRKAPP_ClassifyIdent(5, 6000), TRKAPP_IDENT_NONE);
        EXPECT_EQ(DialString(5, 12, 0, 0, 0, 1), "005-0012") << "the prefix-ident form";
    });
}

// Plan 0x01: own prefix 1, own individual range 100..199, own group range
// 300..309; two-digit individual and group numbers on.
constexpr const char* kPlan01 =
    "0x017300[0] = 0\n0x017301[0] = 1\n0x017304[0] = 0\n0x017307[0] = 0\n"
    "0x017302[0] = 100\n0x017303[0] = 199\n0x017305[0] = 300\n0x017306[0] = 309\n";

TEST_F(NumberDisplay, FleetNumbersAndDialStringsOfPlan01) {
    Use(kPlan01);
    Run([] {
        EXPECT_EQ(Digits(Pack(1, 1, 105)), "25") << "own individual: 20 + 5";
        EXPECT_EQ(Digits(Pack(1, 1, 303), 0), "93") << "own group: 90 + 3";
        EXPECT_EQ(Digits(Pack(1, 1, 105 + 70)), "") << "beyond the two-digit members and no base";
        // Another fleet by its base: fleet number base / 2 + 2000.
        EXPECT_EQ(Digits(Pack(1, 1, 450), 0, 400, 0), "2200950");
        EXPECT_EQ(Digits(Pack(1, 3, 410), 1, 400, 1), "203220030") << "another prefix: prefix + 200 first";

        EXPECT_EQ(Display(1, 105), "201-2050-25");
        EXPECT_EQ(Display(1, 450, 0, 1, 400, 0), "") << "restricted: only the own ranges";
        EXPECT_EQ(Display(1, 450, 0, 0, 400, 0), "201-2200-950");

        struct Case {
            uint16_t ident;
            uint32_t flags;
            const char* text;
        };
        const Case cases[] = {
            {450, 0x20, "*1*2200950"},   // a group outside the own group range
            {303, 0x20, "93"},           // own group range: no prefix
            {450, 0x30, "*11*2200950"},  // broadcast
            {105, 0x06, "*8*25"},        // call option 3
            {105, 0x08, "*9*25"},        // emergency
        };
        for (const Case& c : cases) EXPECT_EQ(DialString(1, c.ident, c.flags, 400, 0), c.text) << c.flags;
    });
}

TEST_F(NumberDisplay, PrefixTableDigitsOfPlan08) {
    Use("0x017300[0] = 1\n0x017301[0] = 0\n0x017308[0] = 0\n"
        "0x017400[0] = 0\n0x017401[0] = 0\n0x017402[0] = 3\n0x017403[0] = 1\n0x017404[0] = 0\n");
    Run([] {
        EXPECT_EQ(Digits(Pack(1, 0, 1602)), "72200");
        EXPECT_EQ(Digits(Pack(1, 0, 2)), "70200");
        EXPECT_EQ(Digits(Pack(1, 0, 800)), "70998");
        EXPECT_EQ(Digits(Pack(1, 0, 801)), "") << "n mod 800 = 799";
        EXPECT_EQ(Digits(Pack(1, 0, 2402)), "73020");
        // Group blocks (g = 1): from ident 7202 on, r = n mod 80 decides.
        EXPECT_EQ(Digits(Pack(1, 0, 7202)), "79020") << "r 0: individual 20, class 7";
        EXPECT_EQ(Digits(Pack(1, 0, 7202 + 43)), "89041") << "r 43: individual 41, class 8";
        EXPECT_EQ(Digits(Pack(1, 0, 7202 + 68)), "79090") << "r 68: group 90, class 7";
        EXPECT_EQ(Digits(Pack(1, 0, 7202 + 79)), "99093") << "r 79: group 93, class 9";
        EXPECT_EQ(Digits(Pack(1, 0, 7202 + 66)), "") << "r 66 would need class 10";
        EXPECT_EQ(Digits(Pack(1, 0, 7202 + 67)), "");
        EXPECT_EQ(Digits(Pack(1, 0, 1)), "");
        EXPECT_EQ(Digits(Pack(1, 2, 1602)), "") << "a prefix above the scheme's largest";
    });
}

// Scheme 3 writes prefixes up to 127, with two digits below 100 and three
// from 100 on.
TEST_F(NumberDisplay, PrefixTableDigitsOfScheme3) {
    Use("0x017300[0] = 1\n0x017301[0] = 0\n0x017308[0] = 3\n"
        "0x017400[0] = 0\n0x017401[0] = 127\n0x017402[0] = 3\n0x017403[0] = 1\n0x017404[0] = 0\n");
    Run([] {
        EXPECT_EQ(Digits(Pack(1, 127, 1602)), "71272200");
        EXPECT_EQ(Digits(Pack(1, 99, 1602)), "7992200");
    });
}

TEST_F(NumberDisplay, TextsAndSizes) {
    Use(kPlan40);
    Run([] {
        char out[8] = "old";
        TRKAPP_FormatAddressForPlan(40, 1, 0, 0, 1, 0, out, 0);
        EXPECT_TRUE(drvtest::Reported(TRKAPP_ERR_PLAN_TEXT_SIZE));
        EXPECT_STREQ(out, "old");
        TRKAPP_FormatOwnFleetAddress(40, 1, 0, out, 0);
        EXPECT_TRUE(drvtest::Reported(TRKAPP_ERR_OWN_FLEET_TEXT_SIZE));
        // A short buffer keeps the start of the digits.
        const TRKAPP_DigitsAnswer r = TRKAPP_AddressToDigits(Pack(2, 41, 706), 0, 0, 1, out, 4);
        EXPECT_TRUE(r.found);
        EXPECT_EQ(r.length, 3u);
        EXPECT_STREQ(out, "337");
        EXPECT_FALSE(TRKAPP_AddressToDigits(Pack(2, 41, 706), 0, 0, 1, out, 0).found);

        // The own address: ident 1001 of prefix 40 is member 500 of fleet 21.
        char digits[16];
        char display[24];
        char fleet[8];
        TRKAPP_FormatOwnAddress(digits, sizeof digits, display, sizeof display, fleet, sizeof fleet);
        EXPECT_STREQ(digits, "21500");
        EXPECT_STREQ(display, "336-21-500");
        EXPECT_STREQ(fleet, "21");

        struct Case {
            const char* text;
            uint16_t value;
        };
        const Case cases[] = {{"12", 12}, {"0042", 42}, {"1234", 1234}, {"1", 0}, {"12345", 0},
                              {"12a", 0}, {"", 0},      {"-12", 0}};
        for (const Case& c : cases) EXPECT_EQ(TRKAPP_ParseShortNumber(c.text), c.value) << c.text;
        TRKAPP_FormatDecimalValue(Pack(2, 1, 2), out, sizeof out);
        EXPECT_STREQ(out, "32770");
    });
}

// Digits of an address parse back to the same address.
TEST_F(NumberDisplay, RoundTripThroughTheParser) {
    struct Case {
        const char* overlay;
        TRK_PackedAddress address;
        uint8_t individual;
    };
    const Case cases[] = {
        {kPlan40, Pack(2, 40, 1), 1},     // own fleet member
        {kPlan40, Pack(2, 40, 1401), 1},  // another fleet of the own prefix
        {kPlan40, Pack(2, 41, 706), 1},   // another prefix
        {kPlan40, Pack(2, 40, 101), 0},   // own group fleet
        {"0x017300[0] = 2\n", TRK_PackedAddress{2, 4711}, 1},
        {"0x017300[0] = 2\n", TRK_PackedAddress{2, 16776415}, 1},
        {kPlan01, Pack(1, 1, 105), 1},
        {kPlan01, Pack(1, 1, 303), 0},
    };
    for (const Case& c : cases) {
        Use(c.overlay);
        Run([&] {
            const std::string digits = Digits(c.address, c.individual);
            ASSERT_FALSE(digits.empty()) << c.address.value;
            TRKAPP_CallRequest request{};
            const TRKAPP_DialResult v = TRKAPP_ParseDial(digits.c_str(), 1, &request);
            EXPECT_EQ(v.status, TRKAPP_VERDICT_REQUEST) << digits;
            EXPECT_EQ(v.cls, c.individual != 0 ? 2u : 3u) << digits;
            EXPECT_EQ(request.address.trunked.format, c.address.format) << digits;
            EXPECT_EQ(request.address.trunked.value, c.address.value) << digits;
        });
    }
}

}  // namespace

}  // namespace trkapp_number_display_test
