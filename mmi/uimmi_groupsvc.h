// The engine's group service: the numbers the engine's handlers pass on
// instead of acting on them in place. The audio-path client request sets
// live in the "CP task", so their changes go there as call-messages: the
// sets are cleared and enabled at the engine's start, 0x1CC2 sets a flag of
// a requester's set and 0x1CCD sets or clears one of its output requests.
// The operating-mode report 0x1C6B (mode 0) reports the control-head level
// and loads option 82. Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
// number 0x1CC2 with no message: the start (the sets cleared and enabled).
void UIMMI_GroupService(uint16_t number, const OS_Message* msg);
}
