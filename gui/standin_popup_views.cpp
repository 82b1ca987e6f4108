// Stand-in until the position display and the service activity notice are built
// Weak recording forms (see the header).
#include "gui/standin_popup_views.h"

#include "system/util_standin_log.h"

extern "C" {

__attribute__((weak)) void GUI_PositionDisplayOn(uint32_t on) { STANDIN_Call("GUI_PositionDisplayOn", nullptr, on); }
__attribute__((weak)) void GUI_PositionDisplayOff(void) { STANDIN_Call("GUI_PositionDisplayOff", nullptr); }
__attribute__((weak)) int GUI_PositionShowNew(Pw_Window*, const OS_Message*) {
    STANDIN_Call("GUI_PositionShowNew", nullptr);
    return 0;
}
__attribute__((weak)) void GUI_PaintPosition(Pw_GC*) { STANDIN_Call("GUI_PaintPosition", nullptr); }
__attribute__((weak)) void GUI_ShowServiceActivity(Pw_Window*) { STANDIN_Call("GUI_ShowServiceActivity", nullptr); }
__attribute__((weak)) int GUI_ServiceNoticeSignal(Pw_Window*, const OS_Message*) {
    STANDIN_Call("GUI_ServiceNoticeSignal", nullptr);
    return 0;
}

}  // extern "C"
