// Stand-in: the Bluetooth integration's "PERS task" handlers, recorded.
#include "Bluetooth/standin_pers_handlers.h"

#include "system/util_standin_log.h"

extern "C" {
void BT_HandlePersMessage(OS_Message* msg) { STANDIN_Call("BT_HandlePersMessage", msg); }
void BT_DevMgrDeviceEvent(OS_Message* msg) { STANDIN_Call("BT_DevMgrDeviceEvent", msg); }
void BT_LoadConfig(void) { STANDIN_Call("BT_LoadConfig", nullptr); }
void BT_DevMgrNotifySystemSwitch(uint32_t kind) { STANDIN_Call("BT_DevMgrNotifySystemSwitch", nullptr, kind); }
}
