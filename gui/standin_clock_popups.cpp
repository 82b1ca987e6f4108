// Stand-in until the pop-up requests are built (see the header).
#include "gui/standin_clock_popups.h"

#include "system/util_standin_log.h"

extern "C" {
__attribute__((weak)) Pw_Window* GUI_HandlePopupRequest(const OS_Message* request, Pw_Window*) {
    STANDIN_Call("GUI_HandlePopupRequest", request);
    return nullptr;
}
}
