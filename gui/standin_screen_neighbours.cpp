// Stand-in until the status bar, pop-ups, main display and
// the radio view services are built (see the header).
#include "gui/standin_screen_neighbours.h"

#include "system/util_standin_log.h"

extern "C" {

int UIMMI_GetKeypadInput(void* /*data*/, uint32_t key) {
    STANDIN_Call("UIMMI_GetKeypadInput", nullptr, key);
    return 0;
}

void UIMMI_FrameBufferNextStep(void) {}

uint8_t UISCR_MainDisplayKeyHold(uint32_t /*key*/) { return 0; }

uint8_t UIMMI_IsInactivityWanted(void) { return 0; }

}  // extern "C"
