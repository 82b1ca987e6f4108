// The MMI engine's display: the display descriptor (the local LCD as the
// panel driver describes it, or a remote unit's display announced over the
// group-0x1C messages), display illumination and display commands, the
// panel's draw buffer, and the few MMI settings the display driver consults.
// The frame buffer and its mirroring to a remote display: uimmi_framebuffer.h.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "mmi/uimmi_indications.h"  // the indication table the display start selects
#include "mmi/uimmi_locks.h"  // the setting locks the driver consults
#include "system/os_msg.h"

struct Pw_Window;
struct Pw_Font;
struct Pw_Glyph;

inline constexpr uint32_t UIMMI_SETTING_ROTATION = 3;

// Display messages of group 0x1C (to and from the "PERS task").
inline constexpr uint16_t UIMMI_MSG_DISPLAY_QUERY = 0x1CB1;
inline constexpr uint16_t UIMMI_MSG_DISPLAY_DESCRIPTION = 0x1CB2;
inline constexpr uint16_t UIMMI_MSG_SCREEN_UPDATE = 0x1CB3;
inline constexpr uint16_t UIMMI_MSG_DISPLAY_COMMAND = 0x1CB4;
inline constexpr uint16_t UIMMI_MSG_DISPLAY_REPLY = 0x1CB5;
inline constexpr uint16_t UIMMI_DISPLAY_QUERY_BYTES = 16;
inline constexpr uint16_t UIMMI_DISPLAY_DESCRIPTION_BYTES = 28;
inline constexpr uint16_t UIMMI_SCREEN_UPDATE_BYTES = 1300;
inline constexpr uint16_t UIMMI_DISPLAY_COMMAND_BYTES = 20;
inline constexpr uint16_t UIMMI_DISPLAY_REPLY_BYTES = 20;
// Field offsets from the message start (the address block is at 8).
inline constexpr uint32_t UIMMI_DISPLAY_SOURCE_NODE_AT = 10;
inline constexpr uint32_t UIMMI_DISPLAY_BODY_AT = 12;

// Display commands (0x1CB4).
inline constexpr uint32_t UIMMI_DISPLAY_CMD_PANEL = 0;  // argument 0 restart, 1 off, 2 mode off, 3 mode on
inline constexpr uint32_t UIMMI_DISPLAY_CMD_ILLUMINATION = 1;
inline constexpr uint32_t UIMMI_DISPLAY_CMD_LEVEL = 2;
inline constexpr uint32_t UIMMI_DISPLAY_CMD_VALUE = 3;
inline constexpr uint32_t UIMMI_DISPLAY_CMD_FILL = 4;
inline constexpr uint32_t UIMMI_DISPLAY_CMD_QUERY_VALUE = 5;
inline constexpr uint32_t UIMMI_DISPLAY_CMD_OPTION = 6;

inline constexpr uint16_t UIMMI_NO_LEVEL = 0xFFFF;
inline constexpr uint16_t UIMMI_ANNOUNCED_PANEL_VALUE = 50;

struct UIMMI_DisplayDescriptor {
    uint16_t width;  // pixels
    uint16_t height;
    uint16_t scale_numerator;
    uint16_t scale_denominator;
    uint32_t type;  // 0 none, 1 and 2 displays (a local panel reports 1)
    uint8_t flag;
    uint8_t highest_level;  // of the illumination
    uint16_t panel_value;
};
static_assert(sizeof(UIMMI_DisplayDescriptor) == 16);

extern "C" {
// ---- descriptor
// Reads the descriptor from the panel driver; with a display type, starts
// the panel's display and makes the display ready.
void UIMMI_InitDisplayDescriptor(void);
// Type, width, height and height in 8-row bytes (rounded up); the
// descriptor is read from the panel driver on first use.
void UIMMI_GetDisplayGeometry(uint32_t* type, uint16_t* width, uint16_t* height, uint16_t* height_bytes);
uint16_t UIMMI_GetDisplayWidth(void);
uint16_t UIMMI_GetDisplayHeight(void);
uint16_t UIMMI_GetDisplayHeightBytes(void);
// numerator / denominator; 1.0 when the denominator is 0.
float UIMMI_GetDisplayScale(void);
uint32_t UIMMI_IsLocalDisplayStarted(void);
// Without a display type: type 1, highest level 0, 96 x 60, scale 1/1.
void UIMMI_SetDefaultDisplayDescriptor(void);
void UIMMI_InstallDefaultDisplayDescriptor(void);  // the same

// ---- illumination and commands
void UIMMI_SetDisplayIllumination(uint32_t level);
void UIMMI_ApplyDisplayDescription(const OS_Message* msg);  // 0x1CB2
void UIMMI_AnswerDisplayQuery(const OS_Message* msg);       // 0x1CB1
void UIMMI_AnnounceDisplay(void);
void UIMMI_HandleDisplayCommand(const OS_Message* msg);  // 0x1CB4
void UIMMI_HandleDisplayReply(const OS_Message* msg);    // 0x1CB5
void UIMMI_DisplayOff(void);
void UIMMI_DisplayOn(void);
void UIMMI_SetDisplayLevelSetting(uint32_t level, uint8_t node);
void UIMMI_PostDisplayQuery(uint8_t value);
void UIMMI_PostDisplayCommand(uint32_t command, uint8_t argument);
void UIMMI_PostDisplayReply(uint32_t value, uint8_t argument);

// ---- the panel's draw buffer
// Registers the buffer frame rows are copied into, restarts the panel with
// the stored panel value and refreshes it. A null buffer is a fatal stop.
void UIMMI_SetLcdDrawBuffer(uint8_t* buffer);
void UIMMI_ClearLcdDrawBuffer(void);
void UIMMI_RestartPanel(void);
// The panel driver's refresh, while a draw buffer is registered.
void UIMMI_RefreshPanel(void);
// Copies row_count rows of width bytes into the draw buffer and refreshes;
// too few rows (529) or another width (530) are reported, and what fits is
// copied.
void UIMMI_CopyFrameToLcd(const uint8_t* const* rows, uint32_t row_count, uint32_t width);
// Older names of the same operations.
void UIMMI_TakeFrameBuffer(uint8_t* frame);
void UIMMI_SendFrame(void);
void UIMMI_StopDisplay(void);

// ---- the display start of the MMI and the settings the driver consults
// The panel's descriptor read (the local LCD started), then the frame
// buffer allocated (its cleared frame goes to the panel) and the stored
// rotation applied. Only with the bus running.
void UIMMI_StartDisplay(void);
void UIMMI_StartPanelController(void);
uint8_t UIMMI_GetEngineModeFlag(void);
// The display flip as the keys see it: a stored latch.
void UIMMI_SetRotationFlag(uint32_t flag);  // the same
// The device's glyph lookup (the themes, uimmi_theme.h).
const Pw_Glyph* UIMMI_GetGlyph(Pw_Window* window, const Pw_Font* font, uint32_t character);

// ---- test hooks and inspection
// Forget the descriptor read so far (the next use reads the panel again).
void UIMMI_ForgetDisplayDescriptor(void);
const UIMMI_DisplayDescriptor* UIMMI_GetDisplayDescriptorForTest(void);
uint32_t UIMMI_IsDisplayReady(void);
uint32_t UIMMI_IsRemoteDisplayPresent(void);
void UIMMI_SetEngineModeFlagForTest(uint8_t flag);
uint32_t UIMMI_GetRotationFlag(void);
// The current display illumination level.
uint32_t UIMMI_GetDisplayIllumination(void);
uint16_t UIMMI_GetRememberedIllumination(void);
const uint8_t* UIMMI_GetRegisteredFrame(void);
uint32_t UIMMI_DefaultDescriptorInstalls(void);
void UIMMI_DisplayResetForTest(void);
}
