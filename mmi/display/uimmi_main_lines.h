// The main display's line buffers outside conventional operation: the idle
// lines (what the current call record says of the other party), the notice
// lines (a received notice or the party of an incoming call) with the
// flashing notice that draws attention to a received notice, the layout
// builders that UISCR_RefreshMainDisplayLines calls, and a few steps the
// main display's handler runs for particular messages.
// Line buffers hold up to 44 characters and a terminator. The notice timer
// (1200 / 800 / 10000 ms) posts event 0x803D, the hold-off timer (20000 ms)
// event 0x803E to the "UIMMI_ENGINE task"; everything else runs there.
#pragma once

#include <cstdint>

struct OS_Message;
struct Pw_Window;
struct UISCR_MainRecord;
struct UISCR_TextArea;

inline constexpr uint32_t UIMMI_MAIN_LINE_CHARS = 44;
inline constexpr uint16_t UIMMI_EVT_NOTICE_TIMER = 0x803D;
inline constexpr uint16_t UIMMI_EVT_NOTICE_HOLDOFF = 0x803E;
inline constexpr uint32_t UIMMI_NOTICE_STEADY_MS = 10000;
inline constexpr uint32_t UIMMI_NOTICE_TEXT_PHASE_MS = 1200;
inline constexpr uint32_t UIMMI_NOTICE_BLANK_PHASE_MS = 800;
inline constexpr uint32_t UIMMI_NOTICE_HOLDOFF_MS = 20000;
inline constexpr uint32_t UIMMI_NOTICE_FLASH_STEPS = 9;

// Display kinds of message 0x1C20 (u32 at byte 384).
inline constexpr uint32_t UIMMI_NOTICE_STEADY = 0;
inline constexpr uint32_t UIMMI_NOTICE_FLASHING = 1;
inline constexpr uint32_t UIMMI_NOTICE_NONE = 2;
inline constexpr uint32_t UIMMI_NOTICE_TWO_LINES = 3;

extern "C" {
// ---- lines
// Idle lines from the current call record (message 0x1C0F kind 6), then a rebuild.
void UIMMI_BuildIdleLines(UISCR_MainRecord* screen, Pw_Window* window);
// Notice lines from the call record of message 0x1C13 (record from byte 12), then a rebuild.
void UIMMI_ShowCallPartyLines(UISCR_MainRecord* screen, Pw_Window* window, const OS_Message* msg);
// Pop-up 147 with the notice lines when notice line 2 is not empty.
void UIMMI_ShowNoticePopup(Pw_Window* window);
// Message 0x1C20: a received notice, steady, flashing or in two lines.
void UIMMI_ShowMainNotice(UISCR_MainRecord* screen, Pw_Window* window, const OS_Message* msg);
// Event 0x803D.
void UIMMI_UpdateFlashingNotice(UISCR_MainRecord* screen, Pw_Window* window);
// Event 0x803E.
void UIMMI_DeleteNoticeHoldOff(void);
void UIMMI_CancelNotice(uint32_t argument);
void UIMMI_OnMainDisplayOpen(uint32_t argument);
uint8_t UIMMI_IsNoticeHoldOffRunning(void);
void UIMMI_StopNoticeHoldOff(void);
uint8_t UIMMI_AreNoticeLinesShown(void);
void UIMMI_SetNoticeLinesShown(uint8_t flag);

// ---- layout builders: each stores its layout code and the soft-key labels
void UIMMI_LayoutNotice(UISCR_MainRecord* screen, UISCR_TextArea* area1, UISCR_TextArea* area2);       // 1
void UIMMI_LayoutText115(UISCR_MainRecord* screen, char* buffer, uint32_t size);                       // 3
void UIMMI_LayoutNoticeLines(UISCR_MainRecord* screen, UISCR_TextArea* area1, UISCR_TextArea* area2);  // 6
void UIMMI_LayoutIdleLines(UISCR_MainRecord* screen, UISCR_TextArea* area1, UISCR_TextArea* area2);    // 7
void UIMMI_LayoutIdleLinesRight(UISCR_MainRecord* screen, UISCR_TextArea* area1, UISCR_TextArea* area2);  // 7
void UIMMI_LayoutText269(UISCR_MainRecord* screen, char* buffer, uint32_t size);                       // 9

// ---- main-display steps
void UIMMI_OnModeStep(const OS_Message* msg);                        // 0x1C17
void UIMMI_ShowPopup35(void);
void UIMMI_OnNodeRequest(Pw_Window* window, const OS_Message* msg);  // 0x1C4C
void UIMMI_OnCallRequestResult(const OS_Message* msg);               // 0x1C29
void UIMMI_ShowCallStateLayout(uint32_t argument);
// The MMI status record's mode-12 flag (set with UIMMI_SetMode12Flag).
uint32_t UIMMI_GetMode12Flag(void);

// ---- reading the buffers (line 0 or 1)
const char* UIMMI_GetIdleLine(uint32_t line);
const char* UIMMI_GetNoticeLine(uint32_t line);
uint8_t UIMMI_IsNoticeActive(void);
uint8_t UIMMI_IsNoticeFlashing(void);

// Tests: buffers, flags and timers back to the start.
void UIMMI_MainLinesResetForTest(void);
}
