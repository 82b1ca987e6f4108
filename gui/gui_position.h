// Position display and position text formats: the own position from the
// GPS receiver shown a page at a time (pop-up nodes 77 and 78), and the
// same position as a short multi-line text for other users.
//
// Positions arrive as UI signal 0x1C75 (the position feed the display
// switches on with 0x1C73) and, when a grid conversion was asked, as the
// converted record 0x802F. The page list comes from the configuration
// (database 2 table 0x0246); keys 15 and 16 step through it. Every label and
// value painted is mirrored into three text lines (title, line 1, line 2)
// for the remote display reports. "UIMMI_ENGINE task".
#pragma once

#include <cstddef>
#include <cstdint>

#include "location/geo_position.h"

struct OS_Message;
struct Pw_GC;
struct Pw_Window;

inline constexpr uint32_t GUI_POSITION_PAGES_MAX = 14;
inline constexpr uint32_t GUI_POSITION_LINE_BYTES = 26;
inline constexpr uint16_t GUI_MSG_POSITION_SIGNAL = 0x1C75;
inline constexpr uint32_t GUI_ERR_SPEED_TENTHS = 1290;
inline constexpr uint32_t GUI_FATAL_UNITS_OPTION = 1291;
inline constexpr uint32_t GUI_FATAL_GRID_OPTION = 1292;

extern "C" {
// Switches the position feed (0x1C73 to the "PERS task"); on: clears the
// fix state and the conversion-pending flag and loads the page list.
void GUI_PositionDisplayOn(uint32_t on);
// Node 78's destruction and key 13: the feed stops, the position
// indication (30) goes off.
void GUI_PositionDisplayOff(void);
// Signal 0x1C75: stores the position (or asks for its conversion).
void GUI_OnPositionSignal(const OS_Message* msg);
// Signal 0x802F: the converted position replaces the record.
void GUI_OnConvertedPosition(const OS_Message* msg);
// Page steps (keys 16 and 15): indication 5 and a repaint on a change,
// indication 6 at an end without wrap-around.
void GUI_PositionNextPage(Pw_Window* window);
void GUI_PositionPrevPage(Pw_Window* window);
// Node 78's signals 0x1C75 and 0x802F: the position is stored and the pop-up
// repainted. 1 when handled.
int GUI_PositionShowNew(Pw_Window* popup, const OS_Message* message);
// The painter of node 78's text box.
void GUI_PaintPosition(Pw_GC* gc);
// The text form of the current page's position ("\r" between lines).
void GUI_FormatPositionText(char* buffer, size_t size);
// The three mirrored lines (title, line 1, line 2) of node 78 as a screen report.
void GUI_ReportPositionLines(Pw_Window* window);
// The notations; fraction in 1/10000 minute.
void GUI_FormatDMS(uint32_t degrees, uint32_t minutes, uint32_t fraction, char* buffer, size_t size);
void GUI_FormatDecimalDegrees(uint32_t degrees, uint32_t minutes, uint32_t fraction, char* buffer, size_t size);
void GUI_FormatDegreesMinutes(uint32_t degrees, uint32_t minutes, uint32_t fraction, char* buffer, size_t size);
// Notice 179 and indication 6.
void GUI_PositionUnavailable(void);

// ---- state for screens and tests
const GEO_DisplayRecord* GUI_GetPositionRecord(void);
uint32_t GUI_GetPositionPageCount(void);
uint32_t GUI_GetPositionPage(uint32_t index);  // internal page id
uint32_t GUI_GetPositionPageIndex(void);
const char* GUI_GetPositionLine(uint32_t line);  // 0 title, 1, 2
bool GUI_IsPositionConversionPending(void);
void GUI_PositionResetForTest(void);
}
