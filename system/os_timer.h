// Timers on the kernel's 10 ms clock, thread sleeps, and thin wrappers of
// kernel objects. (The call-after service and busy waits: os_callafter.h;
// deferral to an idle moment: os_defer.h.)
//
// A timer (OS_Timer) lives in the checked heap and keeps its kernel alarm
// inside itself. Its expiry runs in the clock's alarm context with the
// scheduler locked, never in a task: by its kind it posts an event to a task
// or calls a function, which posts to a task when it has real work to do.
// Timers are valid while their tag is OS_TIMER_TAG_VALID; a deleted timer
// keeps OS_TIMER_TAG_DELETED on the deleted list until OS_TimerFreeDeleted
// returns it to the heap, so a stale handle never passes the tag test.
// Create, start, stop, delete: any task and expiry functions (the lists
// change under the scheduler lock). Sleeps only in a task.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cyg/kernel/kapi.h>

#include "system/os_ptr32.h"

inline constexpr uint8_t OS_TIMER_TAG_VALID = 243;
inline constexpr uint8_t OS_TIMER_TAG_DELETED = 12;

inline constexpr uint32_t OS_TIMER_STOPPED = 0;
inline constexpr uint32_t OS_TIMER_RUNNING = 1;
inline constexpr uint32_t OS_TIMER_EXPIRED = 2;  // one-shot timers only

// What an expiry does.
enum OS_TimerKind : uint32_t {
    OS_TIMER_KIND_EVENT = 0,          // post event `extra` (argument 0) to task `target`
    OS_TIMER_KIND_CALL = 1,           // target ()
    OS_TIMER_KIND_CALL_PLAIN = 2,     // target ()
    OS_TIMER_KIND_WITH_SELF = 3,      // target (timer)
    OS_TIMER_KIND_ARG_CHECKED = 4,    // extra (pointer to a copy of target)
    OS_TIMER_KIND_ARG = 5,            // extra (pointer to a copy of target)
};

// Kernel clock period in milliseconds.
inline constexpr uint32_t OS_TICK_MS = 10;

// Error report codes.
inline constexpr uint32_t OS_ERR_TIMER_CREATE_NOT_CODE = 301;
inline constexpr uint32_t OS_ERR_TIMER_CREATE_CALL_NOT_CODE = 311;
inline constexpr uint32_t OS_ERR_TIMER_CREATE_ARG_NOT_CODE = 378;
inline constexpr uint32_t OS_ERR_TIMER_STOP_NULL = 403;
inline constexpr uint32_t OS_ERR_TIMER_STOP_BAD_TAG = 410;
inline constexpr uint32_t OS_ERR_TIMER_RUNNING_COUNT = 418;
inline constexpr uint32_t OS_ERR_TIMER_DELETE_NULL = 443;
inline constexpr uint32_t OS_ERR_TIMER_DELETE_BAD_TAG = 455;
inline constexpr uint32_t OS_ERR_TIMER_REMAINING_NULL = 578;
inline constexpr uint32_t OS_ERR_TIMER_REMAINING_BAD_TAG = 587;
inline constexpr uint32_t OS_ERR_TIMER_ISRUNNING_NULL = 648;
inline constexpr uint32_t OS_ERR_TIMER_ISRUNNING_BAD_TAG = 656;
inline constexpr uint32_t OS_ERR_TIMER_BAD_KIND = 730;
inline constexpr uint32_t OS_ERR_TIMER_DELETED_LEFT = 754;
inline constexpr uint32_t OS_ERR_TIMER_STILL_RUNNING = 231;

struct OS_Timer;
typedef void OS_TimerFunction(void);
typedef void OS_TimerSelfFunction(OS_Timer* timer);
typedef void OS_TimerArgFunction(uint32_t* arg);  // points to a copy of the stored word

struct OS_Timer {
    uint8_t tag;                // OS_TIMER_TAG_VALID or OS_TIMER_TAG_DELETED
    uint32_t state;             // OS_TIMER_STOPPED, _RUNNING, _EXPIRED
    uint8_t one_shot;           // 1 one-shot, 0 periodic
    cyg_handle_t alarm_handle;  // the kernel alarm on the system clock's counter
    cyg_alarm alarm;            // storage of that alarm
    uint32_t kind;              // OS_TimerKind
    uint32_t creator;           // return address of the create call
    uint32_t starter;           // return address of the last start (0 until started)
    uint32_t target;            // task id, function, or argument word by kind
    uint32_t extra;             // event number or function by kind
    OS_Ptr32<OS_Timer> next;    // next timer on its list
};
static_assert(offsetof(OS_Timer, tag) == 0);
static_assert(offsetof(OS_Timer, state) == 4);
static_assert(offsetof(OS_Timer, one_shot) == 8);
static_assert(offsetof(OS_Timer, alarm_handle) == 12);
static_assert(offsetof(OS_Timer, alarm) == 16);
static_assert(offsetof(OS_Timer, kind) == 16 + sizeof(cyg_alarm));
static_assert(offsetof(OS_Timer, next) == offsetof(OS_Timer, kind) + 20);

// Service state, for inspection (tests and memory images).
struct OS_TimerStats {
    uint16_t live;
    uint16_t deleted;
    uint16_t running;
    uint16_t running_high;
};

extern "C" {
// ---- creation (the creator recorded is the caller's return address)
// Kind 0: posts event `number` (argument 0) to the creating task; created
// from timer-expiry context (ids 20, 22) it is a fatal stop (code 0).
OS_Timer* OS_TimerCreateEvent(uint16_t number);
OS_Timer* OS_TimerCreateEventForTask(uint16_t number, uint32_t task_id);
// Kinds 1 and 2: fn (); a function outside the code is reported (311 / 301)
// and the timer created all the same.
OS_Timer* OS_TimerCreateCall(OS_TimerFunction* fn);
OS_Timer* OS_TimerCreate(OS_TimerFunction* fn);
// Kind 3: fn (timer).
OS_Timer* OS_TimerCreateWithSelf(OS_TimerSelfFunction* fn);
// Kinds 5 and 4: fn (pointer to a copy of arg); the checked form reports a
// function outside the code (378).
OS_Timer* OS_TimerCreateWithArg(OS_TimerArgFunction* fn, uint32_t arg);
OS_Timer* OS_TimerCreateWithArgChecked(OS_TimerArgFunction* fn, uint32_t arg);

// ---- use
// One-shot start after at least ms milliseconds (0 counts as 1), restarting
// a running timer. A null or invalid timer is a fatal stop (code 0).
void OS_TimerStart(OS_Timer* timer, uint32_t ms);
void OS_TimerStartPeriodic(OS_Timer* timer, uint32_t ms);
// Returns whether the timer was running.
bool OS_TimerStop(OS_Timer* timer);
// Stops, marks deleted and clears *handle; the memory is returned later by
// OS_TimerFreeDeleted.
void OS_TimerDelete(OS_Timer** handle);
bool OS_TimerIsValid(const OS_Timer* timer);
bool OS_TimerIsRunning(const OS_Timer* timer);
uint32_t OS_TimerRemainingMs(const OS_Timer* timer);

// ---- service
void OS_TimerServiceInit(void);
// Returns every deleted timer to the heap; called by the "IO_LO_HP task" on
// each 50 ms cycle and by the shut-down before a reboot, nowhere else.
void OS_TimerFreeDeleted(void);
void OS_TimerStopAll(void);
// The kernel alarm function of every timer (data = the timer).
void OS_TimerExpired(cyg_handle_t alarm, cyg_addrword_t timer);
// Ticks for a start of ms milliseconds: ceil (ms / 10), at least 1.
cyg_tick_count_t OS_MsToTicks(uint32_t ms);
void OS_TimerGetStats(OS_TimerStats* out);

// ---- sleeping
// Kernel thread delay of round (ms / 10) ticks (no delay below 5 ms).
void OS_SleepMs(uint32_t ms);

// ---- thin kernel wrappers
cyg_handle_t OS_MutexOwner(const cyg_mutex_t* mutex);
cyg_addrword_t OS_ThreadEntryArg(cyg_handle_t thread);
void OS_WakeThread(cyg_handle_t thread);
}
