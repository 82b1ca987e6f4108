// The location-reporting forms call processing uses: a profile loads only
// when table 0x14A holds its key; the others answer ok and record calls.
#include "location/loc_reporting.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/storage/db_test_support.h"

namespace {

using codeplug::FieldSpec;
using codeplug::ImageBuilder;
using dbtest::Fields;

// Resets the module before each test, because the trace is compared as one exact string and calls
// left from an earlier test would break the match.
class LocReporting : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        LOC_ResetForTest();
    }
    // Puts a space after every call, the last one too, so an expected string must also end in a
    // space.
    std::string Trace() const {
        std::string s;
        const LOC_Trace* t = LOC_GetTraceForTest();
        for (uint32_t i = 0; i < t->count; ++i) s += std::string(t->calls[i]) + " ";
        return s;
    }
};

TEST_F(LocReporting, ProfileLoadsOnlyForAKeyTheTableHolds) {
    LOC_ReportingProfile rec{0xAA, 0, 0, 0, 0};
    EXPECT_EQ(LOC_LoadReportingProfile(&rec, 7, 1, 1), 0u);  // nothing loaded
    ImageBuilder b(1);
    b.AddIdentity();
    auto& t = b.AddTable(0x4A, 3, Fields({{0x00, FieldSpec{16, 1}}, {0x01, FieldSpec{16, 1}}, {0x02, FieldSpec{16, 1}}}));
    const uint32_t keys[3] = {3, 7, 9};
    // Values follow the row index, not the key: key 7 sits in row 1, so it must give speed 10 * 1
    // + 1 = 11 and distance 100 * 1 + 2 = 102.
    for (uint32_t e = 0; e < 3; ++e) t.Set(0x00, e, 0, keys[e]).Set(0x01, e, 0, 10 * e + 1).Set(0x02, e, 0, 100 * e + 2);
    ASSERT_TRUE(Load(b));

    const struct {
        // Keys 5 and 0 are in no row, so they must answer 0.
        uint32_t profile, answer, speed, distance;
    } cases[] = {{7, 7, 11, 102}, {9, 9, 21, 202}, {3, 3, 1, 2}, {5, 0, 0, 0}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        // The marker is set again each round, since a successful load overwrites state with 0.
        rec = LOC_ReportingProfile{0xAA, 0, 0, 0, 0};
        EXPECT_EQ(LOC_LoadReportingProfile(&rec, c.profile, 1, 1), c.answer) << c.profile;
        if (c.answer == 0) {
            EXPECT_EQ(rec.state, 0xAA) << "a failed load leaves the record alone";
            continue;
        }
        EXPECT_EQ(rec.state, 0);
        EXPECT_EQ(rec.key, c.profile);
        EXPECT_EQ(rec.speed, c.speed);
        EXPECT_EQ(rec.distance, c.distance);
    }
    // Key 7 is in the table here, so the 0 comes from the null record.
    EXPECT_EQ(LOC_LoadReportingProfile(nullptr, 7, 1, 1), 0u);
}

TEST_F(LocReporting, SessionFormsAnswerOkAndRecordTheirCalls) {
    const LOC_ReportingProfile rec{0, 1, 4, 0, 0};
    EXPECT_EQ(LOC_ConfigureReporting(&rec), 0u);
    EXPECT_EQ(LOC_StartSession(), 0u);
    LOC_StopSession();
    EXPECT_EQ(LOC_ConfigureReporting(nullptr), 0u);
    LOC_PostEvent(3);
    // The number after the colon is 4 for rec, its third value, and 0 for the null profile.
    EXPECT_EQ(Trace(), "LOC_ConfigureReporting:4 LOC_StartSession LOC_StopSession LOC_ConfigureReporting:0 LOC_PostEvent:3 ");
    // The first value becomes the answer of configuring, the second that of starting a session.
    LOC_SetFailForTest(1, 2);
    EXPECT_EQ(LOC_ConfigureReporting(nullptr), 1u);
    EXPECT_EQ(LOC_StartSession(), 2u);
}

}  // namespace
