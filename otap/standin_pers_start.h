// Stand-in until "Installing and rolling back a release" (subsystem 20,
// Over-the-air programming) builds the activation record: no activation is
// pending and the start-up code notice is recorded.
#pragma once

#include <cstdint>

extern "C" {
bool OTAP_IsActivationPending(void);
// The start-up code for the OTAP console (0 before the mode switch).
void OTAP_NotifyStartupCode(uint32_t code);
}
