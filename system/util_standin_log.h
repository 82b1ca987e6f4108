// The call log of the stand-ins: a module that is not built yet is stood in
// for by a small function that records each call here (the callee's name,
// the message handed over or null, and up to two values). Tests follow the
// calls through one hook, or count them by name afterwards. Any task may
// call it; the hook runs in the caller's task.
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
// Called with the callee's name and the message (null when it takes none);
// the values of the call are read with STANDIN_Value while the hook runs.
typedef void STANDIN_Hook(const char* name, const OS_Message* msg);

// Records one call; with a hook installed, calls it.
void STANDIN_Call(const char* name, const OS_Message* msg, uint32_t a = 0, uint32_t b = 0);
// Null: calls are only recorded.
void STANDIN_SetHook(STANDIN_Hook* hook);
// Value i (0 or 1) of the current or last call (0 for any other i).
uint32_t STANDIN_Value(uint32_t i);
// Calls recorded since the last reset: all of them (null name), or those by
// that name among the last STANDIN_KEPT.
uint32_t STANDIN_Count(const char* name);
// Forgets the recorded calls (the hook stays).
void STANDIN_Reset(void);
}

inline constexpr uint32_t STANDIN_KEPT = 64;
