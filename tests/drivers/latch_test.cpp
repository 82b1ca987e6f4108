// The output latch: writes only on change, the named switches, the test
// commands and the range stops.
#include <gtest/gtest.h>

#include <vector>

#include "driver_support.h"

namespace latch_test {

namespace {

using drvtest::Board;

TEST(Latch, SameValueTwiceIsOneBusWrite) {
    std::vector<uint8_t> writes;
    const auto r = drvtest::OnBoard([&] {
        LATCH_Init();
        LATCH_Write(2, 0x5, 0xF);
        LATCH_Write(2, 0x5, 0xF);
        LATCH_Write(2, 0x4, 0x4);  // no change either
        writes = Board().latch.writes();
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(writes, std::vector<uint8_t>{0x45});
}

TEST(Latch, AudioSelectAndPowerUpLeaveTheirBits) {
    uint8_t after_select = 0, after_power_up = 0, model = 0;
    const auto r = drvtest::OnBoard([&] {
        LATCH_Write(1, 0x3, 0xF);
        LATCH_AudioSelect(true);
        LATCH_AudioSelect(false);
        after_select = LATCH_GetCopy(1);
        LATCH_AudioPowerUp();
        after_power_up = LATCH_GetCopy(1);
        model = Board().latch.reg(1);
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(after_select, 0x9);    // bit 2 untouched
    EXPECT_EQ(after_power_up, 0x5);  // bits 0 and 2
    EXPECT_EQ(model, 0x5);
}

TEST(Latch, TestCommands) {
    struct Case {
        uint32_t command;
        std::initializer_list<int32_t> params;
        uint32_t status;
        uint8_t reg0;
    };
    const Case cases[] = {
        {89, {2}, 0, 0x4}, {89, {3}, 0, 0x6}, {89, {1}, 0, 0x2}, {89, {4}, 3, 0},
        {91, {1}, 0, 0x1}, {91, {0}, 0, 0},   {91, {}, 3, 0},    {91, {1, 1}, 3, 0},
    };
    for (const Case& c : cases) {
        SICCTM_ReplyBody reply;
        uint8_t reg0 = 0xFF;
        drvtest::OnBoard([&] {
            const SICCTM_Request req = drvtest::IntsRequest(c.params);
            SICCTM_InitReplyBody(&reply, c.command);
            (c.command == 89 ? LATCH_Cmd89 : LATCH_Cmd91)(&req, &reply);
            reg0 = Board().latch.reg(0);
        });
        EXPECT_EQ(reply.status, c.status) << c.command;
        EXPECT_EQ(reg0, c.reg0) << c.command;
    }
}

TEST(Latch, OutOfRangeStops) {
    struct Case {
        uint32_t reg, value, mask;
        uint32_t code, info;
    };
    for (const Case c : {Case{4, 0, 1, 4, 4}, Case{0, 16, 15, 16, 15}, Case{0, 1, 16, 16, 15}}) {
        const auto r = drvtest::OnBoard([&] { LATCH_Write(c.reg, c.value, c.mask); });
        EXPECT_TRUE(r.fatal);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.info, c.info);
    }
    EXPECT_TRUE(drvtest::OnBoard([] { LATCH_BtControlOn(2); }).fatal);
}

TEST(Latch, AccessoryLineAboveOneIsReportedAndIgnored) {
    bool reported = false;
    uint8_t reg2 = 0xFF;
    drvtest::OnBoard([&] {
        LATCH_SetAccessoryLine(2, true);
        reported = drvtest::Reported(533);
        reg2 = LATCH_GetCopy(2);
    });
    EXPECT_TRUE(reported);
    EXPECT_EQ(reg2, 0);
}

}  // namespace

}  // namespace latch_test
