// Stand-in: the services hosted in the "PERS task" that the dispatchers hand
// their numbers to (function launcher, function key actions).
// Each records its call; the
// request-accepted flag of the key actions is kept, as 0x1CCB asks for it.
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
// ---- function launcher and key actions
void PERS_HandleRequestAccepted(OS_Message* msg);  // 0x1C08: the flag := 1
bool PERS_IsRequestAccepted(void);
void PERS_IgnoreMessage(OS_Message* msg);                // 0x1C71
void PERS_HandleFunctionListRequest(OS_Message* msg);    // 0x1C76
void PERS_HandleLaunchRequest(uint8_t kind3);            // 0x1CCB once accepted
void PERS_HandleKeyAction(OS_Message* msg);              // 0x280F
// ---- tests
void PERS_HostedServicesResetForTest(void);
}
