// Stand-in until the option requests are built.
#include "mmi_screens/screens/standin_menu_links.h"

#include "system/util_standin_log.h"

extern "C" {

void UIMMI_RequestOptionValue(uint32_t code) { STANDIN_Call("UIMMI_RequestOptionValue", nullptr, code); }
void UIMMI_RequestPersOption(uint32_t code, uint32_t value, uint32_t) {
    STANDIN_Call("UIMMI_RequestPersOption", nullptr, code, value);
}

}  // extern "C"
