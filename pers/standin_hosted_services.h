// Stand-in: the services hosted in the "PERS task" that the dispatchers hand
// their numbers to (revert-channel position reports, position display and
// requests, remote location query, function launcher, function key actions).
// Each records its call; the
// request-accepted flag of the key actions is kept, as 0x1CCB asks for it.
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
// ---- revert-channel position reports and remote location query
void PERS_HandleRequestProgress(OS_Message* msg);  // 0x1420
void PERS_HandleLocationQueryEvent(OS_Message* msg);  // 0x1421..0x1426 in conventional operation
// ---- position display and requests
void PERS_HandleCpFlag1431(OS_Message* msg);
void PERS_RelayText1432(OS_Message* msg);
void PERS_HandlePositionRequest(OS_Message* msg);  // 0x2820
// ---- function launcher and key actions
void PERS_HandleRequestAccepted(OS_Message* msg);  // 0x1C08: the flag := 1
bool PERS_IsRequestAccepted(void);
void PERS_IgnoreMessage(OS_Message* msg);                // 0x1C71
void PERS_HandleDisplayRequest(OS_Message* msg);         // 0x1C73
void PERS_HandleFunctionListRequest(OS_Message* msg);    // 0x1C76
void PERS_HandleLaunchRequest(uint8_t kind3);            // 0x1CCB once accepted
void PERS_HandleKeyAction(OS_Message* msg);              // 0x280F
// ---- tests
void PERS_HostedServicesResetForTest(void);
}
