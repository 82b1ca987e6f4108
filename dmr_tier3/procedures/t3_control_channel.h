// Tier III control-channel message handling: what the radio does with the
// messages decoded on the site's control channel while it is not busy with
// a call procedure of its own. It decides which messages concern the radio
// now, keeps the trunking core up to date from the site's ALOHA and
// broadcasts (coded timers, adjacent sites, vote-now advice, mass
// registration), passes gateway commands and their answers on (t3_gateway.h)
// and registration answers to the registration procedures, filters what is
// heard on the second timeslot of a dual-timeslot control channel, and sends
// the location report that may follow a registration.
//
// Everything runs in the "CP task"; the mass-registration timer and the
// location-report completion post their work there.
#pragma once

#include <cstdint>

struct T3_DecodedPdu;
struct T3_ShortLc;

// Mass-registration window table (ms, by the 4-bit window code).
inline constexpr uint32_t T3_MASS_REG_WINDOW_CODES = 16;
inline constexpr uint32_t T3_MassRegWindowMs[T3_MASS_REG_WINDOW_CODES] = {
    0,      500,     1000,     2000,     5000,     10000,     20000,     30000,
    100000, 300000,  1000000,  3000000,  10000000, 30000000,  100000000, 200000000,
};
// The shortest mass-registration delay, and the retry while the radio is busy.
inline constexpr uint32_t T3_MASS_REG_MIN_DELAY_MS = 20;
inline constexpr uint32_t T3_MASS_REG_RETRY_MS = 1000;

// Mass-registration states.
inline constexpr uint32_t T3_MASS_REG_IDLE = 0;
inline constexpr uint32_t T3_MASS_REG_WAITING = 1;
inline constexpr uint32_t T3_MASS_REG_REQUESTED = 2;

// A converted broadcast timer that keeps the configured value.
inline constexpr uint16_t T3_TIMER_KEEP = 0xFFFF;
// The largest converted timer handed on (a wider result is limited to it).
inline constexpr uint16_t T3_TIMER_LIMIT = 0xFFFE;

// Slot use of the second control-channel timeslot, and of a timeslot not in use.
inline constexpr uint32_t T3_SLOT_USE_SECOND_CC = 8;
inline constexpr uint32_t T3_SLOT_USE_NONE = 255;

// Error reports.
inline constexpr uint32_t T3_ERR_MASS_REG_WINDOW = 100;
inline constexpr uint32_t T3_ERR_MASS_REG_STATE = 263;

// Gateway addresses the control channel routes.
inline constexpr uint32_t T3_GATEWAY_COMMAND = 0xFFFECC;
inline constexpr uint32_t T3_GATEWAY_ANSWER = 0xFFFECD;
inline constexpr uint32_t T3_GATEWAY_KILL = 0xFFFECF;

extern "C" {

// The main handler of a PDU decoded on the control channel (channel word it
// came from, block class, the decoded PDU).
void T3_OnControlChannelPdu(uint16_t channelWord, uint32_t pduClass, const T3_DecodedPdu* pdu);
// The filter of what is received on the second control-channel timeslot:
// the channel word when the message was handled, 0 when it was ignored.
uint16_t T3_OnSecondSlotPdu(uint16_t channelWord, uint32_t pduClass, const T3_DecodedPdu* pdu);
// Second-timeslot reception on (non-zero) or off.
void T3_SetSecondSlot(uint16_t channelWord, uint8_t on);
// Forget the second-timeslot mask; the first also installs the PDU layer's
// address check.
void T3_ResetSecondSlot(void);
void T3_ClearSecondSlotMask(void);
// The second-timeslot mask (0 off, else 0x4000 or 0x8000).
uint16_t T3_GetSecondSlotMask(void);

// A site message from the short LC of a payload channel.
void T3_OnPayloadSiteMessage(const T3_ShortLc* record);

// Location report after a registration: marked due (when none was done yet
// and the site asks for one), sent on the next ALOHA.
void T3_SetLocationReportDue(void);
void T3_ClearLocationReportDone(void);
// No report done yet and the site asks for one.
bool T3_IsLocationReportWanted(void);
void T3_SendLocationReport(void);
bool T3_IsLocationReportDue(void);
bool T3_IsLocationReportDone(void);

// A coded broadcast timer of width 9, 5 or 12 bits converted to seconds:
// 0 -> 0xFFFF (keep), all ones -> 0, else by the protocol level; results
// are limited to 0xFFFE.
uint16_t T3_ConvertBroadcastTimer(uint32_t value, uint32_t width);

// Mass registration: start the random delay for a window code (0 stops it).
void T3_StartMassRegistration(uint32_t windowCode);
// Stops a running delay and clears its state (protocol operation 9).
void T3_StopMassRegistration(void);
// The mass-registration timer's expiry, run in the "CP task".
void T3_MassRegExpired(void);
uint32_t T3_GetMassRegState(void);
uint32_t T3_GetMassRegRemainingMs(void);

// Everything back to the start values (Tier III start and stop).
void T3_ControlChannelReset(void);
// Forgets everything (the timer included, not freed) as at power-on: for a
// test's fresh boot.
void T3_ControlChannelForgetForTest(void);
}
