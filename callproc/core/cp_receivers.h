// The former names of the stand-ins' call log (system/util_standin_log.h),
// kept for code written against them; new code uses the STANDIN_ names.
#pragma once

#include "system/util_standin_log.h"

typedef STANDIN_Hook CP_ReceiverHook;
inline void CP_SetReceiverHook(CP_ReceiverHook* hook) { STANDIN_SetHook(hook); }
inline void CP_Receive(const char* name, const OS_Message* msg) { STANDIN_Call(name, msg); }
inline void CP_ReceiveValues(const char* name, const OS_Message* msg, uint32_t a, uint32_t b = 0) {
    STANDIN_Call(name, msg, a, b);
}
inline uint32_t CP_ReceiverValue(uint32_t i) { return STANDIN_Value(i); }
inline uint32_t CP_ReceiverCount(void) { return STANDIN_Count(nullptr); }
