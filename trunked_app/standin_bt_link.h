// Stand-in for subsystem 21 (Bluetooth integration, not built yet): the
// Bluetooth device manager's query whether a known device has an active
// link, which the trunked emergency, the network cache and the requests
// ask. Answers what a test has set (no link until then) and is recorded in
// the stand-ins' call log. Any task.
#pragma once

extern "C" {

bool BT_IsAnyDeviceLinkActive(void);
void TRKAPP_SetDeviceLinkActiveForTest(bool active);

}  // extern "C"
