// The idle screen's call permission test.
#pragma once

#include <cstdint>

extern "C" {
// (flag a, flag b) -> 1 when a call may be made: neither of the two
// conditions the caller names (for a call-state event: the busy and barred
// call states 8 and 9, or the call kinds 2 and 3/8) holds. "UIMMI_ENGINE task".
uint32_t UISCR_IsCallAllowed(uint32_t a, uint32_t b);
}
