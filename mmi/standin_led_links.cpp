// Stand-in until the programmable keys and the display-mode service land
#include "mmi/standin_led_links.h"

#include "system/util_standin_log.h"

extern "C" {

__attribute__((weak)) void UIMMI_SetSlotIndicationOff(uint32_t code) {
    STANDIN_Call("UIMMI_SetSlotIndicationOff", nullptr, code);
}
}
