// Remote display reports: a remote node, through the "PERS task", asks the
// engine what the display shows, either as a one-time full redraw during
// which every drawn text is reported (0x1CDC, 0x1CDE/0x1CDF per text, then
// 0x1CDD), or as a running report of the focus screen after each display
// update (0x1CDC, 0x1D20 screen contents, 0x1CDF title, 0x1CDD). Also the
// screen-text capture that the text drawing consults.
// Everything runs in the "UIMMI_ENGINE task"; no lock is taken.
#pragma once

#include <cstdint>

struct OS_Message;
struct Pw_Window;

// Group-0x1C messages (node address block at 8..11, images big-endian).
inline constexpr uint16_t UIMMI_MSG_REMOTE_COMMAND = 0x1CDB;
inline constexpr uint16_t UIMMI_MSG_REPORT_BEGIN = 0x1CDC;   // 16 bytes
inline constexpr uint16_t UIMMI_MSG_REPORT_END = 0x1CDD;     // 16 bytes
inline constexpr uint16_t UIMMI_MSG_REPORT_GLYPH = 0x1CDE;   // 20 bytes
inline constexpr uint16_t UIMMI_MSG_REPORT_TEXT = 0x1CDF;    // 152 bytes
inline constexpr uint16_t UIMMI_MSG_SCREEN_CONTENTS = 0x1D20;  // 156 bytes
inline constexpr uint16_t UIMMI_REPORT_BEGIN_SIZE = 16;
inline constexpr uint16_t UIMMI_REPORT_END_SIZE = 16;
inline constexpr uint16_t UIMMI_REPORT_GLYPH_SIZE = 20;
inline constexpr uint16_t UIMMI_REPORT_TEXT_SIZE = 152;
inline constexpr uint16_t UIMMI_SCREEN_CONTENTS_SIZE = 156;
inline constexpr uint32_t UIMMI_REPORT_TEXT_MAX = 130;  // characters of one text / all three
inline constexpr uint32_t UIMMI_CAPTURE_LIMIT = 20;     // texts reported by one capture

// 0x1CDD results (others are the display update's result passed on).
inline constexpr uint16_t UIMMI_REPORT_DONE = 0;
inline constexpr uint16_t UIMMI_REPORT_BUSY = 2;
inline constexpr uint16_t UIMMI_REPORT_DONE_FULL = 6;

extern "C" {
// Commands 0..3 of a remote node (0x1CDB, from the UI message switch).
void UIMMI_Handle1CDB(const OS_Message* msg);
// Engine message 0x8402: the result of a display update.
void UIMMI_OnDisplayUpdateDone(uint8_t result);
// The display update's hooks for the focus window of the top screen: the
// first before the redraw (-> report in progress), the second after it.
uint8_t UIMMI_BeginScreenReport(Pw_Window* window);
void UIMMI_ReportScreen(Pw_Window* window);
uint8_t UIMMI_IsScreenReportInProgress(void);
// 0x1D20 with up to three texts (null = absent) of a node and widget class.
void UIMMI_ReportScreenTexts(uint32_t node_id, const char* text1, const char* text2, const char* text3,
                             uint32_t widget_class);
// Called by the text drawing for each drawn symbol glyph / other text.
void UIMMI_ReportDrawnGlyph(uint32_t style, uint8_t character, int32_t x, int32_t y);
void UIMMI_ReportDrawnText(uint32_t style, const char* text, int32_t x, int32_t y);
void UIMMI_ReportBegin(uint8_t node, uint8_t sub_address);
void UIMMI_ReportEnd(uint16_t result);
void UIMMI_ReportBusy(uint8_t node, uint8_t sub_address);
// The requester node becomes the local node (the sub-address is kept).
void UIMMI_ResetReportRequester(void);

// Screen-text capture (consulted by GUI_DrawText).
void UIMMI_BeginScreenTextCapture(void);
void UIMMI_EndScreenTextCapture(void);
uint8_t UIMMI_IsScreenTextCaptureActive(void);
uint8_t UIMMI_IsScreenTextCaptureFull(void);
// One more recorded text: the count goes up; above 19 the capture is full.
void UIMMI_CountCapturedText(void);
uint32_t UIMMI_GetCapturedTextCount(void);
// The MMI engine's names for the same capture and report calls.
void UIMMI_StartTextCapture(void);          // = UIMMI_BeginScreenTextCapture
void UIMMI_StopTextCapture(void);           // = UIMMI_EndScreenTextCapture
uint8_t UIMMI_IsTextCaptureOn(void);        // = UIMMI_IsScreenTextCaptureActive
uint8_t UIMMI_IsTextCaptureFull(void);      // = UIMMI_IsScreenTextCaptureFull
uint8_t UIMMI_IsScreenReportActive(void);   // = UIMMI_IsScreenReportInProgress
void UIMMI_ReportDrawnChar(uint32_t style, uint8_t character, int32_t x, int32_t y);  // = UIMMI_ReportDrawnGlyph

// The remote side's code of a menu node (0 = none; ids above 429 give 0),
// the screen kind of a widget class (classes above 12 give 0).
uint32_t UIMMI_ScreenCodeOfNode(uint32_t node_id);
uint32_t UIMMI_ScreenKindOfClass(uint32_t widget_class);

void UIMMI_RemoteResetForTest(void);
}
