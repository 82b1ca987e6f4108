// Stand-in for the MMI engine's display services until the MMI engine is
// built: the panel is the monochrome 128 x 64 one, frames go to it whole
// through the panel controller, and the settings locks leave everything to
// the user. Tests set the reported panel and the locks through the hooks.
#include "mmi/uimmi_display.h"

#include "drivers/lcd_fb.h"
#include "drivers/lcdctl.h"
#include "drivers/mono_lcd.h"
#include "drivers/spibus.h"

namespace {

constexpr uint32_t kLockNone = 0xFF;
constexpr uint32_t kSettings = 8;

struct Geometry {
    uint32_t type;
    uint16_t width;
    uint16_t height;
};

Geometry g_panel = {1, MONO_LCD_WIDTH, MONO_LCD_PAGES * 8};  // what the panel side reports
Geometry g_descriptor = {};
bool g_read = false;
uint32_t g_default_installs = 0;
uint32_t g_indication_table = 0;
const uint8_t* g_frame = nullptr;
uint32_t g_illumination = 0;
uint8_t g_lock[kSettings][2] = {};
uint8_t g_engine_mode = 0;
uint32_t g_rotation = 0;

void ClearLocks() {
    for (auto& l : g_lock) l[0] = l[1] = kLockNone;
}
[[maybe_unused]] const bool g_locks_cleared = (ClearLocks(), true);

uint32_t Lock(uint32_t setting, uint32_t copy, uint32_t fallback) {
    if (setting >= kSettings || g_lock[setting][copy] == kLockNone) return fallback;
    return g_lock[setting][copy];
}

}  // namespace

extern "C" {

void UIMMI_StartDisplay(void) {
    if (!SPIBUS_IsInitialised()) return;
    LCDCTL_Init();
    LCDCTL_Start();
    LCDCTL_Sleep();
    HAL_InitDisplay();
    HAL_LoadDisplaySettings();
}

void UIMMI_GetDisplayGeometry(uint32_t* type, uint16_t* width, uint16_t* height, uint16_t* height_bytes) {
    if (!g_read) {
        g_descriptor = g_panel;
        g_read = true;
    }
    *type = g_descriptor.type;
    *width = g_descriptor.width;
    *height = g_descriptor.height;
    *height_bytes = static_cast<uint16_t>((g_descriptor.height + 7) / 8);
}

void UIMMI_InstallDefaultDisplayDescriptor(void) {
    if (g_descriptor.type != 0 || g_default_installs != 0) return;
    g_descriptor = {1, 96, 60};
    g_read = true;
    ++g_default_installs;
}

void UIMMI_SelectIndicationTable(uint32_t alternative) { g_indication_table = alternative; }

void UIMMI_TakeFrameBuffer(const uint8_t* frame) {
    g_frame = frame;
    if (LCDCTL_IsStarted()) UIMMI_SendFrame();
}

// Only a frame of the panel's own shape goes out: the monochrome 128-column
// panel of eight pages (the default descriptor's smaller frame would be read
// past its end).
void UIMMI_SendFrame(void) {
    const bool panel_shape = g_descriptor.type != 0 && g_descriptor.type != 2 &&
                             g_descriptor.width == MONO_LCD_WIDTH && (g_descriptor.height + 7) / 8 == MONO_LCD_PAGES;
    if (g_frame != nullptr && panel_shape) LCDCTL_WritePages(0, MONO_LCD_PAGES, g_frame);
}

void UIMMI_StopDisplay(void) {
    g_frame = nullptr;
    LCDCTL_Sleep();
}

void UIMMI_StartPanelController(void) { LCDCTL_Start(); }

void UIMMI_SetDisplayIllumination(uint32_t level) { g_illumination = level; }

const Pw_Glyph* UIMMI_GetGlyph(Pw_Window* /*window*/, const Pw_Font* /*font*/, uint32_t /*character*/) {
    return nullptr;  // no fonts yet
}

uint32_t UIMMI_GetSettingLock(uint32_t setting, uint32_t fallback) { return Lock(setting, 0, fallback); }
uint32_t UIMMI_GetSettingLockAlt(uint32_t setting, uint32_t fallback) { return Lock(setting, 1, fallback); }
uint8_t UIMMI_GetEngineModeFlag(void) { return g_engine_mode; }
void UIMMI_SetRotationFlag(uint32_t flag) { g_rotation = flag; }

void UIMMI_SetPanelForTest(uint32_t type, uint16_t width, uint16_t height) {
    g_panel = {type, width, height};
    g_read = false;
}

void UIMMI_SetSettingLockForTest(uint32_t setting, uint8_t lock, uint8_t alt_lock) {
    if (setting < kSettings) {
        g_lock[setting][0] = lock;
        g_lock[setting][1] = alt_lock;
    }
}

void UIMMI_SetEngineModeFlagForTest(uint8_t flag) { g_engine_mode = flag; }
uint32_t UIMMI_GetRotationFlag(void) { return g_rotation; }
uint32_t UIMMI_GetIndicationTable(void) { return g_indication_table; }
uint32_t UIMMI_GetDisplayIllumination(void) { return g_illumination; }
const uint8_t* UIMMI_GetRegisteredFrame(void) { return g_frame; }
uint32_t UIMMI_DefaultDescriptorInstalls(void) { return g_default_installs; }

void UIMMI_DisplayResetForTest(void) {
    g_panel = {1, MONO_LCD_WIDTH, MONO_LCD_PAGES * 8};
    g_descriptor = {};
    g_read = false;
    g_default_installs = 0;
    g_indication_table = 0;
    g_frame = nullptr;
    g_illumination = 0;
    ClearLocks();
    g_engine_mode = 0;
    g_rotation = 0;
}

}  // extern "C"
