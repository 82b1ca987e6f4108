// The "CP task": call processing and the radio side of the system. Its core
// keeps the CP state word, starts the task's modules on the start request,
// handles the shutdown request and routes every other message to the module
// that owns its number.
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint32_t CP_ERR_NOT_STARTED = 299;  // routed message before the init

extern "C" {
void CP_TaskInit(void);
void CP_TaskHandleMessage(OS_Message* msg);
void CP_RouteOperatingMessage(OS_Message* msg);  // state 2
void CP_RouteMessage(OS_Message* msg);           // state 3 (MPT1327 trunking)
void CP_HandleCommon1000(OS_Message* msg);
void CP_HandleCommon1800(OS_Message* msg);
void CP_RelayHwStateToPers(OS_Message* msg);
void CP_StartModules(void);
void CP_SetStartFlag(uint8_t flag);
void CP_ApplyStartFlag(void);
// Test aid: without the RF start (set before the boot) the init starts only
// the DSP audio features, for whole-system tests on a flash without the
// factory identity and the RF tuning database.
void CP_SetRfStartForTest(bool enabled);
}
