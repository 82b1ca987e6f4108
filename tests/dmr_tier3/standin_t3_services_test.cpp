// The Tier III recorders: each call lands in the stand-ins' call log under
// its own name with its values.
#include "dmr_tier3/standin_t3_services.h"

#include <gtest/gtest.h>

#include "system/util_standin_log.h"

namespace {

TEST(T3Standin, CallsAreRecordedByNameWithTheirValues) {
    STANDIN_Reset();
    T3_SendUplinkPdu(0x4005, 20, nullptr, 1, 0, nullptr, 2, nullptr);
    EXPECT_EQ(STANDIN_Count("T3_SendUplinkPdu"), 1u);
    EXPECT_EQ(STANDIN_Value(0), 0x4005u);
    EXPECT_EQ(STANDIN_Value(1), 20u);
    const T3_OfferAnswer a{7, 0};
    T3_PostAnswerOffer(&a);
    EXPECT_EQ(STANDIN_Value(0), 7u);
    T3_LocLevel(0x8001, -1100);
    EXPECT_EQ(static_cast<int32_t>(STANDIN_Value(1)), -1100);
    EXPECT_EQ(T3_GetLowestStatusByte(), 0u);
    EXPECT_EQ(T3_GetHighestStatusByte(), 0u);
    EXPECT_EQ(STANDIN_Count(nullptr), 5u);
}

}  // namespace
