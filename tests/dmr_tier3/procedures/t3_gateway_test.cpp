// Gateway commands: obeyed at once without verification, verified by a
// challenge and its answer at both protocol-level forms, refused, timed
// out; the kill message; the acknowledgements' targets and reasons.
#include "dmr_tier3/procedures/t3_gateway.h"

#include <string>

#include "dmr_tier3/pdu/t3_random_access.h"
#include "dmr_tier3/procedures/t3_auth.h"
#include "tests/dmr_tier3/procedures/t3_cc_support.h"

namespace t3_gateway_test {

namespace {

using namespace cctest;

void Command(uint8_t option, uint8_t targetCheck = T3_ADDR_OWN) {
    T3_AhoyFields a{};
    a.serviceKindFlag = option;
    a.target = t3test::kOwn;
    a.source = T3_GATEWAY_COMMAND;
    T3_DecodedPdu pdu = Pdu(T3_MSG_C_AHOY, a, targetCheck);
    T3_OnControlChannelPdu(kCc, T3_CLASS_BLOCK, &pdu);
}

// The network's answer as the control channel receives it: at level 2 and
// above reason 100 with the answer as source, below from 0xFFFECD with
// reason 96 and the answer as target.
void Answer(uint32_t answer) {
    T3_AckdFields k{};
    uint8_t check = 0;
    if (T3_ProtocolLevelAtLeast2()) {
        k.reasonCode = T3_GW_ANSWER_REASON;
        k.target = t3test::kOwn;
        k.source = answer;
        check = T3_ADDR_OWN;
    } else {
        k.reasonCode = T3_GW_ANSWER_REASON_OLD;
        k.target = answer;
        k.source = T3_GATEWAY_ANSWER;
    }
    T3_DecodedPdu pdu = Pdu(T3_MSG_C_ACKD, k, check);
    T3_OnControlChannelPdu(kCc, T3_CLASS_BLOCK, &pdu);
}

T3_AckuFields LastAck() { return T3_GetLastGatewayAck(); }

// The site's two options: command kind 1 allowed, verify the network.
std::string Options(int kind1Allowed, int verify) {
    return "0x01A60C[0] = " + std::to_string(kind1Allowed) + "\n0x01A60B[0] = " + std::to_string(verify) + "\n";
}

// The link states notified to the application so far, and the last.
uint32_t LinkStates(uint32_t* last = nullptr) {
    uint8_t rec[4] = {};
    const uint32_t n = Posts(TRKAPP_POST_STUN_STATE, rec);
    if (last != nullptr) *last = static_cast<uint32_t>(rec[0] << 24 | rec[1] << 16 | rec[2] << 8 | rec[3]);
    return n;
}
uint32_t Right(uint32_t challenge) { return T3_AuthComputeResponse(challenge); }

// Without verification: acknowledged with 68 to the gateway and obeyed at
// once (kind 2 -> link state 1, kind 1 -> 0). A command to another radio
// is ignored, an unknown option refused with reason 0.
TEST(T3Gateway, UnverifiedCommands) {
    struct Case {
        uint8_t option;
        uint8_t targetCheck;
        uint32_t acks;
        uint8_t reason;
        int linkState;  // -1: none
    };
    const Case cases[] = {
        {1, T3_ADDR_OWN, 1, T3_GW_REASON_ACCEPTED, 1},
        {0, T3_ADDR_OWN, 1, T3_GW_REASON_ACCEPTED, 0},
        {1, 0, 0, 0, -1},
        {7, T3_ADDR_OWN, 1, T3_GW_REASON_REFUSED, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.option));
        const auto r = Boot([&c] {
            TRK_AcqRequireRegistration();  // AHOYs are handled with the flag set
            Command(c.option, c.targetCheck);
            ASSERT_EQ(T3_GetGatewaySendCount(), c.acks);
            if (c.acks != 0) {
                EXPECT_EQ(LastAck().reasonCode, c.reason);
                EXPECT_EQ(LastAck().target, T3_GATEWAY_COMMAND);
                EXPECT_EQ(LastAck().source, TRK_GetOwnAddress().value);
                EXPECT_EQ(LastAck().responseInfo, (kSystemCode >> 2) & 0x3F);
            }
            uint32_t last = 0;
            EXPECT_EQ(LinkStates(&last), c.linkState < 0 ? 0u : 1u);
            if (c.linkState >= 0) {
                EXPECT_EQ(last, static_cast<uint32_t>(c.linkState));
            }
            EXPECT_EQ(T3_GetGatewayState(), T3_GW_NONE);
            EXPECT_EQ(Reported(T3_ERR_GW_BAD_OPTION), c.option > 1);
        }, 3, false, Options(1, 0));
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// With verification: the challenge goes out in the form of the level; the
// right answer is acknowledged with 68 (to 0xFFFECD below level 2) and
// obeyed, a wrong one with 20 and not obeyed; either way the state clears.
TEST(T3Gateway, VerifiedCommandsAtBothLevels) {
    struct Case {
        uint32_t level;
        bool right;
    };
    for (const Case c : {Case{3, true}, Case{3, false}, Case{1, true}, Case{1, false}}) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " right " << c.right);
        const auto r = Boot(
            [&c] {
                TRK_AcqRequireRegistration();
                Command(1);
                ASSERT_EQ(T3_GetGatewaySendCount(), 1u);
                const T3_AckvitFields ch = T3_GetLastGatewayChallenge();
                EXPECT_EQ(ch.flag, 1);
                const uint32_t challenge = T3_GetGatewayChallenge();
                EXPECT_LE(challenge, T3_GW_CHALLENGE_MAX);
                if (c.level >= 2) {
                    EXPECT_EQ(ch.target, challenge);
                    EXPECT_EQ(ch.source, TRK_GetOwnAddress().value);
                } else {
                    EXPECT_EQ(ch.target, T3_GATEWAY_ANSWER);
                    EXPECT_EQ(ch.source, challenge);
                }
                EXPECT_EQ(T3_GetGatewayState(), T3_GW_KIND2);
                EXPECT_TRUE(T3_IsGatewayTimerRunning());
                EXPECT_EQ(LinkStates(), 0u);

                Answer(c.right ? Right(challenge) : Right(challenge) ^ 1);
                ASSERT_EQ(T3_GetGatewaySendCount(), 2u);
                EXPECT_EQ(LastAck().reasonCode, c.right ? T3_GW_REASON_ACCEPTED : T3_GW_REASON_WRONG_ANSWER);
                EXPECT_EQ(LastAck().target, c.level >= 2 ? T3_GATEWAY_COMMAND : T3_GATEWAY_ANSWER);
                EXPECT_EQ(LinkStates(), c.right ? 1u : 0u);
                EXPECT_EQ(T3_GetGatewayState(), T3_GW_NONE);
                EXPECT_FALSE(T3_IsGatewayTimerRunning());
                EXPECT_FALSE(Reported(T3_ERR_GW_ACK_IDLE));
            },
            c.level, false, Options(1, 1));
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// The answer timer runs (response frames x 60 + 20 ms); an answer after it
// is ignored.
TEST(T3Gateway, AnswerAfterTheTimeOutIsIgnored) {
    const auto r = Boot([] {
        TRK_AcqRequireRegistration();
        T3_RaResetAloha();
        const uint32_t wait = T3_RaResponseFrames() * 60u + 20;
        Command(1);
        const uint32_t challenge = T3_GetGatewayChallenge();
        WaitMs(wait - 20);
        EXPECT_EQ(T3_GetGatewayState(), T3_GW_KIND2);
        WaitMs(30);
        EXPECT_EQ(T3_GetGatewayState(), T3_GW_NONE);
        Answer(Right(challenge));
        EXPECT_EQ(T3_GetGatewaySendCount(), 1u);
        EXPECT_EQ(LinkStates(), 0u);
    }, 3, true, Options(1, 1));
    EXPECT_FALSE(r.fatal) << r.code;
}

// A kind-1 command the site does not allow is refused with reason 0 and
// leaves nothing pending: a later answer that matches the challenge of an
// earlier exchange obeys nothing.
TEST(T3Gateway, DisallowedKind1IsRefusedAndForgotten) {
    const auto r = Boot([] {
        TRK_AcqRequireRegistration();
        Command(1);  // a kind-2 exchange first, answered late: its challenge is known
        const uint32_t challenge = T3_GetGatewayChallenge();
        T3_GatewayReset();

        Command(0);
        ASSERT_EQ(T3_GetGatewaySendCount(), 2u);
        EXPECT_EQ(LastAck().reasonCode, T3_GW_REASON_REFUSED);
        EXPECT_EQ(LastAck().target, T3_GATEWAY_COMMAND);
        EXPECT_EQ(T3_GetGatewayState(), T3_GW_NONE);
        Answer(Right(challenge));
        EXPECT_EQ(T3_GetGatewaySendCount(), 2u);
        EXPECT_EQ(LinkStates(), 0u);
        EXPECT_FALSE(Reported(T3_ERR_GW_ACK_IDLE));
    }, 3, false, Options(0, 1));
    EXPECT_FALSE(r.fatal) << r.code;
}

// The kill address: acknowledged with reason 0 to 0xFFFECF, nothing obeyed.
// Messages without field structs are reported.
TEST(T3Gateway, KillMessageAndMissingFields) {
    const auto r = Boot([] {
        TRK_AcqRequireRegistration();
        T3_AhoyFields a{};
        a.source = T3_GATEWAY_KILL;
        T3_DecodedPdu pdu = Pdu(T3_MSG_C_AHOY, a, T3_ADDR_OWN);
        T3_OnControlChannelPdu(kCc, T3_CLASS_BLOCK, &pdu);
        ASSERT_EQ(T3_GetGatewaySendCount(), 1u);
        EXPECT_EQ(LastAck().reasonCode, T3_GW_REASON_REFUSED);
        EXPECT_EQ(LastAck().target, T3_GATEWAY_KILL);
        EXPECT_EQ(T3_GetGatewayState(), T3_GW_NONE);
        EXPECT_EQ(LinkStates(), 0u);

        T3_DecodedPdu empty{T3_MSG_C_AHOY, nullptr, T3_ADDR_OWN, 0};
        T3_OnGatewayCommand(&empty);
        T3_OnGatewayKill(&empty);
        T3_OnGatewayAnswer(&empty);
        EXPECT_TRUE(Reported(T3_ERR_GW_NO_FIELDS));
        EXPECT_TRUE(Reported(T3_ERR_GW_KILL_NO_FIELDS));
        EXPECT_TRUE(Reported(T3_ERR_GW_ANSWER_NO_FIELDS));
        EXPECT_EQ(T3_GetGatewaySendCount(), 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace t3_gateway_test
