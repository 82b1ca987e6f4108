// Emergency mode of the trunked-mode application: the toggle of function
// request 12, the announcement by status message to the emergency target,
// the dialling of the emergency dial entry with its retries, and the
// alternating transmit and receive periods during the emergency call.
// Everything runs in the "PERS task"; the timers post back into it.
#pragma once

#include <cstdint>

// Mode flags.
inline constexpr uint8_t TRKAPP_EMERG_TRANSMITTING = 0x01;  // the cycle is in a transmit period
inline constexpr uint8_t TRKAPP_EMERG_STOPPED = 0x02;       // the cycle is stopped
inline constexpr uint8_t TRKAPP_EMERG_ANNOUNCED = 0x04;     // status "on" sent

// Status numbers of the announcement.
inline constexpr uint8_t TRKAPP_EMERG_STATUS_ON = 126;
inline constexpr uint8_t TRKAPP_EMERG_STATUS_OFF = 124;

// The emergency dial entry of the preset dial list.
inline constexpr uint32_t TRKAPP_EMERG_DIAL_ENTRY = 1;

// Call-state bits of the trunked lists' call-state word used here.
inline constexpr uint32_t TRKAPP_CALLSTATE_EMERG_RETRY = 0x01;  // emergency call with retries
inline constexpr uint32_t TRKAPP_CALLSTATE_EMERG_02 = 0x02;
inline constexpr uint32_t TRKAPP_CALLSTATE_EMERG_CALL = 0x04;   // emergency call without retries

// The two mode bits of the application's mode module.
inline constexpr uint32_t TRKAPP_EMERG_MODE_BITS = 0x03;

// Timers.
inline constexpr uint32_t TRKAPP_EMERG_RETRY_MS = 500;
inline constexpr uint32_t TRKAPP_EMERG_HOLD_STEP_MS = 1000;
// The cycle timer's event to the "PERS task" (argument 1).
inline constexpr uint16_t TRKAPP_MSG_EMERG_CYCLE = 0x1428;

// Indication 0x1C89 (28 bytes, local node block): u32 code, u16 16, u8 0,
// pad, u32 4, u8 0, u8 0, pad.
inline constexpr uint16_t TRKAPP_MSG_EMERG_INDICATION = 0x1C89;
inline constexpr uint32_t TRKAPP_EMERG_INDICATION_BYTES = 28;
inline constexpr uint32_t TRKAPP_EMERG_IND_ACTIVATED = 0;
inline constexpr uint32_t TRKAPP_EMERG_IND_ENDED = 2;
inline constexpr uint32_t TRKAPP_EMERG_IND_REFUSED = 4;
inline constexpr uint32_t TRKAPP_EMERG_IND_STATUS_ON = 15;
inline constexpr uint32_t TRKAPP_EMERG_IND_STATUS_OFF = 16;

// The answer to a refused activation (0x1C3D code).
inline constexpr uint32_t TRKAPP_EMERG_REPLY_NO_TARGET = 2;

// The activation callback: 1 on activation, 0 on deactivation.
typedef void TRKAPP_EmergencyCallback(uint32_t value);

// What tests look at.
struct TRKAPP_EmergencyView {
    uint8_t flags;
    uint8_t hold;
    uint8_t retries;
    uint8_t enable;
    bool cycle_timer;        // the cycle timer exists
    bool cycle_running;      // ... and runs
    bool retry_timer;        // the 500 ms timer exists
    bool retry_running;
};

extern "C" {
// ---- the toggle and the announcement
void TRKAPP_SetEmergency(uint32_t on);
// The emergency update that follows a newly stored last emergency call
// (value 1). Nothing in the emergency module depends on the stored call:
// the "*9#" form reads the memory itself when it is dialled, so the update
// is only counted.
void TRKAPP_EmergencyUpdate(uint32_t value);
void TRKAPP_SendEmergencyStatus(uint32_t on);
void TRKAPP_EndEmergencyAnnouncement(void);
void TRKAPP_CancelEmergency(void);
// Call-end events 0..23 of the call procedures (kind 0).
void TRKAPP_OnEmergencyCallEvent(uint32_t kind, uint32_t event);

// ---- the transmit/receive cycle
void TRKAPP_StartEmergencyCycle(void);
// Runs when event 0x1428 arrives.
void TRKAPP_EmergencyCycleStep(void);
void TRKAPP_StopEmergencyCycle(void);
// At the start of the trunked application; a cycle timer that still exists
// is a fatal stop.
void TRKAPP_ResetEmergencyCycle(void);
// Hold = not flag.
void TRKAPP_SetEmergencyHold(uint32_t flag);

// ---- queries
bool TRKAPP_IsEmergencyAnnounced(void);
bool TRKAPP_IsEmergencyTransmitting(void);
uint8_t TRKAPP_GetEmergencyRetries(void);
bool TRKAPP_IsEmergencyRetryPending(void);

// ---- registration
void TRKAPP_RegisterEmergencyCallback(TRKAPP_EmergencyCallback* function);
void TRKAPP_SetEmergencyEnable(uint8_t value);

// ---- indication 0x1C89 to the "PERS task"
void TRKAPP_PostEmergencyIndication(uint32_t code);

// ---- glue of the status and position reports
// Returns its argument (a completion function that does nothing).
uint32_t TRKAPP_PassThrough(uint32_t value);
// Call-messages to the "PERS task" running TRKAPP_PostStatusBlock and
// TRKAPP_StartPendingReport.
void TRKAPP_PostStatusBlockCall(void);
void TRKAPP_PostPendingReportCall(void);
// A session call's result for the location service and the application.
void TRKAPP_OnSessionCallResult(uint32_t value, uint32_t result, uint32_t unit);

// ---- tests
void TRKAPP_GetEmergencyViewForTest(TRKAPP_EmergencyView* out);
// Forgets the timers without deleting them (a test boot starts a new kernel).
void TRKAPP_EmergencyResetForTest(void);
// Emergency updates since the start; the last value.
uint32_t TRKAPP_EmergencyUpdatesForTest(uint32_t* last);
}
