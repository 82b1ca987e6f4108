// The control-channel message handling: which messages are handled in which
// situation, the ALOHA's updates, the coded broadcast timers, the broadcasts
// on the second timeslot, the mass-registration delay and the location
// report after a registration.
#include "dmr_tier3/procedures/t3_control_channel.h"

#include "dmr/services/dmr_svc_data.h"
#include "tests/dmr_tier3/procedures/t3_cc_support.h"

namespace t3_control_channel_test {

namespace {

using namespace cctest;

// The site asks for the location report after a registration.
const char* const kLocationOverlay = R"(
0x01A70A[0] = 1
0x01A70B[0] = 7
)";

T3_AhoyFields GatewayAhoy() {
    T3_AhoyFields a{};
    a.serviceKindFlag = 1;
    a.target = t3test::kOwn;
    a.source = T3_GATEWAY_COMMAND;
    return a;
}

// What is handled depends on the call and the acquisition flag; messages
// from another channel, of another class or without field struct are
// dropped.
TEST(T3ControlChannel, AcceptanceByCallStateAndAcquisitionFlag) {
    struct Case {
        const char* what;
        bool inCall;
        bool acqFlag;
        uint32_t id;
        uint16_t channel;
        uint32_t pduClass;
        bool fields;
        bool handled;
    };
    const Case cases[] = {
        {"ALOHA during a call", true, false, T3_MSG_C_ALOHA, kCc, T3_CLASS_BLOCK, true, true},
        {"AHOY to the radio during a call", true, true, T3_MSG_C_AHOY, kCc, T3_CLASS_BLOCK, true, false},
        {"AHOY idle, acquisition flag clear", false, false, T3_MSG_C_AHOY, kCc, T3_CLASS_BLOCK, true, false},
        {"AHOY idle, acquisition flag set", false, true, T3_MSG_C_AHOY, kCc, T3_CLASS_BLOCK, true, true},
        {"ALOHA on another channel", false, true, T3_MSG_C_ALOHA, 0x4000 | 6, T3_CLASS_BLOCK, true, false},
        {"ALOHA on the other timeslot", false, true, T3_MSG_C_ALOHA, 0x8000 | 5, T3_CLASS_BLOCK, true, false},
        {"ALOHA as an appended block", false, true, T3_MSG_C_ALOHA, kCc, T3_CLASS_APPENDED, true, false},
        {"ALOHA without field struct", false, true, T3_MSG_C_ALOHA, kCc, T3_CLASS_BLOCK, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = Boot([&c] {
            if (c.acqFlag) TRK_AcqRequireRegistration();
            TRK_SetCallPhase(c.inCall ? TRK_CALL_SETUP : TRK_CALL_NONE);
            T3_AlohaFields aloha{};
            aloha.systemCode = 0x1234;
            T3_AhoyFields ahoy = GatewayAhoy();
            T3_DecodedPdu pdu = c.id == T3_MSG_C_ALOHA ? Pdu(c.id, aloha) : Pdu(c.id, ahoy, T3_ADDR_OWN);
            if (!c.fields) pdu.fields = nullptr;
            T3_OnControlChannelPdu(c.channel, c.pduClass, &pdu);
            const bool handled = c.id == T3_MSG_C_ALOHA ? TRK_GetHandOffValue() == 0x1234
                                                         : T3_GetGatewaySendCount() == 1;
            EXPECT_EQ(handled, c.handled);
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// The ALOHA's updates: the option by level and offset, the registration
// flag (an offset leaves the site: registration permitted and aborted), the
// hand-off value, the channel list outside calls, the protocol level, the
// random access, and the second timeslot by the reserved bit.
TEST(T3ControlChannel, AlohaUpdatesTheCoreRegistrationAndSecondTimeslot) {
    const auto r = Boot([] {
        T3_AlohaFields a{};
        a.offset = 1;
        a.reg = 0;
        a.systemCode = 0x1234;
        a.activeConnection = 1;
        a.version = 2;  // level 3
        a.reserved = 1;
        T3_DecodedPdu pdu = Pdu(T3_MSG_C_ALOHA, a);
        T3_OnControlChannelPdu(kCc, T3_CLASS_BLOCK, &pdu);
        EXPECT_FALSE(TRK_GetAlohaOption());  // level 3, offset 1
        EXPECT_TRUE(T3_IsRegistrationPermitted());
        EXPECT_EQ(TRK_GetHandOffValue(), 0x1234u);
        EXPECT_TRUE(T3_ProtocolLevelAtLeast3());
        // The other timeslot of the carrier is listened to as well.
        EXPECT_EQ(T3_GetSecondSlotMask(), 0x8000);
        EXPECT_EQ(T3_GetSlotUse(0x8000 | 5), T3_SLOT_USE_SECOND_CC);

        // Offset 0: the flag from reg; reserved 0 switches the timeslot off.
        a.offset = 0;
        a.reg = 0;
        a.reserved = 0;
        a.activeConnection = 0;
        a.systemCode = 0x2345;
        TRK_SetCallPhase(TRK_CALL_SETUP);
        T3_OnControlChannelPdu(kCc, T3_CLASS_BLOCK, &pdu);
        EXPECT_TRUE(TRK_GetAlohaOption());
        EXPECT_FALSE(T3_IsRegistrationPermitted());
        EXPECT_EQ(TRK_GetHandOffValue(), 0x2345u);
        EXPECT_EQ(T3_GetSecondSlotMask(), 0);
        EXPECT_EQ(T3_GetSlotUse(0x8000 | 5), T3_SLOT_USE_NONE);
        EXPECT_EQ(l2rec::L().added, (std::vector<uint16_t>{0x8000}));
        EXPECT_EQ(l2rec::L().removed, (std::vector<uint16_t>{0x8000}));
    }, 3, true);
    EXPECT_FALSE(r.fatal) << r.code;

    // Below level 3 the second timeslot stays off and the option is 1.
    const auto r2 = Boot(
        [] {
            T3_AlohaFields a{};
            a.reserved = 1;
            a.offset = 1;
            T3_DecodedPdu pdu = Pdu(T3_MSG_C_ALOHA, a);
            T3_OnControlChannelPdu(kCc, T3_CLASS_BLOCK, &pdu);
            EXPECT_TRUE(TRK_GetAlohaOption());
            EXPECT_EQ(T3_GetSecondSlotMask(), 0);
        },
        1);
    EXPECT_FALSE(r2.fatal) << r2.code;
}

// Coded timers: 0 keeps the configured value, all ones is 0; below level 1
// plain multiples, from level 1 the piecewise scales. The 12-bit scale goes
// past 16 bits from 1211 on and is limited to 0xFFFE instead of wrapping.
TEST(T3ControlChannel, BroadcastTimersConvertByWidthAndLevel) {
    struct Case {
        uint32_t level;
        uint32_t width;
        uint32_t value;
        uint16_t expected;
    };
    const Case cases[] = {
        {0, 9, 0, 0xFFFF},   {0, 9, 511, 0},     {0, 9, 10, 300},    {0, 5, 31, 0},
        {0, 5, 3, 15},       {0, 12, 4095, 0},   {0, 12, 100, 1000}, {0, 12, 4094, 40940},
        {1, 9, 511, 0},      {1, 9, 0, 0xFFFF},  {1, 9, 10, 10},     {1, 9, 20, 60},
        {1, 9, 30, 240},     {1, 9, 62, 4500},   {1, 9, 63, 0},      {1, 5, 5, 5},
        {1, 5, 12, 60},      {1, 5, 30, 2100},   {1, 12, 59, 59},    {1, 12, 107, 295},
        {1, 12, 138, 1200},  {1, 12, 1210, 65520}, {1, 12, 1211, 0xFFFE}, {1, 12, 4094, 0xFFFE},
        {3, 12, 4095, 0},
    };
    for (const Case& c : cases) {
        const auto r = Boot(
            [&c] {
                EXPECT_EQ(T3_ConvertBroadcastTimer(c.value, c.width), c.expected)
                    << "level " << c.level << " width " << c.width << " value " << c.value;
            },
            c.level);
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// Broadcasts heard on the second timeslot are handled like those on the
// first; a grant there, a broadcast on the wrong timeslot or during a call
// are ignored.
TEST(T3ControlChannel, SecondTimeslotHandlesBroadcastsOnly) {
    const auto r = Boot([] {
        T3_SetSecondSlot(kCc, 1);
        ASSERT_EQ(T3_GetSecondSlotMask(), 0x8000);
        const uint16_t second = 0x8000 | 5;

        T3_BcastFields b{};
        b.announcementType = 99;
        b.reg = 1;
        b.systemCode = 0x428C;
        T3_DecodedPdu bcast = Pdu(T3_MSG_C_BCAST, b);
        EXPECT_EQ(T3_OnSecondSlotPdu(second, T3_CLASS_BLOCK, &bcast), second);
        EXPECT_EQ(TRK_GetHandOffValue(), 0x428Cu);
        EXPECT_TRUE(T3_IsRegistrationPermitted());
        b.systemCode = 0x1111;

        T3_CallRecord grant{};
        grant.target = t3test::kOwn;
        T3_DecodedPdu g = Pdu(T3_MSG_TV_GRANT, grant, T3_ADDR_OWN);
        EXPECT_EQ(T3_OnSecondSlotPdu(second, T3_CLASS_BLOCK, &g), 0);
        EXPECT_EQ(T3_OnSecondSlotPdu(kCc, T3_CLASS_BLOCK, &bcast), 0);
        EXPECT_EQ(T3_OnSecondSlotPdu(0x8000 | 6, T3_CLASS_BLOCK, &bcast), 0);
        TRK_SetCallPhase(TRK_CALL_PAYLOAD);
        EXPECT_EQ(T3_OnSecondSlotPdu(second, T3_CLASS_BLOCK, &bcast), 0);
        EXPECT_EQ(TRK_GetHandOffValue(), 0x428Cu);

        // Switched off: nothing passes.
        TRK_SetCallPhase(TRK_CALL_NONE);
        T3_SetSecondSlot(kCc, 0);
        EXPECT_EQ(T3_OnSecondSlotPdu(second, T3_CLASS_BLOCK, &bcast), 0);
    }, 3, true);
    EXPECT_FALSE(r.fatal) << r.code;
}

// The timers broadcast goes to the application as four words (the 12-bit
// timer past 16 bits limited); the type-7 broadcast sets the core's move
// option from level 4 on.
TEST(T3ControlChannel, SiteBroadcastsReachTheApplicationAndCore) {
    const auto r = Boot(
        [] {
            T3_BcastFields b{};
            b.announcementType = T3_BCAST_TIMERS;
            b.params.timers = T3_BcastTimers{30, 31, 0, 1211};
            T3_DecodedPdu pdu = Pdu(T3_MSG_C_BCAST, b);
            T3_OnControlChannelPdu(kCc, T3_CLASS_BLOCK, &pdu);
            uint8_t rec[16] = {};
            ASSERT_EQ(Posts(TRKAPP_POST_SITE_PARAMS, rec), 1u);
            EXPECT_EQ(rec[3], 240);
            EXPECT_EQ(rec[7], 0);
            EXPECT_EQ(rec[10] << 8 | rec[11], 0xFFFF);
            EXPECT_EQ(rec[14] << 8 | rec[15], 0xFFFE);

            b = T3_BcastFields{};
            b.announcementType = T3_BCAST_TYPE7;
            b.params.type7.flagB = 1;
            T3_OnControlChannelPdu(kCc, T3_CLASS_BLOCK, &pdu);
            EXPECT_TRUE(TRK_GetMoveOption());
            b.params.type7.flagB = 0;
            T3_OnControlChannelPdu(kCc, T3_CLASS_BLOCK, &pdu);
            EXPECT_FALSE(TRK_GetMoveOption());
        },
        4);
    EXPECT_FALSE(r.fatal) << r.code;

    const auto r2 = Boot(
        [] {
            T3_BcastFields b{};
            b.announcementType = T3_BCAST_TYPE7;
            b.params.type7.flagB = 1;
            T3_DecodedPdu pdu = Pdu(T3_MSG_C_BCAST, b);
            T3_OnControlChannelPdu(kCc, T3_CLASS_BLOCK, &pdu);
            EXPECT_FALSE(TRK_GetMoveOption());
        },
        3);
    EXPECT_FALSE(r2.fatal) << r2.code;
}

// A move addressed to the radio asks the core for the named channel
// (acquisition event 13) when the channel table holds it, or to leave the
// site (event 5) for channel 0; one for another radio only sets the
// registration permission.
TEST(T3ControlChannel, MoveAsksTheCoreForTheChannel) {
    const auto r = Boot([] {
        TRK_LoadChannelTable(trktest::kTier3Network);
        ASSERT_TRUE(TRK_FindChannel12(5));
        TRK_AcqKeepHuntRequestsForTest(true);
        struct Case {
            uint16_t lpcn;
            uint8_t targetCheck;
            uint32_t hunts, type;
        };
        for (const Case c : {Case{5, 1, 1, 13}, Case{0, 1, 1, 5}, Case{5, 0, 0, 0}}) {
            const uint32_t before = TRK_AcqHuntRequestsForTest(nullptr, nullptr, nullptr);
            T3_MoveFields m{};
            m.lpcn = c.lpcn;
            m.reg = 1;
            T3_DecodedPdu pdu = Pdu(T3_MSG_C_MOVE, m, c.targetCheck);
            T3_OnControlChannelPdu(kCc, T3_CLASS_BLOCK, &pdu);
            drvtest::RunCalls(OS_TASK_CP);
            uint32_t type = 0;
            uint16_t channel = 0xFFFF;
            EXPECT_EQ(TRK_AcqHuntRequestsForTest(&type, &channel, nullptr) - before, c.hunts) << c.lpcn;
            if (c.hunts != 0) {
                EXPECT_EQ(type, c.type) << c.lpcn;
                EXPECT_EQ(channel & 0x0FFF, c.lpcn) << c.lpcn;
            }
        }
        TRK_AcqKeepHuntRequestsForTest(false);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Mass registration addressed to the radio: the delay of window code 1 is
// 20..500 ms; at its end the radio in service re-registers (registered
// system cleared) and the rest of the window passes before the state
// clears. Busy in a call, it retries every second.
TEST(T3ControlChannel, MassRegistrationDelayAndRequest) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        const auto r = Boot([seed] {
            UTIL_SeedRandom(seed);
            T3_BcastFields b{};
            b.announcementType = T3_BCAST_MASS_REG;
            b.params.massReg.value = 1;
            b.params.massReg.mask = 0;
            b.params.massReg.msAddress = t3test::kOwn;
            T3_DecodedPdu pdu = Pdu(T3_MSG_C_BCAST, b);
            T3_OnControlChannelPdu(kCc, T3_CLASS_BLOCK, &pdu);
            ASSERT_EQ(T3_GetMassRegState(), T3_MASS_REG_WAITING);
            const uint32_t delay = 500 - T3_GetMassRegRemainingMs();
            EXPECT_GE(delay, 20u);
            EXPECT_LE(delay, 500u);
            if (delay > 20) {
                WaitMs(delay - 20);
                EXPECT_EQ(T3_GetMassRegState(), T3_MASS_REG_WAITING);
            }
            WaitMs(40);
            EXPECT_EQ(T3_GetMassRegState(), T3_MASS_REG_REQUESTED);
            EXPECT_EQ(TRK_GetAcqState(), Reg_St);
            WaitMs(520);
            EXPECT_EQ(T3_GetMassRegState(), T3_MASS_REG_IDLE);
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }

    const auto r = Boot([] {
        TRK_SetCallPhase(TRK_CALL_SETUP);
        T3_StartMassRegistration(3);  // 2000 ms window
        const uint32_t remaining = T3_GetMassRegRemainingMs();
        WaitMs(2000 - remaining + 10);
        EXPECT_EQ(T3_GetMassRegState(), T3_MASS_REG_WAITING);
        EXPECT_EQ(T3_GetMassRegRemainingMs(), remaining > 1000 ? remaining - 1000 : 0);
        EXPECT_EQ(TRK_GetAcqState(), Svc_St);
        TRK_SetCallPhase(TRK_CALL_NONE);
        WaitMs(1030);
        EXPECT_EQ(T3_GetMassRegState(), T3_MASS_REG_REQUESTED);

        // Code 0 and the stop clear it; a code above 15 is reported.
        T3_StartMassRegistration(0);
        EXPECT_EQ(T3_GetMassRegState(), T3_MASS_REG_IDLE);
        T3_StartMassRegistration(16);
        EXPECT_TRUE(Reported(T3_ERR_MASS_REG_WINDOW));
        EXPECT_EQ(T3_GetMassRegState(), T3_MASS_REG_IDLE);
        T3_StartMassRegistration(5);
        T3_StopMassRegistration();
        WaitMs(10000);
        EXPECT_EQ(T3_GetMassRegState(), T3_MASS_REG_IDLE);
    });
    EXPECT_FALSE(r.fatal) << r.code;

    // Another radio's address starts nothing.
    const auto r2 = Boot([] {
        T3_BcastFields b{};
        b.announcementType = T3_BCAST_MASS_REG;
        b.params.massReg.value = 1;
        b.params.massReg.msAddress = 0x00ABCD;
        T3_DecodedPdu pdu = Pdu(T3_MSG_C_BCAST, b);
        T3_OnControlChannelPdu(kCc, T3_CLASS_BLOCK, &pdu);
        EXPECT_EQ(T3_GetMassRegState(), T3_MASS_REG_IDLE);
    });
    EXPECT_FALSE(r2.fatal) << r2.code;
}

// A due report goes out on the next ALOHA with kind byte 1 and 20 bytes of
// the template; completion 1 marks it done, 2 due again.
TEST(T3ControlChannel, LocationReportAfterRegistration) {
    const auto r = Boot([] {
        EXPECT_TRUE(T3_IsLocationReportWanted());
        T3_SetLocationReportDue();
        T3_AlohaFields a{};
        a.activeConnection = 1;
        T3_DecodedPdu pdu = Pdu(T3_MSG_C_ALOHA, a);
        T3_OnControlChannelPdu(kCc, T3_CLASS_BLOCK, &pdu);
        uint8_t request[T3_LOCATION_REQUEST_SIZE] = {};
        ASSERT_EQ(TRK_StandinLocationRequests(request), 1u);
        EXPECT_FALSE(T3_IsLocationReportDue());
        uint8_t templ[52] = {};
        T3_GetLocationTemplate(templ);
        EXPECT_EQ(request[0], 1);
        EXPECT_EQ(std::memcmp(request + 1, templ, 20), 0);

        TRK_StandinFinishLocationRequest(2);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_TRUE(T3_IsLocationReportDue());
        T3_OnControlChannelPdu(kCc, T3_CLASS_BLOCK, &pdu);
        TRK_StandinFinishLocationRequest(1);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_TRUE(T3_IsLocationReportDone());
        EXPECT_EQ(DMR_IsLocationReportDone(), 1);
        EXPECT_FALSE(T3_IsLocationReportWanted());
        T3_SetLocationReportDue();  // a later registration: no second report
        EXPECT_FALSE(T3_IsLocationReportDue());

        // An ALOHA without an active connection forgets that it was done.
        a.activeConnection = 0;
        T3_OnControlChannelPdu(kCc, T3_CLASS_BLOCK, &pdu);
        EXPECT_TRUE(T3_IsLocationReportWanted());
        EXPECT_EQ(TRK_StandinLocationRequests(nullptr), 2u);
    }, 3, false, kLocationOverlay);
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace t3_control_channel_test
