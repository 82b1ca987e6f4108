// Stand-in until the detail value of the information lines is built (see
// the header).
#include "mmi/standin_list_action_links.h"

#include "system/util_standin_log.h"

extern "C" {
__attribute__((weak)) void UIMMI_SetInfoLineValue(uint32_t value) {
    STANDIN_Call("UIMMI_SetInfoLineValue", nullptr, value);
}
}
