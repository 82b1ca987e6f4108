// Stand-in until the screens' knob owner, the display-mode layer's knob flags, the status row's knob element and the user requests land
// Weak recording forms: each records its call by name with its first two
// number arguments; the knob screen is a fixed token so that redirected
// turns reach UISCR_KnobInput.
#include "mmi/standin_knob_links.h"

#include "system/util_standin_log.h"

namespace {
int g_knob_screen_token;
STANDIN_UserRequest g_last_request;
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
__attribute__((weak)) void UIMMI_SendUserRequest(uint32_t kind, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                                 uint32_t e, uint32_t f) {
    g_last_request = STANDIN_UserRequest{kind, a, b, c, d, e, f};
    STANDIN_Call("UIMMI_SendUserRequest", nullptr, kind, a);
}

STANDIN_UserRequest STANDIN_LastUserRequest(void) { return g_last_request; }
}
