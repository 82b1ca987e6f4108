// Host-side control of the kernel stand-in: one boot of the firmware runs in
// virtual time on the calling host thread: each kernel thread is a context
// of its own there, and they run one at a time, by priority.
//
// Virtual time counts the 1.024 MHz time base of the board (1024 counts per
// millisecond). It moves only when every kernel thread waits (to the earliest
// due event), and by a small step on each read of a timer or device status
// register, so polling loops end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace plat {

enum class TimeMode { kFast, kRealtime };

// How a run of the kernel ended.
enum class RunEnd {
    kTimeLimit,     // virtual time reached BootConfig::run_until
    kStopped,       // RequestStop() was called
    kDeadlock,      // every thread waits and no event is due (fast mode only)
    kResetEntry,    // jump to the reset entry: restart without the boot loader
    kBootLoader,    // jump to the boot loader entry
    kWatchdogReset, // the hardware watchdog expired
    kRunaway,       // one thread ran too long without blocking
};
const char* RunEndName(RunEnd end);

struct BootConfig {
    // Runs first, on the start-up thread, before the kernel's own start
    // (the reset entry's register writes).
    std::function<void()> reset_entry;
    // The application hook; runs before the scheduler starts, interrupts masked.
    std::function<void()> user_start;
    TimeMode mode = TimeMode::kFast;
    double speed = 1.0;                       // realtime: virtual seconds per wall second
    uint64_t run_until = UINT64_MAX;          // virtual time limit in counts
    double runaway_wall_seconds = 20.0;       // a thread holding the CPU this long is reported
    uint32_t host_stack_bytes = 512 * 1024;   // stack each kernel thread really runs on
    bool quiet = false;                       // no kernel diagnostics on stderr
    // Host faults of kernel threads (SIGSEGV, SIGBUS, SIGILL, SIGFPE) become
    // processor traps: the exception handler installed for the matching trap
    // vector runs on the faulting thread (instruction access 17, illegal
    // instruction 18, misaligned 23, floating point 24, data access 25,
    // integer division by zero 26 with trap type 0x2A). Without a handler the
    // host reports the fault as usual.
    bool trap_host_faults = true;
};

// Runs one boot on the calling host thread and returns when it ends. All
// kernel threads are ended (what is left on their stacks is unwound) and
// kernel state is reset before it returns. A thread killed or deleted during
// the run never runs again; a deleted one's stack is unwound at the delete,
// with the deleting thread waiting.
RunEnd RunKernel(const BootConfig& config);

// Ask the running boot to end (RunEnd::kStopped) at the next safe point.
// Callable from kernel threads and from host threads. A stop asked for while
// no run is active is kept: the next RunKernel returns kStopped at once.
void RequestStop();

// Virtual time of the running boot in time-base counts, and conversions.
uint64_t Now();
inline constexpr uint64_t kCountsPerMs = 1024;
inline constexpr uint64_t kCountsPerTick = 10240;  // one 10 ms kernel tick
inline uint64_t CountsToUs(uint64_t c) { return (c * 1000 + 512) / 1024; }
inline uint64_t UsToCounts(uint64_t us) { return (us * 1024 + 500) / 1000; }

// Work from host threads (I/O beside the kernel): queued and run by the kernel
// at its next safe point, in virtual-time order of arrival, with the kernel's
// state consistent. In fast mode a pending host event keeps virtual time from
// jumping ahead.
void PostFromHost(std::function<void()> fn);

// Device models schedule their own future events (run in the same way).
// Returns an id for CancelEvent.
uint64_t ScheduleEvent(uint64_t at, std::function<void()> fn);
void CancelEvent(uint64_t id);

// Per-switch trace for determinism checks: every thread switch appends
// "time name" to this string when set (tests only).
void SetSwitchTrace(std::string* sink);

// Name of the thread holding the CPU (diagnostics).
std::string CurrentThreadName();

}  // namespace plat
