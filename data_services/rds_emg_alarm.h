// The emergency alarm sender: sends the alarm as a radio-side data transfer
// (a kind-30 request of the data-request dispatcher) on the emergency
// channel, repeats it at the profile's interval, counts attempts when the
// profile limits them, pauses while call processing holds the channel or a
// request slot is in use, and tells the controller when it has stopped.
// A seven-state machine in the "PERS task"; the interval timer posts 0x1416
// and a transfer's result comes back as a call-message.
#pragma once

#include <cstdint>

struct RDS_StarterResult;

inline constexpr uint16_t RDS_MSG_ALARM_TIMER = 0x1416;
inline constexpr uint32_t RDS_ALARM_DATA_BYTES = 24;
inline constexpr uint32_t RDS_ALARM_DATA_WORD = 5;
inline constexpr uint32_t RDS_ERR_ALARM_STATE = 971;
inline constexpr uint32_t RDS_ERR_ALARM_CHANNEL = 407;
inline constexpr uint32_t RDS_PARAM_ALARM_MODE = 0x013504;
inline constexpr uint32_t RDS_PARAM_ALARM_LIMIT = 0x013505;
inline constexpr uint32_t RDS_PARAM_ALARM_INTERVAL = 0x013506;
inline constexpr uint32_t RDS_PARAM_ALARM_CHANNEL_VALUE = 0x010520;
inline constexpr uint32_t RDS_PARAM_MARKER_KIND1 = 0x011512;
inline constexpr uint32_t RDS_PARAM_MARKER_KIND4 = 0x011540;

enum RDS_AlarmState : uint32_t {
    RDS_ALARM_IDLE = 0,
    RDS_ALARM_CONFIGURING = 1,
    RDS_ALARM_SENDING = 2,
    RDS_ALARM_ATTEMPT_DONE = 3,
    RDS_ALARM_WAITING = 4,
    RDS_ALARM_PAUSED = 5,
    RDS_ALARM_STOPPING = 6,
};

extern "C" {
void RDS_AlarmStart(void);
void RDS_AlarmStop(uint8_t marker);
void RDS_AlarmOnTimer(void);  // 0x1416
void RDS_AlarmPauseIfWaiting(void);
void RDS_AlarmResume(void);
void RDS_AlarmAbort(void);
bool RDS_AlarmAttemptsLeft(void);
uint8_t RDS_IsAlarmActive(void);
void RDS_AlarmReset(void);
// The transfer's result (any task): copied into a call-message for the
// "PERS task", where RDS_AlarmOnResult runs.
void RDS_AlarmTransferDone(const RDS_StarterResult* result, uint32_t length);
void RDS_AlarmOnResult(uint32_t result);
void RDS_AlarmAfterPosition(uint8_t flag);

// ---- tests and diagnostics
struct RDS_AlarmView {
    uint32_t state;
    uint32_t attempts;
    uint32_t transfers;  // transfers started since the reset
    uint8_t sending;
    uint8_t paused;
    uint32_t remaining_ms;
    uint32_t mode, limit, interval_ms;
    uint8_t data[RDS_ALARM_DATA_BYTES];
};
void RDS_GetAlarmView(RDS_AlarmView* out);
// An alarm waiting for its next attempt (true), or reset (false): tests of
// the received data router.
void RDS_SetAlarmActiveForTest(bool active);
}
