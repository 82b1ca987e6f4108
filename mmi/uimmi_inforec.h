// Information records A (0x1D13) and B (0x1D15) kept as received for the
// screens, the reset of the persisted settings on request (0x1D39, reply
// 0x1D3A after the commit), and the text request 0x1D45 with the rows of
// the text pop-up that shows its answer.
// Everything runs in the "UIMMI_ENGINE task" (the reset's completion runs
// where the settings store completes and only forwards its reply).
#pragma once

#include <cstdint>

struct OS_Message;
struct Pw_Window;

inline constexpr uint32_t UIMMI_INFO_RECORD_A_SIZE = 16;
inline constexpr uint32_t UIMMI_INFO_RECORD_B_SIZE = 44;
inline constexpr uint16_t UIMMI_MSG_SETTINGS_RESET = 0x1D39;
inline constexpr uint16_t UIMMI_MSG_SETTINGS_RESET_DONE = 0x1D3A;  // 16 bytes
inline constexpr uint16_t UIMMI_SETTINGS_RESET_DONE_SIZE = 16;
inline constexpr uint16_t UIMMI_MSG_TEXT_REQUEST = 0x1D45;  // 152 bytes
inline constexpr uint16_t UIMMI_TEXT_REQUEST_SIZE = 152;
inline constexpr uint32_t UIMMI_TEXT_REQUEST_MAX = 128;  // characters of its text
inline constexpr uint32_t UIMMI_TEXT_KIND_NEW = 22;
inline constexpr uint32_t UIMMI_TEXT_POPUP_MAX_PAINTERS = 8;
inline constexpr uint32_t UIMMI_TEXT_POPUP_MAX_ROWS = 4;

// A row painter copies its row's text into the caller's buffer.
typedef void UIMMI_RowPainter(char* buffer, uint32_t size);

extern "C" {
// ---- information records
void UIMMI_StoreInfoRecordA(const OS_Message* msg);  // 0x1D13
void UIMMI_StoreInfoRecordB(const OS_Message* msg);  // 0x1D15
const uint8_t* UIMMI_GetInfoRecordA(void);           // 16 bytes
const uint8_t* UIMMI_GetInfoRecordB(void);           // 44 bytes
uint8_t UIMMI_InfoRecordBReceived(void);

// ---- settings reset
void UIMMI_HandleSettingsReset(const OS_Message* msg);  // 0x1D39

// ---- text request and the text pop-up rows
void UIMMI_PostNewText(uint8_t tag, const char* text);
void UIMMI_PostTextRequest(uint32_t kind);
// record: the message handed over by the pop-up (name at 18, flag word at
// 148, detail text at 154).
void UIMMI_FillTextPopup(Pw_Window* popup, const uint8_t* record);
UIMMI_RowPainter* const* UIMMI_BuildTextPopupRows(Pw_Window* window, uint32_t* out_count);

void UIMMI_InfoRecResetForTest(void);
}
