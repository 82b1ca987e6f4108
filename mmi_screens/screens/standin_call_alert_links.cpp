// Stand-in until the menu hooks are built.
#include "mmi_screens/screens/standin_call_alert_links.h"

#include "mmi_screens/screens/uiscr_menu_hooks.h"
#include "system/util_standin_log.h"

extern "C" {

uint32_t UISCR_ComposeViewValue(uint32_t a) {
    STANDIN_Call("UISCR_ComposeViewValue", nullptr, a);
    return 0;
}

}  // extern "C"
