// Channel level overrides: the update formed from a level, what applying it
// leaves for the channel, 100 as the channel's own level and the range
// report.
#include <gtest/gtest.h>

#include "storage/db_channel_level.h"
#include "tests/drivers/driver_support.h"

namespace db_channel_level_test {

namespace {

TEST(ChannelLevel, UpdatesByLevel) {
    struct Case {
        uint32_t level;
        uint8_t formed, kept;
        bool reported;
    } const cases[] = {
        {0, 0, 0, false}, {50, 50, 50, false}, {99, 99, 99, false},
        {100, 100, 100, false}, {101, 100, 100, true}, {1000, 100, 100, true},
    };
    for (const Case& c : cases) {
        DB_ChannelLevelUpdate u{};
        uint8_t kept = 0;
        bool reported = false;
        drvtest::OnBoard([&] {
            DB_ChannelLevelsResetForTest();
            u = DB_SetChannelLevel(7, c.level);
            DB_ApplyChannelLevel(&u);
            kept = DB_GetChannelLevel(7);
            reported = drvtest::Reported(DB_ERR_CHANNEL_LEVEL_RANGE);
        });
        EXPECT_EQ(u.channel, 7u) << c.level;
        EXPECT_EQ(u.level, c.formed) << c.level;
        EXPECT_EQ(kept, c.kept) << c.level;
        EXPECT_EQ(reported, c.reported) << c.level;
    }
}

// 100 removes a channel's override; other channels keep theirs, and with
// every slot taken a further channel takes one in turn.
TEST(ChannelLevel, FullLevelRemovesAndSlotsAreReused) {
    drvtest::OnBoard([] {
        DB_ChannelLevelsResetForTest();
        for (uint16_t ch = 0; ch < DB_CHANNEL_LEVELS; ++ch) {
            const DB_ChannelLevelUpdate u = DB_SetChannelLevel(ch, 10 + ch);
            DB_ApplyChannelLevel(&u);
        }
        for (uint16_t ch = 0; ch < DB_CHANNEL_LEVELS; ++ch) EXPECT_EQ(DB_GetChannelLevel(ch), 10 + ch);
        const DB_ChannelLevelUpdate extra = DB_SetChannelLevel(500, 5);
        DB_ApplyChannelLevel(&extra);
        EXPECT_EQ(DB_GetChannelLevel(500), 5u);
        EXPECT_EQ(DB_GetChannelLevel(0), 100u);  // its slot went to channel 500
        EXPECT_EQ(DB_GetChannelLevel(1), 11u);
        const DB_ChannelLevelUpdate full = DB_SetChannelLevel(1, 100);
        DB_ApplyChannelLevel(&full);
        EXPECT_EQ(DB_GetChannelLevel(1), 100u);
        EXPECT_EQ(DB_GetChannelLevel(2), 12u);
        const DB_ChannelLevelUpdate again = DB_SetChannelLevel(2, 40);
        DB_ApplyChannelLevel(&again);
        EXPECT_EQ(DB_GetChannelLevel(2), 40u);  // one entry per channel
    });
}

}  // namespace

}  // namespace db_channel_level_test
