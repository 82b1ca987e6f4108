// The front panel's status LEDs 0..8 as the MMI drives them: which are
// fitted, switching them for the indications and for LED requests that
// arrive as group-0x1C messages, the dual-colour LED (LEDs 7 and 8 as the two
// colours, LED 6 for both together), the LED capability query and answer, and
// the LED driver commands. Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "system/os_msg.h"

inline constexpr uint32_t UIMMI_LED_COUNT = 9;
inline constexpr uint32_t UIMMI_NO_LED = 9;
inline constexpr uint8_t UIMMI_LED_FITTED = 0x01;
inline constexpr uint8_t UIMMI_LED_CLAIMED = 0x02;

// LED messages of group 0x1C.
inline constexpr uint16_t UIMMI_MSG_LED_CAPS_QUERY = 0x1C95;   // 12 bytes: the address block
inline constexpr uint16_t UIMMI_MSG_LED_CAPS_ANSWER = 0x1C96;  // 16 bytes
inline constexpr uint16_t UIMMI_MSG_LED_REQUEST = 0x1C97;      // 28 bytes
inline constexpr uint16_t UIMMI_MSG_LED_COMMAND = 0x1C98;      // 16 bytes
inline constexpr uint16_t UIMMI_LED_CAPS_QUERY_BYTES = 12;
inline constexpr uint16_t UIMMI_LED_CAPS_ANSWER_BYTES = 16;
inline constexpr uint16_t UIMMI_LED_REQUEST_BYTES = 28;
inline constexpr uint16_t UIMMI_LED_COMMAND_BYTES = 16;
// Field offsets from the message start (big-endian).
// 0x1C97: u32 on flag, u32 group (0 main, other colour), u8 bit, u8 reserved,
// u16 on ms, u16 off ms, u16 duration ms (0 = until switched off).
inline constexpr uint32_t UIMMI_LED_REQ_ON_AT = 12;
inline constexpr uint32_t UIMMI_LED_REQ_GROUP_AT = 16;
inline constexpr uint32_t UIMMI_LED_REQ_BIT_AT = 20;
inline constexpr uint32_t UIMMI_LED_REQ_ON_MS_AT = 22;
inline constexpr uint32_t UIMMI_LED_REQ_OFF_MS_AT = 24;
inline constexpr uint32_t UIMMI_LED_REQ_DURATION_AT = 26;
// 0x1C96: u8 main mask, u8 colour mask (LED 6 0x04, 7 0x02, 8 0x01), u8 dual flag.
inline constexpr uint32_t UIMMI_LED_CAPS_MAIN_AT = 12;
inline constexpr uint32_t UIMMI_LED_CAPS_COLOUR_AT = 13;
inline constexpr uint32_t UIMMI_LED_CAPS_DUAL_AT = 14;
// 0x1C98: u8 command, u8 value, u8 flag.
inline constexpr uint32_t UIMMI_LED_CMD_COMMAND_AT = 12;
inline constexpr uint32_t UIMMI_LED_CMD_VALUE_AT = 13;
inline constexpr uint32_t UIMMI_LED_CMD_FLAG_AT = 14;

// Per-LED flags (bit 0 fitted, bit 1 claimed).
struct UIMMI_LedFlags {
    uint8_t flags[UIMMI_LED_COUNT];
};
static_assert(sizeof(UIMMI_LedFlags) == 9);

extern "C" {
void UIMMI_LedsInit(void);
uint8_t UIMMI_IsLedFitted(uint32_t led);
uint8_t UIMMI_IsLedUsable(uint32_t led);
void UIMMI_LedOn(uint32_t led, uint32_t on_ms, uint32_t off_ms, uint32_t duration_ms);
void UIMMI_LedOff(uint32_t led);
// Group (0 main, other colour) and bit value to LED 0..8, 9 for none.
uint32_t UIMMI_LedGroupBit(uint32_t group, uint32_t bit);
void UIMMI_MapLedRequest(const OS_Message* msg);               // 0x1C97
void UIMMI_RequestLedCapabilities(void);                       // sends 0x1C95
void UIMMI_AnswerLedCapabilities(const OS_Message* query);     // 0x1C95 -> 0x1C96
void UIMMI_ClaimLeds(const OS_Message* answer);                // 0x1C96
void UIMMI_LedDriverCommand(const OS_Message* msg);            // 0x1C98
uint8_t UIMMI_IsDualColourLed(void);

void UIMMI_LedsResetForTest(void);
}
