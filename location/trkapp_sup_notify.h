// Notifications of the trunked application's supervision timers: the two
// timer expiries as events for the "PERS task" (0x2001, 0x2002), the
// supervision indication 0x1C60 to the user interface, and the time left
// on the leading countdown with the duration of its state (from which the
// supervision timers derive their per-mille progress).
//
// The countdowns and their state belong to the supervision timers
// (trunked_app/trkapp_supervision.*); they keep it in a
// TRKAPP_SupervisionState, which TRKAPP_UpdateSupervisionRemaining reads
// through TRKAPP_GetSupervisionState. The first countdown is the timers'
// machine B, the second machine A.
#pragma once

#include <cstdint>

struct OS_Timer;

inline constexpr uint32_t TRKAPP_SUP_COUNTDOWN_STATES = 7;
inline constexpr uint16_t TRKAPP_EVT_SUP_EXPIRY = 0x2001;
inline constexpr uint16_t TRKAPP_EVT_SUP_RESTART_TICK = 0x2002;
inline constexpr uint16_t TRKAPP_MSG_SUP_INDICATION = 0x1C60;
inline constexpr uint32_t TRKAPP_SUP_INDICATION_BYTES = 16;

struct TRKAPP_SupervisionCountdown {
    uint32_t state;                                   // 0..6
    uint32_t duration[TRKAPP_SUP_COUNTDOWN_STATES];  // ms by state, 0 = not timed
    OS_Timer* timer;                                  // null while it has none
};

struct TRKAPP_SupervisionState {
    TRKAPP_SupervisionCountdown first;   // machine B
    TRKAPP_SupervisionCountdown second;  // machine A
    uint8_t switched_on;
    uint8_t suspended;                   // the external hold
    uint32_t remaining;                  // written by TRKAPP_UpdateSupervisionRemaining
    uint32_t duration;                   // written by TRKAPP_UpdateSupervisionRemaining
};

extern "C" {
// Timer context: post 0x2001 / 0x2002 with argument 0 to the "PERS task".
void TRKAPP_PostSupervisionExpiry(void);
void TRKAPP_PostSupervisionRestartTick(void);
// "PERS task": the 16-byte indication 0x1C60 with the code (u32 at 12).
void TRKAPP_SendSupervisionIndication(uint32_t code);
// Recomputes the remaining-time and duration results; a countdown state
// above 6 is a fatal stop.
void TRKAPP_UpdateSupervisionRemaining(void);

// The supervision timers' state (defined by trunked_app/trkapp_supervision).
TRKAPP_SupervisionState* TRKAPP_GetSupervisionState(void);
}
