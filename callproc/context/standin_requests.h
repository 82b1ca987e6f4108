// The shared recorder of the stand-ins that the channel modules still call
// (the two-path audio module's signalling, the dial capabilities): each
// call is recorded (name and two arguments) through a hook.
#pragma once

#include <cstdint>

typedef void CP_ReqStandInHook(const char* name, uint32_t a, uint32_t b);

extern "C" {
void CP_ReqStandInNote(const char* name, uint32_t a, uint32_t b);
void CP_ReqStandInSetHook(CP_ReqStandInHook* hook);
}
