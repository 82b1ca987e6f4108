// The board's display calls as the MMI and the GUI use them: the panel
// description, the panel's draw buffer, refresh, restart, mode and
// illumination, the frame push and its observer, and the display commands,
// over the monochrome LCD wrappers (panel_display.h), the frame buffer
// (lcd_fb.h) and the indicator outputs (panel_ind.h). Beside them the
// front-panel hook the transmit side registers.
// Runs in the "UIMMI_ENGINE task"; the observer and hook registrations take
// the scheduler lock.
#pragma once

#include <cstdint>

#include "mmi/uimmi_display.h"

// The local LCD as its driver describes it.
inline constexpr uint16_t HAL_LCD_WIDTH = 128;
inline constexpr uint16_t HAL_LCD_HEIGHT = 60;
inline constexpr uint16_t HAL_LCD_SCALE = 252;  // numerator and denominator
inline constexpr uint8_t HAL_LCD_HIGHEST_LEVEL = 3;
inline constexpr uint16_t HAL_LCD_PANEL_VALUE = 255;  // the panel's default contrast
inline constexpr uint16_t HAL_LCD_PAGES = 8;

// A drawn frame as the frame observer receives it: width bytes per row,
// rows of 8 dots each.
struct HAL_DrawnFrame {
    uint16_t width;
    uint16_t rows;
    const uint8_t* data;
};
typedef void HAL_FrameObserver(const HAL_DrawnFrame* frame);

// The panel settings the display commands keep (the controller has no
// register for the level, the value setting and the second option; they are
// kept and reported as set).
struct HAL_PanelSettings {
    uint8_t level;   // 0..3
    uint32_t value;  // the last value setting
    uint8_t option;  // second option on (1) or off
    uint8_t mode;    // panel mode: 1 on, 0 off (the controller sleeps)
    uint8_t flag;    // the panel flag byte the descriptor reports
};

typedef void HAL_PanelHook(void);

extern "C" {
// 128 x 60, scale 252/252, type 1, highest level 3, the panel flag byte,
// panel value 255 for the fitted LCD; all fields 0 without one.
void HAL_GetDisplayDescriptor(UIMMI_DisplayDescriptor* out);
uint32_t HAL_IsDisplayFitted(void);
void HAL_StartDisplay(void);
// A null buffer is a fatal stop.
void HAL_SetPanelDrawBuffer(const uint8_t* buffer);
void HAL_ReleasePanelDrawBuffer(void);
// Writes the draw buffer to the panel; only a frame of the panel's own
// shape (128 columns of 8 pages, monochrome) is written, and nothing while
// the panel mode is off.
void HAL_RefreshPanel(void);
// Wakes a started panel with a panel value (255 the default contrast).
void HAL_RestartPanel(uint16_t value);
uint16_t HAL_GetPanelValue(void);
void HAL_SetDisplayIllumination(uint32_t level);
void HAL_RegisterFrameObserver(HAL_FrameObserver* observer);
// The refresh, then the observer with the frame (128, 8, frame).
void HAL_PushFrame(uint32_t argument);
// Command 4: every dot on or off, then the refresh.
void HAL_FillDisplay(uint32_t on);
void HAL_RestartDisplay(void);
void HAL_SetPanelLevel(uint32_t level);
void HAL_SetPanelValue(uint32_t value);
void HAL_SetPanelOption(uint32_t on);
// Sets the panel flag byte (reported by the descriptor from then on).
void HAL_SetPanelFlag(void);
// Panel mode off: the controller's sleep sequence, no refresh until on
// again; on: the panel wakes with its value and is refreshed.
void HAL_SetPanelPower(uint32_t on);
void HAL_SetPanelMode(uint32_t flag);
// The value reported for the control head's panel query: the contrast level.
uint8_t HAL_GetPanelState(void);
// The front-panel hook (its work is posted to the "CP task" by the hook).
void HAL_SetPanelHook(HAL_PanelHook* hook);
HAL_PanelHook* HAL_GetPanelHook(void);
void HAL_GetPanelSettings(HAL_PanelSettings* out);

// ---- test hooks
// The panel the driver describes from now on (type 0: none fitted); the
// MMI reads it again at its next use.
void UIMMI_SetPanelForTest(uint32_t type, uint16_t width, uint16_t height);
// The highest illumination level the fitted LCD reports (3 at start).
void HAL_SetHighestLevelForTest(uint8_t level);
HAL_PanelHook* HAL_PanelHookForTest(void);
uint32_t HAL_GetIlluminationForTest(void);
HAL_FrameObserver* HAL_GetFrameObserverForTest(void);
void HAL_DisplayServicesResetForTest(void);
}
