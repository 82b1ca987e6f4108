// Stand-in until the nodes' dial-entry types and the option requests are
// built.
#include "mmi_screens/screens/standin_menu_links.h"

#include "system/util_standin_log.h"

extern "C" {

uint32_t UIMMI_GetNodeDialEntryType(uint32_t node) {
    STANDIN_Call("UIMMI_GetNodeDialEntryType", nullptr, node);
    return 0;
}
void UIMMI_RequestOptionValue(uint32_t code) { STANDIN_Call("UIMMI_RequestOptionValue", nullptr, code); }
void UIMMI_RequestPersOption(uint32_t code, uint32_t value, uint32_t) {
    STANDIN_Call("UIMMI_RequestPersOption", nullptr, code, value);
}

}  // extern "C"
