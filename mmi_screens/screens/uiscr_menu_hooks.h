// Small pieces the menu tree and the menu builder call into: the open
// functions of menu nodes 320..349, the actions those nodes perform on the
// information line shown (requests 0x1D2C and 0x1D2E to the "PERS task"),
// the offered-item test of nodes 328..335, the automatic selection of a
// data-driven menu entry, the diversion to the alternative views 427 and
// 429, and the value composer of the main display.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;
struct GUI_InfoLineRecord;

// Messages to the "PERS task".
inline constexpr uint16_t UISCR_MSG_INFO_LINE_ACTION = 0x1D2C;  // 40 bytes
inline constexpr uint16_t UISCR_MSG_INFO_LINE_STATUS = 0x1D2E;  // 24 bytes
inline constexpr uint16_t UISCR_INFO_LINE_ACTION_BYTES = 40;
inline constexpr uint16_t UISCR_INFO_LINE_STATUS_BYTES = 24;

// The fields of request 0x1D2C.
struct UISCR_InfoLineActionRequest {
    uint32_t action_code;    // +12
    uint32_t line_id;        // +16
    uint16_t line_number;    // +20
    uint32_t line_state;     // +24
    uint16_t second_number;  // +28
    uint16_t line_code;      // +30
};
// The fields of request 0x1D2E.
struct UISCR_InfoLineStatusRequest {
    uint16_t line_number;  // +12
    uint32_t line_id;      // +16
    uint8_t number;        // +20
};

extern "C" {
// ---- codecs (big-endian images; false when the buffer is too short)
bool UISCR_EncodeInfoLineAction(const UISCR_InfoLineActionRequest* in, uint8_t* out, uint32_t size);
bool UISCR_DecodeInfoLineAction(const uint8_t* in, uint32_t size, UISCR_InfoLineActionRequest* out);
bool UISCR_EncodeInfoLineStatus(const UISCR_InfoLineStatusRequest* in, uint8_t* out, uint32_t size);
bool UISCR_DecodeInfoLineStatus(const uint8_t* in, uint32_t size, UISCR_InfoLineStatusRequest* out);

// ---- installation (run by the menu tree's set-up)
void UISCR_InstallHookOpeners(void);
void UISCR_InstallInfoLineOpeners(void);
void UISCR_InstallEntryOpeners(void);

// ---- information-line actions
uint32_t UISCR_ActOnInfoLine(const GUI_InfoLineRecord* line);
uint32_t UISCR_ActOnCurrentInfoLine(void);
uint32_t UISCR_ActOnInfoLineWithValue3(void);
uint32_t UISCR_ActOnInfoLineWithValue(uint32_t value);
void UISCR_PostInfoLineAction(const GUI_InfoLineRecord* line, uint32_t action_code);
Pw_Window* UISCR_OpenInfoLineAction(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
Pw_Window* UISCR_OpenInfoLineCode(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);

// ---- list-entry actions (nodes 326, 344, 345, 349)
Pw_Window* UISCR_OpenEntryDetail(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
Pw_Window* UISCR_OpenEntryRemove(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
Pw_Window* UISCR_OpenEntryPopup(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);

// ---- offered test of nodes 328..335 (0 while no information line is shown)
uint8_t UISCR_IsInfoLineNodeOffered(uint32_t node);

// ---- automatic menu selection
void UISCR_SetMenuAutoSelect(uint32_t function_id);
// The menu window record of a menu built by the menu builder; 1 when it is a
// selection menu.
uint8_t UISCR_MenuAutoSelect(const void* menu_window_record);

// ---- alternative views 427 and 429
uint32_t UISCR_GetAlternativeView(uint32_t view_kind, uint32_t node, uint32_t* out_value);
uint32_t UISCR_DivertToAlternativeView(Pw_Window* parent, uint32_t view_kind, uint32_t node, uint32_t extra);

// ---- values
uint32_t UISCR_ComposeViewValue(uint32_t value);
uint32_t UISCR_ClearReasonByInfoMode(uint32_t value, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                     uint32_t e);

void UISCR_MenuHooksResetForTest(void);
}
