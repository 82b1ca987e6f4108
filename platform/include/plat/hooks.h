// Hooks the firmware calls into the host platform for diagnostics of a run.
#pragma once

#include <cstdint>

extern "C" {
// One delivered message: sender task, receiver task and message number.
// Written to the trace file of radio-sim (--trace) with the virtual time.
void PLAT_TraceMessage(uint32_t sender, uint32_t receiver, uint32_t number);
// A line of the boot log (task start-up progress and the like).
void PLAT_BootLog(const char* text);
}

namespace plat {
// Host side: where trace lines and boot-log lines go (nullptr = nowhere).
void SetTraceFile(const char* path);
void SetBootLogPrefix(const char* prefix);
}  // namespace plat
