// Kernel C API: the scheduler lock and threads.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "kernel_core.h"

using plat::kernel::K;
using namespace plat::kernel;

extern "C" {

// ---- scheduler

void cyg_scheduler_start(void) {}

void cyg_scheduler_lock(void) {
    SafePoint();
    ++K().lock;
}

void cyg_scheduler_safe_lock(void) { cyg_scheduler_lock(); }

void cyg_scheduler_unlock(void) {
    Kernel& k = K();
    if (k.lock == 0) Die("scheduler unlocked more often than locked");
    // An inner level only counts down, for example from 2 to 1, and leaves deferred work to the
    // outermost unlock. The same short path serves calls before the scheduler has started and
    // calls from an interrupt handler, where no switch may be made from here.
    if (k.lock > 1 || !k.f.running || !k.f.started || k.f.in_isr) {
        --k.lock;
        return;
    }
    // Leaving the last level: deferred handlers first (run with the lock
    // still held), then a reschedule. Both calls only when they have work.
    if (k.irq == 0 && k.leon2.HighestPending() != 0) DeliverInterrupts();
    if (!k.dsr_list.empty()) RunDsrs();
    k.lock = 0;
    SafePoint();
}

cyg_ucount32 cyg_scheduler_read_lock(void) { return K().lock; }

// ---- threads

void cyg_thread_create(cyg_addrword_t sched_info, cyg_thread_entry_t* entry,
                       cyg_addrword_t entry_data, const char* name, void* stack_base,
                       cyg_ucount32 stack_size, cyg_handle_t* handle, cyg_thread* thread) {
    Kernel& k = K();
    if (!k.f.running) Die("cyg_thread_create needs a running kernel");
    if (sched_info >= CYGNUM_KERNEL_SCHED_PRIORITIES) Die("thread priority %lu out of range", static_cast<unsigned long>(sched_info));
    // The handle is the 32-bit address of the caller's cyg_thread, so that object has to stay in
    // place for as long as the thread is used.
    const cyg_handle_t h = Addr32(thread, "thread");
    auto t = std::make_unique<Thread>();
    *thread = cyg_thread{};
    thread->magic = kThreadMagic;
    // The slot is the index the thread will get from the push_back below, so it must be read
    // before the list grows.
    thread->slot = static_cast<uint32_t>(k.threads.size());
    thread->entry_data = entry_data;
    thread->stack_base = Addr32(stack_base, "stack");
    thread->stack_size = stack_size;
    thread->id = k.next_id++;
    // Only the pointer is kept here, so the caller's string must outlive the thread. The kernel's
    // own record below holds a separate copy, or a made-up name such as "thread-7" for id 7 when
    // the name is null or empty.
    thread->name = name;
    t->obj = thread;
    t->handle = h;
    t->id = thread->id;
    t->name = (name != nullptr && name[0] != '\0') ? name : ("thread-" + std::to_string(thread->id));
    t->entry = entry;
    t->data = entry_data;
    // base_pri is the priority asked for and pri the one in effect. They start equal and can part
    // when UpdatePriority runs.
    t->base_pri = t->pri = static_cast<int>(sched_info);
    k.threads.push_back(std::move(t));
    if (handle != nullptr) *handle = h;
}

void cyg_thread_exit(void) {
    Kernel& k = K();
    RequireMayBlock("cyg_thread_exit");
    Thread* self = k.cur;
    if (self == k.idle) Die("the idle thread cannot exit");
    // The thread must leave the ready queue first, or HighestReady could pick the very thread that
    // is exiting.
    RemoveReady(self);
    self->exited = true;
    self->obj->exited = 1;
    SwitchTo(HighestReady());  // resumed only to be unwound (SwitchTo throws)
    Die("exited thread %s resumed", self->name.c_str());
}

cyg_bool_t cyg_thread_delete(cyg_handle_t h) {
    SafePoint();
    Thread* t = T(h);
    // The running thread and the idle thread are refused, since the steps below unwind and release
    // the stack of the thread being deleted.
    if (t == K().cur || t == K().idle) return false;
    // The order is fixed: the thread is killed and marked first, then unwound, and its stack is
    // released last because unwinding still uses it. The record stays in k.threads with deleted
    // set, so the indexes of other threads do not move and lookups skip it.
    KillThread(t);
    t->deleted = true;
    t->obj->magic = 0;
    UnwindContext(t);  // its stack only: nothing else runs meanwhile
    ReleaseStack(t);
    SafePoint();
    return true;
}

void cyg_thread_suspend(cyg_handle_t h) {
    SafePoint();
    Thread* t = T(h);
    if (t == K().cur) RequireMayBlock("cyg_thread_suspend");
    // Suspensions are counted, so two calls need two resumes. Only a thread suspending itself must
    // be allowed to block, and it switches away below; its own call returns after it has been
    // resumed.
    ++t->suspend;
    RemoveReady(t);
    if (t == K().cur) SwitchTo(HighestReady());
    SafePoint();
}

void cyg_thread_resume(cyg_handle_t h) {
    SafePoint();
    Thread* t = T(h);
    // Only the step from 1 to 0 makes the thread ready. A resume without a matching suspend does
    // nothing and is not saved up for later.
    if (t->suspend > 0 && --t->suspend == 0) MakeReady(t);
    SafePoint();
}

void cyg_thread_kill(cyg_handle_t h) {
    SafePoint();
    Thread* t = T(h);
    // cyg_thread_exit does not return, so KillThread is reached only for other threads.
    if (t == K().cur) cyg_thread_exit();
    KillThread(t);
    SafePoint();
}

void cyg_thread_release(cyg_handle_t h) {
    SafePoint();
    // A wait ended this way reports failure to its caller: semaphore waits and mutex locks return
    // false, flag waits return 0.
    WakeThread(T(h), Wake::kReleased);
    SafePoint();
}

void cyg_thread_yield(void) {
    SafePoint();
    Kernel& k = K();
    if (k.f.running && k.lock == 0) {
        Thread* self = k.cur;
        // The running thread stays in its own ready level, so a size above 1 means a peer of equal
        // priority is waiting. Moving it to the back turns A, B, C into B, C, A. With no peer, or
        // with the scheduler locked, the call gives nothing up.
        if (k.ready.level[self->pri].size() > 1) {
            RemoveReady(self);
            k.ready.PushBack(self);
            SwitchTo(HighestReady());
        }
    }
    SafePoint();
}

cyg_handle_t cyg_thread_self(void) {
    Kernel& k = K();
    Thread* t = k.cur;
    return t != nullptr ? t->handle : 0;
}

cyg_handle_t cyg_thread_idle_thread(void) { return K().idle != nullptr ? K().idle->handle : 0; }

void cyg_thread_set_priority(cyg_handle_t h, cyg_priority_t priority) {
    SafePoint();
    if (priority < 0 || priority >= CYGNUM_KERNEL_SCHED_PRIORITIES) Die("priority %d out of range", static_cast<int>(priority));
    Thread* t = T(h);
    // Only the base is written. UpdatePriority derives the priority in effect, so one inherited
    // through a mutex is not simply overwritten.
    t->base_pri = priority;
    UpdatePriority(t);
    SafePoint();
}

// This is the priority that was set, not the inherited one: a thread set to 10 and raised to 4 by
// a waiter reports 10 here and 4 from the next call.
cyg_priority_t cyg_thread_get_priority(cyg_handle_t h) { return T(h)->base_pri; }

cyg_priority_t cyg_thread_get_current_priority(cyg_handle_t h) { return T(h)->pri; }

void cyg_thread_delay(cyg_tick_count_t delay) {
    RequireMayBlock("cyg_thread_delay");
    SafePoint();
    // The delay becomes an absolute tick, so 20 ticks from tick 500 end at 520. There is no queue
    // because no object can post this wait. A delay of 0 only passes the SafePoints.
    if (delay != 0) BlockSelf(nullptr, g_rtc_counter.value + delay);
    SafePoint();
}

cyg_addrword_t cyg_thread_get_data(cyg_handle_t h) { return T(h)->data; }

cyg_bool_t cyg_thread_has_exited(cyg_handle_t h) { return T(h)->exited; }

cyg_uint16 cyg_thread_get_id(cyg_handle_t h) { return T(h)->id; }

cyg_bool_t cyg_thread_get_next(cyg_handle_t* h, cyg_uint16* id) {
    Kernel& k = K();
    size_t start = 0;
    // A zero handle starts the walk, and each call goes on from the thread the last one returned.
    // If that thread has been deleted meanwhile, the call returns false and the walk must begin
    // again.
    if (*h != 0) {
        auto* obj = reinterpret_cast<cyg_thread*>(static_cast<uintptr_t>(*h));
        bool found = false;
        for (size_t i = 0; i < k.threads.size(); ++i) {
            // The id is compared as well as the address, because a new thread may have been
            // created in the same cyg_thread object.
            if (!k.threads[i]->deleted && k.threads[i]->obj == obj && k.threads[i]->id == *id) {
                start = i + 1;
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    for (size_t i = start; i < k.threads.size(); ++i) {
        if (!k.threads[i]->deleted) {
            *h = k.threads[i]->handle;
            *id = k.threads[i]->id;
            return true;
        }
    }
    return false;
}

cyg_bool_t cyg_thread_get_info(cyg_handle_t h, cyg_uint16 id, cyg_thread_info* info) {
    Kernel& k = K();
    for (auto& tp : k.threads) {
        Thread* t = tp.get();
        if (t->deleted || t->handle != h || t->id != id) continue;
        info->handle = t->handle;
        info->id = t->id;
        // The order decides between overlapping states: a thread both suspended and blocked
        // reports suspended. Ready threads that are merely waiting for their turn also report
        // running.
        info->state = t->exited ? CYG_THREAD_STATE_EXITED
                      : t->suspend > 0 ? CYG_THREAD_STATE_SUSPENDED
                      : t->blocked    ? CYG_THREAD_STATE_SLEEPING
                                      : CYG_THREAD_STATE_RUNNING;
        info->name = t->obj->name != nullptr ? t->obj->name : t->name.c_str();
        info->set_pri = t->base_pri;
        info->cur_pri = t->pri;
        info->stack_base = reinterpret_cast<cyg_addrword_t>(t->stack);
        // These figures describe the stack the thread really runs on, not the stack_base passed at
        // creation, and are 0 while it has none.
        info->stack_size = t->stack != nullptr ? t->stack_size : 0;
        info->stack_used = t->stack != nullptr ? LowStackUsedBytes(t->stack, t->stack_size) : 0;
        return true;
    }
    return false;
}

cyg_addrword_t cyg_thread_get_stack_base(cyg_handle_t h) {
    return reinterpret_cast<cyg_addrword_t>(T(h)->stack);
}

cyg_uint32 cyg_thread_get_stack_size(cyg_handle_t h) {
    const Thread* t = T(h);
    return t->stack != nullptr ? t->stack_size : 0;
}

cyg_handle_t cyg_thread_find(cyg_uint16 id) {
    for (auto& t : K().threads) {
        // Deleted threads stay in the list and must be skipped, or the handle of a dead thread
        // would be returned.
        if (!t->deleted && t->id == id) return t->handle;
    }
    return 0;
}

}  // extern "C"
