// Stand-in until the number entry, menu 359 and the detail value of the
// information lines are built (see the header).
#include "mmi/standin_list_action_links.h"

#include "system/util_standin_log.h"

extern "C" {
__attribute__((weak)) void UIMMI_OpenNumberEntry(void) { STANDIN_Call("UIMMI_OpenNumberEntry", nullptr); }
__attribute__((weak)) void UIMMI_OpenMenu359(uint32_t flags, uint32_t flag) {
    STANDIN_Call("UIMMI_OpenMenu359", nullptr, flags, flag);
}
__attribute__((weak)) void UIMMI_SetInfoLineValue(uint32_t value) {
    STANDIN_Call("UIMMI_SetInfoLineValue", nullptr, value);
}
}
