// The traffic channel of the "MPT task" (the Payload call state): tuning to
// the channel the GTC names, the pressel with MAINT pressel-on and
// pressel-off, the periodic MAINT, the transmit time limit and carrier
// supervision in 100 ms ticks, the system's codewords on the traffic
// channel, standard data for data calls, and the way back to the control
// channel.
#pragma once

#include <cstdint>

#include "trunking/core/trk_paced.h"

struct OS_Message;
struct OS_Timer;

// Tests: the traffic channel's record as it stands.
struct MPT_PayloadState {
    OS_Timer* tick;   // periodic 100 ms while on the traffic channel
    OS_Timer* delay;  // the pressel-off delay (143 ms)
    uint32_t periodicCount;  // ticks to the next periodic MAINT (0 = none)
    uint32_t carrierCount;   // ticks left without carrier (0 = not supervised)
    uint32_t transmitCount;  // ticks left of the transmit time limit (0 = none)
    uint8_t talkerPrefix;
    uint16_t talkerIdent;
    uint8_t talkerKnown;
    uint8_t presselOffPending;
};

// Payload flags (MPT_Common::trafficFlags).
inline constexpr uint8_t MPT_PAYLOAD_DATA_CALL = 0x01;
inline constexpr uint8_t MPT_PAYLOAD_LISTEN_ONLY = 0x02;   // transmissions held
inline constexpr uint8_t MPT_PAYLOAD_TRANSMITTING = 0x04;
inline constexpr uint8_t MPT_PAYLOAD_OWN_CALL = 0x08;      // the radio set the call up
inline constexpr uint8_t MPT_PAYLOAD_CHANNEL_BUSY = 0x10;

// Timer events of the traffic channel (MPT_MSG_TIMER_EVENT codes).
inline constexpr uint32_t MPT_PAYLOAD_TICK_EVENT = 1;
inline constexpr uint32_t MPT_PRESSEL_OFF_DELAY_EVENT = 19;
inline constexpr uint32_t MPT_PAYLOAD_TICK_MS = 100;
inline constexpr uint32_t MPT_PRESSEL_OFF_DELAY_MS = 143;

// MAINT operations (OPER field).
inline constexpr uint32_t MPT_MAINT_PRESSEL_ON = 0;
inline constexpr uint32_t MPT_MAINT_PRESSEL_OFF = 1;
inline constexpr uint32_t MPT_MAINT_PERIODIC = 2;
inline constexpr uint32_t MPT_MAINT_DISCONNECT = 3;
inline constexpr uint32_t MPT_MAINT_CLEAR = 6;
inline constexpr uint32_t MPT_MAINT_DISABLE_TX = 7;

extern "C" {
// A GTC sends the radio to a traffic channel.
void MPT_EnterTrafficChannel(void);
// Every message in the Payload state: received codewords, timer events 1
// (tick) and 19 (pressel-off delay), 0x1035, 0x1036, 0x1039 and 0x103A
// (its data descriptor: the u32 data address at byte 24 and the u16 byte
// length at byte 28, big-endian).
void MPT_PayloadOnMessage(OS_Message* msg);
void MPT_OnPressel(void);
void MPT_LeaveTrafficChannel(uint32_t reason);
// The hook of the procedures reset.
void MPT_StopPayload(void);
// Ends a call in progress on the traffic channel (paced signalling ended,
// disconnect sent, the channel left); nothing outside the Payload state.
// The caller then ends the call (MPT_EndCall).
void MPT_EndPayloadCall(void);
void MPT_SendDisconnect(void);
// Posts MPT_DoRequestTransmitter to the "CP task".
void MPT_RequestTransmitter(void);
// In the "CP task": the audio path by call processing's transmit state
// code (1 -> type 2, 2 -> type 3, others 0); when it starts, a transmit
// request of the current radio mode.
void MPT_DoRequestTransmitter(void* unused);
void MPT_NotifyCallParties(uint32_t again);
uint32_t MPT_IsTransmitting(void);
// Queues the MAINT with the operation as often as configured; the count.
uint32_t MPT_QueueMaint(uint32_t oper);
void MPT_SendPresselMaint(void);
void MPT_SendPeriodicMaint(void);
void MPT_LoadPeriodicMaint(void);

// The pressel callbacks of the request 0x102F, called by the paced
// signalling in the "CP task": each sets (pressed) or clears (released)
// option bit D0 of the trunking core and posts the pressel handler to the
// "MPT task" (it runs while the call state is Payload); the release also
// tells the application. The press answers {1, 0} (the items may start).
TRK_SignalWords MPT_PresselPressed(void);
void MPT_PresselReleased(uint32_t word);

// The module start and the module reset.
void MPT_ResetPayloadStart(void);
void MPT_ResetPayload(void);

// Tests: a hook that runs instead of MPT_EnterTrafficChannel (null: the
// entry itself), and the record.
void MPT_SetEnterTrafficChannelHookForTest(void (*hook)(void));
const MPT_PayloadState* MPT_GetPayloadStateForTest(void);
}
