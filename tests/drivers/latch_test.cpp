// The output latch: writes only on change, the named switches, the test
// commands and the range stops.
#include <gtest/gtest.h>

#include <vector>

#include "driver_support.h"

namespace latch_test {

namespace {

using drvtest::Board;

// LATCH_Write takes a register, a value and a mask of the bits to change. The first call makes
// register 2 hold 5, the second asks for the same four bits, and the third asks only for bit 2,
// which 5 already has set. The single byte expected also means that LATCH_Init puts nothing on the
// bus itself.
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
        // Traced from 0x3: selecting the speaker sets bits 0 and 1 and clears bit 3, which leaves
        // 0x3. Selecting the other output sets bits 0 and 3 and clears bit 1, which gives 0x9.
        // Power-up then sets bit 2 and clears bit 3, which gives 0x5.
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

// The named switches: which register and bits each changes, the other
// bits of the register kept.
TEST(Latch, NamedSwitchesOnTheirRegisterBits) {
    // The operation is a plain function pointer, so the lambdas in the table cannot capture
    // anything. Before and after are the full four bits of the register.
    struct Case {
        const char* name;
        void (*op)();
        uint32_t reg;
        uint8_t before, after;
    };
    // The starting values are chosen so that both the changed and the kept bits show. Audio
    // outputs off, for example, turns 0xE into 0x5: bits 1 and 3 go off, bit 0 comes on and bit 2
    // stays. Indicator B off turns 0x7 into 0x1, which clears both colours and keeps indicator A
    // in bit 0.
    const Case cases[] = {
        {"audio all off", [] { LATCH_AudioAllOff(); }, 1, 0xF, 0x0},
        {"audio outputs off", [] { LATCH_AudioOutputsOff(); }, 1, 0xE, 0x5},
        {"speaker", [] { LATCH_AudioSelect(true); }, 1, 0xC, 0x7},
        {"accessory output", [] { LATCH_AudioSelect(false); }, 1, 0x6, 0xD},
        {"audio power-up", [] { LATCH_AudioPowerUp(); }, 1, 0xF, 0x5},
        {"GPS on", [] { LATCH_GpsPowerOn(); }, 2, 0x3, 0x7},
        {"GPS off", [] { LATCH_GpsPowerOff(); }, 2, 0xF, 0xB},
        {"accessory line 1", [] { LATCH_SetAccessoryLine(1, true); }, 2, 0x0, 0x2},
        {"accessory line 0 off", [] { LATCH_SetAccessoryLine(0, false); }, 2, 0xF, 0xE},
        {"indicator A", [] { LATCH_IndicatorAOn(); }, 0, 0x6, 0x7},
        {"indicator A off", [] { LATCH_IndicatorAOff(); }, 0, 0xF, 0xE},
        {"indicator B colour 1", [] { LATCH_IndicatorBColour1(true); }, 0, 0x0, 0x2},
        {"indicator B colour 2", [] { LATCH_IndicatorBColour2(true); }, 0, 0x0, 0x4},
        {"indicator B off", [] { LATCH_IndicatorBBoth(false); }, 0, 0x7, 0x1},
        {"Bluetooth enable 0", [] { LATCH_BtEnableOn(0, nullptr); }, 3, 0x0, 0x4},
        {"Bluetooth enable 1", [] { LATCH_BtEnableOn(1, nullptr); }, 3, 0x0, 0x8},
        {"Bluetooth enable 1 off", [] { LATCH_BtEnableOff(1); }, 3, 0xF, 0x7},
        {"Bluetooth control 0", [] { LATCH_BtControlOn(0); }, 3, 0x0, 0x1},
        {"Bluetooth control 1", [] { LATCH_BtControlOn(1); }, 3, 0x0, 0x2},
        {"Bluetooth control 1 off", [] { LATCH_BtControlOff(1); }, 3, 0xF, 0xD},
    };
    for (const Case& c : cases) {
        uint8_t copy = 0xFF, model = 0xFF;
        const auto r = drvtest::OnBoard([&] {
            // The mask 0xF sets all four bits, so a case does not depend on what the register held
            // before.
            LATCH_Write(c.reg, c.before, 0xF);
            c.op();
            // The driver's own copy and the register in the board model are both compared, so a
            // change that is noted but never reaches the bus fails. The 0xFF they start with
            // cannot be a four-bit value.
            copy = LATCH_GetCopy(c.reg);
            model = Board().latch.reg(c.reg);
        });
        EXPECT_FALSE(r.fatal) << c.name;
        EXPECT_EQ(copy, c.after) << c.name;
        EXPECT_EQ(model, c.after) << c.name;
    }
    // A test of bits is true only when all of them are set.
    uint32_t all = 9, some = 9;
    bool gps = false;
    drvtest::OnBoard([&] {
        // Only bit 2 is set, which is also the GPS power bit. Testing 0x4 gives 1, while testing
        // 0x5 gives 0 because bit 0 is clear.
        LATCH_Write(2, 0x4, 0xF);
        all = LATCH_TestBits(2, 0x4);
        some = LATCH_TestBits(2, 0x5);
        gps = LATCH_IsGpsPowered();
    });
    EXPECT_EQ(all, 1u);
    EXPECT_EQ(some, 0u);
    EXPECT_TRUE(gps);
}

TEST(Latch, TestCommands) {
    struct Case {
        uint32_t command;
        std::initializer_list<int32_t> params;
        uint32_t status;
        uint8_t reg0;
    };
    // Command 89 puts its parameter into bits 1 and 2, the two colours of indicator B, so 3 gives
    // 0x6. Command 91 switches bit 0, indicator A. A parameter of 4 for command 89, or none or two
    // for command 91, gives status 3 and leaves the register at 0.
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
    // Registers run from 0 to 3, values and masks from 0 to 15. The value 16 stops even under mask
    // 15, which would have cut it to 0, so the range is checked on the value as passed.
    for (const Case c : {Case{4, 0, 1, 4, 4}, Case{0, 16, 15, 16, 15}, Case{0, 1, 16, 16, 15}}) {
        const auto r = drvtest::OnBoard([&] { LATCH_Write(c.reg, c.value, c.mask); });
        EXPECT_TRUE(r.fatal);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.info, c.info);
    }
    // Bluetooth control has indexes 0 and 1 on bits 0 and 1 of register 3; bit 2 there belongs to
    // Bluetooth enable 0.
    EXPECT_TRUE(drvtest::OnBoard([] { LATCH_BtControlOn(2); }).fatal);
}

TEST(Latch, AccessoryLineAboveOneIsReportedAndIgnored) {
    bool reported = false;
    uint8_t reg2 = 0xFF;
    drvtest::OnBoard([&] {
        // Unlike the range errors above, this one does not stop the board. Bit 2 of this register
        // is the GPS power, so a line number of 2 must not turn into a bit; the register stays 0.
        LATCH_SetAccessoryLine(2, true);
        reported = drvtest::Reported(533);
        reg2 = LATCH_GetCopy(2);
    });
    EXPECT_TRUE(reported);
    EXPECT_EQ(reg2, 0);
}

}  // namespace

}  // namespace latch_test
