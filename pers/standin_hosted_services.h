// Stand-in: the second handler of 0x1CCB, which the dispatcher calls once
// the key actions' request-accepted flag is set. Records its call.
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
void PERS_HandleLaunchRequest(uint8_t kind3);
// ---- tests
void PERS_HostedServicesResetForTest(void);
}
