// The display's frame buffer in RAM: allocated for the panel the MMI
// reports (4-bit colour or 1-bit monochrome pages), the six drawing
// operations the window library calls, the palette mapping, the 180-degree
// rotation and display type (kept as settings item 104), and the 200 ms
// display timer that makes the MMI engine refresh the panel.
// Runs in the "UIMMI_ENGINE task" (the MMI engine and the window library);
// the display timer's expiry only posts.
#pragma once

#include <cstdint>

#include "gui/pw_draw.h"

inline constexpr uint32_t HAL_PANEL_NONE = 0;
inline constexpr uint32_t HAL_PANEL_COLOUR = 2;
inline constexpr uint32_t HAL_SETTINGS_ITEM_DISPLAY = 104;
inline constexpr uint32_t HAL_DISPLAY_TIMER_MS = 200;

struct HAL_DisplayDescriptor {
    uint32_t panel_type;  // 0 none reported, 2 colour, else monochrome
    uint16_t width;
    uint16_t height;
    uint16_t height_bytes;
    uint8_t* frame;
    uint32_t display_type;
};

typedef void HAL_FrameCallback(const HAL_DisplayDescriptor* descriptor);

extern "C" {
void HAL_InitDisplay(void);
void HAL_StopDisplay(void);
void HAL_StartDisplayTimer(void);
// The driver's own six operations for the panel (the 4-bit colour set for
// panel type 2, else the 1-bit page set, whose horizontal line leaves out
// x2) with the MMI's glyph lookup; returns the frame's width in pixels.
uint32_t HAL_GetDriverDrawOps(Pw_DrawOps* ops);
void HAL_ClearFrame(bool dark);
bool HAL_IsColourDisplay(void);
bool HAL_HasDisplay(void);
void HAL_SetDisplayFlip(uint32_t on);
void HAL_ToggleDisplayFlip(void);
uint32_t HAL_GetDisplayFlip(void);
void HAL_SetDisplayType(uint32_t type);
void HAL_SetDisplayTypeTemporary(uint32_t type);
void HAL_RestoreDisplayType(void);
uint32_t UIMMI_GetDisplayType(void);
bool HAL_IsDisplayType3or4(void);
void HAL_SetType3Override(bool flag);
void HAL_LoadDisplaySettings(void);
// Forwarders for the MMI: the display module's frame send and the GUI's
// display-update service.
void HAL_ForwardDisplayService(void);
void HAL_ForwardDisplayUpdate(uint32_t full);
void HAL_SetFrameCallback(HAL_FrameCallback* callback);
void HAL_FrameComplete(void);

// Inspection and test aids.
const HAL_DisplayDescriptor* HAL_GetFrameDescriptor(void);
uint32_t HAL_GetFrameBytes(void);
uint8_t HAL_GetMirrored(void);
void HAL_DisplayResetForTest(void);
}
