// The MMI's side of the radio status and the conventional idle screen's
// short-lived information:
// - the radio status mirror: the copy of the radio status message 0x1CD9 in
//   the MMI status record, the status-name pop-ups and the recheck notice,
//   the four name slots of the display modes, the status actions and the
//   generic user request to the "PERS task";
// - the conventional idle notices: received text or status (0x1C20),
//   channel activity (0x1C22), call progress (0x1D5B) with the 1 s notice
//   tick, the code-built menu's item action, the option steps and the
//   setting results (0x1CD3);
// - position events (0x1D5F) with their pop-ups, the position menu, the
//   position texts' state symbols, record notices and the recent-action
//   marker.
// Runs in the "UIMMI_ENGINE task"; timers only post there (the notice tick
// changes its count in the engine task too).
#pragma once

#include <cstdint>

struct OS_Message;
struct Pw_Window;
struct UISCR_MainRecord;  // the idle (main display) screen's record, idle screen module

// ---- radio status message 0x1CD9 (big-endian image; offsets in the message)
inline constexpr uint32_t UIMMI_STATUS_AT_KIND = 12;          // u32 status kind 1..9
inline constexpr uint32_t UIMMI_STATUS_AT_LONG_PRESENT = 16;  // byte
inline constexpr uint32_t UIMMI_STATUS_AT_LONG_NAME = 17;     // text
inline constexpr uint32_t UIMMI_STATUS_AT_ADDRESS_A = 64;     // u32
inline constexpr uint32_t UIMMI_STATUS_AT_ADDRESS_B = 68;     // u32
inline constexpr uint32_t UIMMI_STATUS_AT_FLAGS = 81;         // byte
inline constexpr uint32_t UIMMI_STATUS_AT_SHORT_NAME = 82;    // text
inline constexpr uint32_t UIMMI_STATUS_AT_SHORT_PRESENT = 97;
inline constexpr uint32_t UIMMI_STATUS_AT_ADDRESS_C = 98;     // u16
inline constexpr uint32_t UIMMI_STATUS_AT_ADDRESS_D = 100;    // u16
inline constexpr uint32_t UIMMI_STATUS_AT_SECOND_PAIR = 102;  // bytes 102, 103
inline constexpr uint32_t UIMMI_STATUS_AT_FIRST_PAIR = 104;   // bytes 104, 105
inline constexpr uint32_t UIMMI_STATUS_AT_WORD = 108;         // u32
inline constexpr uint32_t UIMMI_STATUS_AT_TEXT_A = 112;
inline constexpr uint32_t UIMMI_STATUS_AT_TEXT_B = 128;
inline constexpr uint32_t UIMMI_STATUS_AT_BYTE144 = 144;
inline constexpr uint32_t UIMMI_STATUS_AT_INDICATOR = 145;
inline constexpr uint32_t UIMMI_STATUS_AT_NOTIFY = 146;
inline constexpr uint32_t UIMMI_STATUS_AT_BYTE148 = 148;
inline constexpr uint32_t UIMMI_STATUS_AT_SECOND_ENABLE = 149;
inline constexpr uint32_t UIMMI_STATUS_AT_BYTE150 = 150;
inline constexpr uint32_t UIMMI_STATUS_AT_SHORT_GATE = 151;
inline constexpr uint32_t UIMMI_STATUS_AT_FIRST_ENABLE = 152;
inline constexpr uint32_t UIMMI_STATUS_AT_ENABLE144 = 153;
inline constexpr uint32_t UIMMI_STATUS_AT_BYTE154 = 154;
inline constexpr uint32_t UIMMI_STATUS_AT_RECHECK = 155;
inline constexpr uint16_t UIMMI_STATUS_MESSAGE_BYTES = 156;

inline constexpr uint32_t UIMMI_LONG_NAME_CHARS = 30;
inline constexpr uint32_t UIMMI_SHORT_NAME_CHARS = 14;
inline constexpr uint32_t UIMMI_STATUS_TEXT_CHARS = 14;

// ---- 0x1C20 received text or status, 0x1C22 channel activity, 0x1D5B call
// progress, 0x1CD3 setting result, 0x1D5F position event (offsets)
inline constexpr uint32_t UIMMI_NOTICE_AT_KIND = 16;       // u32, 1 = a notice
inline constexpr uint32_t UIMMI_NOTICE_AT_HAS_TEXT = 20;   // byte
inline constexpr uint32_t UIMMI_NOTICE_AT_TEXT = 21;       // text
inline constexpr uint32_t UIMMI_NOTICE_AT_SHOW = 381;      // byte
inline constexpr uint16_t UIMMI_NOTICE_MESSAGE_BYTES = 400;
inline constexpr uint32_t UIMMI_ACTIVITY_AT_SECONDS = 12;  // u16
inline constexpr uint32_t UIMMI_ACTIVITY_AT_BYTE14 = 14;
inline constexpr uint32_t UIMMI_ACTIVITY_AT_BUSY = 15;
inline constexpr uint16_t UIMMI_ACTIVITY_MESSAGE_BYTES = 16;
inline constexpr uint32_t UIMMI_PROGRESS_AT_VALUE = 12;    // u32
inline constexpr uint32_t UIMMI_SETTING_AT_RESULT = 12;    // u32
inline constexpr uint32_t UIMMI_SETTING_AT_KIND = 16;      // u32
inline constexpr uint32_t UIMMI_SETTING_AT_VALUE = 20;     // u32
inline constexpr uint32_t UIMMI_POSITION_AT_KEY = 8;       // byte
inline constexpr uint32_t UIMMI_POSITION_AT_ORIGIN = 9;    // byte
inline constexpr uint32_t UIMMI_POSITION_AT_VALUE = 10;    // byte
inline constexpr uint32_t UIMMI_POSITION_AT_KIND = 12;     // u32 1..7
inline constexpr uint32_t UIMMI_POSITION_AT_REASON = 16;   // u32
inline constexpr uint32_t UIMMI_POSITION_AT_POSITION = 20; // u32
inline constexpr uint32_t UIMMI_POSITION_AT_FLAG = 24;     // u32
inline constexpr uint16_t UIMMI_POSITION_MESSAGE_BYTES = 28;

extern "C" {
// ======== radio status mirror
void UIMMI_StoreRadioStatus(const OS_Message* msg, Pw_Window* window);
// -> 1 when a name pop-up was due.
uint32_t UIMMI_ShowStatusNameNotice(Pw_Window* window, uint32_t short_changed, uint32_t long_changed);
// Message 0x1D1D: the override names A (14 characters) and B (30).
void UIMMI_SetStatusNameOverride(Pw_Window* window, char selector, uint16_t value_a, const char* name_a,
                                 uint16_t value_b, const char* name_b);
const char* UIMMI_GetShortStatusName(void);
const char* UIMMI_GetLongStatusName(void);
// Display-mode slots 11..14 (codes 13..16) and their common fall-back.
void UIMMI_ShowLongNamePrompt(void);
void UIMMI_ShowShortLongNames(void);
void UIMMI_ShowLongShortNames(void);
void UIMMI_ShowShortNamePrompt(void);
void UIMMI_ShowStatusKindText(void);
// Status actions of the idle screen's send key -> 1 when nothing was sent.
uint32_t UIMMI_RequestStatusAddress(void);
uint32_t UIMMI_RequestStatusAction(void);
void UIMMI_SendOverrideRequest(void);
void UIMMI_SendUserRequest8(void);
void UIMMI_RequestUserRequest8(void);
uint32_t UIMMI_OnUserRequest8Key(void);
// The generic user request: 0x1D24 (kind 0x12), 0x1D25 (kind 0x13), else 0x1CD6.
void UIMMI_SendUserRequest(uint32_t kind, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f);
// The recheck notice (indication 195 and pop-up text 574).
void UIMMI_ShowRecheckNotice(void);
// Stored fields.
uint8_t UIMMI_HasStatusFlags(void);
void UIMMI_SetFirstPairArrows(UISCR_MainRecord* screen);
void UIMMI_SetSecondPairArrows(UISCR_MainRecord* screen);
void UIMMI_ClearFirstPairEnable(void);
void UIMMI_ClearSecondPairEnable(void);
uint8_t UIMMI_GetShortNameGate(void);
uint8_t UIMMI_GetStatusByte154(void);
uint32_t UIMMI_GetStatusWord108(void);
uint8_t UIMMI_GetStatusIndicator(void);
bool UIMMI_HasStatusTextB(void);
uint8_t UIMMI_GetStatusByte144(void);
uint16_t UIMMI_GetStatusAddressA(void);
uint16_t UIMMI_GetStatusAddressB(void);
uint8_t UIMMI_GetStatusByte150(void);
uint32_t UIMMI_GetStatusKind(void);

// ======== conventional idle notices and menu-item actions
void UIMMI_RefreshIdleNotice(UISCR_MainRecord* screen, Pw_Window* window);
void UIMMI_OnIdleNoticeMessage(const OS_Message* msg, UISCR_MainRecord* screen, Pw_Window* window);
void UIMMI_OnIdleNoticeTick(void);
void UIMMI_OnChannelActivity(const OS_Message* msg, UISCR_MainRecord* screen, Pw_Window* window);
void UIMMI_OnCallProgress(UISCR_MainRecord* screen, Pw_Window* window, const OS_Message* msg, uint32_t progress);
void UIMMI_EndCallProgressNotice(UISCR_MainRecord* screen, Pw_Window* window);  // event 0x801F
void UIMMI_ClearIdleNotice(void);
bool UIMMI_IsDbOption26413Set(void);
bool UIMMI_IsDbOption26414Set(void);
void UIMMI_ActivateMenuItem(Pw_Window* menu_window);
void UIMMI_ApplyOptionKind20(uint32_t kind, uint32_t choice);
void UIMMI_RefuseOption(void);
void UIMMI_OnSettingResult(const OS_Message* msg);  // 0x1CD3

// ======== position pop-ups, position menu, record notices, header windows
void UIMMI_OnPositionEvent(const OS_Message* msg);  // 0x1D5F
typedef uint32_t (*UIMMI_SlotPopupCallback)(Pw_Window* popup, uint32_t key, uint8_t* out);
Pw_Window* UIMMI_OpenSlotPopup(uint32_t node, uint32_t kind_mode, uint32_t kind, uint32_t text_id, uint32_t key,
                               uint32_t position, UIMMI_SlotPopupCallback callback);
void UIMMI_RefreshSlotPopupParent(void);
uint32_t UIMMI_OnSlotPopupKey(Pw_Window* popup, uint32_t key, uint8_t* out);
uint32_t UIMMI_NoAction(Pw_Window* popup, uint32_t key, uint8_t* out);
typedef void (*UIMMI_SlotPopupHook)(uint32_t node, uint32_t value);
void UIMMI_SetSlotPopupHook(UIMMI_SlotPopupHook hook);
void UIMMI_ClearSlotPopupHook(void);
uint32_t UIMMI_OpenPositionMenu(void);
void UIMMI_OnPositionMenuOpen(Pw_Window* menu);
uint32_t UIMMI_OnPositionMenuItem(uint32_t item);
uint32_t UIMMI_FormatPositionText(uint32_t valid, const char* text, uint32_t kind, uint32_t state, char* out,
                                  uint32_t size);
void UIMMI_ShowRecordNotice(uint32_t text_id);
uint32_t UIMMI_CheckRowAllowed(uint32_t row);
void UIMMI_MarkRecentAction(void);
void UIMMI_ClearRecentAction(void);
uint32_t UIMMI_IsRecentAction(void);

// Tests: the mirror, notices and markers back to the power-on state.
void UIMMI_IdleNoticesResetForTest(void);
}
