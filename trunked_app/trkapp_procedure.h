// The trunked application's side of the call procedure: what emergency mode,
// the protocol layers and the PERS host ask of it. The call procedure is the
// bound protocol provider, reached through its request operations
// (trkapp_binding.h); the call flags are the application's own. "PERS task".
#pragma once

#include <cstdint>

// The trunked call flags (masks 1, 2 and 4), cleared with the call phase when
// the application starts.
inline constexpr uint8_t TRKAPP_CALLFLAG_1 = 0x01;
inline constexpr uint8_t TRKAPP_CALLFLAG_2 = 0x02;
inline constexpr uint8_t TRKAPP_CALLFLAG_4 = 0x04;

// The request operations the call procedure is asked through: transmit
// (kind word 0 start, 1 stop), cancel of a queued request and cancel while a
// request is being set up (phase 1).
inline constexpr uint32_t TRKAPP_OP_CANCEL = 3;
inline constexpr uint32_t TRKAPP_OP_TRANSMIT = 18;
inline constexpr uint32_t TRKAPP_OP_CANCEL_SETUP = 19;

// The options record's capability bit of status reports: the emergency
// announcement modes (a status, or a status and then a call) need it.
inline constexpr uint16_t TRKAPP_CAPABILITY_STATUS_REPORTS = 0x0002;

extern "C" {
// ---- the call procedure
// Asks the call procedure to start (*stop 0) or stop (*stop 1)
// transmitting; false only when the bound provider has no such operation.
bool TRKAPP_RequestTransmit(const uint32_t* stop);
// The cancels; false when the provider has no cancel operation.
bool TRKAPP_CancelQueuedCall(void);
bool TRKAPP_CancelPhase1(uint32_t* arg);
// True while the voice session of the application's unit is busy.
bool TRKAPP_IsCallProcedureBusy(void);
// The emergency announcement modes apply: the bound provider carries status
// reports.
bool TRKAPP_IsAnnouncementOptionSet(void);
// The preset dial entry has a dial string.
bool TRKAPP_IsPresetEntryValid(uint32_t index);
// Result notice 0x1C3D with the code to the local node (23: emergency ended
// while idle).
void TRKAPP_PostResultNotice(const uint32_t* code);
// Told the mode bits emergency mode cleared; nothing in the application acts
// on it.
void TRKAPP_OnModeBitsCleared(uint32_t value);
// A session call's result value handed on by the report glue; nothing in the
// application acts on it.
void TRKAPP_HandleCallResult(uint32_t value);
// The radio camped on a payload channel; the call views follow the call
// through the trunking core's events, so nothing more happens here.
void TRKAPP_NotifyCallStart(void);
// The PERS launcher asks first in trunked state: non-zero when the
// application carried the function out itself (result in *result). The
// application carries out no launcher code itself: always 0.
uint32_t TRKAPP_LaunchFunction(uint8_t a, uint8_t b, uint32_t code, uint32_t e, uint32_t f, uint32_t* result);

// ---- the call flags
uint8_t TRKAPP_GetCallFlags(void);
bool TRKAPP_TestCallFlags(uint8_t mask);
void TRKAPP_SetCallFlags(uint8_t mask);
void TRKAPP_ClearCallFlags(uint8_t mask);
}
