// Stand-in until the socket layer's start and the dial-up logins exist in
// the form the "PERS task" start calls: recorded in the stand-ins' call log.
// "PERS task".
#pragma once

#include <cstdint>

extern "C" {
// (start timers, IP forwarding); the task start calls it with (1, 1).
void IPSOCK_Init(uint32_t start_timers, uint32_t forwarding);
void IPSOCK_InitSettings(void);
void DIALUP_InitLogins(uint32_t a, uint32_t b);
}
