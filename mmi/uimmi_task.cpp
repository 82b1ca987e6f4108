// The MMI tasks in their first form. The engine takes the display-update
// event and the contrast result and has nothing to draw yet; the fatal-error
// display records its mode and program counter.
#include "mmi/uimmi_task.h"

#include "gui/gui_display.h"
#include "mmi/uimmi_display.h"
#include "mmi/uimmi_keypad.h"
#include "system/os_msg.h"

namespace {
uint8_t g_display_mode = 0;
uint32_t g_fatal_pc = 0;
uint32_t g_display_updates = 0;
}  // namespace

extern "C" {

void UIMMI_EngineInit(void) {
    UIMMI_AttachControlHead();
    UIMMI_StartDisplay();
}

void UIMMI_EngineHandleMessage(OS_Message* msg) {
    switch (msg->number) {
        case UIMMI_MSG_DISPLAY_UPDATE:
            g_display_updates++;
            GUI_ServiceDisplayUpdate(1);
            break;
        case UIMMI_MSG_HEAD_KEY:
        case UIMMI_MSG_HEAD_LINK:
            UIMMI_HandleHeadEvent(msg);
            break;
        case UIMMI_MSG_CONTRAST_RESULT:
        default:
            break;
    }
}

void UIMMI_ShowFatalError(uint32_t pc) {
    g_fatal_pc = pc;
    if (g_display_mode != UIMMI_MODE_FATAL_ERROR) {
        g_display_mode = UIMMI_MODE_FATAL_ERROR;
        g_display_updates++;  // the screen refresh
    }
}

uint8_t UIMMI_GetDisplayMode(void) { return g_display_mode; }
uint32_t UIMMI_GetFatalErrorPc(void) { return g_fatal_pc; }

}  // extern "C"
