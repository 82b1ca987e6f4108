// Stand-in until the activity indicator, the call-state notices, the status
// menus and the Bluetooth screens are built (see the header).
#include "mmi/standin_bt_links.h"

#include "system/util_standin_log.h"

extern "C" {
__attribute__((weak)) void GUI_StartActivity(uint32_t mask) { STANDIN_Call("GUI_StartActivity", nullptr, mask); }
__attribute__((weak)) void GUI_StopActivity(uint32_t mask) { STANDIN_Call("GUI_StopActivity", nullptr, mask); }
__attribute__((weak)) uint32_t GUI_ShowCallNotice(uint32_t kind, const char*, uint32_t value, uint32_t) {
    STANDIN_Call("GUI_ShowCallNotice", nullptr, kind, value);
    return 0;
}
__attribute__((weak)) void GUI_OpenStatusMenuLocal(void) { STANDIN_Call("GUI_OpenStatusMenuLocal", nullptr); }
__attribute__((weak)) void UISCR_OpenBtScreen316(void) { STANDIN_Call("UISCR_OpenBtScreen316", nullptr); }
}
