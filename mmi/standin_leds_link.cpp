// Stand-in until the status LEDs land (the MMI's LED layer)
// Weak least forms of the LED layer the indications drive: LEDs 6, 7 and 8
// count as fitted (the board's dual-colour LED), switching does nothing.
#include "mmi/uimmi_leds.h"

extern "C" {
__attribute__((weak)) void UIMMI_LedsInit(void) {}
__attribute__((weak)) uint8_t UIMMI_IsLedFitted(uint32_t led) { return led >= 6 && led <= 8 ? 1 : 0; }
__attribute__((weak)) void UIMMI_LedOn(uint32_t, uint32_t, uint32_t, uint32_t) {}
__attribute__((weak)) void UIMMI_LedOff(uint32_t) {}
}
