// Hooks the firmware calls into the host platform for diagnostics of a run.
#pragma once

#include <cstdint>

extern "C" {
// One delivered message: sender task, receiver task and message number.
// Written to the trace file of radio-sim (--trace) with the virtual time.
void PLAT_TraceMessage(uint32_t sender, uint32_t receiver, uint32_t number);
// A line of the boot log (task start-up progress and the like).
void PLAT_BootLog(const char* text);
// Called first by the firmware's fatal stop; returns when no hook is set
// (the stop then records its crash record and restarts, as on the board).
void PLAT_FatalStop(uint32_t code, uint32_t info, uint32_t caller);
}

namespace plat {
// Host side: where trace lines and boot-log lines go (nullptr = nowhere).
void SetTraceFile(const char* path);
void SetBootLogPrefix(const char* prefix);
// Host side: called with each boot-log line's text after it is printed
// (nullptr = none); radio-sim's boot child watches the start-up with it.
void SetBootLogObserver(void (*observer)(const char* text));
// Host programs that run firmware code without the board (tools, fuzz
// targets) end a fatal stop in this hook instead (it must not return
// then); a hook that only notes the stop returns, and the stop goes on as
// on the board (radio-sim's boot child tells its supervisor so).
using FatalStopHook = void (*)(uint32_t code, uint32_t info, uint32_t caller);
void SetFatalStopHook(FatalStopHook hook);
// A hook for such programs: prints the stop's code, info and caller to
// standard error and exits with status 3.
[[noreturn]] void ExitOnFatalStop(uint32_t code, uint32_t info, uint32_t caller);
}  // namespace plat
