// The call-after service and busy waits.
//
// Call-after: precise one-shot calls in microseconds from a 14-entry table
// on LEON2 timer 2 (vector 9). Timer 2 is armed 100 us before the first due
// time and the last stretch is busy-waited, so a function runs at its due
// time to the microsecond. Functions run with the scheduler locked, marked as
// context 23; they may schedule further calls.
//
// Busy waits spin on timer 1 (the time base) and suit waits below one clock
// period (10239 counts, about 10 ms).
// Calls are scheduled and cancelled from any task and from call-after
// functions (under the scheduler lock); set up in cyg_user_start.
#pragma once

#include <cstdint>

inline constexpr uint32_t OS_CALL_AFTER_ENTRIES = 14;
inline constexpr uint16_t OS_CALL_AFTER_NONE = 0xFFFF;
inline constexpr uint32_t OS_CALL_AFTER_ARG_UNUSED = 0x1DFACED;
inline constexpr uint32_t OS_CALL_AFTER_ARG_RELEASED = 0x551F1ED;

// Error report codes.
inline constexpr uint32_t OS_ERR_CALL_AFTER_ACTIVE_FREE_MARK = 150;
inline constexpr uint32_t OS_ERR_CALL_AFTER_ACTIVE_ORDER = 151;
inline constexpr uint32_t OS_ERR_CALL_AFTER_ACTIVE_LONG = 153;
inline constexpr uint32_t OS_ERR_CALL_AFTER_FREE_NO_MARK = 159;
inline constexpr uint32_t OS_ERR_CALL_AFTER_FREE_DUE = 160;
inline constexpr uint32_t OS_ERR_CALL_AFTER_FREE_LONG = 162;
inline constexpr uint32_t OS_ERR_CALL_AFTER_TOTAL = 166;
inline constexpr uint32_t OS_ERR_CALL_AFTER_NESTING = 210;
inline constexpr uint32_t OS_ERR_CALL_AFTER_LONG_RUN = 240;
inline constexpr uint32_t OS_ERR_CALL_AFTER_LONG_ARM = 253;
inline constexpr uint32_t OS_ERR_CALL_AFTER_DSR_NESTING_IN = 260;
inline constexpr uint32_t OS_ERR_CALL_AFTER_DSR_NESTING_OUT = 267;
inline constexpr uint32_t OS_ERR_CALL_AFTER_DELAY_RANGE = 287;
inline constexpr uint32_t OS_ERR_BUSY_WAIT_LONG = 184;

typedef void OS_CallAfterFunction(uint32_t arg);
typedef void OS_CallAfterPlainFunction(void);

// One table entry. A free entry holds due time all ones, the fatal marker
// function and OS_CALL_AFTER_ARG_UNUSED or OS_CALL_AFTER_ARG_RELEASED.
struct OS_CallAfterEntry {
    uint64_t due;     // raw time
    uint32_t arg;
    uint32_t fn;      // OS_CallAfterFunction, as a 32-bit code address
    uint16_t next;    // index of the next entry on its list, OS_CALL_AFTER_NONE at the end
};

extern "C" {
// fn (arg) runs once, delay_us microseconds from now. Returns 0 when
// scheduled, 1 when the table is full (nothing scheduled).
uint32_t OS_CallAfterUsArg(uint32_t delay_us, uint32_t arg, OS_CallAfterFunction* fn);
uint32_t OS_CallAfterUs(uint32_t delay_us, OS_CallAfterPlainFunction* fn);
// fn () runs once, delay_ms milliseconds from now. Returns 0 when scheduled,
// 1 when nothing was scheduled: a delay beyond the timer's range (about
// 16.38 s, report 287) or a full table.
uint32_t OS_CallAfterMs(uint32_t delay_ms, OS_CallAfterPlainFunction* fn);
void OS_CallAfterInit(void);
void OS_CallAfterStop(void);
// The table and its list heads, for inspection.
const OS_CallAfterEntry* OS_CallAfterTable(uint16_t* active_head, uint16_t* free_head);

// Spins until raw time reaches target (nothing when it already has).
void OS_BusyWaitUntil(uint64_t target);
// Spins for us microseconds with the scheduler locked.
void OS_BusyWaitUs(uint32_t us);
}
