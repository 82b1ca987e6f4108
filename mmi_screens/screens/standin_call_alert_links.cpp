// Stand-in until the entry screens, the list-selection screens and the menu hooks are built.
#include "mmi_screens/screens/standin_call_alert_links.h"

#include "mmi_screens/screens/uiscr_menu_hooks.h"
#include "system/util_standin_log.h"

extern "C" {

void GUI_PostEntryAction(uint16_t record_value, const char*, uint32_t b, uint32_t, uint32_t, uint32_t, uint32_t) {
    STANDIN_Call("GUI_PostEntryAction", nullptr, record_value, b);
}


void UISCR_OpenDialModeCFromKey(uint32_t key) { STANDIN_Call("UISCR_OpenDialModeCFromKey", nullptr, key); }
void UISCR_SetPendingListMove(uint32_t move) { STANDIN_Call("UISCR_SetPendingListMove", nullptr, move); }
uint32_t UISCR_ComposeViewValue(uint32_t a) {
    STANDIN_Call("UISCR_ComposeViewValue", nullptr, a);
    return 0;
}

}  // extern "C"
