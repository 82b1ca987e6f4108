/*
 * Answers commands that reach the radio from gateway addresses and carries out the accepted ones,
 * after a challenge when network verification is on. T3_OnGatewayCommand records the command in g,
 * sends a random challenge and starts the answer timer; T3_OnGatewayAnswer checks the reply and
 * completes or drops the command. One command is held at a time, and a new one, a kill or a
 * timeout clears it. Acknowledgements go out before T3_GatewayReset because the stored command
 * decides how they are addressed.
 */
#include "dmr_tier3/procedures/t3_gateway.h"

#include "dmr_tier3/pdu/t3_address.h"
#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "dmr_tier3/pdu/t3_pdu_io.h"
#include "dmr_tier3/pdu/t3_random_access.h"
#include "dmr_tier3/procedures/t3_auth.h"
#include "dmr_tier3/procedures/t3_control_channel.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_random.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_state.h"

namespace {

struct State {
    // T3_GW_NONE when nothing is pending. An answer is examined only while this is T3_GW_KIND1 or
    // T3_GW_KIND2.
    uint32_t command;
    uint32_t challenge;
    OS_Timer* answerTimer;
    // This count and the two copies below record what was handed to T3_SendUplinkPdu, for the
    // getters; no decision here uses them.
    uint32_t sent;
    T3_AckuFields lastAck;
    T3_AckvitFields lastChallenge;
};
State g{};

// The address pair the gateway's messages go out with, and the layer-2
// option word of a control-channel message.
constexpr uint32_t kGatewayPair[2] = {1, 0};
constexpr uint32_t kL2Option = 2;

void NoCompletion(uint32_t*) {}

// The acknowledgement must reach the layer: a completion without a status
// means the request machinery lost it.
void AckSent(uint32_t* status) {
    if (status == nullptr) SYSERR_Fatal(T3_FATAL_GW_ACK_LOST, 0, SYSERR_HERE());
}

// The expiry reaches the task later: a command that restarted the timer in
// between is not the one that timed out.
void ResetInTask(void*) {
    if (!T3_IsGatewayTimerRunning()) T3_GatewayReset();
}
void AnswerTimedOut() { OS_PostCall(OS_TASK_CP, ResetInTask); }

void SendChallenge() {
    g.challenge = UTIL_RandomBelow(T3_GW_CHALLENGE_MAX + 1);
    T3_AckvitFields f{};
    f.flag = g.command == T3_GW_KIND2 ? 1 : 0;
    // From level 2 the challenge travels in target, with the radio's own address as source. Below
    // it the gateway address takes target and the challenge moves to source.
    if (T3_ProtocolLevelAtLeast2()) {
        f.target = g.challenge;
        f.source = TRK_GetOwnAddress().value;
    } else {
        f.target = T3_GATEWAY_ANSWER;
        f.source = g.challenge;
    }
    g.lastChallenge = f;
    ++g.sent;
    T3_SendUplinkPdu(TRK_GetControlChannel(), T3_MSG_C_ACKVIT, &f, 1, 1, kGatewayPair, kL2Option, NoCompletion);
    if (g.answerTimer == nullptr) g.answerTimer = OS_TimerCreateCall(AnswerTimedOut);
    // The wait in ms follows the response time random access expects: 10 frames give 620.
    OS_TimerStart(g.answerTimer, static_cast<uint32_t>(T3_RaResponseFrames()) * 60 + 20);
}

}  // namespace

extern "C" {

// The answer timer lives only while an answer is awaited.
void T3_GatewayReset(void) {
    g.command = T3_GW_NONE;
    if (g.answerTimer != nullptr) OS_TimerDelete(&g.answerTimer);
}

void T3_OnGatewayCommand(const T3_DecodedPdu* pdu) {
    if (pdu == nullptr || pdu->fields == nullptr) {
        SYSERR_Report(T3_ERR_GW_NO_FIELDS, SYSERR_HERE(), 0, 0);
        return;
    }
    // HandleAhoy also lets masked checks through, but a command needs T3_ADDR_OWN; without it
    // nothing is acknowledged and a pending command stays.
    if ((pdu->targetCheck & T3_ADDR_OWN) == 0) return;
    // A newer command replaces one still waiting for its answer, along with its timer.
    T3_GatewayReset();
    const auto& a = *static_cast<const T3_AhoyFields*>(pdu->fields);
    switch (a.serviceKindFlag) {
        case 0:
            g.command = T3_GW_KIND1;
            if (T3_GetGatewayKind1Allowed() == 0) {
                // Refused: nothing was challenged for it, so nothing may
                // later obey it.
                T3_SendGatewayAck(T3_GW_REASON_REFUSED, 0);
                T3_GatewayReset();
                return;
            }
            break;
        case 1:
            g.command = T3_GW_KIND2;
            break;
        default:
            SYSERR_Report(T3_ERR_GW_BAD_OPTION, SYSERR_HERE(), a.serviceKindFlag, 0);
            T3_SendGatewayAck(T3_GW_REASON_REFUSED, 0);
            return;
    }
    if (T3_GetVerifyNetwork() == 0) {
        // Without verification the command is obeyed at once. The acknowledgement goes first,
        // since T3_GatewayCommandDone clears the command and T3_SendGatewayAck would then report
        // T3_ERR_GW_ACK_IDLE.
        T3_SendGatewayAck(T3_GW_REASON_ACCEPTED, 0);
        T3_GatewayCommandDone();
        return;
    }
    SendChallenge();
}

void T3_GatewayCommandDone(void) {
    // Kind 2 reports link state 1 and kind 1 link state 0. Any other command only reports an
    // error; the reset follows in each case.
    if (g.command == T3_GW_KIND2) {
        TRK_NotifyLinkState(1);
    } else if (g.command == T3_GW_KIND1) {
        TRK_NotifyLinkState(0);
    } else {
        SYSERR_Report(T3_ERR_GW_DONE_STATE, SYSERR_HERE(), g.command, 0);
    }
    T3_GatewayReset();
}

void T3_OnGatewayAnswer(const T3_DecodedPdu* pdu) {
    if (pdu == nullptr || pdu->fields == nullptr) {
        SYSERR_Report(T3_ERR_GW_ANSWER_NO_FIELDS, SYSERR_HERE(), 0, 0);
        return;
    }
    // An answer that arrives after a timeout or reset ends here and gets no acknowledgement.
    if (g.command != T3_GW_KIND1 && g.command != T3_GW_KIND2) return;
    const auto& k = *static_cast<const T3_AckdFields*>(pdu->fields);
    uint32_t answer = 0;
    // Mirrors the challenge: from level 2 the answer is in source, below it in target, because
    // source then holds the gateway address.
    if (T3_ProtocolLevelAtLeast2()) {
        if ((pdu->targetCheck & T3_ADDR_OWN) == 0 || k.reasonCode != T3_GW_ANSWER_REASON) return;
        answer = k.source;
    } else {
        if (k.source != T3_GATEWAY_ANSWER || k.reasonCode != T3_GW_ANSWER_REASON_OLD) return;
        answer = k.target;
    }
    if (T3_AuthVerify(g.challenge, answer)) {
        if (g.answerTimer != nullptr) OS_TimerDelete(&g.answerTimer);
        T3_SendGatewayAck(T3_GW_REASON_ACCEPTED, 1);
        T3_GatewayCommandDone();
    } else {
        // A wrong answer ends the command; there is no second try with the same challenge.
        T3_SendGatewayAck(T3_GW_REASON_WRONG_ANSWER, 1);
        T3_GatewayReset();
    }
}

void T3_OnGatewayKill(const T3_DecodedPdu* pdu) {
    if (pdu == nullptr || pdu->fields == nullptr) {
        SYSERR_Report(T3_ERR_GW_KILL_NO_FIELDS, SYSERR_HERE(), 0, 0);
        return;
    }
    // Set so that the acknowledgement goes to T3_GATEWAY_KILL. The order is answered with the
    // refusal reason and not carried out, and the reset also drops a pending challenge.
    g.command = T3_GW_KILL;
    T3_SendGatewayAck(T3_GW_REASON_REFUSED, 0);
    T3_GatewayReset();
}

void T3_SendGatewayAck(uint8_t reason, uint8_t verified) {
    // The report does not hold back the acknowledgement, which is still sent below.
    if (g.command == T3_GW_NONE && reason != T3_GW_REASON_WRONG_ANSWER) {
        SYSERR_Report(T3_ERR_GW_ACK_IDLE, SYSERR_HERE(), reason, 0);
    }
    T3_AckuFields f{};
    f.reasonCode = reason;
    // A kill is answered to its own address. Otherwise only an acknowledgement after a challenge,
    // below level 2, goes to T3_GATEWAY_ANSWER.
    if (g.command == T3_GW_KILL) {
        f.target = T3_GATEWAY_KILL;
    } else if (verified != 0 && !T3_ProtocolLevelAtLeast2()) {
        f.target = T3_GATEWAY_ANSWER;
    } else {
        f.target = T3_GATEWAY_COMMAND;
    }
    f.source = TRK_GetOwnAddress().value;
    // Takes bits 2 to 7 of the system code: 0x1234 shifted gives 0x48D, and the mask leaves 0x0D.
    f.responseInfo = static_cast<uint8_t>((TRK_GetSystemCode() >> 2) & 0x3F);
    g.lastAck = f;
    ++g.sent;
    T3_SendUplinkPdu(TRK_GetControlChannel(), T3_MSG_C_ACKU, &f, 1, 1, kGatewayPair, kL2Option, AckSent);
}

void T3_GatewayForgetForTest(void) { g = State{}; }

uint32_t T3_GetGatewaySendCount(void) { return g.sent; }
T3_AckuFields T3_GetLastGatewayAck(void) { return g.lastAck; }
T3_AckvitFields T3_GetLastGatewayChallenge(void) { return g.lastChallenge; }

uint32_t T3_GetGatewayState(void) { return g.command; }
uint32_t T3_GetGatewayChallenge(void) { return g.challenge; }
bool T3_IsGatewayTimerRunning(void) { return g.answerTimer != nullptr && OS_TimerIsRunning(g.answerTimer); }
}
