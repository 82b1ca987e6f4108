// Stand-in: the services hosted in the "PERS task" that the dispatchers hand
// their numbers to (revert-channel position reports, position display and
// requests, remote location query) and the second handler of 0x1CCB.
// Each records its call.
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
void PERS_HandleDisplayRequest(OS_Message* msg);         // 0x1C73
// ---- 0x1CCB once the key actions' request-accepted flag is set
void PERS_HandleLaunchRequest(uint8_t kind3);
// ---- tests
void PERS_HostedServicesResetForTest(void);
}
