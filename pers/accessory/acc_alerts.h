// Alert patterns: two pattern players drive the alert outputs (output
// function 25 = output 0, 29 = output 1). A player waits a start delay, then
// blinks a configured on/off pattern for a duration, and stops on timeout,
// on request or on certain radio events. Enabled and disabled by the user
// (settings item 53). "PERS task" only; timer expiries come back as
// call-messages.
#pragma once

#include <cstdint>

#include "system/os_msg.h"

inline constexpr uint16_t PERS_ALERT_MAGIC = 0x5A79;
inline constexpr uint32_t PERS_ALERT_DEFAULT_DELAY_MS = 500;
inline constexpr uint32_t PERS_ALERT_DEFAULT_DURATION_MS = 1000;
inline constexpr uint32_t PERS_ALERT_OUTPUT0_FUNCTION = 25;
inline constexpr uint32_t PERS_ALERT_OUTPUT1_FUNCTION = 29;

inline constexpr uint16_t PERS_MSG_ALERT_TOGGLE = 0x2C33;
inline constexpr uint16_t PERS_MSG_ALERT_REQUEST = 0x2C04;
inline constexpr uint16_t PERS_MSG_ALERT_PLAY = 0x2C34;
inline constexpr uint16_t PERS_MSG_ALERT_CALL_INDICATION = 0x2C49;
inline constexpr uint16_t PERS_MSG_ALERT_DONE = 0x283D;

// Player states.
inline constexpr uint32_t PERS_ALERT_IDLE = 0;
inline constexpr uint32_t PERS_ALERT_DELAY = 1;
inline constexpr uint32_t PERS_ALERT_PLAYING = 2;
inline constexpr uint32_t PERS_ALERT_OFF = 0;
inline constexpr uint32_t PERS_ALERT_ON_PHASE = 1;
inline constexpr uint32_t PERS_ALERT_OFF_PHASE = 2;
inline constexpr uint32_t PERS_ALERT_PAUSE = 3;

extern "C" {
void PERS_AlertInit(void);
// Message step of the model handlers.
void PERS_AlertHandleMessage(const OS_Message* msg);
void PERS_AlertEnable(void);
void PERS_AlertDisable(void);
uint32_t PERS_AlertIsDisabled(void);
// Active: stops every playing player that has the hook check set.
void PERS_AlertRestartAll(uint32_t active);
void PERS_AlertStopAll(void);

// ---- tests
// Outer and inner state of player 0 or 1 (outer 0 when it does not exist).
uint32_t PERS_AlertOuterForTest(uint32_t player, uint32_t* inner);
void PERS_AlertResetForTest(void);
}
