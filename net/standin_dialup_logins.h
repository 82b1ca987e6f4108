// Stand-in until the dial-up networking (subsystem 17) exists: its module
// and login-entry start, as the "PERS task" start calls it (recorded).
#pragma once

#include <cstdint>

extern "C" {
// The task start calls it with (0, 0).
void DIALUP_InitLogins(uint32_t a, uint32_t b);
}
