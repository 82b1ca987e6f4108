// Stand-in until the screens' knob owner, the display-mode layer's knob flags and the status row's knob element land
// Weak recording forms: each records its call by name with its first two
// number arguments; the knob screen is a fixed token so that redirected
// turns reach UISCR_KnobInput.
#include "mmi/standin_knob_links.h"

#include "system/util_standin_log.h"

namespace {
int g_knob_screen_token;
}  // namespace

extern "C" {

__attribute__((weak)) void* UISCR_GetKnobScreen(void) {
    STANDIN_Call("UISCR_GetKnobScreen", nullptr);
    return &g_knob_screen_token;
}
__attribute__((weak)) void UISCR_KnobInput(void*, uint32_t code, uint32_t position) {
    STANDIN_Call("UISCR_KnobInput", nullptr, code, position);
}
__attribute__((weak)) void UISCR_KnobDisplayAction(uint32_t function_class, uint32_t value) {
    STANDIN_Call("UISCR_KnobDisplayAction", nullptr, function_class, value);
}
__attribute__((weak)) void UIMMI_ClearDisplayModeFlag1(void) { STANDIN_Call("UIMMI_ClearDisplayModeFlag1", nullptr); }
__attribute__((weak)) void UIMMI_ClearDisplayModeFlag2(void) { STANDIN_Call("UIMMI_ClearDisplayModeFlag2", nullptr); }
__attribute__((weak)) void UIMMI_RefreshKnobStatusRow(void) { STANDIN_Call("UIMMI_RefreshKnobStatusRow", nullptr); }

}
