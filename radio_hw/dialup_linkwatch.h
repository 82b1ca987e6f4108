// The dial-up link watch: supervises the PPP link to equipment on a dial-up
// serial port. While the radio waits for the equipment to connect a watch
// timer runs; its expiry raises the link alarm (0x1C65), switches output code
// 52 off for a 70 s rest, then on again for a further 180 s watch, whose
// expiry posts 0x1438 and gives up. An established session ends the watch.
// The watch hears about the link only through the radio-event listener list
// and is active only when configuration parameter 0x01EC06 is non-zero.
// Everything here runs in the "PERS task".
// Kept with the radio hardware control because the watch's one effect on the
// radio is output code 52, and it hears of the link only through the
// radio-event listener list, never from the dial-up service's state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/os_msg.h"

struct OS_Timer;

inline constexpr uint32_t PERS_LINKWATCH_TIME_PARAM = 0x01EC06;      // u16 seconds, 0 = inactive
inline constexpr uint32_t PERS_LINKWATCH_FLAG_PARAM = 0x01EC07;      // u8, 1 = indication flag set
inline constexpr uint32_t PERS_LINKWATCH_DEFAULT_MS = 180000;
inline constexpr uint32_t PERS_LINKWATCH_REST_MS = 70000;
inline constexpr uint32_t PERS_LINKWATCH_OUTPUT_CODE = 52;
inline constexpr uint32_t PERS_LINKWATCH_ERR_LISTENER = 90;
inline constexpr uint16_t PERS_MSG_LINK_ALARM = 0x1C65;
inline constexpr uint16_t PERS_MSG_LINK_GIVEN_UP = 0x1438;
inline constexpr uint32_t PERS_LINK_ALARM_ON = 10;
inline constexpr uint32_t PERS_LINK_ALARM_OFF = 11;

// Link alarm indication 0x1C65 (20 bytes).
struct PERS_LinkAlarmMsg {
    OS_Message header;
    uint8_t dest_node;       // local node
    uint8_t dest_sub;        // 2
    uint8_t source_node;     // local node
    uint8_t source_sub;      // 2
    uint32_t kind;           // PERS_LINK_ALARM_ON / _OFF
    uint16_t value;          // the indication flag
    uint8_t unused[2];
};
static_assert(sizeof(PERS_LinkAlarmMsg) == 20);
static_assert(offsetof(PERS_LinkAlarmMsg, kind) == 12);
static_assert(offsetof(PERS_LinkAlarmMsg, value) == 16);

struct PERS_LinkWatchState {
    OS_Timer* watch_timer;   // created on first arming, kept afterwards
    OS_Timer* rest_timer;    // created on the first expiry, kept afterwards
    uint32_t configured_ms;  // 0 keeps the watch inactive
    uint8_t indication_flag;
    uint8_t alarm_on;
    uint8_t warned;          // from the first expiry until the session is established
    // Set from a timer's start until its expiry has been handled (or the
    // session ends the watch): a watch whose expiry is queued but not yet
    // handled counts as running, and an expiry queued before the session
    // was established is dropped.
    uint8_t watch_pending;
    uint8_t rest_pending;
};

extern "C" {
void PERS_LinkWatchInit(void);
bool PERS_LinkWatchArm(uint32_t ms);
void PERS_LinkWatchArmDefault(void);
void PERS_LinkWatchRestExpired(void);
void PERS_LinkWatchIndicate(uint32_t on);
void PERS_LinkWatchOnEvent(const uint32_t* code);
void PERS_LinkWatchExpired(void);

const PERS_LinkWatchState* PERS_LinkWatchGetState(void);
// Clears the state (the timers are forgotten, as after a reset).
void PERS_LinkWatchResetForTest(void);
}
