// Stand-in: the Bluetooth integration's handlers of the "PERS task"
// dispatcher's numbers, its configuration load and the device manager's
// notice of a system-type switch (recorded).
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
// 0x1427.
void BT_HandlePersMessage(OS_Message* msg);
// 0x1D23.
void BT_DevMgrDeviceEvent(OS_Message* msg);
void BT_LoadConfig(void);
// The system type the next start switches to (kind of 0x1D38).
void BT_DevMgrNotifySystemSwitch(uint32_t kind);
}
