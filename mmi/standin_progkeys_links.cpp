// Stand-in until the display-mode service's key output notices land
#include "mmi/standin_progkeys_links.h"

#include "system/util_standin_log.h"

extern "C" {
__attribute__((weak)) void UIMMI_ShowKeyOutputNotice(uint32_t key, uint32_t on, const char*) {
    STANDIN_Call("UIMMI_ShowKeyOutputNotice", nullptr, key, on);
}
__attribute__((weak)) void UIMMI_ShowKeyOutputChange(uint32_t key, uint32_t, uint32_t on, uint32_t, const char*) {
    STANDIN_Call("UIMMI_ShowKeyOutputChange", nullptr, key, on);
}
}
