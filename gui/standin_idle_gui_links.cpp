// Stand-in until the GUI toolkit's entry signal handling, the information-list stepping, the dialog close, the notice step and the single-instance screen refresh exist.
#include "gui/standin_idle_gui_links.h"

#include "system/util_standin_log.h"

extern "C" {

void GUI_EntrySignal(uint8_t a, uint8_t b, const uint8_t*) { STANDIN_Call("GUI_EntrySignal", nullptr, a, b); }
int GUI_AcceptEntrySignal(const OS_Message* msg) {
    STANDIN_Call("GUI_AcceptEntrySignal", msg);
    return 0;
}
void GUI_StepInfoList(UISCR_MainRecord*, uint32_t list, int32_t delta, uint32_t) {
    STANDIN_Call("GUI_StepInfoList", nullptr, list, static_cast<uint32_t>(delta));
}
void GUI_CloseDialog(void) { STANDIN_Call("GUI_CloseDialog", nullptr); }
void GUI_ClearNoticeStep(Pw_Window*) { STANDIN_Call("GUI_ClearNoticeStep", nullptr); }
void GUI_RefreshSingleInstanceScreens(void) { STANDIN_Call("GUI_RefreshSingleInstanceScreens", nullptr); }

}  // extern "C"
