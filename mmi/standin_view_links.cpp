// Stand-in until the call view state, indication requests, typed indications, knob functions, the programmable keys' names, the status bar's refresh and relayout, the screens' one-byte values and the engine's party byte land.
#include "mmi/standin_view_links.h"

#include "mmi/uimmi_engine.h"
#include "system/util_standin_log.h"

namespace {
constexpr uint8_t kNoSelectedNode = 12;
}  // namespace

extern "C" {
__attribute__((weak)) void UIMMI_RefreshNameNotice(const char* text) {
    STANDIN_Call("UIMMI_RefreshNameNotice", nullptr, text == nullptr ? 0 : 1);
}
__attribute__((weak)) void GUI_SetChannelMenuByte(uint8_t value) {
    STANDIN_Call("GUI_SetChannelMenuByte", nullptr, value);
}
__attribute__((weak)) void UISCR_SetOneByteSetting(uint8_t value) {
    STANDIN_Call("UISCR_SetOneByteSetting", nullptr, value);
}
__attribute__((weak)) void UIMMI_StorePartyReportByte(uint8_t value) {
    STANDIN_Call("UIMMI_StorePartyReportByte", nullptr, value);
}
__attribute__((weak)) bool UIMMI_HasSelectedNode(void) { return UIMMI_GetSelectedNode() != kNoSelectedNode; }
}
