// Timers on the kernel's 10 ms clock.
//
// Every timer carries its own kernel alarm on the system clock's counter,
// whose function is OS_TimerExpired. A start programs the alarm for
// current tick + 1 + ticks, so a timer never fires before its time has
// passed and at most one tick (plus rounding) later. The live list, the
// deleted list and the counts change only under the scheduler lock.
#include "system/os_timer.h"

#include <cstring>

#include "system/os_defer.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// Creates, starts, stops and deletes timers and runs their action when the kernel alarm fires. The
// create functions differ mainly in the kind and in what target and extra hold; OS_TimerExpired
// reads the kind to decide whether to post an event or call a function. A timer sits on the live
// list until deletion moves it to the deleted list, where its memory stays readable until
// OS_TimerFreeDeleted releases it. OS_TimerServiceInit must run first, because it supplies the
// counter on which the alarms are created.
struct TimerService {
    cyg_handle_t counter;
    OS_Ptr32<OS_Timer> live;     // newest first
    OS_Ptr32<OS_Timer> deleted;  // newest first
    uint16_t live_count;
    uint16_t deleted_count;
    uint16_t running;
    uint16_t running_high;
};
TimerService g_svc;

// Context ids that are not a task an event timer could post to.
constexpr uint32_t kContext20 = 20;

[[noreturn]] void FatalZero(uint32_t caller) { SYSERR_Fatal(0, 0, caller); }

bool IsLive(const OS_Timer* t) { return t->tag == OS_TIMER_TAG_VALID; }

// The alarm gets the timer's own address as its data, which is how OS_TimerExpired finds it. The
// create functions fill in target and extra afterwards, which is in time because a new timer is
// stopped and its alarm not yet armed.
OS_Timer* TimerAlloc(uint32_t kind, uint32_t creator) {
    auto* t = static_cast<OS_Timer*>(OS_Malloc(sizeof(OS_Timer)));
    OS_SchedLock lock;
    std::memset(static_cast<void*>(t), 0, sizeof(OS_Timer));
    cyg_alarm_create(g_svc.counter, &OS_TimerExpired, reinterpret_cast<cyg_addrword_t>(t),
                     &t->alarm_handle, &t->alarm);
    t->next = g_svc.live.get();
    g_svc.live = t;
    ++g_svc.live_count;
    t->kind = kind;
    t->state = OS_TIMER_STOPPED;
    t->one_shot = 1;
    t->tag = OS_TIMER_TAG_VALID;
    t->creator = creator;
    t->starter = 0;
    return t;
}

void StartTimer(OS_Timer* t, uint32_t ms, bool one_shot, uint32_t caller) {
    if (t == nullptr || !IsLive(t)) {
        FatalZero(caller);
    }
    OS_SchedLock lock;
    // Restarting a running timer just moves its deadline, so only a start from another state adds
    // to the count.
    if (t->state != OS_TIMER_RUNNING) {
        ++g_svc.running;
        if (g_svc.running > g_svc.running_high) {
            g_svc.running_high = g_svc.running;
        }
    }
    t->state = OS_TIMER_RUNNING;
    t->starter = caller;
    t->one_shot = one_shot ? 1 : 0;
    const cyg_tick_count_t ticks = OS_MsToTicks(ms);
    // The extra tick covers the part of the current tick already gone. For 25 ms at tick 100,
    // ticks is 3 and the alarm fires at 104; a periodic timer then repeats every 3 ticks, at 107
    // and 110. An interval of 0 makes the alarm fire once.
    cyg_alarm_initialize(t->alarm_handle, cyg_counter_current_value(g_svc.counter) + 1 + ticks,
                         one_shot ? 0 : ticks);
}

// Disarms a running timer (scheduler locked). Returns whether it was running.
bool StopLocked(OS_Timer* t, uint32_t caller) {
    if (t->state != OS_TIMER_RUNNING) {
        return false;
    }
    cyg_alarm_disable(t->alarm_handle);
    t->state = OS_TIMER_STOPPED;
    if (g_svc.running == 0) {
        SYSERR_Report(OS_ERR_TIMER_RUNNING_COUNT, caller, t->creator, t->starter);
    } else {
        --g_svc.running;
    }
    return true;
}

// Walks the links rather than the timers, so removing the head and removing a middle entry are the
// same write. A timer that is not on the list leaves it unchanged.
void Unlink(OS_Ptr32<OS_Timer>& head, OS_Timer* t) {
    OS_Ptr32<OS_Timer>* link = &head;
    while (link->get() != nullptr) {
        if (link->get() == t) {
            *link = t->next.get();
            t->next = nullptr;
            return;
        }
        link = &link->get()->next;
    }
}

}  // namespace

extern "C" {

// ------------------------------------------------------------------ creation

OS_Timer* OS_TimerCreateEvent(uint16_t number) {
    const uint32_t caller = SYSERR_CALLER();
    const uint32_t task = OS_GetCurrentTaskId();
    // The event goes to the creating task, and code running in these contexts is not one.
    if (task == kContext20 || task == OS_CONTEXT_TIMER) {
        FatalZero(caller);
    }
    OS_Timer* t = TimerAlloc(OS_TIMER_KIND_EVENT, caller);
    t->target = task;
    t->extra = number;
    return t;
}

OS_Timer* OS_TimerCreateEventForTask(uint16_t number, uint32_t task_id) {
    OS_Timer* t = TimerAlloc(OS_TIMER_KIND_EVENT, SYSERR_CALLER());
    t->target = task_id;
    t->extra = number;
    return t;
}

OS_Timer* OS_TimerCreateCall(OS_TimerFunction* fn) {
    const uint32_t caller = SYSERR_CALLER();
    const uint32_t address = OS_FnToU32(fn);
    if (!UTIL_IsCodeAddress(address)) {
        SYSERR_Report(OS_ERR_TIMER_CREATE_CALL_NOT_CODE, caller, address, 0);
    }
    OS_Timer* t = TimerAlloc(OS_TIMER_KIND_CALL, caller);
    t->target = address;
    return t;
}

OS_Timer* OS_TimerCreate(OS_TimerFunction* fn) {
    const uint32_t caller = SYSERR_CALLER();
    const uint32_t address = OS_FnToU32(fn);
    if (!UTIL_IsCodeAddress(address)) {
        SYSERR_Report(OS_ERR_TIMER_CREATE_NOT_CODE, caller, address, 0);
    }
    OS_Timer* t = TimerAlloc(OS_TIMER_KIND_CALL_PLAIN, caller);
    t->target = address;
    return t;
}

OS_Timer* OS_TimerCreateWithSelf(OS_TimerSelfFunction* fn) {
    OS_Timer* t = TimerAlloc(OS_TIMER_KIND_WITH_SELF, SYSERR_CALLER());
    t->target = OS_FnToU32(fn);
    return t;
}

// Here target holds the argument and extra the function, unlike the other call kinds, where target
// is the function.
OS_Timer* OS_TimerCreateWithArg(OS_TimerArgFunction* fn, uint32_t arg) {
    OS_Timer* t = TimerAlloc(OS_TIMER_KIND_ARG, SYSERR_CALLER());
    t->target = arg;
    t->extra = OS_FnToU32(fn);
    return t;
}

OS_Timer* OS_TimerCreateWithArgChecked(OS_TimerArgFunction* fn, uint32_t arg) {
    const uint32_t caller = SYSERR_CALLER();
    const uint32_t address = OS_FnToU32(fn);
    if (!UTIL_IsCodeAddress(address)) {
        SYSERR_Report(OS_ERR_TIMER_CREATE_ARG_NOT_CODE, caller, address, 0);
    }
    OS_Timer* t = TimerAlloc(OS_TIMER_KIND_ARG_CHECKED, caller);
    t->target = arg;
    t->extra = address;
    return t;
}

// ------------------------------------------------------------------ use

void OS_TimerStart(OS_Timer* timer, uint32_t ms) { StartTimer(timer, ms, true, SYSERR_CALLER()); }

void OS_TimerStartPeriodic(OS_Timer* timer, uint32_t ms) {
    StartTimer(timer, ms, false, SYSERR_CALLER());
}

bool OS_TimerStop(OS_Timer* timer) {
    const uint32_t caller = SYSERR_CALLER();
    if (timer == nullptr) {
        SYSERR_Report(OS_ERR_TIMER_STOP_NULL, caller, 0, 0);
        return false;
    }
    if (!IsLive(timer)) {
        SYSERR_Report(OS_ERR_TIMER_STOP_BAD_TAG, caller, timer->creator, timer->starter);
        return false;
    }
    OS_SchedLock lock;
    return StopLocked(timer, caller);
}

void OS_TimerDelete(OS_Timer** handle) {
    const uint32_t caller = SYSERR_CALLER();
    if (handle == nullptr) {
        FatalZero(caller);
    }
    OS_Timer* t = *handle;
    if (t == nullptr) {
        SYSERR_Report(OS_ERR_TIMER_DELETE_NULL, caller, 0, 0);
        return;
    }
    if (!IsLive(t)) {
        SYSERR_Report(OS_ERR_TIMER_DELETE_BAD_TAG, caller, t->creator, t->starter);
        *handle = nullptr;
        return;
    }
    OS_SchedLock lock;
    // Stopped first: an alarm already on its way then finds it not running.
    StopLocked(t, caller);
    // From here on IsLive fails, so a later call through a copy of the pointer is reported or
    // stopped as long as the memory has not been freed.
    t->tag = OS_TIMER_TAG_DELETED;
    // Both lists use the same next field, so the timer leaves the live list before it is linked
    // into the deleted one.
    Unlink(g_svc.live, t);
    --g_svc.live_count;
    t->next = g_svc.deleted.get();
    g_svc.deleted = t;
    ++g_svc.deleted_count;
    cyg_alarm_delete(t->alarm_handle);
    *handle = nullptr;
}

bool OS_TimerIsValid(const OS_Timer* timer) { return timer != nullptr && IsLive(timer); }

bool OS_TimerIsRunning(const OS_Timer* timer) {
    const uint32_t caller = SYSERR_CALLER();
    if (timer == nullptr) {
        SYSERR_Report(OS_ERR_TIMER_ISRUNNING_NULL, caller, 0, 0);
        return false;
    }
    if (!IsLive(timer)) {
        SYSERR_Report(OS_ERR_TIMER_ISRUNNING_BAD_TAG, caller, timer->creator, timer->starter);
        return false;
    }
    return timer->state == OS_TIMER_RUNNING;
}

uint32_t OS_TimerRemainingMs(const OS_Timer* timer) {
    const uint32_t caller = SYSERR_CALLER();
    if (timer == nullptr) {
        SYSERR_Report(OS_ERR_TIMER_REMAINING_NULL, caller, 0, 0);
        return 0;
    }
    if (!IsLive(timer)) {
        SYSERR_Report(OS_ERR_TIMER_REMAINING_BAD_TAG, caller, timer->creator, timer->starter);
        return 0;
    }
    OS_SchedLock lock;
    cyg_tick_count_t trigger = 0;
    cyg_alarm_get_times(timer->alarm_handle, &trigger, nullptr);
    const cyg_tick_count_t now = cyg_counter_current_value(g_svc.counter);
    if (trigger <= now) {
        return 0;
    }
    // Whole ticks, including the one added at start: a 25 ms timer read at once gives 4 ticks, 40
    // ms.
    const uint64_t ms = (trigger - now) * OS_TICK_MS;
    return ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}

// ------------------------------------------------------------------ service

void OS_TimerServiceInit(void) {
    {
        OS_SchedLock lock;
        // Clears the lists and counts without freeing anything, and has to precede the counter
        // lookup, whose result it would otherwise erase.
        g_svc = TimerService{};
        cyg_clock_to_counter(cyg_real_time_clock(), &g_svc.counter);
    }
    OS_IdleWaitInit();
}

void OS_TimerFreeDeleted(void) {
    const uint32_t caller = SYSERR_CALLER();
    OS_SchedLock lock;
    while (OS_Timer* t = g_svc.deleted.get()) {
        // The head moves on before OS_Free, as next must not be read from freed memory.
        g_svc.deleted = t->next.get();
        if (g_svc.deleted_count != 0) {
            --g_svc.deleted_count;
        }
        OS_Free(t);
    }
    if (g_svc.deleted_count != 0) {
        SYSERR_Report(OS_ERR_TIMER_DELETED_LEFT, caller, g_svc.deleted_count, 0);
    }
}

void OS_TimerStopAll(void) {
    const uint32_t caller = SYSERR_CALLER();
    OS_SchedLock lock;
    for (OS_Timer* t = g_svc.live.get(); t != nullptr; t = t->next.get()) {
        // Stopping leaves next alone, so the walk is unaffected and the timers stay live for a
        // later start.
        StopLocked(t, caller);
    }
    if (g_svc.running != 0) {
        SYSERR_Report(OS_ERR_TIMER_STILL_RUNNING, caller, g_svc.running, 0);
    }
}

void OS_TimerExpired(cyg_handle_t alarm, cyg_addrword_t data) {
    const uint32_t caller = SYSERR_CALLER();
    auto* t = reinterpret_cast<OS_Timer*>(data);
    if (t == nullptr) {
        FatalZero(caller);
    }
    // Comes before the tag check: a deleted timer was stopped first, so a late alarm leaves
    // quietly here instead of reaching the fatal stop.
    if (t->state != OS_TIMER_RUNNING) {
        return;  // stopped while its alarm was on its way
    }
    if (!IsLive(t) || t->alarm_handle != alarm) {
        SYSERR_Fatal(t->creator, t->starter, caller);
    }
    OS_SchedLock lock;
    // The state changes before the action runs, so a callback that restarts its own timer is
    // counted again. A periodic timer stays running.
    if (t->one_shot != 0) {
        t->state = OS_TIMER_EXPIRED;
        if (g_svc.running != 0) {
            --g_svc.running;
        }
    }
    // With the lock held by this function, OS_GetCurrentTaskId inside the action returns this
    // marker instead of the interrupted thread's task. The action runs with the scheduler locked,
    // so it must not block.
    OS_SetContextMarker(OS_CONTEXT_TIMER);
    OS_TraceIdAdvance();
    switch (t->kind) {
        case OS_TIMER_KIND_EVENT:
            OS_PostEvent(t->target, static_cast<uint16_t>(t->extra), 0);
            break;
        case OS_TIMER_KIND_CALL:
        case OS_TIMER_KIND_CALL_PLAIN:
            OS_U32ToPtr<OS_TimerFunction>(t->target)();
            break;
        case OS_TIMER_KIND_WITH_SELF:
            OS_U32ToPtr<OS_TimerSelfFunction>(t->target)(t);
            break;
        case OS_TIMER_KIND_ARG_CHECKED:
        case OS_TIMER_KIND_ARG: {
            // The function receives the address of this local copy: it is valid only during the
            // call, and writing to it does not change the argument for the next expiry.
            uint32_t copy = t->target;
            OS_U32ToPtr<OS_TimerArgFunction>(t->extra)(&copy);
            break;
        }
        default:
            SYSERR_Report(OS_ERR_TIMER_BAD_KIND, caller, t->creator, t->starter);
            break;
    }
    OS_SetContextMarker(OS_CONTEXT_NONE);
}

cyg_tick_count_t OS_MsToTicks(uint32_t ms) {
    // Rounds up so that a timer never fires early: 10 ms gives 1 tick, 11 ms gives 2. Zero is
    // raised to 1, because a periodic start passes this as the interval and 0 there means
    // one-shot.
    const cyg_tick_count_t ticks = (static_cast<cyg_tick_count_t>(ms) + OS_TICK_MS - 1) / OS_TICK_MS;
    return ticks == 0 ? 1 : ticks;
}

void OS_TimerGetStats(OS_TimerStats* out) {
    OS_SchedLock lock;
    *out = OS_TimerStats{g_svc.live_count, g_svc.deleted_count, g_svc.running, g_svc.running_high};
}

// ------------------------------------------------------------------ sleeping

void OS_SleepMs(uint32_t ms) {
    // Rounds to nearest, unlike OS_MsToTicks: 14 ms sleeps 1 tick, 15 ms sleeps 2, and 4 ms comes
    // to 0 ticks.
    cyg_thread_delay((static_cast<cyg_tick_count_t>(ms) + OS_TICK_MS / 2) / OS_TICK_MS);
}

// ------------------------------------------------------------------ kernel wrappers

cyg_handle_t OS_MutexOwner(const cyg_mutex_t* mutex) { return mutex->owner; }

// For a thread made from the task table this is the address of its row.
cyg_addrword_t OS_ThreadEntryArg(cyg_handle_t thread) { return cyg_thread_get_data(thread); }

void OS_WakeThread(cyg_handle_t thread) {
    if (!cyg_thread_has_exited(thread)) {
        cyg_thread_resume(thread);
    }
}

}  // extern "C"
