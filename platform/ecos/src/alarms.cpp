// Counters, alarms and the kernel's real-time clock.
#include <algorithm>
#include <vector>

#include "hal/hal_io.h"
#include "kernel_core.h"

namespace plat::kernel {

namespace {
cyg_interrupt g_rtc_intr;
cyg_handle_t g_rtc_intr_handle;
}  // namespace

// ---------------------------------------------------------------- counters

void InsertAlarm(cyg_alarm* a) {
    auto* c = reinterpret_cast<cyg_counter*>(static_cast<uintptr_t>(a->counter));
    auto& list = K().alarms[c];
    list.erase(std::remove(list.begin(), list.end(), a), list.end());
    a->seq = ++K().alarm_seq;
    auto it = std::find_if(list.begin(), list.end(), [a](const cyg_alarm* o) {
        return o->trigger > a->trigger;  // equal triggers keep insertion order
    });
    list.insert(it, a);
}

void RemoveAlarm(cyg_alarm* a) {
    auto* c = reinterpret_cast<cyg_counter*>(static_cast<uintptr_t>(a->counter));
    auto it = K().alarms.find(c);
    if (it == K().alarms.end()) return;
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), a), list.end());
}

void CounterTick(cyg_counter* c) {
    Kernel& k = K();
    ++c->value;
    auto& list = k.alarms[c];
    while (!list.empty() && list.front()->trigger <= c->value) {
        cyg_alarm* a = list.front();
        list.erase(list.begin());
        if (a->interval != 0) {
            a->trigger += a->interval;
            InsertAlarm(a);
        } else {
            a->enabled = 0;
        }
        const char* outer = k.context;
        k.context = "an alarm function";
        a->fn(Addr32(a, "alarm"), a->data);
        k.context = outer;
    }
    if (c == &g_rtc_counter) {
        std::vector<Thread*> due;
        for (Thread* t : k.timed) {
            if (t->timeout <= c->value) due.push_back(t);
        }
        std::sort(due.begin(), due.end(), [](const Thread* a, const Thread* b) {
            return a->timeout != b->timeout ? a->timeout < b->timeout
                                            : a->timeout_seq < b->timeout_seq;
        });
        for (Thread* t : due) WakeThread(t, Wake::kTimeout);
        k.f.timeslice = true;
    }
}

cyg_uint32 RtcIsr(cyg_vector_t vector, cyg_addrword_t) {
    cyg_interrupt_acknowledge(vector);
    return CYG_ISR_HANDLED | CYG_ISR_CALL_DSR;
}

void RtcDsr(cyg_vector_t, cyg_ucount32 count, cyg_addrword_t) {
    for (cyg_ucount32 i = 0; i < count; ++i) CounterTick(&g_rtc_counter);
}

// The kernel's real-time clock: vector 8, one tick per timer-1 underflow.
void ClockInit() {
    g_rtc_counter = cyg_counter{};
    g_rtc_counter.magic = kCounterMagic;
    cyg_interrupt_create(leon2::kVectorTimer1, 0, 0, RtcIsr, RtcDsr, &g_rtc_intr_handle,
                         &g_rtc_intr);
    cyg_interrupt_attach(g_rtc_intr_handle);
    cyg_interrupt_unmask(leon2::kVectorTimer1);
    if ((HAL_Read32(leon2::kTimer1Control) & leon2::kTimerEnable) == 0) {
        HAL_Write32(leon2::kTimer1Reload, kCountsPerTick - 1);
        HAL_Write32(leon2::kTimer1Control,
                    leon2::kTimerEnable | leon2::kTimerReload | leon2::kTimerLoad);
    }
}

}  // namespace plat::kernel

using plat::kernel::K;
using namespace plat::kernel;

extern "C" {

// ---- clock, counters, alarms

cyg_handle_t cyg_real_time_clock(void) { return Addr32(&g_rtc_counter, "clock"); }

void cyg_clock_to_counter(cyg_handle_t clock, cyg_handle_t* counter) { *counter = clock; }

cyg_tick_count_t cyg_current_time(void) { return g_rtc_counter.value; }

void cyg_counter_create(cyg_handle_t* handle, cyg_counter* counter) {
    *counter = cyg_counter{};
    counter->magic = kCounterMagic;
    *handle = Addr32(counter, "counter");
}

void cyg_counter_delete(cyg_handle_t counter) {
    auto* c = reinterpret_cast<cyg_counter*>(static_cast<uintptr_t>(counter));
    K().alarms.erase(c);
    c->magic = 0;
}

cyg_tick_count_t cyg_counter_current_value(cyg_handle_t counter) {
    return reinterpret_cast<cyg_counter*>(static_cast<uintptr_t>(counter))->value;
}

void cyg_counter_tick(cyg_handle_t counter) {
    cyg_scheduler_lock();
    CounterTick(reinterpret_cast<cyg_counter*>(static_cast<uintptr_t>(counter)));
    cyg_scheduler_unlock();
}

void cyg_alarm_create(cyg_handle_t counter, cyg_alarm_t* alarmfn, cyg_addrword_t data,
                      cyg_handle_t* handle, cyg_alarm* alarm) {
    *alarm = cyg_alarm{};
    alarm->magic = kAlarmMagic;
    alarm->counter = counter;
    alarm->fn = alarmfn;
    alarm->data = data;
    *handle = Addr32(alarm, "alarm");
}

static cyg_alarm* A(cyg_handle_t h) {
    auto* a = reinterpret_cast<cyg_alarm*>(static_cast<uintptr_t>(h));
    if (a == nullptr || a->magic != kAlarmMagic) Die("bad alarm handle %#x", h);
    return a;
}

void cyg_alarm_delete(cyg_handle_t h) {
    SafePoint();
    cyg_alarm* a = A(h);
    RemoveAlarm(a);
    a->enabled = 0;
    a->magic = 0;
    SafePoint();
}

void cyg_alarm_initialize(cyg_handle_t h, cyg_tick_count_t trigger, cyg_tick_count_t interval) {
    SafePoint();
    cyg_alarm* a = A(h);
    a->trigger = trigger;
    a->interval = interval;
    a->enabled = 1;
    InsertAlarm(a);
    SafePoint();
}

void cyg_alarm_get_times(cyg_handle_t h, cyg_tick_count_t* trigger, cyg_tick_count_t* interval) {
    cyg_alarm* a = A(h);
    if (trigger != nullptr) *trigger = a->trigger;
    if (interval != nullptr) *interval = a->interval;
}

void cyg_alarm_enable(cyg_handle_t h) {
    SafePoint();
    cyg_alarm* a = A(h);
    if (!a->enabled) {
        a->enabled = 1;
        InsertAlarm(a);
    }
    SafePoint();
}

void cyg_alarm_disable(cyg_handle_t h) {
    SafePoint();
    cyg_alarm* a = A(h);
    a->enabled = 0;
    RemoveAlarm(a);
    SafePoint();
}

}  // extern "C"
