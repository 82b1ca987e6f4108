// The software watchdog: the "WDOG task" (row 0, the most urgent task).
//
// It kicks the processor's hardware watchdog every 500 ms and, from 10 s of
// uptime on, pings the message tasks one at a time (round robin, rows 1 to
// 3 excepted) with a call-message that clears the outstanding count. A task
// whose count rises above the worst lateness seen so far is reported (the
// "BLUETOOTH_MAIN task" never is); at 60 periods (30 s) without an answer the
// system stops fatally naming the task and the message it is handling.
// During the init functions a 500 ms periodic timer kicks instead.
#pragma once

#include <cstdint>

inline constexpr uint32_t OS_WDOG_PERIOD_MS = 500;
inline constexpr uint32_t OS_WDOG_GRACE_MS = 9999;   // no pings while the uptime is at most this
inline constexpr uint8_t OS_WDOG_FATAL_PERIODS = 59;  // outstanding above this: fatal stop

// Error report codes.
inline constexpr uint32_t OS_ERR_WDOG_NO_TASK = 124;
inline constexpr uint32_t OS_ERR_WDOG_LATE = 160;

// The watchdog's state, for inspection.
struct OS_WatchdogState {
    uint32_t pinged;      // task being pinged (0 before the first ping)
    uint8_t outstanding;  // 0 answered, else periods since the ping (from 1)
    uint8_t late_limit;   // worst lateness reported so far (starts at 1)
    bool kick_timer;      // the start-up kick timer exists
};

extern "C" {
// Init function and body of the "WDOG task".
void OS_WatchdogInit(void);
void OS_WatchdogMain(void);
// The ping's call-message body, run in the pinged task.
void OS_WatchdogPingDone(void* payload);
// One period of the supervision (the body's work after the grace period,
// under the watchdog mutex).
void OS_WatchdogStep(void);
// A fresh start: the state as at reset.
void OS_WatchdogResetState(void);
void OS_WatchdogGetState(OS_WatchdogState* out);
}
