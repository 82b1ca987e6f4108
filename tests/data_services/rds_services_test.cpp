// The radio data services as the other modules see them: the settable
// states, and the unit number matched against the default channel's
// configured address text.
#include <gtest/gtest.h>

#include <map>

#include "data_services/rds_features.h"
#include "data_services/rds_outcall.h"
#include "data_services/rds_services.h"
#include "data_services/sdm_send.h"
#include "storage/db_accessors.h"
#include "system/syserr.h"
#include "tests/storage/db_test_support.h"

namespace rds_services_test {

namespace {

using codeplug::FieldSpec;
using codeplug::ImageBuilder;

using dbtest::Fields;

class RdsServices : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        RDS_ResetStandIns();
        SDM_ResetSendService();
    }
    void TearDown() override {
        RDS_ResetStandIns();
        DbFixture::TearDown();
    }
    // Channel 1 names address record 2 ("00001234") and reverts to channel
    // 0x102 (mode 2); channel 2 names record 0 (none); channel 3 names
    // record 2 but has no revert channel (mode 0).
    void LoadChannels() {
        ImageBuilder b(1);
        b.AddIdentity();
        auto& ch = b.AddTable(0x05, 4, Fields({{0x18, FieldSpec{16, 1}}, {0x32, FieldSpec{8, 1}}, {0x33, FieldSpec{16, 1}}}));
        ch.Set(0x18, 1, 0, 2).Set(0x32, 1, 0, 2).Set(0x33, 1, 0, 0x102);
        ch.Set(0x18, 2, 0, 0).Set(0x32, 2, 0, 2).Set(0x33, 2, 0, 0x102);
        ch.Set(0x18, 3, 0, 2).Set(0x32, 3, 0, 0);
        auto& rec = b.AddTable(0x15, 3, Fields({{0x77, FieldSpec{8, 8}}}));
        const char* text = "00001234";
        for (uint32_t k = 0; k < 8; ++k) rec.Set(0x77, 2, k, static_cast<uint8_t>(text[k]));
        ASSERT_TRUE(Load(b));
    }
};

TEST_F(RdsServices, StatesFollowTheirSettings) {
    EXPECT_FALSE(SDM_IsSendPending());
    EXPECT_FALSE(RDS_IsServiceActive());
    SDM_SetSendHeld(true);
    RDS_SetServiceActive(true);
    EXPECT_TRUE(SDM_IsSendPending());
    EXPECT_TRUE(RDS_IsServiceActive());
    // Active is service 1 busy; its state word is the data-service state.
    EXPECT_TRUE(RDS_Service1IsBusy());
    EXPECT_EQ(RDS_GetServiceState(), RDS_SVC1_RUNNING);
    RDS_SetServiceActive(false);
    EXPECT_EQ(RDS_GetServiceState(), RDS_SVC1_IDLE);
    EXPECT_FALSE(RDS_IsServiceActive());
    // RDS_IsTransactionActive is the session runner's (rds_runner_test).
}

TEST_F(RdsServices, UnitNumberGivesTheLinkedChannelOnlyOnAMatch) {
    LoadChannels();
    const struct {
        uint32_t type;
        uint32_t number;
        const char* text;
        uint16_t channel;
        uint16_t expected;
    } cases[] = {
        {2, 1234, "", 1, 0x102},          // eight digits match: the revert channel
        {8, 1234, "", 1, 0x102},
        {2, 0, "00001234", 1, 0x102},     // number 0: the text
        {2, 0, "000012345", 1, 0x102},    // compared over eight characters
        {2, 1235, "", 1, 1},              // no match
        {3, 1234, "", 1, 1},              // other types: the default
        {2, 1234, "", 2, 2},              // no address record
        {2, 1234, "", 3, 3},              // a match without a revert channel
        {2, 123456789, "", 1, 1},         // nine digits: reported, the default
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SDM_FormatUnitNumber(c.type, c.number, c.text, c.channel), c.expected)
            << c.type << " " << c.number << " " << c.text << " " << c.channel;
    }
    bool reported = false;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == 72 && SYSERR_RecentAt(i)->aux1 == 123456789) reported = true;
    }
    EXPECT_TRUE(reported);
}

TEST_F(RdsServices, UnitNumberWithoutTheConfigurationIsTheDefault) {
    EXPECT_EQ(SDM_FormatUnitNumber(2, 1234, "", 7), 7);
}

}  // namespace

}  // namespace rds_services_test
