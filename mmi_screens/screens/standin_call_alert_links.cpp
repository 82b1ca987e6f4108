// Stand-in until the entry screens and the node list screens are built.
#include "mmi_screens/screens/standin_call_alert_links.h"

#include "system/util_standin_log.h"

extern "C" {

void GUI_PostEntryAction(uint16_t record_value, const char*, uint32_t b, uint32_t, uint32_t, uint32_t, uint32_t) {
    STANDIN_Call("GUI_PostEntryAction", nullptr, record_value, b);
}

void UISCR_OpenNode126List(Pw_Window*, uint32_t value) { STANDIN_Call("UISCR_OpenNode126List", nullptr, value); }

}  // extern "C"
