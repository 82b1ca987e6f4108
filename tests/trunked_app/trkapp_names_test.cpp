// Display names of trunked addresses and dialled strings on the trunked
// configuration: the number-plan store filled from the network information
// record, the group lookup of a dialled text in every numbering mode (with
// the tail form's positions outside the plan digits), the printed group id
// and link text, and the resolver's order: dial-string forms, the address
// book, the texts themselves, the number form and what reaches the caller;
// on the configuration with zones and channels, the alias of the list and
// the zone and channel names.
#include "trunked_app/trkapp_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/api_kinds.h"
#include "mmi_screens/lists/uilist_dir_index.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "pers/pers_startup.h"
#include "storage/db_accessors.h"
#include "storage/db_codeplug.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_netcache.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/trunked_app/trkapp_config_support.h"
#include "tests/trunked_app/trkapp_ranges_support.h"
#include "trunked_app/standin_trkapp_view_links.h"
#include "trunked_app/trkapp_chanlist.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_dial.h"
#include "trunking/app_interface/trk_dial.h"

namespace trkapp_names_test {

namespace {

// The group list of these tests (list 0): an entry per name, its id and
// its link into the text pool (0: none).
struct Group {
    const char* name;
    uint32_t id;
    uint32_t link;
};

std::string GroupRows(const std::vector<Group>& groups) {
    std::string out;
    for (size_t e = 0; e < groups.size(); ++e) {
        const std::string at = "[" + std::to_string(e) + "] = ";
        out += "0x017F00" + at + std::to_string(groups[e].id) + "\n";
        out += "0x017F01" + at + "\"" + groups[e].name + "\"\n";
        out += "0x017F02" + at + std::to_string(groups[e].link) + "\n";
        out += "0x017F03" + at + "0\n";
    }
    return out;
}

constexpr uint32_t kLinkText = 60;  // text pool entry of the linked group

// The network information message 0x2C25 with the number-plan fields.
struct PlanFields {
    const char* digits;   // at +33, "-" allowed
    uint8_t prefixLength;
    const char* textA;    // at +48
    const char* textC;    // at +28
    uint16_t shortValue;  // +78: short-range flag when <= 89
    uint16_t highValue;   // +82: high-range flag when <= 99
    uint8_t tail;
    uint8_t conversion;
};

std::vector<uint8_t> NetworkInfo(const PlanFields& f) {
    std::vector<uint8_t> m(164, 0);
    be::Put16(m.data(), 164);
    be::Put16(m.data() + 2, 0x2C25);
    std::memcpy(m.data() + TRKAPP_NETINFO_PLAN_DIGITS, f.digits, std::min<size_t>(std::strlen(f.digits), 14));
    m[TRKAPP_NETINFO_PREFIX_LENGTH] = f.prefixLength;
    std::memcpy(m.data() + TRKAPP_NETINFO_PLAN_TEXT_A, f.textA, std::min<size_t>(std::strlen(f.textA), 5));
    std::memcpy(m.data() + TRKAPP_NETINFO_PLAN_TEXT_C, f.textC, std::min<size_t>(std::strlen(f.textC), 4));
    be::Put16(m.data() + TRKAPP_NETINFO_SHORT_RANGE, f.shortValue);
    be::Put16(m.data() + TRKAPP_NETINFO_HIGH_RANGE, f.highValue);
    m[TRKAPP_NETINFO_TAIL_FLAG] = f.tail;
    m[TRKAPP_NETINFO_CONVERSION] = f.conversion;
    return m;
}

// Plan digits "262001234" (9 characters after the dashes), text A "77".
PlanFields Plan(uint16_t shortValue, uint16_t highValue, uint8_t prefixLength = 11, uint8_t tail = 0,
                uint8_t conversion = 0) {
    return PlanFields{"262-0012-34", prefixLength, "77", "C1", shortValue, highValue, tail, conversion};
}
constexpr uint16_t kShortSet = 50, kShortClear = 90, kHighSet = 99, kHighClear = 100;

class TrkappNames : public trkapptest::TrunkedDbFixture {
protected:
    void SetUp() override {
        TrunkedDbFixture::SetUp();
        TRKAPP_NamesResetForTest();
        TRKAPP_ConfigAccessResetForTest();
        TRKAPP_ChanListResetForTest();
        TRKAPP_ViewLinksResetForTest();
        UILIST_DirIndexResetForTest();
        TRKAPP_SetTranslationTableForTest(nullptr, 0);
        TRK_DialResetForTest();
        SYSERR_ResetForTest();
        STANDIN_Reset();
    }
    void TearDown() override {
        TRKAPP_SetTranslationTableForTest(nullptr, 0);
        TRK_DialResetForTest();
        UILIST_DirIndexResetForTest();
        PERS_StartupResetForTest();
        TrunkedDbFixture::TearDown();
    }
    // The options the resolver reads: the number fallback 0x019405, the
    // address book's option 0x01262B and its use 0x01262C.
    static constexpr const char* kNoOptions = "0x019405 = 0\n0x01262B = 0\n0x01262C = 0\n";
    void LoadGroups(const std::vector<Group>& groups, const std::string& options = kNoOptions) {
        LoadTrunked(GroupRows(groups) + "0x014900[60] = \"Ops Room\"\n" + options);
    }
    static void StorePlan(const PlanFields& f, uint8_t mode) {
        const std::vector<uint8_t> m = NetworkInfo(f);
        TRKAPP_StoreNumberPlan(m.data());
        TRKAPP_SetNumberingMode(mode);
    }
    // The group lookup's text ("" when nothing was found).
    static std::string Group(const char* text, uint32_t size = 32) {
        char out[64];
        std::memset(out, 'x', sizeof out);
        out[sizeof out - 1] = '\0';
        return TRKAPP_FindGroupNameForDial(text, out, size) ? std::string(out) : std::string();
    }
};

TEST_F(TrkappNames, NumberPlanStoreTakesTheRecordsFields) {
    StorePlan(PlanFields{"26-2-0012-3456", 14, "ABCDE", "XYZW", 89, 99, 1, 1}, 8);
    char digits[TRKAPP_PLAN_DIGITS_BYTES];
    char text[TRKAPP_PLAN_TEXT_BYTES];
    char textC[TRKAPP_PLAN_TEXT_C_BYTES];
    EXPECT_EQ(TRKAPP_GetPlanDigits(digits), 14) << "the prefix length counts the dashes";
    EXPECT_STREQ(digits, "26200123456");
    TRKAPP_GetPlanText(text);
    EXPECT_STREQ(text, "ABCD") << "four characters of plan text A";
    TRKAPP_GetPlanTextC(textC);
    EXPECT_STREQ(textC, "XYZ");
    EXPECT_TRUE(TRKAPP_IsShortRangePlan()) << "89 is still short range";
    EXPECT_TRUE(TRKAPP_IsHighRangePlan()) << "99 is still high range";
    EXPECT_TRUE(TRKAPP_IsTailMatch());
    EXPECT_TRUE(TRKAPP_IsConversionEnabled());
    EXPECT_EQ(TRKAPP_GetPlanNumberingMode(), 8);

    // A new record replaces the plan but not the numbering mode.
    const std::vector<uint8_t> m = NetworkInfo(PlanFields{"1", 1, "", "", 90, 100, 0, 0});
    TRKAPP_StoreNumberPlan(m.data());
    EXPECT_FALSE(TRKAPP_IsShortRangePlan());
    EXPECT_FALSE(TRKAPP_IsHighRangePlan());
    EXPECT_FALSE(TRKAPP_IsTailMatch());
    EXPECT_FALSE(TRKAPP_IsConversionEnabled());
    EXPECT_EQ(TRKAPP_GetPlanDigits(digits), 1);
    EXPECT_STREQ(digits, "1");
    EXPECT_EQ(TRKAPP_GetPlanNumberingMode(), 8);
}

TEST_F(TrkappNames, GroupIdPrintsWithOneTwoOrThreeDigitsAndALinkGivesItsText) {
    LoadGroups({{"A", 7, 0}, {"B", 9, 0}, {"C", 15, 0}, {"D", 19, 0}, {"E", 20, 0}, {"F", 42, 0},
                {"G", 200, 0}, {"L", 5, kLinkText}});
    const struct {
        const char* text;
        const char* name;
    } cases[] = {{"A", "7"}, {"B", "9"}, {"C", "15"}, {"D", "19"}, {"E", "020"}, {"F", "042"},
                 {"G", "200"}, {"L", "Ops Room"}};
    for (const auto& c : cases) EXPECT_EQ(Group(c.text), c.name) << c.text;
    EXPECT_EQ(Group("L", 4), "Ops") << "a link text is cut to size - 1";
    EXPECT_EQ(Group(""), "");
    EXPECT_EQ(Group("a"), "") << "names match exactly";
}

// A dialled 50, 95 or 250 through the plan in each numbering mode. Plan
// digits "262001234", plan text A "77"; the groups are named after the
// candidates each mode builds, so the id tells which candidate won.
TEST_F(TrkappNames, DialledNumbersFollowTheNumberingMode) {
    LoadGroups({{"001250", 21, 0},     // mode 1 short: four digits after the first three
                {"262001250", 22, 0},  // mode 1 short with the first three
                {"0050", 23, 0},       // mode 0x40 short: two digits after the first three
                {"7795", 24, 0},       // long: plan text A first
                {"262007795", 25, 0},  // mode 0x40 long with the first three (cut to 13: whole)
                {"2624567", 26, 0},    // mode 0x20: first three + text, seven characters
                {"262250", 27, 0}});
    const struct {
        const char* what;
        uint8_t mode;
        uint16_t shortValue, highValue;
        const char* text;
        const char* name;
    } cases[] = {
        {"mode 1 short form: k digits after the first three first", 1, kShortSet, kHighClear, "50", "021"},
        {"mode 0x40 short form", 0x40, kShortSet, kHighClear, "50", "023"},
        {"mode 1 long form: plan text A first", 1, kShortClear, kHighSet, "95", "024"},
        {"mode 0x40 long form", 0x40, kShortClear, kHighSet, "95", "024"},
        {"95 with the high-range flag clear has no class (mode 1)", 1, kShortClear, kHighClear, "95", ""},
        {"95 with the high-range flag clear has no class (mode 0x40)", 0x40, kShortSet, kHighClear, "95", ""},
        {"50 without the short-range flag has no class", 1, kShortClear, kHighSet, "50", ""},
        {"250 with the short-range flag set has no class", 1, kShortSet, kHighSet, "250", ""},
        {"mode 0x20: at most seven characters", 0x20, kShortSet, kHighSet, "45678", "026"},
        {"mode 0x20 needs no class", 0x20, kShortSet, kHighSet, "250", "027"},
        {"mode 0x80: exact names only", 0x80, kShortSet, kHighClear, "50", ""},
    };
    for (const auto& c : cases) {
        StorePlan(Plan(c.shortValue, c.highValue), c.mode);
        EXPECT_EQ(Group(c.text), c.name) << c.what;
    }
    // The second candidate of a mode when the first names no group.
    StorePlan(Plan(kShortSet, kHighClear), 1);
    EXPECT_EQ(Group("50"), "021");
    LoadGroups({{"262001250", 22, 0}, {"262007795", 25, 0}, {"95", 30, 0}});
    EXPECT_EQ(Group("50"), "022") << "the first three plan digits, the four after them and the text";
    StorePlan(Plan(kShortClear, kHighSet), 0x40);
    EXPECT_EQ(Group("95"), "030") << "a group named exactly like the text comes first";
    StorePlan(Plan(kShortClear, kHighClear), 0x40);
    EXPECT_EQ(Group("95"), "030") << "without a class only the exact name";
    EXPECT_FALSE(perstest::Reported(TRKAPP_ERR_NUMBERING_MODE));
}

TEST_F(TrkappNames, UnknownNumberingModeIsReported) {
    LoadGroups({{"DISPATCH", 1, 0}});
    for (uint8_t mode : {0, 2, 0x10}) {
        SYSERR_ResetForTest();
        StorePlan(Plan(kShortSet, kHighSet), mode);
        EXPECT_EQ(Group("50"), "") << int{mode};
        EXPECT_TRUE(perstest::Reported(TRKAPP_ERR_NUMBERING_MODE)) << int{mode};
        SYSERR_ResetForTest();
        EXPECT_EQ(Group("DISPATCH"), "1") << "an exact name needs no mode";
        EXPECT_EQ(Group("*9*50"), "") << "a dial string has no number class";
        EXPECT_FALSE(perstest::Reported(TRKAPP_ERR_NUMBERING_MODE));
    }
}

// Mode 8: the number's digits overwrite the plan digits just before the
// prefix length; the tail form starts four characters before it.
TEST_F(TrkappNames, TailModeOverwritesBeforeThePrefixLength) {
    LoadGroups({{"262001250", 31, 0}, {"1250", 32, 0}, {"X12", 33, 0}, {"262001234", 34, 0}, {"6200", 35, 0}});
    const struct {
        const char* what;
        uint8_t prefixLength, tail, conversion;
        const char* text;
        const char* name;
    } cases[] = {
        // Plan digits "262001234" (9), "250" is a three-digit short number.
        {"whole number", 9, 0, 0, "250", "031"},
        {"tail from four before the prefix length", 9, 1, 0, "250", "032"},
        {"no converted form (no table): the number", 9, 0, 1, "250", "031"},
        // Positions outside the nine plan digits: no candidate.
        {"prefix length beyond the digits (dashes counted)", 11, 0, 0, "250", ""},
        {"prefix length below the number's digits", 2, 0, 1, "250", ""},
        {"prefix length 0", 0, 1, 0, "250", ""},
        {"tail start before the first digit", 3, 1, 0, "250", ""},
    };
    for (const auto& c : cases) {
        StorePlan(Plan(kShortClear, kHighClear, c.prefixLength, c.tail, c.conversion), TRKAPP_NUMBERING_TAIL);
        EXPECT_EQ(Group(c.text), c.name) << c.what;
    }
    // 95 with the high-range flag set: two digits; prefix length 4 puts them
    // at positions 2 and 3, and the tail is the whole copy.
    StorePlan(Plan(kShortClear, kHighSet, 4, 1, 0), TRKAPP_NUMBERING_TAIL);
    LoadGroups({{"269501234", 36, 0}});
    EXPECT_EQ(Group("95"), "036");
}

// With the conversion flag the trunking core converts the overwritten number
// to its short code through the translation table first: entry 7 {lead 2,
// trail 6} turns the five digits "26250" into "7250". A number the table
// does not convert (nine digits: no entry has middle digits in this mode)
// is looked up as it is.
TEST_F(TrkappNames, TailModeConvertsThroughTheTranslationTable) {
    uint8_t table[3 * TRKAPP_TRANSLATION_ENTRIES] = {};
    table[3 * 7] = 2;
    table[3 * 7 + 2] = 6;
    TRKAPP_SetTranslationTableForTest(table, 1);
    TRK_DialResetForTest();
    LoadGroups({{"7250", 37, 0}, {"26250", 38, 0}, {"262001250", 39, 0}});
    const struct {
        const char* what;
        const char* digits;
        uint8_t prefixLength, conversion;
        const char* name;
    } cases[] = {
        {"the converted form first", "26000", 5, 1, "037"},
        {"without the flag: the number", "26000", 5, 0, "038"},
        {"not convertible: the number", "262-0012-34", 9, 1, "039"},
    };
    for (const auto& c : cases) {
        StorePlan(PlanFields{c.digits, c.prefixLength, "77", "C1", kShortClear, kHighClear, 0, c.conversion},
                  TRKAPP_NUMBERING_TAIL);
        EXPECT_EQ(Group("250"), c.name) << c.what;
    }
}

TEST_F(TrkappNames, GroupLookupWithoutDatabaseOneIsAFatalStop) {
    const drvtest::Result r = drvtest::OnBoard([] {
        char out[8];
        EXPECT_FALSE(TRKAPP_FindGroupNameForDial("", out, sizeof out)) << "an empty text reads nothing";
        TRKAPP_FindGroupNameForDial("50", out, sizeof out);
    });
    EXPECT_TRUE(r.fatal);
}

// ---- the resolver

struct Resolved {
    uint32_t result;
    std::string name;
    uint32_t length;
    std::string used;
};

Resolved Resolve(const char* dialled, const char* alternative, uint32_t formFlags,
                 TRK_PackedAddress address = {1, 0x00010123}, uint8_t clearFirst = 1, const char* before = "") {
    char out[46];
    std::snprintf(out, sizeof out, "%s", before);
    uint8_t len = 0xEE;
    char used[TRKAPP_DIAL_FORM_BYTES];
    std::memset(used, 0, sizeof used);
    uint8_t usedLen = 0;
    const uint32_t r = TRKAPP_ResolveAddressName(dialled, alternative, address, formFlags, -1, nullptr, nullptr,
                                                 nullptr, out, sizeof out, &len, used, sizeof used, &usedLen,
                                                 clearFirst, 1, 1);
    EXPECT_EQ(usedLen, std::strlen(used));
    return Resolved{r, out, len, used};
}

TEST_F(TrkappNames, DialStringFormsFollowTheFormFlags) {
    LoadGroups({{"*9*50", 40, 0}, {"*9*1*51", 41, 0}, {"*83*50", 42, 0}, {"*82*50", 43, 0}, {"*81*50", 44, 0},
                {"*8*52", 45, 0}, {"*8*1*53", 46, 0}, {"*11*50", 47, 0}, {"*1*50", 48, 0}, {"50", 49, 0}});
    StorePlan(Plan(kShortClear, kHighClear), 0x80);
    const struct {
        const char* what;
        const char* dialled;
        const char* alternative;
        uint32_t flags;
        const char* name;
        const char* used;
    } cases[] = {
        {"alternative *9# before the service flags", "50", "*9#", 0x06, "040", "*9*50"},
        {"flag 0x08", "50", "", 0x08, "040", "*9*50"},
        {"*9*1* second", "51", "", 0x08, "041", "*9*1*51"},
        {"service 2", "50", "", 0x02, "042", "*83*50"},
        {"service 4", "50", "", 0x04, "043", "*82*50"},
        {"service 6", "50", "", 0x06, "044", "*81*50"},
        {"then *8*", "52", "", 0x02, "045", "*8*52"},
        {"then *8*1*", "53", "", 0x04, "046", "*8*1*53"},
        {"flag 0x10", "50", "", 0x10, "047", "*11*50"},
        {"flag 0x20", "50", "", 0x20, "048", "*1*50"},
        {"no form: the text itself", "50", "", 0x00, "049", "50"},
        {"flag 0x08 before flag 0x20", "50", "", 0x08 | 0x20, "040", "*9*50"},
    };
    for (const auto& c : cases) {
        const Resolved r = Resolve(c.dialled, c.alternative, c.flags);
        EXPECT_EQ(r.result, 1u) << c.what;
        EXPECT_EQ(r.name, c.name) << c.what;
        EXPECT_EQ(r.length, std::strlen(c.name)) << c.what;
        EXPECT_EQ(r.used, c.used) << c.what;
    }
}

TEST_F(TrkappNames, TheTextsThemselvesAlternativeFirstUnlessTheApiProtocolSaysNot) {
    LoadGroups({{"ALT", 50, 0}, {"TXT", 51, 0}});
    StorePlan(Plan(kShortClear, kHighClear), 0x80);
    Resolved r = Resolve("TXT", "ALT", 0);
    EXPECT_EQ(r.name, "050");
    EXPECT_EQ(r.used, "ALT");
    r = Resolve("TXT", "", 0);
    EXPECT_EQ(r.name, "051");
    EXPECT_EQ(r.used, "TXT");
    // The Tier III network (type 6, protocol 8) looks them up with any flag.
    ASSERT_EQ(API_GetProtocolKind(), 8u);
    EXPECT_EQ(Resolve("TXT", "", 0x20).name, "051");
    // Protocol 10 (a network of type 2) with flag 0x20: the texts are not
    // looked up.
    LoadGroups({{"ALT", 50, 0}, {"TXT", 51, 0}}, std::string(kNoOptions) + "0x017300[0] = 2\n");
    StorePlan(Plan(kShortClear, kHighClear), 0x80);
    ASSERT_EQ(API_GetProtocolKind(), 10u);
    EXPECT_EQ(Resolve("TXT", "ALT", 0x20).result, 0u);
    EXPECT_EQ(Resolve("TXT", "ALT", 0x10).name, "050") << "another flag: looked up";
}

// The editable directory's entry "Book Name" holds the address {1,
// 0x00010123} (call values 8 and 0x123) as an individual address of call
// mode 2.
constexpr const char* kBookEntry =
    "table 0x01BE entries 1\ntable 0x01BF entries 1\n0x01BE00[0] = \"Book Name\"\n0x01BE03[0] = 0\n"
    "0x01BF00[0] = 0\n0x01BF01[0] = 0\n0x01BF02[0] = 3\n0x01BF05[0] = 8\n0x01BF06[0] = 291\n0x01BF07[0] = 2\n";

TEST_F(TrkappNames, AddressBookAnswersBeforeTheDialForms) {
    PERS_SetRadioModeForTest(PERS_MODE_TRUNKED);
    UILIST_SelectorInit();
    LoadGroups({{"*9*50", 40, 0}}, std::string(kBookEntry) + "0x01262B = 1\n0x01262C = 0\n0x019405 = 1\n");
    UILIST_DirRebuildIndex();
    uint32_t extra = 0;
    char out[32] = "";
    uint8_t len = 0;
    EXPECT_EQ(TRKAPP_ResolveName("50", {1, 0x00010123}, 0x08, -1, nullptr, nullptr, &extra, out, sizeof out, &len, 1,
                                 1, 1),
              1u)
        << "the book's answer is the result";
    EXPECT_STREQ(out, "Book Name") << "the dialled text only with option 0x01262C";
    EXPECT_EQ(len, 9);
    EXPECT_EQ(extra, 1u | UILIST_ENTRY_REF_EDITABLE) << "the entry found";

    LoadGroups({{"*9*50", 40, 0}}, std::string(kBookEntry) + "0x01262B = 0\n0x01262C = 1\n0x019405 = 0\n");
    UILIST_DirRebuildIndex();
    EXPECT_EQ(TRKAPP_ResolveName("50", {1, 0x00010123}, 0x08, -1, nullptr, nullptr, nullptr, out, sizeof out, &len,
                                 1, 1, 1),
              1u);
    EXPECT_STREQ(out, "Book Name\n50");

    LoadGroups({{"*9*50", 40, 0}});
    UILIST_DirRebuildIndex();
    EXPECT_EQ(Resolve("50", "", 0x08).name, "040") << "nothing in the book: the dial forms";
}

TEST_F(TrkappNames, NumberFormAsTheLastResort) {
    // The number's text: an MPT1327 party as the number display gives it
    // (here outside the own ranges and without a plan number: the
    // prefix-ident form), another format as the value in decimal.
    const TRK_PackedAddress mpt{1, 0x00010123};
    const TRK_PackedAddress other24{2, 0x00550123};
    LoadGroups({{"DISPATCH", 1, 0}});
    StorePlan(Plan(kShortClear, kHighClear), 0x80);
    Resolved r = Resolve("12", "", 0, mpt, 0, "kept");
    EXPECT_EQ(r.result, 0u) << "format 1 without option 0x019405: no number";
    EXPECT_EQ(r.name, "kept") << "nothing found, not cleared first: the caller's text stays";
    EXPECT_EQ(r.length, 0xEEu);
    EXPECT_EQ(r.used, "12");
    r = Resolve("12", "", 0, mpt, 1, "kept");
    EXPECT_EQ(r.name, "");
    EXPECT_EQ(r.length, 0u);
    r = Resolve("12", "", 0, other24, 0, "kept");
    EXPECT_EQ(r.result, 1u) << "format 2 outside the own ranges";
    EXPECT_EQ(r.name, std::to_string(0x00550123));
    EXPECT_EQ(Resolve("12", "", 0, {2, 0x00550000}).result, 0u) << "ident 0: no number";
    LoadGroups({{"DISPATCH", 1, 0}}, "0x019405 = 1\n0x01262B = 0\n0x01262C = 0\n");
    r = Resolve("", "", 0, mpt);
    EXPECT_EQ(r.result, 1u) << "option 0x019405 allows it for any format";
    EXPECT_EQ(r.name, "008-0291") << "prefix 8, ident 291; not the packed value";
    EXPECT_EQ(Resolve("", "", 0, {1, 0}).result, 0u) << "no channel and ident 0: no name";

    // A radio on the 24-bit plan has no own ranges 1 and 2: a party of its
    // own prefix falls back to the number without the plan-mismatch report
    // the range test would give for every unnamed party.
    LoadGroups({{"DISPATCH", 1, 0}}, std::string(kNoOptions) + "0x017300 = 2\n");
    TRKAPP_NetCacheResetForTest();
    ASSERT_EQ(TRKAPP_GetAddressFormat(), 2u);
    const TRK_PackedAddress own{2, (uint32_t{TRKAPP_GetOwnAddress().prefix} << 16) | 1001u};
    SYSERR_ResetForTest();
    r = Resolve("12", "", 0, own, 0, "kept");
    EXPECT_EQ(r.result, 1u);
    EXPECT_EQ(r.name, std::to_string(own.value));
    EXPECT_FALSE(perstest::Reported(TRKAPP_ERR_RANGE1_PLAN));
}

// A party's number text on the MPT1327 prefix/ident plan (0x01) with the
// own individual fleet of idents 200..899 and three-digit members: a member
// of the own fleet is the number the user dials for it ("300" for ident
// 300), not the packed value (prefix 1 << 13 | 300 = 8492); a party the
// plan has no number for shows as prefix and ident; a 24-bit party keeps
// its value.
TEST_F(TrkappNames, PartyNumberTextIsTheNumberTheUserDials) {
    LoadGroups({{"DISPATCH", 1, 0}}, std::string(kNoOptions) +
                                         "0x017300 = 0\n0x017301 = 1\n0x017302 = 200\n0x017303 = 899\n"
                                         "0x017304 = 1\n");
    TRKAPP_NetCacheResetForTest();
    ASSERT_EQ(TRKAPP_GetAddressPlan(), 0x01u);
    struct Case {
        TRK_PackedAddress address;
        const char* text;
    };
    const Case cases[] = {
        {{1, (1u << 13) | 300u}, "300"},       // own prefix, own fleet member
        {{1, (1u << 13) | 899u}, "899"},       // the fleet's last member
        {{1, (5u << 13) | 300u}, "005-0300"},  // another prefix: no plan number
        {{2, 0x00550123u}, "5570851"},         // 24-bit: the value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char out[16];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(TRKAPP_FormatPartyAddress(c.address, out, sizeof out), std::strlen(c.text));
        EXPECT_STREQ(out, c.text);
    }
}

// ---- with the zone and channel ranges in use

class TrkappNamesRanges : public TrkappNames {
protected:
    // The ranges-ready configuration (with the test's lines) and the body on
    // the board with the built-in list.
    void Check(const std::string& lines, const std::function<void()>& body) {
        LoadTrunked(trkapptest::RangesReadyOverlay(), lines);
        static std::function<void()> b;
        b = body;
        const drvtest::Result r = drvtest::OnBoard([] {
            DB_ResetAccessors();
            DB_ResetCodeplug();
            DB_LoadCodeplugRanges(trkapptest::kRangesSelector);
            TRKAPP_ConfigAccessResetForTest();
            TRKAPP_ChanListResetForTest();
            TRKAPP_InitListCopy();
            StorePlan(Plan(kShortClear, kHighClear), TRKAPP_NUMBERING_NAMES_ONLY);
            b();
            TRKAPP_FreeListCopy();
        });
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
    }
    // A one-entry list whose alias table names the address.
    static void InstallAlias(uint32_t value, const char* name) {
        static TRKAPP_FixedBlock fixed;
        fixed = TRKAPP_FixedBlock{};
        fixed.entries[0].value = value;
        std::memcpy(fixed.entries[0].name, name, std::strlen(name));
        TRKAPP_ListChangedMsg m{};
        m.header_msg = OS_Message{sizeof m, TRKAPP_MSG_LIST_CHANGED, OS_MSG_KIND_QUEUED};
        auto* array = static_cast<TRKAPP_WorkEntry*>(OS_Malloc(TRKAPP_LIST_ENTRY_BYTES));
        std::memset(static_cast<void*>(array), 0, TRKAPP_LIST_ENTRY_BYTES);
        m.header.entries = array;
        m.header.count = 1;
        m.fixed = &fixed;
        TRKAPP_InstallListCopy(&m.header_msg);
    }
};

struct Place {
    uint32_t result;
    std::string name;
    uint16_t zone, channel;
    std::string used;
};

Place ResolveAt(const char* dialled, uint32_t value, uint16_t zone, uint16_t channel, uint32_t formFlags = 0) {
    char out[46] = "";
    uint8_t len = 0;
    char used[32] = "";
    uint8_t usedLen = 0;
    const uint32_t r = TRKAPP_ResolveAddressName(dialled, "", TRK_PackedAddress{1, value}, formFlags, -1, &zone,
                                                 &channel, nullptr, out, sizeof out, &len, used, sizeof used,
                                                 &usedLen, 1, 1, 1);
    EXPECT_EQ(len, std::strlen(out));
    return Place{r, out, zone, channel, used};
}

TEST_F(TrkappNamesRanges, ChannelNamesWithAndWithoutZoneMode) {
    Check(GroupRows({{"*9*50", 40, 0}}), [] {
        ASSERT_TRUE(DB_IsZoneModeOn()) << "two zones";
        Place p = ResolveAt("50", 0x00010123, 2, 1, TRKAPP_FORM_NINE);
        EXPECT_EQ(p.result, 1u);
        EXPECT_EQ(p.name, "Zone A\nChan 1") << "a valid channel comes before the dial forms";
        EXPECT_EQ(p.used, "50");
        // No channel given: the channel plan's address lookup finds the
        // kind-1 pairing (zone 3, channel 3) of address {1, 102}.
        p = ResolveAt("", 0x00010066, 0, 0);
        EXPECT_EQ(p.name, "Zone B\nChan 3");
        EXPECT_EQ(p.zone, 3);
        EXPECT_EQ(p.channel, 3);
        // A channel outside range B: the dial forms, then the lookup.
        p = ResolveAt("50", 0x00010123, 2, 9, TRKAPP_FORM_NINE);
        EXPECT_EQ(p.name, "040");
        EXPECT_EQ(p.used, "*9*50");
        EXPECT_EQ(p.channel, 9);
        // The alias of the list before everything else.
        InstallAlias(0x00010123, "Alias Name");
        p = ResolveAt("50", 0x00010123, 2, 1, TRKAPP_FORM_NINE);
        EXPECT_EQ(p.name, "Alias Name");
        EXPECT_EQ(p.used, "50");
    });
    // Zone 3 in another selection: one zone, zone mode off.
    Check("0x019C01[3] = 1\n", [] {
        ASSERT_FALSE(DB_IsZoneModeOn());
        EXPECT_EQ(ResolveAt("", 0x00010123, 2, 2).name, "Chan 2");
    });
}

}  // namespace

}  // namespace trkapp_names_test
