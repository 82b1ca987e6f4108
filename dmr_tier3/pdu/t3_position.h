// Position reports in embedded signalling and the small state the call
// procedures share with them: for now the two queries the call procedures
// ask of it (the stun state and the status test of the request table).
#pragma once

#include <cstdint>

extern "C" {
// Whether the radio is stunned (the analog signalling's stun state).
bool T3_IsStunned(void);
// Protocol level 3 or above and the status byte above 99.
bool T3_LevelAtLeast3AndAbove99(uint8_t status);
}
