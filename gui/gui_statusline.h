// The status line (screen class 11): the one-line header along the top of
// the display with a main text, a right-hand text and the activity
// indicator that any number of requesters can keep running. Also the choice
// of which header window (status bar or status line) is mapped.
// Runs in the "UIMMI_ENGINE task"; the activity timer only posts to it.
#pragma once

#include <cstdint>

struct Pw_Window;
struct Pw_Colour;

inline constexpr uint32_t GUI_STATUS_TEXT_BYTES = 21;  // 20 characters and the NUL
// Alignments of the main text.
inline constexpr uint32_t GUI_ALIGN_LEFT = 0;
inline constexpr uint32_t GUI_ALIGN_CENTRE = 1;
inline constexpr uint32_t GUI_ALIGN_RIGHT = 2;
inline constexpr uint32_t GUI_ALIGN_SPLIT = 3;  // main text left, right text right
inline constexpr uint32_t GUI_ACTIVITY_PERIOD_MS = 500;

extern "C" {
// Screen class 11: the existing status line, else a new mapped one at the
// top (full width; height = style-15 font height plus the theme's line
// padding and margin). A missing parent is reported (107).
Pw_Window* GUI_CreateStatusLine(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
// Main text (bounded to 20 characters), right text cleared, style 15.
void GUI_SetStatusLineText(uint32_t alignment, uint32_t value, uint32_t activity, const char* text,
                           const Pw_Colour* colour);
void GUI_SetStatusLineRightText(const char* text, uint32_t style);
void GUI_SetStatusLineStyle(uint32_t style);
void GUI_MapStatusLine(void);
void GUI_UnmapStatusLine(void);
int GUI_IsStatusLineMapped(void);
int16_t GUI_GetStatusLineHeight(void);  // 0 without a status line
Pw_Window* GUI_GetStatusLineWindow(void);
void GUI_RestoreStatusLinePainter(void);
// Repaints the status line when it is marked for redraw.
void GUI_RefreshStatusLine(void);

// Activity indicator: one mask bit per requester; the 500 ms timer runs
// while any bit is set.
void GUI_StartActivity(uint32_t mask);
void GUI_StopActivity(uint32_t mask);
uint32_t GUI_GetActivityMask(void);
uint32_t GUI_GetActivityPhase(void);  // 0..3
int GUI_IsActivityTimerRunning(void);
// The timer's step (message posted to the "UIMMI_ENGINE task"): next phase, repaint.
void GUI_StepActivity(void);

// Header windows: show the status bar (the status line unmapped), show the
// status line (the status bar unmapped), or hide both; the result is 1 when
// one of them was mapped.
void GUI_ShowStatusBar(void);
void GUI_ShowStatusLine(void);
int GUI_HideHeaderWindows(void);

void GUI_StatusLineResetForTest(void);
}
