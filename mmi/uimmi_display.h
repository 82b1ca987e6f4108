// The MMI engine's display services used by the frame-buffer driver: the
// panel's geometry, the frame hand-over to the panel controller, and the
// few MMI settings the driver consults.
// Runs in the "UIMMI_ENGINE task" (engine start, frame-buffer driver).
#pragma once

#include <cstdint>

struct Pw_Window;
struct Pw_Font;
struct Pw_Glyph;

inline constexpr uint32_t UIMMI_SETTING_ROTATION = 3;

extern "C" {
// The display start of the MMI: the panel controller set up, initialised
// and put to sleep, then the frame buffer allocated (its cleared frame goes
// to the panel) and the stored rotation applied. Only with the bus running.
void UIMMI_StartDisplay(void);
// Panel type (0 none, 2 colour 4-bit, else monochrome), width, height and
// height in 8-row pages (rounded up).
void UIMMI_GetDisplayGeometry(uint32_t* type, uint16_t* width, uint16_t* height, uint16_t* height_bytes);
// Without a known panel type: a default descriptor (type 1, 96 x 60), once.
void UIMMI_InstallDefaultDisplayDescriptor(void);
void UIMMI_SelectIndicationTable(uint32_t alternative);
// Registers the frame buffer (null: none) and sends it when the panel
// controller is up.
void UIMMI_TakeFrameBuffer(const uint8_t* frame);
void UIMMI_SendFrame(void);
void UIMMI_StopDisplay(void);
void UIMMI_StartPanelController(void);
void UIMMI_SetDisplayIllumination(uint32_t level);
const Pw_Glyph* UIMMI_GetGlyph(Pw_Window* window, const Pw_Font* font, uint32_t character);
// 0 forced on, 1 forced off, 2 left to the user.
uint32_t UIMMI_GetSettingLock(uint32_t setting, uint32_t fallback);
uint32_t UIMMI_GetSettingLockAlt(uint32_t setting, uint32_t fallback);
uint8_t UIMMI_GetEngineModeFlag(void);
void UIMMI_SetRotationFlag(uint32_t flag);

// ---- test hooks and inspection
// The descriptor the panel side reports (as if read from the panel).
void UIMMI_SetPanelForTest(uint32_t type, uint16_t width, uint16_t height);
// Lock of a setting (first and second copy); 0xFF = the caller's default.
void UIMMI_SetSettingLockForTest(uint32_t setting, uint8_t lock, uint8_t alt_lock);
void UIMMI_SetEngineModeFlagForTest(uint8_t flag);
uint32_t UIMMI_GetRotationFlag(void);
uint32_t UIMMI_GetIndicationTable(void);
uint32_t UIMMI_GetDisplayIllumination(void);
const uint8_t* UIMMI_GetRegisteredFrame(void);
uint32_t UIMMI_DefaultDescriptorInstalls(void);
void UIMMI_DisplayResetForTest(void);
}
