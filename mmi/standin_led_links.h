// Stand-in until the indications, indication requests, UI options, alert states, programmable keys and the display-mode service land
// What the illumination, the alert pattern sequencer and the notices call in
// those neighbours and find nowhere yet. Every definition is weak and records
// its call in the stand-in call log (name, then up to two values), so the
// module that lands with the real function replaces it at link time. The
// one-time notices 1..5 answer "pending" until marked shown.
#pragma once

#include <cstdint>

extern "C" {
// Declared here for the callers; the weak definitions of the first four
// live with the other stand-ins of the MMI's neighbours.
void UIMMI_SetSlotIndicationOn(uint32_t code);
void GUI_PopupText(uint32_t text);
void UIMMI_DisplayModeService(uint32_t kind, uint32_t value);
void UIMMI_SetTypedIndicationOn(uint32_t indication, uint8_t node);
void UIMMI_SetTypedIndicationOff(uint32_t indication, uint8_t node);
void GUI_RequestStatusBarRefresh(uint32_t slot);
// Defined (weak) in standin_led_links.cpp.
void UIMMI_SetSlotIndicationOff(uint32_t code);

// Tests: the one-time notices 1..5 pending again.
void STANDIN_LedLinksReset(void);
}

// The display-mode service's kinds that the notices use.
inline constexpr uint32_t UIMMI_DMS_NOTICE_FLAG = 0x100;    // value: flag byte | (on << 8) | (show << 16)
inline constexpr uint32_t UIMMI_DMS_SCREEN_NOTICE = 0x101;  // value: the screen-layer notice flag
