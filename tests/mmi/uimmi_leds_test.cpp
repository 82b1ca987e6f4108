// The status LEDs on this board's dual-colour LED (7 and 8, with 6 for both
// colours): the arbitration between the colours, LED requests from
// messages, the capability answer and the claim, the driver commands, and
// the times as the indicator driver blinks them.
#include <gtest/gtest.h>

#include <string>

#include "drivers/latch.h"
#include "drivers/panel_ind.h"
#include "drivers/panel_leds.h"
#include "mmi/uimmi_leds.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/pers/pers_feature_support.h"

namespace uimmi_leds_test {

namespace {

using perstest::Bytes;

constexpr uint8_t kBit7 = 0x4;  // latch register 0: LED 7 is colour 2
constexpr uint8_t kBit8 = 0x2;  // LED 8 is colour 1

void OnLeds(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    const drvtest::Result r = drvtest::OnBoard([] {
        perstest::InitQueue(OS_TASK_PERS);
        perstest::InitQueue(OS_TASK_UIMMI_ENGINE);
        LATCH_Init();
        IND_ResetForTest();
        IND_Init();
        IO_LedResetForTest();
        UIMMI_LedsResetForTest();
        UIMMI_LedsInit();
        b();
        UIMMI_LedsResetForTest();
        IND_ResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

bool On(uint32_t led) { return IO_LedIsOn(led) != 0; }

// The output of the LED over the next passes of the 50 ms indicator tick,
// one character per pass.
std::string Wave(uint8_t bit, unsigned passes) {
    std::string s;
    for (unsigned i = 0; i < passes; ++i) {
        IND_Tick();
        s += (LATCH_GetCopy(0) & bit) != 0 ? '1' : '0';
    }
    return s;
}

Bytes LedRequest(uint32_t on, uint32_t group, uint8_t bit, uint16_t on_ms, uint16_t off_ms, uint16_t duration) {
    Bytes m = perstest::Request(UIMMI_MSG_LED_REQUEST, 8, 0, Bytes(UIMMI_LED_REQUEST_BYTES - 12, 0));
    be::Put32(&m[UIMMI_LED_REQ_ON_AT], on);
    be::Put32(&m[UIMMI_LED_REQ_GROUP_AT], group);
    m[UIMMI_LED_REQ_BIT_AT] = bit;
    be::Put16(&m[UIMMI_LED_REQ_ON_MS_AT], on_ms);
    be::Put16(&m[UIMMI_LED_REQ_OFF_MS_AT], off_ms);
    be::Put16(&m[UIMMI_LED_REQ_DURATION_AT], duration);
    return m;
}

TEST(StatusLeds, FittedFromTheDriverWithLed6ForTheDualColourLed) {
    OnLeds([] {
        EXPECT_EQ(UIMMI_IsDualColourLed(), 1);
        for (uint32_t led = 0; led <= 9; ++led) {
            const bool fitted = led == 6 || led == 7 || led == 8;
            EXPECT_EQ(UIMMI_IsLedFitted(led) != 0, fitted) << led;
            EXPECT_EQ(UIMMI_IsLedUsable(led) != 0, fitted) << led;
        }
        EXPECT_EQ(IO_LedGetMarks()->pattern, 3u) << "the driver's pattern 4, less one";
        EXPECT_EQ(IO_LedRefreshFlag(), 1) << "the indicator refresh runs from the start";
    });
}

// Colour 8 wins over 7, both over 6; a held request (no duration) comes back
// with its own times when the winner goes.
TEST(StatusLeds, DualColourArbitration) {
    OnLeds([] {
        // 7 held, 8 on, 8 off: 7 lit again with its times.
        UIMMI_LedOn(7, 100, 200, 0);
        const std::string seven = Wave(kBit7, 12);
        EXPECT_EQ(seven, "110000110000");
        UIMMI_LedOn(8, 50, 0, 0);
        EXPECT_TRUE(On(8));
        EXPECT_FALSE(On(7));
        UIMMI_LedOn(7, 300, 300, 0);  // held again, but 8 shows
        EXPECT_FALSE(On(7));
        UIMMI_LedOff(8);
        EXPECT_FALSE(On(8));
        EXPECT_TRUE(On(7));
        EXPECT_EQ(Wave(kBit7, 12), "111111000000") << "the times of the last held request of 7";
        UIMMI_LedOff(7);
        EXPECT_FALSE(On(7));
    });
    OnLeds([] {
        // 6 held while 7 lit: nothing until 7 goes off, then both colours.
        UIMMI_LedOn(7, 100, 0, 1000);
        UIMMI_LedOn(6, 50, 50, 0);
        EXPECT_TRUE(On(7));
        EXPECT_FALSE(On(8));
        UIMMI_LedOff(7);
        EXPECT_TRUE(On(7));
        EXPECT_TRUE(On(8));
        EXPECT_EQ(Wave(kBit8, 4), "1010");
        // With both colours lit, off 8 changes nothing; off 6 darkens both.
        UIMMI_LedOff(8);
        EXPECT_TRUE(On(7) && On(8));
        UIMMI_LedOff(6);
        EXPECT_FALSE(On(7) || On(8));
    });
    OnLeds([] {
        // 8 on switches 7 off; a 7 with a duration is not remembered.
        UIMMI_LedOn(7, 100, 0, 500);
        UIMMI_LedOn(8, 100, 0, 0);
        UIMMI_LedOff(8);
        EXPECT_FALSE(On(7) || On(8));
    });
}

// Requests arrive as 0x1C97: the group and bit name the LED; unknown bits
// and LEDs that are not fitted change nothing; times are rounded up to
// 50 ms ticks.
TEST(StatusLeds, RequestsFromMessages) {
    struct Case {
        const char* name;
        uint32_t group;
        uint8_t bit;
        bool lights7, lights8;
    } const cases[] = {
        {"colour 0x02 is LED 7", 1, 0x02, true, false},
        {"colour 0x01 is LED 8", 7, 0x01, false, true},
        {"colour 0x04 is LED 6: both", 1, 0x04, true, true},
        {"colour 0x03 is no LED", 1, 0x03, false, false},
        {"main 0x40 is no LED", 0, 0x40, false, false},
        {"main 0x01 is LED 0, not fitted", 0, 0x01, false, false},
    };
    for (const Case& c : cases) {
        OnLeds([&c] {
            Bytes m = LedRequest(1, c.group, c.bit, 100, 100, 0);
            UIMMI_MapLedRequest(perstest::Msg(m));
            EXPECT_EQ(On(7), c.lights7) << c.name;
            EXPECT_EQ(On(8), c.lights8) << c.name;
            be::Put32(&m[UIMMI_LED_REQ_ON_AT], 0);
            UIMMI_MapLedRequest(perstest::Msg(m));
            EXPECT_FALSE(On(7) || On(8)) << c.name;
        });
    }
    // Duration 1 ms is one tick, 51 ms two.
    struct Ticks {
        uint16_t ms;
        const char* wave;
    } const ticks[] = {{1, "1000"}, {51, "1100"}, {50, "1000"}};
    for (const Ticks& t : ticks) {
        OnLeds([&t] {
            Bytes m = LedRequest(1, 1, 0x02, 1000, 0, t.ms);
            UIMMI_MapLedRequest(perstest::Msg(m));
            EXPECT_EQ(Wave(kBit7, 4), t.wave) << t.ms;
        });
    }
    // A short message is dropped.
    OnLeds([] {
        Bytes m = LedRequest(1, 1, 0x02, 100, 0, 0);
        m.resize(20);
        reinterpret_cast<OS_Message*>(m.data())->length = 20;
        UIMMI_MapLedRequest(perstest::Msg(m));
        EXPECT_FALSE(On(7));
    });
}

TEST(StatusLeds, CapabilityQueryAnswerAndClaim) {
    OnLeds([] {
        UIMMI_RequestLedCapabilities();
        auto sent = perstest::Take(OS_TASK_PERS);
        ASSERT_EQ(sent.size(), 1u);
        const uint8_t own = OS_GetLocalNodeId();
        EXPECT_EQ(perstest::Number(sent[0]), UIMMI_MSG_LED_CAPS_QUERY);
        EXPECT_EQ(sent[0].size(), 12u);
        EXPECT_EQ((Bytes{sent[0][8], sent[0][9], sent[0][10], sent[0][11]}), (Bytes{own, 0, own, 0}));

        // A query from node 9, sub-address 3, is answered to it.
        Bytes q = perstest::Request(UIMMI_MSG_LED_CAPS_QUERY, own, 0, {});
        q[10] = 9;
        q[11] = 3;
        UIMMI_AnswerLedCapabilities(perstest::Msg(q));
        sent = perstest::Take(OS_TASK_PERS);
        ASSERT_EQ(sent.size(), 1u);
        const Bytes& a = sent[0];
        EXPECT_EQ(perstest::Number(a), UIMMI_MSG_LED_CAPS_ANSWER);
        ASSERT_EQ(a.size(), 16u);
        EXPECT_EQ((Bytes{a[8], a[9], a[10], a[11]}), (Bytes{9, 3, own, 0}));
        EXPECT_EQ(a[12], 0x00) << "no main LED";
        EXPECT_EQ(a[13], 0x07) << "6, 7 and 8";
        EXPECT_EQ(a[14], 1) << "dual colour";

        // The answer claims what it names; nothing else.
        UIMMI_LedsResetForTest();
        Bytes claim = a;
        claim[12] = 0x21;  // LEDs 0 and 5
        claim[13] = 0x02;  // LED 7
        claim[14] = 1;     // and 6
        UIMMI_ClaimLeds(perstest::Msg(claim));
        for (uint32_t led = 0; led < 9; ++led) {
            const bool claimed = led == 0 || led == 5 || led == 6 || led == 7;
            EXPECT_EQ(UIMMI_IsLedUsable(led) != 0, claimed) << led;
            EXPECT_EQ(UIMMI_IsLedFitted(led), 0) << led;
        }
    });
}

TEST(StatusLeds, DriverCommands) {
    OnLeds([] {
        auto command = [](uint8_t cmd, uint8_t value, uint8_t flag) {
            Bytes m = perstest::Request(UIMMI_MSG_LED_COMMAND, 8, 0, Bytes(4, 0));
            m[UIMMI_LED_CMD_COMMAND_AT] = cmd;
            m[UIMMI_LED_CMD_VALUE_AT] = value;
            m[UIMMI_LED_CMD_FLAG_AT] = flag;
            UIMMI_LedDriverCommand(perstest::Msg(m));
        };
        command(0, 2, 0);
        EXPECT_EQ(IO_LedGetMarks()->pattern, 2u);
        command(1, 1, 0);
        EXPECT_EQ(IO_LedRefreshFlag(), 0) << "output held";
        EXPECT_EQ(IO_LedGetMarks()->holds, 1u);
        command(1, 0, 0);
        EXPECT_EQ(IO_LedRefreshFlag(), 1);
        EXPECT_EQ(IO_LedGetMarks()->releases, 1u);
        command(2, 8, 1);  // hold the output and light 8 directly
        EXPECT_TRUE(On(8));
        EXPECT_EQ(IO_LedRefreshFlag(), 0);
        command(2, 8, 0);
        EXPECT_FALSE(On(8));
        EXPECT_EQ(IO_LedRefreshFlag(), 1);
        command(3, 8, 1);  // unknown: nothing
        EXPECT_FALSE(On(8));
        EXPECT_EQ(IO_LedGetMarks()->holds, 2u);
    });
}

}  // namespace

}  // namespace uimmi_leds_test
