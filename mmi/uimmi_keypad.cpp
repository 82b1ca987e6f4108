// Control head attachment of the MMI engine.
#include "mmi/uimmi_keypad.h"

#include <cstdio>

#include <plat/hooks.h>

#include "drivers/panel_head.h"
#include "mmi/uimmi_illumination.h"
#include "drivers/uart.h"
#include "location/gps.h"
#include "net/portmgr.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {
int32_t g_key = -1;
uint32_t g_released = 0;
int32_t g_link = -1;
uint8_t g_head_attached = 0;
}  // namespace

extern "C" {

void UIMMI_AttachControlHead(void) {
    if (!UART_IsInitialised()) return;
    // Port 2 carries the GPS receiver when GPS is enabled; the head then
    // stays detached, so that no port is bound twice.
    if (DB_IsLoaded(1) && GPS_IsAvailable()) return;
    const HEAD_RegisterMessage r{sizeof(HEAD_RegisterMessage), HEAD_MSG_REGISTER, OS_MSG_KIND_QUEUED,
                                 OS_TASK_UIMMI_ENGINE, UIMMI_MSG_HEAD_LINK, UIMMI_MSG_HEAD_KEY};
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(&r));
    PORTMGR_BindService(UIMMI_HEAD_UART_PORT, HEAD_PORT_FUNCTION, &HEAD_SERVICE);
}

void UIMMI_HandleHeadEvent(const OS_Message* msg) {
    char line[48];
    if (msg->number == UIMMI_MSG_HEAD_KEY) {
        const auto* k = reinterpret_cast<const HEAD_KeyEvent*>(msg);
        g_key = static_cast<int32_t>(k->key);
        g_released = k->released;
        std::snprintf(line, sizeof line, "control head: key %u %s", static_cast<unsigned>(k->key),
                      k->released != 0 ? "released" : "pressed");
    } else {
        g_link = reinterpret_cast<const OS_EventMessage*>(msg)->arg;
        // The keypad announced itself: its illumination level follows ours.
        if (g_link != 0) UIMMI_SetKeypadIlluminationReport(1);
        std::snprintf(line, sizeof line, "control head: %s", g_link != 0 ? "identified" : "lost");
    }
    PLAT_BootLog(line);
}

int32_t UIMMI_LastHeadKey(uint32_t* released) {
    *released = g_released;
    return g_key;
}

int32_t UIMMI_LastHeadLink(void) { return g_link; }

// The key illumination request in its least form: (0, 0) attaches the
// control head, once; (0, 1) means port 2 belongs to the GPS receiver.
void UIMMI_HandleKeyIllumRequest(const OS_Message* msg) {
    if (msg->length < 20) return;
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    if (be::Get32(b + 12) != 0 || be::Get32(b + 16) != 0 || g_head_attached != 0) return;
    g_head_attached = 1;
    UIMMI_AttachControlHead();
}

void UIMMI_KeypadResetForTest(void) {
    g_head_attached = 0;
    g_key = -1;
    g_released = 0;
    g_link = -1;
}

}  // extern "C"
