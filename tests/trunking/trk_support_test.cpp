// The trunked configuration loads as database 1, with and without overlay.
#include "tests/trunking/trk_support.h"

#include "storage/db_accessors.h"

namespace trk_support_test {

namespace {

class TrkSupportTest : public trktest::TrunkedDbFixture {};

TEST_F(TrkSupportTest, TrunkedConfigurationHasBothSelections) {
    EXPECT_TRUE(DB_IsSelectionIdValid(trktest::kTier3Network));
    EXPECT_TRUE(DB_IsSelectionIdValid(trktest::kMptNetwork));
    EXPECT_FALSE(DB_IsSelectionIdValid(4));
}

TEST_F(TrkSupportTest, OverlayAddsASelection) {
    trktest::TrunkedConfig c("0x016A04[2] = 2\n");
    Reload(c);
    EXPECT_TRUE(DB_IsSelectionIdValid(2));
}

}  // namespace

namespace {
// An overlay value of 0 replaces the configuration's value (the parser
// itself keeps no cell for a 0).
TEST(TrkSupportOverlay, ZeroReplacesAValue) {
    trktest::TrunkedConfig c("0x016C0D[1] = 0\n0x016C0D[0] = 0\n");
    EXPECT_EQ(c.config().Cell(0x016C0D, 1), nullptr);
    EXPECT_EQ(c.config().Cell(0x016C0D, 0), nullptr);
    EXPECT_NE(trktest::TrunkedConfig().config().Cell(0x016C0D, 1), nullptr);
}
}  // namespace

}  // namespace trk_support_test
