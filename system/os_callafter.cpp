// The call-after service on LEON2 timer 2, and busy waits on timer 1.
//
// Two lists thread the 14-entry table: the active list, ordered by due time
// (equal due times in the order of the requests), and the free list. The
// expiry processing takes due entries off the active list, busy-waits the
// last stretch to each due time and calls the function; when the first
// entry is further away it arms timer 2 one-shot to wake 100 us before it.
// A request runs the processing itself unless it comes from a call-after
// function (the nesting count), whose processing goes on afterwards.
#include "system/os_callafter.h"

#include <algorithm>
#include <array>

#include <cyg/kernel/kapi.h>
#include <hal/hal_io.h>

#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kTimerPeriod = 10240;       // timer-1 counts per clock tick
constexpr uint32_t kMaxBusyWait = 10239;       // one clock period
constexpr int64_t kRunAtOnce = 307;            // 300 us in raw counts
constexpr int64_t kWakeEarly = 102;            // 100 us in raw counts
constexpr uint32_t kMaxArm = 0xFFFFFF;         // timer 2 is 24 bits wide
constexpr uint64_t kMaxDelay = 0xFFFFFE;       // about 16.38 s
constexpr uint64_t kLongProcessing = 4301;     // 4200 us in raw counts
constexpr uint64_t kFreeDue = ~0ull;
constexpr uint32_t kIrqVector9 = 1u << leon2::kVectorTimer2;

std::array<OS_CallAfterEntry, OS_CALL_AFTER_ENTRIES> g_table;
uint16_t g_active = OS_CALL_AFTER_NONE;
uint16_t g_free = OS_CALL_AFTER_NONE;
uint16_t g_nesting;

cyg_interrupt g_intr;
cyg_handle_t g_intr_handle;

// The function of a free entry: calling it is a fatal stop naming the
// entry's argument (0x1DFACED never used, 0x551F1ED released).
void FreeEntryCall(uint32_t arg) { SYSERR_Fatal(arg, 0, SYSERR_CALLER()); }

uint32_t FreeMarker() { return OS_FnToU32(&FreeEntryCall); }

void Trampoline(uint32_t fn) { OS_U32ToPtr<OS_CallAfterPlainFunction>(fn)(); }

void Disarm() {
    HAL_Write32(leon2::kTimer2Control, HAL_Read32(leon2::kTimer2Control) & ~leon2::kTimerEnable);
}

void Arm(uint32_t counts) {
    HAL_Write32(leon2::kTimer2Counter, counts);
    HAL_Write32(leon2::kTimer2Control, leon2::kTimerEnable);
}

void CheckLists(uint32_t caller) {
    const uint32_t marker = FreeMarker();
    uint32_t active = 0;
    uint64_t previous = 0;
    for (uint16_t i = g_active; i != OS_CALL_AFTER_NONE; i = g_table[i].next) {
        const OS_CallAfterEntry& e = g_table[i % OS_CALL_AFTER_ENTRIES];
        if (e.fn == marker) SYSERR_Report(OS_ERR_CALL_AFTER_ACTIVE_FREE_MARK, caller, i, 0);
        if (active != 0 && e.due < previous) SYSERR_Report(OS_ERR_CALL_AFTER_ACTIVE_ORDER, caller, i, 0);
        previous = e.due;
        if (++active > OS_CALL_AFTER_ENTRIES) {
            SYSERR_Report(OS_ERR_CALL_AFTER_ACTIVE_LONG, caller, active, 0);
            break;
        }
    }
    uint32_t free = 0;
    for (uint16_t i = g_free; i != OS_CALL_AFTER_NONE; i = g_table[i].next) {
        const OS_CallAfterEntry& e = g_table[i % OS_CALL_AFTER_ENTRIES];
        if (e.fn != marker) SYSERR_Report(OS_ERR_CALL_AFTER_FREE_NO_MARK, caller, i, 0);
        if (e.due != kFreeDue) SYSERR_Report(OS_ERR_CALL_AFTER_FREE_DUE, caller, i, 0);
        if (++free > OS_CALL_AFTER_ENTRIES) {
            SYSERR_Report(OS_ERR_CALL_AFTER_FREE_LONG, caller, free, 0);
            break;
        }
    }
    if (active + free != OS_CALL_AFTER_ENTRIES) {
        SYSERR_Report(OS_ERR_CALL_AFTER_TOTAL, caller, active, free);
    }
}

void MakeFree(OS_CallAfterEntry& e, uint32_t arg) {
    e.due = kFreeDue;
    e.fn = FreeMarker();
    e.arg = arg;
}

// The expiry processing; the nesting count is 1 and the scheduler locked.
void Process(uint32_t caller) {
    const uint64_t t0 = OS_GetRawTime();
    CheckLists(caller);
    if (g_nesting != 1) {
        SYSERR_Report(OS_ERR_CALL_AFTER_NESTING, caller, g_nesting, 0);
    }
    OS_SetContextMarker(OS_CONTEXT_CALL_AFTER);
    OS_TraceIdAdvance();
    while (g_active != OS_CALL_AFTER_NONE) {
        const uint16_t first = g_active;
        OS_CallAfterEntry& e = g_table[first];
        // The distance to the due time is signed: an entry already overdue
        // (the deferred handler ran late) runs at once instead of being
        // taken for one far in the future.
        const int64_t r = static_cast<int64_t>(e.due - OS_GetRawTime());
        if (r > kRunAtOnce) {
            OS_SetContextMarker(OS_CONTEXT_NONE);
            // Beyond the timer's width it wakes early and looks again.
            Arm(static_cast<uint32_t>(std::min<int64_t>(r - kWakeEarly, kMaxArm)));
            if (OS_GetRawTime() - t0 >= kLongProcessing) {
                SYSERR_Report(OS_ERR_CALL_AFTER_LONG_ARM, caller, 0, 0);
            }
            return;
        }
        g_active = e.next;
        const uint64_t due = e.due;
        const uint32_t fn = e.fn;
        const uint32_t arg = e.arg;
        MakeFree(e, OS_CALL_AFTER_ARG_RELEASED);
        e.next = g_free;
        g_free = first;
        OS_BusyWaitUntil(due);
        CheckLists(caller);
        OS_U32ToPtr<OS_CallAfterFunction>(fn)(arg);
        CheckLists(caller);
    }
    OS_SetContextMarker(OS_CONTEXT_NONE);
    if (OS_GetRawTime() - t0 >= kLongProcessing) {
        SYSERR_Report(OS_ERR_CALL_AFTER_LONG_RUN, caller, 0, 0);
    }
}

cyg_uint32 Timer2Isr(cyg_vector_t vector, cyg_addrword_t) {
    cyg_interrupt_acknowledge(vector);
    return CYG_ISR_HANDLED | CYG_ISR_CALL_DSR;
}

void Timer2Dsr(cyg_vector_t, cyg_ucount32, cyg_addrword_t) {
    const uint32_t caller = SYSERR_HERE();
    if (g_nesting != 0) {
        SYSERR_Report(OS_ERR_CALL_AFTER_DSR_NESTING_IN, caller, g_nesting, 0);
    }
    if (g_active != OS_CALL_AFTER_NONE) {
        OS_SchedLock lock;
        ++g_nesting;
        Process(caller);
        --g_nesting;
    }
    if (g_nesting != 0) {
        SYSERR_Report(OS_ERR_CALL_AFTER_DSR_NESTING_OUT, caller, g_nesting, 0);
    }
}

}  // namespace

extern "C" {

void OS_CallAfterInit(void) {
    {
        OS_SchedLock lock;
        g_active = OS_CALL_AFTER_NONE;
        g_nesting = 0;
        for (uint16_t i = 0; i < OS_CALL_AFTER_ENTRIES; ++i) {
            MakeFree(g_table[i], OS_CALL_AFTER_ARG_UNUSED);
            g_table[i].next = (i + 1u < OS_CALL_AFTER_ENTRIES) ? static_cast<uint16_t>(i + 1)
                                                               : OS_CALL_AFTER_NONE;
        }
        g_free = 0;
    }
    cyg_interrupt_create(leon2::kVectorTimer2, 0, 0, &Timer2Isr, &Timer2Dsr, &g_intr_handle, &g_intr);
    cyg_interrupt_detach(g_intr_handle);
    cyg_interrupt_attach(g_intr_handle);
    HAL_Write32(leon2::kTimer2Counter, 0);
    HAL_Write32(leon2::kIrqClear, kIrqVector9);
    cyg_interrupt_unmask(leon2::kVectorTimer2);
}

void OS_CallAfterStop(void) {
    Disarm();
    cyg_interrupt_mask(leon2::kVectorTimer2);
    cyg_interrupt_detach(g_intr_handle);
    OS_SchedLock lock;
    g_active = OS_CALL_AFTER_NONE;
    g_free = OS_CALL_AFTER_NONE;
    g_table = {};
}

uint32_t OS_CallAfterUsArg(uint32_t delay_us, uint32_t arg, OS_CallAfterFunction* fn) {
    const uint32_t caller = SYSERR_CALLER();
    Disarm();
    const uint64_t now = OS_GetRawTime();
    const uint64_t d = OS_UsToRaw(delay_us);
    if (d > kMaxDelay) {
        SYSERR_Report(OS_ERR_CALL_AFTER_DELAY_RANGE, caller, delay_us, 0);
    }
    OS_SchedLock lock;
    CheckLists(caller);
    ++g_nesting;
    if (g_free == OS_CALL_AFTER_NONE) {
        // Timer 2 was disarmed above: run the processing so that it is armed
        // again for the pending calls.
        if (g_nesting == 1) {
            Process(caller);
        }
        --g_nesting;
        return 1;
    }
    const uint16_t k = g_free;
    OS_CallAfterEntry& e = g_table[k];
    g_free = e.next;
    e.fn = OS_FnToU32(fn);
    e.arg = arg;
    e.due = now + d;
    uint16_t* link = &g_active;
    while (*link != OS_CALL_AFTER_NONE && g_table[*link].due <= e.due) {
        link = &g_table[*link].next;
    }
    e.next = *link;
    *link = k;
    if (g_nesting == 1) {
        Process(caller);
    }
    --g_nesting;
    CheckLists(caller);
    return 0;
}

uint32_t OS_CallAfterUs(uint32_t delay_us, OS_CallAfterPlainFunction* fn) {
    return OS_CallAfterUsArg(delay_us, OS_FnToU32(fn), &Trampoline);
}

uint32_t OS_CallAfterMs(uint32_t delay_ms, OS_CallAfterPlainFunction* fn) {
    // Milliseconds to microseconds in 64 bits: a long delay must be refused,
    // not wrapped into a short one.
    const uint64_t us = static_cast<uint64_t>(delay_ms) * 1000u;
    if (us > UINT32_MAX || OS_UsToRaw(us) > kMaxDelay) {
        SYSERR_Report(OS_ERR_CALL_AFTER_DELAY_RANGE, SYSERR_CALLER(), delay_ms, 1);
        return 1;
    }
    return OS_CallAfterUs(static_cast<uint32_t>(us), fn);
}

const OS_CallAfterEntry* OS_CallAfterTable(uint16_t* active_head, uint16_t* free_head) {
    if (active_head != nullptr) *active_head = g_active;
    if (free_head != nullptr) *free_head = g_free;
    return g_table.data();
}

// ------------------------------------------------------------------ busy waits

void OS_BusyWaitUntil(uint64_t target) {
    const int64_t r = static_cast<int64_t>(target - OS_GetRawTime());
    if (r <= 0) {
        return;
    }
    if (r > kMaxBusyWait) {
        SYSERR_Report(OS_ERR_BUSY_WAIT_LONG, SYSERR_CALLER(), static_cast<uint32_t>(r), 0);
    }
    const uint32_t start = HAL_Read32(leon2::kTimer1Counter) & 0xFFFFFF;
    uint32_t last = start;
    uint64_t reloads = 0;
    for (;;) {
        const uint32_t c = HAL_Read32(leon2::kTimer1Counter) & 0xFFFFFF;
        if (c > last) {
            reloads += kTimerPeriod;  // the counter reloaded
        }
        last = c;
        if (start + reloads - c >= static_cast<uint64_t>(r)) {
            return;
        }
    }
}

void OS_BusyWaitUs(uint32_t us) {
    OS_SchedLock lock;
    OS_BusyWaitUntil(OS_GetRawTime() + OS_UsToRaw(us));
}

}  // extern "C"
