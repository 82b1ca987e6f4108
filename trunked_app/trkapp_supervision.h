// Supervision timers A and B: two 7-state countdown machines side by side
// (0 idle, 1 running, 2 pre-alert, 3 alert, 4 alert repeat, 5 stopped, 6 not
// allowed on this channel). A running state's time running out moves the
// machine on; reaching the alert raises the configured alert action. The
// higher state of the two is reported (0x1C62) and a per-mille figure of the
// governing machine's remaining time every 500 ms while it changes (0x1C5F).
// A is armed and disarmed by the motion sensor of the "IO_HI task"
// (0x2844 out, event 0x2C5C back). The configuration is table 0x01D7; the
// user's enable is settings item 98. Everything runs in the "PERS task";
// the timers only post events to it.
#pragma once

#include <cstdint>

#include "location/trkapp_sup_notify.h"

struct OS_Message;

inline constexpr uint32_t TRKAPP_SUP_STATES = TRKAPP_SUP_COUNTDOWN_STATES;
inline constexpr uint32_t TRKAPP_SUP_IDLE = 0, TRKAPP_SUP_RUNNING = 1, TRKAPP_SUP_PREALERT = 2,
                          TRKAPP_SUP_ALERT = 3, TRKAPP_SUP_REPEAT = 4, TRKAPP_SUP_STOPPED = 5,
                          TRKAPP_SUP_NOT_ALLOWED = 6;

inline constexpr uint32_t TRKAPP_SUP_ITEM_ENABLED = 98;  // 1 byte
inline constexpr uint32_t TRKAPP_SUP_PROGRESS_MS = 500;
inline constexpr uint32_t TRKAPP_SUP_REPEAT_TICK_MS = 2000;
inline constexpr uint32_t TRKAPP_SUP_ALERT_MS = 20000;  // state 3 of both machines

// Messages and events.
inline constexpr uint16_t TRKAPP_MSG_SUP_PROGRESS = 0x1C5F;
inline constexpr uint16_t TRKAPP_MSG_SUP_CONTROL = TRKAPP_MSG_SUP_INDICATION;
inline constexpr uint16_t TRKAPP_MSG_SUP_STATE = 0x1C62;
inline constexpr uint16_t TRKAPP_MSG_SUP_CONFIG = 0x1C63;
inline constexpr uint16_t TRKAPP_MSG_SUP_SENSOR = 0x2844;
inline constexpr uint16_t TRKAPP_MSG_SUP_ALERT_1C88 = 0x1C88;
inline constexpr uint16_t TRKAPP_MSG_SUP_ALERT_1435 = 0x1435;
inline constexpr uint16_t TRKAPP_EVT_SUP_ALERT = 0x2827;
inline constexpr uint16_t TRKAPP_EVT_SUP_A_EXPIRED = 0x2C5B;
inline constexpr uint16_t TRKAPP_EVT_SUP_B_EXPIRED = TRKAPP_EVT_SUP_EXPIRY;
inline constexpr uint16_t TRKAPP_EVT_SUP_REPEAT = TRKAPP_EVT_SUP_RESTART_TICK;
inline constexpr uint16_t TRKAPP_EVT_SUP_SENSOR = 0x2C5C;

// 0x1C60 codes (TRKAPP_SendSupervisionIndication).
inline constexpr uint32_t TRKAPP_SUP_DISABLED = 0, TRKAPP_SUP_STARTED = 1, TRKAPP_SUP_ENABLED = 2,
                          TRKAPP_SUP_DISABLE_REFUSED = 3, TRKAPP_SUP_SWITCH_IGNORED = 4;

// Control commands.
inline constexpr uint32_t TRKAPP_SUP_CMD_START = 0, TRKAPP_SUP_CMD_DISABLE = 1, TRKAPP_SUP_CMD_ENABLE = 2,
                          TRKAPP_SUP_CMD_STOP = 3, TRKAPP_SUP_CMD_RESUME = 4;

// Error reports.
inline constexpr uint32_t TRKAPP_ERR_SUP_A_RUN_ZERO = 341;    // 0x01D707 = 0
inline constexpr uint32_t TRKAPP_ERR_SUP_A_PRE_ZERO = 344;    // 0x01D708 = 0
inline constexpr uint32_t TRKAPP_ERR_SUP_B_RUN_ZERO = 402;    // 0x01D704 = 0
inline constexpr uint32_t TRKAPP_ERR_SUP_B_PRE_ZERO = 405;    // 0x01D705 = 0
inline constexpr uint32_t TRKAPP_ERR_SUP_KIND = 455;          // 0x01D702 beyond 4
inline constexpr uint32_t TRKAPP_ERR_SUP_THRESHOLDS = 501;    // 0x01D70D beyond 3
inline constexpr uint32_t TRKAPP_ERR_SUP_B_NO_DURATION = 835;  // B started in a state of 0 ms

// What tests read of the module.
struct TRKAPP_SupervisionView {
    uint8_t configured;
    uint8_t enabled;
    uint8_t a_state, b_state;
    uint8_t a_enabled, b_enabled;
    uint8_t a_suspended, b_suspended;
    uint8_t armed;
    uint8_t external_hold;
    uint8_t alert_hold, held_alert;
    uint8_t switch_state, switch_pending;
    uint8_t combined;       // last reported
    uint16_t per_mille;     // last reported
    uint32_t mode, kind, alert_action;
    uint32_t repeat_count, repeat_reload;
    uint32_t total_ms, remaining_ms;
    uint16_t channel;
    uint32_t a_duration[TRKAPP_SUP_STATES];
    uint32_t b_duration[TRKAPP_SUP_STATES];
    uint8_t a_timer_running, b_timer_running, progress_running, repeat_running;
    uint32_t mode_events;  // mode events taken since the reset
};

extern "C" {
// Loads the configuration and starts the machines (application state
// entered; both flags set in trunked operation). Database 1 must be loaded.
void TRKAPP_LoadSupervisionTimerConfig(uint8_t suspend_on_alert, uint8_t entry_selection);

// State changes; a state beyond 6 is a fatal stop.
void TRKAPP_SupervisionSetA(uint32_t state);
void TRKAPP_SupervisionSetB(uint32_t state);

// Timer context: the A timer's expiry (posts 0x2C5B).
void TRKAPP_SupervisionAExpired(void);
// "PERS task": events 0x2C5B, 0x2001 and 0x2002.
void TRKAPP_SupervisionAExpiry(void);
void TRKAPP_SupervisionBExpiry(void);
void TRKAPP_SupervisionRepeatTick(void);

void TRKAPP_SupervisionControl(uint32_t command);
void TRKAPP_SupervisionResume(uint32_t repeat, uint32_t force);
// Configuration updates (0x2C26..0x2C28): byte 12 is the repeat flag.
void TRKAPP_SupervisionConfigUpdate(const OS_Message* msg);
// The channel was lost: resume with the repeat flag.
void TRKAPP_SupervisionChannelLost(const OS_Message* msg);
// Word at 12: 0, 1 hold; 2, 16 release and resume; 4 resume forced.
void TRKAPP_SupervisionHoldEvent(const OS_Message* msg);
void TRKAPP_SupervisionHoldAlert(void);
void TRKAPP_SupervisionReleaseAlert(void);
// The sensor's indication: 1 disarms A, 2 arms it.
void TRKAPP_SupervisionArm(uint32_t value);
// Word at 12: the mode value.
void TRKAPP_SupervisionModeEvent(const OS_Message* msg);
// The mode handler with the value itself (the trunked-state handler gives 0
// for the network information 0x2C25: both machines restart).
void TRKAPP_SupervisionEvent(uint32_t event);
// Byte 8 kind, byte 12 switch state.
void TRKAPP_SupervisionSwitch(const OS_Message* msg);
// Call processing's channel listener: stores the channel and re-checks
// both machines.
void TRKAPP_SupervisionChannelChanged(uint16_t channel);
// Whether the current channel allows supervision.
bool TRKAPP_SupervisionAllowed(void);

// ---- tests
void TRKAPP_SupervisionViewForTest(TRKAPP_SupervisionView* out);
void TRKAPP_SupervisionResetForTest(void);
}
