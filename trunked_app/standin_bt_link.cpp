// Stand-in for subsystem 21 (Bluetooth integration, not built yet): the
// device manager's link query, answering what a test has set.
#include "trunked_app/standin_bt_link.h"

#include "system/util_standin_log.h"

namespace {

bool g_device_link;

}  // namespace

extern "C" {

bool BT_IsAnyDeviceLinkActive(void) {
    STANDIN_Call("BT_IsAnyDeviceLinkActive", nullptr, g_device_link ? 1 : 0);
    return g_device_link;
}

void TRKAPP_SetDeviceLinkActiveForTest(bool active) { g_device_link = active; }

}  // extern "C"
