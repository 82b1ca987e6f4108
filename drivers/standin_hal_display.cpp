// Stand-in until the board drivers' display calls are built (see the header).
#include "drivers/standin_hal_display.h"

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
uint32_t g_noop_count[HAL_NOOP_COUNT] = {};
uint32_t g_noop_last[HAL_NOOP_COUNT] = {};

void Record(HAL_DisplayNoOp call, uint32_t value) {
    ++g_noop_count[call];
    g_noop_last[call] = value;
}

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
    out->flag = 0;
    out->highest_level = g_highest;
    out->panel_value = HAL_LCD_PANEL_VALUE;
}

uint32_t HAL_IsDisplayFitted(void) { return g_panel.type != 0 ? 1 : 0; }

void HAL_StartDisplay(void) { DISP_Start(); }

void HAL_SetPanelDrawBuffer(const uint8_t* buffer) { DISP_SetFrameBuffer(buffer); }

void HAL_ReleasePanelDrawBuffer(void) { DISP_Release(); }

void HAL_RefreshPanel(void) {
    if (PanelShaped()) DISP_Refresh();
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

void HAL_SetPanelLevel(uint32_t level) { Record(HAL_NOOP_SET_PANEL_LEVEL, level); }
void HAL_SetPanelValue(uint32_t value) { Record(HAL_NOOP_SET_PANEL_VALUE, value); }
void HAL_SetPanelOption(uint32_t on) { Record(HAL_NOOP_SET_PANEL_OPTION, on); }
void HAL_SetPanelFlag(void) { Record(HAL_NOOP_SET_PANEL_FLAG, 1); }
void HAL_SetPanelPower(uint32_t on) { Record(HAL_NOOP_SET_PANEL_POWER, on); }
void HAL_SetPanelMode(uint32_t flag) { Record(HAL_NOOP_SET_PANEL_MODE, flag); }
uint8_t HAL_GetPanelState(void) { return static_cast<uint8_t>(HAL_GetPanelValue()); }

void UIMMI_SetPanelForTest(uint32_t type, uint16_t width, uint16_t height) {
    g_panel = {type, width, height};
    UIMMI_ForgetDisplayDescriptor();
}

void HAL_SetHighestLevelForTest(uint8_t level) {
    g_highest = level;
    UIMMI_ForgetDisplayDescriptor();
}

uint32_t HAL_DisplayNoOpCount(HAL_DisplayNoOp call) { return call < HAL_NOOP_COUNT ? g_noop_count[call] : 0; }
uint32_t HAL_DisplayNoOpLast(HAL_DisplayNoOp call) { return call < HAL_NOOP_COUNT ? g_noop_last[call] : 0; }
uint32_t HAL_GetIlluminationForTest(void) { return g_illumination; }
HAL_FrameObserver* HAL_GetFrameObserverForTest(void) { return g_observer; }

void HAL_DisplayStandInResetForTest(void) {
    g_panel = kLcd;
    g_highest = HAL_LCD_HIGHEST_LEVEL;
    g_observer = nullptr;
    g_illumination = 0;
    for (uint32_t i = 0; i < HAL_NOOP_COUNT; ++i) g_noop_count[i] = g_noop_last[i] = 0;
}

}  // extern "C"
