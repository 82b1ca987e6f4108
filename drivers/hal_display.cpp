// Stand-in until the board drivers' display calls are built (see the header).
#include "drivers/hal_display.h"

#include <cyg/kernel/kapi.h>

#include "drivers/lcd_fb.h"
#include "drivers/lcdctl.h"
#include "drivers/panel_display.h"
#include "drivers/panel_ind.h"
#include "system/syserr.h"

namespace {

struct Panel {
    uint32_t type;
    uint16_t width;
    uint16_t height;
};
constexpr Panel kLcd = {1, HAL_LCD_WIDTH, HAL_LCD_HEIGHT};

Panel g_panel = kLcd;
uint8_t g_highest = HAL_LCD_HIGHEST_LEVEL;
HAL_FrameObserver* g_observer = nullptr;
uint32_t g_illumination = 0;
constexpr HAL_PanelSettings kSettingsAtStart = {0, 0, 0, 1, 0};
HAL_PanelSettings g_settings = kSettingsAtStart;
HAL_PanelHook* g_panel_hook = nullptr;

// The panel's own shape: monochrome, 128 columns, 8 pages. Another
// descriptor's frame (the 96 x 60 default's) would be read past its end.
bool PanelShaped() {
    const HAL_DisplayDescriptor* fb = HAL_GetFrameDescriptor();
    return fb->frame != nullptr && fb->panel_type != HAL_PANEL_NONE && fb->panel_type != HAL_PANEL_COLOUR &&
           fb->width == HAL_LCD_WIDTH && fb->height_bytes == HAL_LCD_PAGES;
}

}  // namespace

extern "C" {

void HAL_GetDisplayDescriptor(UIMMI_DisplayDescriptor* out) {
    *out = UIMMI_DisplayDescriptor{};
    if (g_panel.type == 0) return;
    out->width = g_panel.width;
    out->height = g_panel.height;
    out->scale_numerator = HAL_LCD_SCALE;
    out->scale_denominator = HAL_LCD_SCALE;
    out->type = g_panel.type;
    out->flag = g_settings.flag;
    out->highest_level = g_highest;
    out->panel_value = HAL_LCD_PANEL_VALUE;
}

uint32_t HAL_IsDisplayFitted(void) { return g_panel.type != 0 ? 1 : 0; }

void HAL_StartDisplay(void) { DISP_Start(); }

void HAL_SetPanelDrawBuffer(const uint8_t* buffer) { DISP_SetFrameBuffer(buffer); }

void HAL_ReleasePanelDrawBuffer(void) { DISP_Release(); }

void HAL_RefreshPanel(void) {
    if (g_settings.mode != 0 && PanelShaped()) DISP_Refresh();
}

// Waking needs the panel controller's lock, which only its start creates.
void HAL_RestartPanel(uint16_t value) {
    if (LCDCTL_IsStarted()) DISP_Wake(static_cast<uint8_t>(value > 0xFF ? 0xFF : value));
}

uint16_t HAL_GetPanelValue(void) { return DISP_GetContrastLevel(); }

void HAL_SetDisplayIllumination(uint32_t level) {
    g_illumination = level;
    IND_SetIndicatorA(level);
}

void HAL_RegisterFrameObserver(HAL_FrameObserver* observer) {
    cyg_scheduler_lock();
    g_observer = observer;
    cyg_scheduler_unlock();
}

void HAL_PushFrame(uint32_t /*argument*/) {
    HAL_RefreshPanel();
    if (g_observer == nullptr || !PanelShaped()) return;
    const HAL_DrawnFrame frame = {HAL_LCD_WIDTH, HAL_LCD_PAGES, HAL_GetFrameDescriptor()->frame};
    g_observer(&frame);
}

void HAL_FillDisplay(uint32_t on) {
    HAL_ClearFrame(on != 0);
    HAL_RefreshPanel();
}

void HAL_RestartDisplay(void) {
    UIMMI_RestartPanel();
    UIMMI_RefreshPanel();
}

void HAL_SetPanelLevel(uint32_t level) {
    if (level <= HAL_LCD_HIGHEST_LEVEL) g_settings.level = static_cast<uint8_t>(level);
}
void HAL_SetPanelValue(uint32_t value) { g_settings.value = value; }
void HAL_SetPanelOption(uint32_t on) { g_settings.option = on != 0 ? 1 : 0; }
void HAL_SetPanelFlag(void) { g_settings.flag = 1; }

// The sleep and wake sequences need the controller, which only its start
// installs; before that only the mode is kept.
void HAL_SetPanelPower(uint32_t on) {
    const uint8_t mode = on != 0 ? 1 : 0;
    if (mode == g_settings.mode) return;
    g_settings.mode = mode;
    if (!LCDCTL_IsStarted()) return;
    if (mode == 0) {
        LCDCTL_Sleep();
        return;
    }
    HAL_RestartPanel(DISP_GetContrastLevel());
    HAL_RefreshPanel();
}

void HAL_SetPanelMode(uint32_t flag) { HAL_SetPanelPower(flag); }
uint8_t HAL_GetPanelState(void) { return static_cast<uint8_t>(HAL_GetPanelValue()); }

void HAL_SetPanelHook(HAL_PanelHook* hook) {
    cyg_scheduler_lock();
    g_panel_hook = hook;
    cyg_scheduler_unlock();
}
HAL_PanelHook* HAL_GetPanelHook(void) { return g_panel_hook; }
void HAL_GetPanelSettings(HAL_PanelSettings* out) { *out = g_settings; }

void UIMMI_SetPanelForTest(uint32_t type, uint16_t width, uint16_t height) {
    g_panel = {type, width, height};
    UIMMI_ForgetDisplayDescriptor();
}

void HAL_SetHighestLevelForTest(uint8_t level) {
    g_highest = level;
    UIMMI_ForgetDisplayDescriptor();
}

HAL_PanelHook* HAL_PanelHookForTest(void) { return g_panel_hook; }
uint32_t HAL_GetIlluminationForTest(void) { return g_illumination; }
HAL_FrameObserver* HAL_GetFrameObserverForTest(void) { return g_observer; }

void HAL_DisplayServicesResetForTest(void) {
    g_panel = kLcd;
    g_highest = HAL_LCD_HIGHEST_LEVEL;
    g_observer = nullptr;
    g_illumination = 0;
    g_settings = kSettingsAtStart;
    g_panel_hook = nullptr;
}

}  // extern "C"
