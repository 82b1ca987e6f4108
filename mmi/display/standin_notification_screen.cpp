// Stand-in until the notification text screen exists.
#include "mmi/display/standin_notification_screen.h"

#include "system/util_standin_log.h"

extern "C" {

void UIMMI_OnOpenScreenRequest(const OS_Message* msg) { STANDIN_Call("UIMMI_OnOpenScreenRequest", msg); }
void UIMMI_OpenNotificationScreen(uint32_t screen, UIMMI_TextSourceFn*, uint32_t kind, uint32_t ms) {
    STANDIN_Call("UIMMI_OpenNotificationScreen", nullptr, screen, kind);
    (void)ms;
}

}  // extern "C"
