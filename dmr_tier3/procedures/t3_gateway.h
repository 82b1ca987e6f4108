// Tier III gateway commands: the network's gateway (0xFFFECC) may send the
// radio an AHOY carrying a command of kind 1 (link state 0) or kind 2 (link
// state 1); the radio may first verify the network by sending a random
// challenge and obeying only when the answer matches the response its own
// key gives. An AHOY from 0xFFFECF is acknowledged and nothing else. Every
// outcome is acknowledged to the gateway with a reason byte.
//
// Everything runs in the "CP task"; the answer timer posts its expiry there.
#pragma once

#include <cstdint>

#include "dmr_tier3/pdu/t3_formats.h"

// Command states.
inline constexpr uint32_t T3_GW_NONE = 0;
inline constexpr uint32_t T3_GW_KIND1 = 1;
inline constexpr uint32_t T3_GW_KIND2 = 2;
inline constexpr uint32_t T3_GW_KILL = 3;

// Acknowledgement reasons.
inline constexpr uint8_t T3_GW_REASON_REFUSED = 0;
inline constexpr uint8_t T3_GW_REASON_WRONG_ANSWER = 20;
inline constexpr uint8_t T3_GW_REASON_ACCEPTED = 68;

// Reasons of the network's answer (at protocol level 2 and above, below).
inline constexpr uint8_t T3_GW_ANSWER_REASON = 100;
inline constexpr uint8_t T3_GW_ANSWER_REASON_OLD = 96;

// The challenge is a random value up to this.
inline constexpr uint32_t T3_GW_CHALLENGE_MAX = 0xFFFCDF;

// Error reports.
inline constexpr uint32_t T3_ERR_GW_NO_FIELDS = 134;
inline constexpr uint32_t T3_ERR_GW_BAD_OPTION = 160;
inline constexpr uint32_t T3_ERR_GW_KILL_NO_FIELDS = 191;
inline constexpr uint32_t T3_ERR_GW_ANSWER_NO_FIELDS = 317;
inline constexpr uint32_t T3_ERR_GW_ACK_IDLE = 401;
inline constexpr uint32_t T3_ERR_GW_DONE_STATE = 488;
// Fatal stop: an acknowledgement's completion came back without a status.
inline constexpr uint32_t T3_FATAL_GW_ACK_LOST = 0x0AB0;

extern "C" {
// A decoded AHOY from 0xFFFECC.
void T3_OnGatewayCommand(const T3_DecodedPdu* pdu);
// A decoded AHOY from 0xFFFECF.
void T3_OnGatewayKill(const T3_DecodedPdu* pdu);
// A decoded acknowledgement (message id 26) that may answer the challenge.
void T3_OnGatewayAnswer(const T3_DecodedPdu* pdu);
// Acknowledges to the gateway with a reason; verified: an answer was checked.
void T3_SendGatewayAck(uint8_t reason, uint8_t verified);
// Obeys the pending command and resets.
void T3_GatewayCommandDone(void);
// Command state 0, the answer timer stopped.
void T3_GatewayReset(void);

// ---- inspection
uint32_t T3_GetGatewayState(void);
uint32_t T3_GetGatewayChallenge(void);
bool T3_IsGatewayTimerRunning(void);
// The messages handed to the sender so far (acknowledgements and
// challenges), and the last of each kind.
uint32_t T3_GetGatewaySendCount(void);
T3_AckuFields T3_GetLastGatewayAck(void);
T3_AckvitFields T3_GetLastGatewayChallenge(void);
// Forgets everything (the timer included, not freed) as at power-on: for a
// test's fresh boot.
void T3_GatewayForgetForTest(void);
}
