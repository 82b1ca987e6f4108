// Stand-in until the GUI toolkit's view opener lands beside this branch (removed at merge)
// The list view opener that the UI function codes and the main display call:
// recorded in the stand-ins' call log (weak, so the real one replaces it).
#include <cstdint>

#include "system/util_standin_log.h"

extern "C" {
__attribute__((weak)) void GUI_OpenViewOrNotice(uint32_t argument) {
    STANDIN_Call("GUI_OpenViewOrNotice", nullptr, argument);
}
}
