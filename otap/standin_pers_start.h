// Stand-in until the over-the-air programming module's start-up calls exist:
// no activation is pending; the console notice and the start are recorded.
#pragma once

#include <cstdint>

extern "C" {
bool OTAP_IsActivationPending(void);
// The start-up code for the OTAP console (0 before the mode switch).
void OTAP_NotifyStartupCode(uint32_t code);
void OTAP_StartWithFlag(uint32_t flag);
}
