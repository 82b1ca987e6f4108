// Detail information lines: which lines a record gets (contact and call
// forms, name slices, the line limit), what the formatters write (measured
// values, the configured group format, mode texts) and which detail menu
// items are offered.
#include "mmi/uimmi_detail.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mmi/standin_detail_override.h"
#include "system/syserr.h"
#include "tests/storage/db_test_support.h"

namespace uimmi_detail_test {

namespace {

using codeplug::FieldSpec;

// Counts the entries with this code in the list of recent reports only, so a test that expects an
// exact number needs the list emptied first. SetUp does that, and OfferedItems does it once more
// halfway.
unsigned Reports(uint32_t code) {
    unsigned n = 0;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) n += SYSERR_RecentAt(i)->code == code ? 1 : 0;
    return n;
}

// The record, the report list and the override answers are module-wide state that outlives a test,
// so SetUp puts them back before loading the texts. The fixed words expected below, such as "Sent"
// or "Battery", come from that text table, while headings, names and numbers come from the record.
class Detail : public dbtest::DbFixture {
protected:
    void SetUp() override {
        dbtest::DbFixture::SetUp();
        SYSERR_ResetForTest();
        UIMMI_ClearDetailRecord();
        UIMMI_StandinSetDetailOverride(0, false, false);
        codeplug::ImageBuilder b(2);
        b.AddIdentity();
        auto& t = b.AddTable(0x5A, 965, dbtest::Fields({{0x00, FieldSpec{8, 40, 1}}}));
        const std::vector<std::pair<uint32_t, const char*>> texts = {
            {87, "Unnamed"},  {590, "full"},    {633, "Person"},  {634, "Talk"},     {635, "Single"},
            {636, "Sent"},    {637, "Waiting"}, {643, "Value"},   {645, "None"},     {646, "Level B"},
            {647, "Level A"}, {702, "Invalid"}, {858, "Battery"}, {884, "Message"},  {887, "Read"},
            {935, "Group %s %d"}, {936, "Groups"},   {885, "Count"},
        };
        for (const auto& [id, text] : texts) t.SetBytes(0x00, id, text);
        // A failed load is fatal here, so gtest skips the test body instead of comparing lines
        // against missing texts.
        ASSERT_TRUE(Load(b));
    }

    // Gives a valid kind 1 record with a heading and no value; everything else is zero, so a test
    // sets just the fields its lines depend on. With entryValid at 1 the "Invalid" line stays out.
    static UIMMI_DetailRecord CallForm(uint32_t mode) {
        UIMMI_DetailRecord r{};
        r.kind = 1;
        r.mode = mode;
        r.entryValid = 1;
        r.valueField = UIMMI_DETAIL_NO_VALUE;
        std::strcpy(r.heading, "Head");
        return r;
    }

    // The lines the current record gets, formatted.
    static std::vector<std::string> Lines() {
        // Each call builds the list afresh from the current record, so a reported mode is reported
        // again with every call.
        uint32_t count = 0;
        const UIMMI_InfoLineFn* fns = UIMMI_BuildInfoLines(&count);
        std::vector<std::string> out;
        for (uint32_t i = 0; i < count; ++i) {
            // Emptied for every line: a formatter that only reports leaves its buffer alone, and
            // would otherwise repeat the line before it.
            char buffer[64] = "";
            fns[i](buffer, sizeof buffer);
            out.emplace_back(buffer);
        }
        return out;
    }
};

TEST_F(Detail, NameSlicesFollowTheNameLength) {
    struct Case {
        const char* name;
        std::vector<std::string> slices;
    };
    // Slices hold 12 characters and there are at most three. 25 characters give 12 + 12 + 1,
    // exactly 12 give no empty second slice, and of 39 the last three ("abc") are not shown.
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOPQRSTUVWXY", {"ABCDEFGHIJKL", "MNOPQRSTUVWX", "Y"}},
        {"ABCDEFGHIJKL", {"ABCDEFGHIJKL"}},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abc", {"ABCDEFGHIJKL", "MNOPQRSTUVWX", "YZ0123456789"}},
    };
    for (const Case& c : cases) {
        UIMMI_DetailRecord r{};
        std::strcpy(r.heading, "Head");
        std::strcpy(r.name, c.name);
        r.nameLength = static_cast<uint8_t>(std::strlen(c.name));
        UIMMI_SetDetailRecord(&r);
        std::vector<std::string> want = {"Head"};
        want.insert(want.end(), c.slices.begin(), c.slices.end());
        EXPECT_EQ(Lines(), want) << c.name;
    }
}

TEST_F(Detail, ContactFormInCallModeAndTheDefaultName) {
    UIMMI_DetailRecord r{};
    std::strcpy(r.heading, "Head");
    r.recordClass = 1;
    r.countsPresent = 1;
    r.mode = 3;
    r.contactType = 1;
    r.individualForm = 1;
    r.firstCount = 4;
    r.secondCount = 2;
    // The name was left empty, so text 87 takes the place of the slices.
    UIMMI_SetDetailRecord(&r);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Head", "Unnamed", "Person", "Single", "Sent: 4", "Waiting: 2"}));
}

TEST_F(Detail, CallFormsByMode) {
    UIMMI_DetailRecord r = CallForm(11);
    std::strcpy(r.identity, "1234");
    r.numericValue = 7;
    // Each newline starts a new information line, so this text adds three to the five before it.
    std::strcpy(r.multiLine, "one\ntwo\nthree");
    UIMMI_SetDetailRecord(&r);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Head", "Message", "1234", "7", "Read", "one", "two", "three"}));

    r.entryValid = 0;
    UIMMI_SetDetailRecord(&r);
    // The eight lines from above plus "Invalid", which goes in directly after the heading and
    // moves the others down.
    EXPECT_EQ(Lines().size(), 9u) << "the not-valid line comes in addition";
    EXPECT_EQ(Lines()[1], "Invalid");

    // Mode 10 with no second count shows text 645 in place of the lines.
    r = CallForm(10);
    // secondCount is still 0 from CallForm, so neither piece of this text may end the list.
    std::strcpy(r.multiLine, "one\ntwo");
    UIMMI_SetDetailRecord(&r);
    EXPECT_EQ(Lines().back(), "None");

    // Mode 12: the group and the configured format with its one argument
    // (the value conversion the call site does not pass stays as written).
    r = CallForm(12);
    std::strcpy(r.group, "Fire");
    // memcpy rather than strcpy, whose terminator would land past the field. The formatter has to
    // stop at the field's size.
    std::memcpy(r.formatArg, "ABCDEFGHI", 9);  // fills the field, no terminator
    UIMMI_SetDetailRecord(&r);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Head", "Groups", "Fire", "Group ABCDEFGHI %d"}));

    // Modes 0 and 1 are reported; the heading and not-valid lines stay.
    r = CallForm(1);
    UIMMI_SetDetailRecord(&r);
    (void)Lines();
    // Exactly one, because Lines() ran once for this record.
    EXPECT_EQ(Reports(UIMMI_ERR_DETAIL_MODE), 1u);
}

TEST_F(Detail, MeasuredValuesAndLevel) {
    UIMMI_DetailRecord r = CallForm(7);
    r.subMode = 1;
    r.valueField = 12;
    r.measuredPresent = 1;
    // Shown divided by 1,000,000 with six decimals, zeros kept: 2500000 becomes 2.500000 and
    // 2050000 becomes 2.050000.
    r.measured1 = 2500000;
    r.measured2 = 2050000;
    r.level = 100;
    UIMMI_SetDetailRecord(&r);
    char b[64];
    UIMMI_InfoMeasured1(b, sizeof b);
    EXPECT_STREQ(b, "Level A: 2.500000");
    UIMMI_InfoMeasured2(b, sizeof b);
    EXPECT_STREQ(b, "Level B: 2.050000");
    UIMMI_InfoValueLine(b, sizeof b);
    EXPECT_STREQ(b, "Value 12");
    UIMMI_InfoLevel(b, sizeof b);
    EXPECT_STREQ(b, "Battery full");
    // A change through this pointer reaches the formatters without setting the record again. Level
    // 100 reads as text 590, "full"; 40 is written as a number.
    UIMMI_GetDetailRecord()->level = 40;
    UIMMI_InfoLevel(b, sizeof b);
    EXPECT_STREQ(b, "Battery 40");
    // A small buffer cuts the line.
    UIMMI_InfoMeasured1(b, 6);
    // Size 6 leaves room for five characters and the terminator.
    EXPECT_STREQ(b, "Level");
}

TEST_F(Detail, TheSixteenthLineIsDropped) {
    // The cleared record already supplies one line, so the 15 additions below ask for 16.
    UIMMI_BuildInfoLines(nullptr);
    for (int i = 0; i < 15; ++i) UIMMI_AddInfoLine(UIMMI_InfoHeading);
    EXPECT_EQ(UIMMI_GetInfoLineCount(), 15u);
    EXPECT_EQ(Reports(UIMMI_ERR_INFO_LINES_FULL), 1u);
}

TEST_F(Detail, FormatterAfterAReportLeavesItsBuffer) {
    UIMMI_DetailRecord r = CallForm(9);  // sub-mode 0 has no text
    UIMMI_SetDetailRecord(&r);
    // The preset text shows that not even a terminator is written when a formatter reports.
    char b[16] = "kept";
    UIMMI_InfoMode(b, sizeof b);
    EXPECT_STREQ(b, "kept");
    UIMMI_InfoCountForm(b, sizeof b);
    EXPECT_STREQ(b, "kept");
    EXPECT_EQ(Reports(UIMMI_ERR_DETAIL_MODE_TEXT), 1u);
    EXPECT_EQ(Reports(UIMMI_ERR_DETAIL_COUNT_FORM), 1u);
}

TEST_F(Detail, OfferedItems) {
    struct Case {
        const char* what;
        uint32_t kind, mode, state;
        bool testA, testB;
        bool v1, v2, v3;  // items 320, 321, 322
    };
    // For calls, mode 2 needs testA and mode 4 needs testB before the state matters. State 0 leads
    // to 320 or 321, states 18 and 19 to 322. An unknown state or mode is reported and hides
    // nothing.
    const Case cases[] = {
        {"contact, state 0", 0, 2, 0, false, false, false, true, false},
        {"contact, state 0, mode 4", 0, 4, 0, false, false, true, false, false},
        {"contact, state 3, mode 4", 0, 4, 3, false, false, false, false, false},
        {"contact, state 19", 0, 2, 19, false, false, false, false, true},
        {"contact, state 1: reported, all", 0, 2, 1, false, false, true, true, true},
        {"call 2, state 0 without the test", 1, 2, 0, false, false, false, false, false},
        {"call 2, state 0 with the test", 1, 2, 0, true, false, true, false, false},
        {"call 2, state 18 with the test", 1, 2, 18, true, false, false, false, true},
        {"call 4 without the second test", 1, 4, 18, false, false, false, false, false},
        {"call 4 with it, state 18", 1, 4, 18, false, true, false, false, true},
        {"call 8, state 5", 1, 8, 5, false, false, false, false, false},
        {"call 9, state 5", 1, 9, 5, false, false, true, false, false},
        {"call 15: reported, all", 1, 15, 0, false, false, true, true, true},
    };
    for (const Case& c : cases) {
        UIMMI_DetailRecord r = CallForm(c.mode);
        r.kind = c.kind;
        r.callState = c.state;
        UIMMI_SetDetailRecord(&r);
        // Set for each row, since the answers stay in force until replaced.
        UIMMI_StandinSetDetailOverride(0, c.testA, c.testB);
        EXPECT_EQ(UIMMI_IsDetailItemOffered(320), c.v1) << c.what;
        EXPECT_EQ(UIMMI_IsDetailItemOffered(321), c.v2) << c.what;
        EXPECT_EQ(UIMMI_IsDetailItemOffered(322), c.v3) << c.what;
        // Item 338 is offered exactly when 320 is.
        EXPECT_EQ(UIMMI_IsDetailItemOffered(338), c.v1) << c.what;
    }
    // Nothing while locked; 326 in mode 3 depends on the kind; unknown ids reported.
    UIMMI_DetailRecord r = CallForm(3);
    r.kind = 2;
    UIMMI_SetDetailRecord(&r);
    EXPECT_FALSE(UIMMI_IsDetailItemOffered(326));
    EXPECT_TRUE(UIMMI_IsDetailItemOffered(327));
    UIMMI_GetDetailRecord()->kind = 1;
    EXPECT_TRUE(UIMMI_IsDetailItemOffered(326));
    // Item 326 was offered a moment ago, so the lock alone explains the refusal.
    UIMMI_GetDetailRecord()->locked = 1;
    EXPECT_FALSE(UIMMI_IsDetailItemOffered(326));
    // Unlocked again, so that the refusal of item 400 comes from its id.
    UIMMI_GetDetailRecord()->locked = 0;
    SYSERR_ResetForTest();
    // Unlike an unknown state, an unknown item id is refused as well as reported.
    EXPECT_FALSE(UIMMI_IsDetailItemOffered(400));
    EXPECT_EQ(Reports(UIMMI_ERR_DETAIL_ITEM), 1u);
}

}  // namespace

}  // namespace uimmi_detail_test
