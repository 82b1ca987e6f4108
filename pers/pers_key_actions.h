// Function key actions: message 0x280F carries an action code, an on/off byte
// and a value to the "PERS task"; this module carries it out (channel
// selections, audio requests to call processing, a monitor start and stop,
// the position link, a one-touch output). It also keeps the request-accepted
// flag (0x1C08) and the key-request mask that call processing is told about.
// Everything runs in the "PERS task".
#pragma once

#include <cstdint>

#include "pers/pers_launcher.h"

struct OS_Message;

inline constexpr uint16_t PERS_MSG_KEY_ACTION = 0x280F;
inline constexpr uint16_t PERS_MSG_REQUEST_ACCEPTED = 0x1C08;
inline constexpr uint16_t PERS_MSG_MONITOR_START = 0x283F;  // 20 bytes
inline constexpr uint16_t PERS_MSG_MONITOR_STOP = 0x2840;   // 16 bytes
inline constexpr uint16_t PERS_MSG_KEY_LINE = 0x1CCA;       // 20 bytes
inline constexpr uint16_t PERS_EVENT_KEY_REQUEST = 0x1854;  // to the "CP task"
inline constexpr uint16_t PERS_MSG_AUDIO_CONDITION = 0x182F;
inline constexpr uint16_t PERS_MSG_AUDIO_MUTE_CONDITION = 0x182E;

inline constexpr uint32_t PERS_ERR_KEY_ACTION = 385;
inline constexpr uint16_t PERS_KEY_NO_LEVEL = 0xFFFF;

// Key actions (word at 8 of 0x280F).
inline constexpr uint32_t PERS_KEY_SELECT_157 = 3;
inline constexpr uint32_t PERS_KEY_SELECT_158 = 5;
inline constexpr uint32_t PERS_KEY_AUDIO_REQUEST = 6;
inline constexpr uint32_t PERS_KEY_AUDIO_HOLD = 7;
inline constexpr uint32_t PERS_KEY_AUDIO_LEVEL = 8;
inline constexpr uint32_t PERS_KEY_MONITOR = 23;
inline constexpr uint32_t PERS_KEY_POSITION_LINK = 34;
inline constexpr uint32_t PERS_KEY_LINE = 37;

// Bits of the key-request mask.
inline constexpr uint32_t PERS_KEY_REQUEST_FUNCTION37 = 0;
inline constexpr uint32_t PERS_KEY_REQUEST_SESSION = 1;

// The monitor stop value comes with a 0x1C80 / 0x2C03 whose word at 8 is 6.
inline constexpr uint32_t PERS_MONITOR_VALUE_KIND = 6;

// Module state (tests).
struct PERS_KeyActionState {
    uint16_t key_mask;
    uint8_t hold;
    uint8_t level;
    uint16_t level_value;  // stored level request, 0xFFFF none
    uint8_t level_on;
    uint8_t monitor_active;
    uint16_t monitor_value;
    uint32_t monitor_stop_value;
    uint8_t accepted;
};

extern "C" {
void PERS_HandleKeyAction(OS_Message* msg);      // 0x280F
void PERS_StoreMonitorValue(OS_Message* msg);    // 0x1C80, 0x2C03
void PERS_HandleRequestAccepted(OS_Message* msg);  // 0x1C08
bool PERS_IsRequestAccepted(void);               // 0x1CCB
void PERS_IgnoreMessage(OS_Message* msg);        // 0x1C71
void PERS_SetKeyRequestBit(uint8_t on, uint32_t bit);
void PERS_SetKeyRequestBit1(uint8_t on);

void PERS_KeyAudioRequest(uint16_t type, uint8_t on);
void PERS_KeyAudioHold(uint16_t type, uint8_t on);
void PERS_KeyAudioLevel(uint16_t type, uint8_t on);
// Puts the call-message function in front of the five values of a channel
// request of call processing.
typedef void PERS_ChannelRequestFn(PERS_CallRecordFn* fn, uint32_t a, uint32_t b, uint16_t channel, uint32_t value,
                                   uint32_t e);
void PERS_LaunchCallFunction(PERS_ChannelRequestFn* request, uint32_t a, uint32_t b, uint16_t channel, uint32_t value,
                             uint32_t e);

PERS_KeyActionState PERS_GetKeyActionState(void);
void PERS_KeyActionsResetForTest(void);
}
