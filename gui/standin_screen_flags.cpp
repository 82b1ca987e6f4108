// Stand-in until the GUI toolkit's screen flags (the flag bytes that offer menu nodes 67..72) land
#include "gui/standin_screen_flags.h"

#include "system/util_standin_log.h"

namespace {

uint8_t g_flags[6] = {};

uint8_t Read(const char* name, uint32_t index) {
    STANDIN_Call(name, nullptr, index);
    return g_flags[index];
}

}  // namespace

extern "C" {

uint8_t GUI_ScreenFlagA(void) { return Read("GUI_ScreenFlagA", 0); }
uint8_t GUI_ScreenFlagB(void) { return Read("GUI_ScreenFlagB", 1); }
uint8_t GUI_ScreenFlagC(void) { return Read("GUI_ScreenFlagC", 2); }
uint8_t GUI_ScreenFlagD(void) { return Read("GUI_ScreenFlagD", 3); }
uint8_t GUI_ScreenFlagE(void) { return Read("GUI_ScreenFlagE", 4); }
uint8_t GUI_ScreenFlagF(void) { return Read("GUI_ScreenFlagF", 5); }

void GUI_ScreenFlagSetForTest(uint32_t index, uint8_t value) {
    if (index < 6) g_flags[index] = value;
}

void GUI_ScreenFlagsResetForTest(void) {
    for (uint8_t& f : g_flags) f = 0;
}

}  // extern "C"
