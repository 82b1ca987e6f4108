// Calls of the channel requests into modules not built yet: the channel
// operations' last channel. A stand-in until those are built: each call is recorded (name and two arguments) through a hook and
// the answers are settable.
#pragma once

#include <cstdint>

typedef void CP_ReqStandInHook(const char* name, uint32_t a, uint32_t b);

extern "C" {
uint16_t CP_GetLastOperationChannel(void);

// Shared recorder of this branch's stand-ins.
void CP_ReqStandInNote(const char* name, uint32_t a, uint32_t b);
void CP_ReqStandInSetHook(CP_ReqStandInHook* hook);
void CP_ReqStandInSetLastChannel(uint16_t channel);
}
