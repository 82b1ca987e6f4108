// Keys and key events of the MMI engine: the table of the 30 key numbers
// with the keys fitted on this board, the panel's key-line callback (flip
// correction of the navigation keys, the press guard of key 23), the key
// groups and bits by which other nodes name keys, the key-mask, key-event
// and key-illumination messages of group 0x1C, the external keypad's key
// codes, and the attachment of the external keypad service to port 2.
// Everything runs in the "UIMMI_ENGINE task" except the panel callback
// (panel driver context) and the key-23 guard expiry (timer context), which
// only read the flag words and leave their results as forwarded messages.
#pragma once

#include <cstdint>

#include "drivers/panel_keys.h"

struct OS_Message;

inline constexpr uint32_t UIMMI_KEY_NUMBERS = 30;  // key numbers 0..29
inline constexpr uint32_t UIMMI_KEY_FLAG_FITTED = 0x1;
inline constexpr uint32_t UIMMI_KEY_FLAG_CLAIMED = 0x2;
inline constexpr uint32_t UIMMI_KEY23_GUARD_MS = 400;

// Group-0x1C messages (node address block at 8..11, images big-endian).
inline constexpr uint16_t UIMMI_MSG_KEY_CAPS_QUERY = 0x1CA3;  // 12 bytes
inline constexpr uint16_t UIMMI_MSG_KEY_MASKS = 0x1CA4;       // 20 bytes
inline constexpr uint16_t UIMMI_MSG_KEY_EVENT = 0x1CA5;       // 24 bytes
inline constexpr uint16_t UIMMI_MSG_KEY_ILLUM = 0x1CA6;       // 16 bytes
inline constexpr uint16_t UIMMI_KEY_CAPS_QUERY_SIZE = 12;
inline constexpr uint16_t UIMMI_KEY_MASKS_SIZE = 20;
inline constexpr uint16_t UIMMI_KEY_EVENT_SIZE = 24;
inline constexpr uint16_t UIMMI_KEY_ILLUM_SIZE = 16;
// 0x1CA4: u16 group-2 mask at 12, u16 group-1 mask at 14, u16 group-0 mask
// at 16, 8-bit level at 18.
inline constexpr uint32_t UIMMI_KEY_MASK_GROUP2_AT = 12;
inline constexpr uint32_t UIMMI_KEY_MASK_GROUP1_AT = 14;
inline constexpr uint32_t UIMMI_KEY_MASK_GROUP0_AT = 16;
inline constexpr uint32_t UIMMI_KEY_MASK_LEVEL_AT = 18;
// 0x1CA5: 8-bit pressed at 12, u32 group at 16, u16 bit at 20, extra at 22.
inline constexpr uint32_t UIMMI_KEY_EVENT_PRESSED_AT = 12;
inline constexpr uint32_t UIMMI_KEY_EVENT_GROUP_AT = 16;
inline constexpr uint32_t UIMMI_KEY_EVENT_BIT_AT = 20;
inline constexpr uint32_t UIMMI_KEY_EVENT_EXTRA_AT = 22;
// 0x1CA6: 8-bit command at 12, 8-bit argument at 13.
inline constexpr uint32_t UIMMI_KEY_ILLUM_COMMAND_AT = 12;
inline constexpr uint32_t UIMMI_KEY_ILLUM_ARGUMENT_AT = 13;

// The external keypad service's engine messages (the control head's link).
inline constexpr uint16_t UIMMI_MSG_HEAD_KEY = 0x805D;   // HEAD_KeyEvent
inline constexpr uint16_t UIMMI_MSG_HEAD_LINK = 0x805E;  // OS_EventMessage, arg 1 identified / 0 lost
inline constexpr uint32_t UIMMI_HEAD_UART_PORT = 2;

// The key report hook's records: kind 1 names a key (value: its key number,
// second unused); kind 2 carries a 16-bit value and a second value.
inline constexpr uint32_t UIMMI_KEY_REPORT_KEY = 1;
inline constexpr uint32_t UIMMI_KEY_REPORT_VALUE = 2;
struct UIMMI_KeyReportRecord {
    uint32_t kind;
    uint16_t value;
    uint8_t second;
};
using UIMMI_KeyReportHook = void(const UIMMI_KeyReportRecord* record);

extern "C" {
// ---- start-up and the panel
void UIMMI_KeysInit(void);
// line-low 1 = released, 0 = pressed; runs in the panel driver's context.
void UIMMI_KeyPanelCallback(uint32_t line, uint32_t line_low);
void UIMMI_Key23GuardExpired(void);

// ---- key events
// Forwards 0x1CA5 (to the engine in state 11, else to the "PERS task");
// a key without a group is dropped.
void UIMMI_PostKeyEvent(uint32_t key, uint32_t pressed, uint32_t extra);
// 1 found; 0 not (group 1, bit 0 left in the outputs).
uint32_t UIMMI_KeyToGroupBit(uint32_t key, uint32_t* group, uint32_t* bit);
// The key of a group and bit, 0 when the pair is in no table.
uint32_t UIMMI_GroupBitToKey(uint32_t bit, uint32_t group);
// 0x1CA5 received by the engine: decoded and handed to the key timing; a
// press is first offered to the key report hook as {kind 1, key number}.
void UIMMI_HandleKeyEventSignal(const OS_Message* msg);
// Installs (or with null removes) the key report hook. It is called in the
// "UIMMI_ENGINE task"; the installer hands the record on to its own task.
void UIMMI_SetKeyReportHook(UIMMI_KeyReportHook* hook);

// ---- key masks
void UIMMI_RequestKeyMasks(void);
void UIMMI_ReportFittedKeys(const OS_Message* query);
// 0x805E: a non-zero link event announces the external keypad.
void UIMMI_ReportKeypadMask(const OS_Message* msg);
void UIMMI_ApplyKeyEnableMasks(const OS_Message* msg);

// ---- key illumination requests and the external keypad
void UIMMI_PostKeyIllumRequest(uint32_t command, uint32_t argument);
void UIMMI_HandleKeyIllumRequest(const OS_Message* msg);
void UIMMI_AttachExternalKeypad(void);
// 0x805D: codes 0..15 are keys 1..16.
void UIMMI_InjectKeyCode(const OS_Message* msg);
// 0x805D and 0x805E as the engine receives them (0x805E also logs
// "control head: identified" / "control head: lost").
void UIMMI_HandleHeadEvent(const OS_Message* msg);

// ---- lines and flags
// 0 active (pressed), 1 inactive, 4 no line.
uint8_t UIMMI_KeyLineState(uint32_t key);
void UIMMI_SetKeyFlipLatch(uint32_t value);
uint8_t UIMMI_GetKeyFlipLatch(void);
uint8_t UIMMI_IsKeySlot10Active(void);
void UIMMI_SetExternalKeypad(void);
uint8_t UIMMI_IsKey20Present(void);
// The flag word of a key (0 for numbers above 29).
uint32_t UIMMI_KeyFlags(uint32_t key);

void UIMMI_KeysResetForTest(void);
}
