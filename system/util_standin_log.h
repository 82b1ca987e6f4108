// The call log of the stand-ins: a module that is not built yet is stood in
// for by a small function that records each call here (the callee's name,
// the file that defines the stand-in, the message handed over or null, and
// up to two values). Tests follow the calls through one hook, or count them
// by name afterwards; radio-sim lists every name called in a run with its
// count and file (--standins). Any task may call it; the hook runs in the
// caller's task.
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
// Called with the callee's name and the message (null when it takes none);
// the values of the call are read with STANDIN_Value while the hook runs.
typedef void STANDIN_Hook(const char* name, const OS_Message* msg);

// Records one call made from `file` (the stand-in's defining file); with a
// hook installed, calls it. Stand-ins call it through STANDIN_Call, which
// supplies the file.
void STANDIN_CallFrom(const char* file, const char* name, const OS_Message* msg, uint32_t a = 0,
                      uint32_t b = 0);
// Null: calls are only recorded.
void STANDIN_SetHook(STANDIN_Hook* hook);
// Value i (0 or 1) of the current or last call (0 for any other i).
uint32_t STANDIN_Value(uint32_t i);
// Calls recorded since the last reset: all of them (null name), or those by
// that name.
uint32_t STANDIN_Count(const char* name);
// Forgets the recorded calls (the hook stays).
void STANDIN_Reset(void);

// The names called since the last reset, one entry each, in the order of
// their first call: how many there are, and entry i's name, defining file
// (relative to the source tree's top where it lies inside it) and count.
// False for i beyond the last.
uint32_t STANDIN_NameCount(void);
bool STANDIN_NameEntry(uint32_t i, const char** name, const char** file, uint32_t* count);
// Calls whose name found no room in the table of names (counted in the
// total all the same).
uint32_t STANDIN_Unlisted(void);
}

// STANDIN_Call(name, msg[, a[, b]]): records one call from the file it is
// written in.
#define STANDIN_Call(...) STANDIN_CallFrom(__FILE__, __VA_ARGS__)

// Distinct names the table holds.
inline constexpr uint32_t STANDIN_NAMES = 2048;
// Kept for older callers: the log once remembered only this many calls.
inline constexpr uint32_t STANDIN_KEPT = 64;
