// Board control lines, the switched peripheral supply, the option byte and
// the board variant answer of test command 193.
#include <gtest/gtest.h>

#include <string>

#include "driver_support.h"
#include "platform/board/board_control.h"
#include "system/os_identity.h"
#include "system/os_time.h"

namespace board_test {

namespace {

using drvtest::Board;
using drvtest::OnBoard;

// Supply B is itself a user of supply A: while B has a requester, PWR_A_SUPPLY_B stays in mask A.
// Pin 3 is high while mask A is nonzero.
TEST(Supply, SupplyBHoldsSupplyAAndPin3FollowsMaskA) {
    struct Step {
        void (*call)(uint32_t);
        uint32_t bits;
        uint32_t mask_a;
        bool pin3;
    };
    // The rows run in order within one boot, so the expected mask builds on the row before.
    // Releasing the GPS bit takes PWR_A_SUPPLY_B out of mask A but leaves PWR_A_ADC, so pin 3
    // stays high until that last bit goes too.
    const Step steps[] = {
        {PWR_RequestB, PWR_B_GPS, PWR_A_SUPPLY_B, true},
        {PWR_RequestA, PWR_A_ADC, PWR_A_SUPPLY_B | PWR_A_ADC, true},
        {PWR_ReleaseB, PWR_B_GPS, PWR_A_ADC, true},
        {PWR_ReleaseA, PWR_A_ADC, 0, false},
    };
    OnBoard([&] {
        for (const Step& s : steps) {
            s.call(s.bits);
            EXPECT_EQ(PWR_GetMaskA(), s.mask_a);
            EXPECT_EQ(Board().gpio.latch(3), s.pin3);
        }
    });
}

TEST(Supply, SuspendThenResumeRestoresTheMask) {
    OnBoard([] {
        PWR_RfRequest();
        PWR_BluetoothRequest();
        // Read back instead of spelled out, so the test does not depend on which bits the two
        // requests set.
        const uint32_t before = PWR_GetMaskA();
        PWR_Suspend();
        EXPECT_EQ(PWR_GetMaskA(), 0u);
        EXPECT_FALSE(Board().gpio.latch(3));
        PWR_Resume();
        EXPECT_EQ(PWR_GetMaskA(), before);
        EXPECT_TRUE(Board().gpio.latch(3));
        EXPECT_FALSE(drvtest::Reported(193));
    });
}

TEST(Supply, CallsBeforeInitAreReportedAndAct) {
    OnBoard([] {
        BOARD_ResetForTest();  // as before PWR_Init
        // A request before PWR_Init is reported as 158 but still takes effect in the mask.
        PWR_AdcRequest();
        EXPECT_TRUE(drvtest::Reported(158));
        EXPECT_EQ(PWR_GetMaskA(), PWR_A_ADC);
        // PWR_Init starts from an empty mask, so a request made earlier is lost and pin 3 goes
        // low.
        PWR_Init();
        EXPECT_EQ(PWR_GetMaskA(), 0u);
        EXPECT_FALSE(Board().gpio.latch(3));
    });
}

TEST(Board, OptionByteIsReadOnceAndDecoded) {
    struct Case {
        uint8_t answer;
        uint32_t code;
        uint8_t flag, bit0, bit1;
        const char* text;  // test command 193, version register 0x0103
    };
    const Case cases[] = {
        {0xC6, 7, 1, 0, 1, "OC0103"},
        {0xCD, 7, 0, 1, 0, "OB0103"},
        {0x5A, 0, 1, 0, 0, "?"},
    };
    for (const Case& c : cases) {
        // The start values differ from what the table expects, so a boot that ends before filling
        // them in fails the checks below.
        uint32_t code = 99, again = 99;
        uint8_t flag = 9, bit0 = 9, bit1 = 9;
        unsigned reads = 0;
        std::string text;
        uint32_t status = 99;
        OnBoard([&] {
            Board().option_byte.set_value(c.answer);
            code = BOARD_GetOptionCode();
            again = BOARD_GetOptionCode();
            // Counted before the flag and bit getters run, so the single read covers the two
            // BOARD_GetOptionCode calls: the second one answers from the stored value.
            reads = Board().option_byte.reads();
            flag = BOARD_GetOptionFlag();
            bit0 = BOARD_GetOptionBit0();
            bit1 = BOARD_GetOptionBit1();
            const SICCTM_Request req = drvtest::IntsRequest({});
            SICCTM_ReplyBody reply;
            SICCTM_InitReplyBody(&reply, 193);
            BOARD_Cmd193(&req, &reply);
            status = reply.status;
            text = sidata_GetString(&reply.results);
        });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(again, c.code);
        EXPECT_EQ(reads, 1u);
        EXPECT_EQ(flag, c.flag);
        EXPECT_EQ(bit0, c.bit0);
        EXPECT_EQ(bit1, c.bit1);
        EXPECT_EQ(status, 0u);
        // For 0x5A the code is 0 and the text is a bare question mark without version digits, yet
        // the status is still 0.
        EXPECT_EQ(text, c.text);
    }
}

TEST(Board, VariantAnswerStaysWithinSevenCharacters) {
    std::string text, with_params;
    uint32_t status_params = 0;
    OnBoard([&] {
        // Just the low 16 bits reach the answer, as four hex digits: 0x12345678 gives 5678, and
        // with the two letters in front the text is six characters long.
        Board().version.set_value(0x12345678);  // a 32-bit version register
        SICCTM_ReplyBody reply;
        const SICCTM_Request none = drvtest::IntsRequest({});
        SICCTM_InitReplyBody(&reply, 193);
        BOARD_Cmd193(&none, &reply);
        text = sidata_GetString(&reply.results);
        const SICCTM_Request one = drvtest::IntsRequest({1});
        // The reply still holds the first answer, so it is set up again. With a parameter present
        // the command gives status 3 and no text.
        SICCTM_InitReplyBody(&reply, 193);
        BOARD_Cmd193(&one, &reply);
        status_params = reply.status;
        with_params = sidata_GetString(&reply.results);
        // Puts back the version that the expected texts of the option byte test rely on, as that
        // test does not set it.
        Board().version.set_value(0x0103);
    });
    EXPECT_LE(text.size(), 7u);
    EXPECT_EQ(text, "OC5678");
    EXPECT_EQ(status_params, 3u);
    EXPECT_EQ(with_params, "");
}

TEST(Board, ControlLinesIndirectPortAndControlRegister2) {
    OnBoard([] {
        EXPECT_TRUE(BOARD_ControlLineSet(61));
        EXPECT_EQ(HAL_Read32(BOARD_CTRL_REGISTER) & 0x200, 0x200u);
        uint32_t level = 9;
        EXPECT_TRUE(BOARD_ControlLineRead(61, &level));
        EXPECT_EQ(level, 1u);
        EXPECT_TRUE(BOARD_ControlLineSet(63));  // pin 5 high reads back inverted
        EXPECT_TRUE(BOARD_ControlLineRead(63, &level));
        EXPECT_EQ(level, 0u);
        EXPECT_FALSE(BOARD_ControlLineSet(62));
        // Read-only inputs: a write does not set them.
        BOARD_CtrlSetBits(0x0810);
        // The 0x0810 just written includes bit 4 (0x10), yet it reads 0 until the model drives the
        // input.
        EXPECT_EQ(BOARD_ReadBit4(), 0u);
        plat::BoardControl().SetInput4(true);
        EXPECT_EQ(BOARD_ReadBit4(), 1u);
        plat::BoardControl().SetInput4(false);

        // The write count shows that a refused level never reaches the port: 257 returns 0 and
        // leaves the count alone, while 256, the highest level accepted, lands in register 37.
        const unsigned writes = Board().indirect.writes();
        EXPECT_EQ(BOARD_SetLevel37(257), 0u);
        EXPECT_EQ(Board().indirect.writes(), writes);
        EXPECT_EQ(BOARD_SetLevel37(256), 1u);
        EXPECT_EQ(Board().indirect.reg(37), 256u);

        BOARD_Ctrl2On();
        EXPECT_EQ(Board().control2.value(), 3u);
        BOARD_Ctrl2Off();
        EXPECT_EQ(Board().control2.value(), 0u);
        plat::BoardControl().Reset();
    });
}

TEST(Board, KindVariantAndRfClassFromTheBoardCode) {
    struct Case {
        const char* code;  // variant number at character 9, kind number at 12
        uint32_t kind;
        bool variant12;
        uint32_t rf_class;
    };
    // The kind is the digit after K less one, so K1 gives 0. Variants 1 and 2 count as variant 12,
    // while 0 and 3 do not. The class is 2 for those two variants on the QXDB4 codes, but 0 for
    // QXDA4 with variant 1.
    const Case cases[] = {
        {"QXDB4-PUC1-K1", 0, true, 2},  {"QXDB4-PUC2-K2", 1, true, 2}, {"QXDB4-PUC3-K2", 1, false, 0},
        {"QXDB4-PUC0-K1", 0, false, 0}, {"QXDA4-PUC1-K1", 0, true, 0},
    };
    for (const Case& c : cases) {
        // The board code is set outside the boot and would carry over to later tests. EXPECT does
        // not leave the loop body on a failure, so the restore below is still reached.
        const std::string before = OS_GetBoardInfo();
        OS_SetBoardCode(c.code);
        EXPECT_EQ(BOARD_GetKind(), c.kind) << c.code;
        EXPECT_EQ(BOARD_GetKindWord(), 2u) << c.code;
        EXPECT_EQ(BOARD_IsVariant12(), c.variant12) << c.code;
        EXPECT_EQ(BOARD_GetRfClass(), c.rf_class) << c.code;
        OS_SetBoardCode(before.c_str());
    }
    // Any other kind number stops the radio with the number.
    const std::string before = OS_GetBoardInfo();
    OS_SetBoardCode("QXDB4-PUC1-K3");
    // Runs inside a boot so that the fatal stop comes back as a result. The stop code is the digit
    // itself, 3, not the digit less one.
    const drvtest::Result r = OnBoard([] { BOARD_GetKind(); });
    OS_SetBoardCode(before.c_str());
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, 3u);
}

TEST(Board, Pin5StartsLowOnceAfterItsWait) {
    OnBoard([] {
        // Raised first, so that the low level read below must come from BOARD_InitPin5.
        BOARD_Pin5Set();
        const uint64_t start = OS_GetTimeUs();
        BOARD_InitPin5();
        EXPECT_FALSE(Board().gpio.latch(5));
        // 21 ms in whole ticks of the kernel clock.
        EXPECT_GE(OS_GetTimeUs() - start, 20000u);
        EXPECT_LT(OS_GetTimeUs() - start, 31000u);
        // Later calls leave the line and the time alone.
        BOARD_Pin5Set();
        const uint64_t again = OS_GetTimeUs();
        // The line was raised again just before, so a repeated start-up would show twice: as a low
        // pin and as another wait of about 21 ms.
        BOARD_InitPin5();
        EXPECT_TRUE(Board().gpio.latch(5));
        EXPECT_LT(OS_GetTimeUs() - again, 1000u);
    });
}

TEST(Board, Command177TakesOneValueUpTo65535) {
    // The parameter is a signed 32-bit value, so both ends need a check: -1 and 65536 give status
    // 3, as does a request without a value.
    for (const auto& [params, status] : std::vector<std::pair<std::vector<int32_t>, uint32_t>>{
             {{0}, 0}, {{65535}, 0}, {{65536}, 3}, {{-1}, 3}, {{}, 3}}) {
        SICCTM_Request req = drvtest::IntsRequest({});
        for (int32_t v : params) sidata_AddInt32s(&req.params, v);
        SICCTM_ReplyBody reply;
        SICCTM_InitReplyBody(&reply, 177);
        BOARD_Cmd177(&req, &reply);
        EXPECT_EQ(reply.status, status);
    }
}

}  // namespace

}  // namespace board_test
