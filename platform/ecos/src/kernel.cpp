// The kernel stand-in: eCos-style threads, synchronisation, counters, alarms
// and interrupts over host threads, in virtual time.
//
// Exactly one kernel thread runs at a time: each kernel thread is a host
// thread, and a baton (the 'current' pointer under one host mutex) says which
// one may run; all others wait on their own condition variable. Scheduling is
// by strict priority (lower number more urgent), round robin among equal
// priorities at tick boundaries.
//
// Virtual time moves only when every thread waits (the idle thread advances
// it to the earliest due event) and by a small step on reads of timer and
// status registers. Interrupts are delivered only at safe points: kernel
// calls, register accesses and in the idle loop.
#include <pthread.h>
#include <signal.h>
#include <ucontext.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "board/leon2.h"
#include "hal/hal_cpu.h"
#include "hal/hal_io.h"
#include "kernel_internal.h"
#include "plat/kernel.h"

namespace plat::kernel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kThreadMagic = 0x7EAD0B1Eu;
constexpr uint32_t kCounterMagic = 0xC0C0C0C0u;
constexpr uint32_t kAlarmMagic = 0xA1A1A1A1u;
constexpr uint32_t kIntrMagic = 0x1A7E1A7Eu;
constexpr uint32_t kSemMagic = 0x5E5E5E5Eu;
constexpr uint32_t kFlagMagic = 0xF1A6F1A6u;
// As a deadline this means "wait for ever": BlockSelf keeps such a wait off the timed list.
constexpr uint64_t kNoTimeout = UINT64_MAX;
// Also used as an index into Kernel::ready, so it has to stay below
// CYGNUM_KERNEL_SCHED_PRIORITIES.
constexpr int kIdlePriority = 31;

// The format is given the string first and the number second, so a message that needs only the
// number still has a %s in front of it to use up the string.
[[noreturn]] void Die(const char* fmt, const char* a = "", unsigned long b = 0) {
    std::fprintf(stderr, "kernel: ");
    std::fprintf(stderr, fmt, a, b);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    std::abort();
}

// Why a wait ended. The blocking calls report success for kPosted alone; kTimeout and kReleased
// both come back to the caller as failure.
enum class Wake { kNone, kPosted, kTimeout, kReleased };

struct Thread;

// Waiters in priority order, first come first served among equals.
struct WaitQueue {
    std::vector<Thread*> waiters;
    void Add(Thread* t);
    void Remove(Thread* t) {
        auto it = std::find(waiters.begin(), waiters.end(), t);
        if (it != waiters.end()) waiters.erase(it);
    }
    Thread* PopFirst() {
        Thread* t = waiters.front();
        waiters.erase(waiters.begin());
        return t;
    }
    bool empty() const { return waiters.empty(); }
};

// The kernel's own record of a thread; firmware holds the cyg_thread that obj points to. Records
// stay in Kernel::threads until the run's state goes, even after deletion, because
// cyg_thread::slot is an index into that vector.
struct Thread {
    cyg_thread* obj = nullptr;
    cyg_handle_t handle = 0;
    uint16_t id = 0;
    std::string name;
    cyg_thread_entry_t* entry = nullptr;
    cyg_addrword_t data = 0;
    // base_pri is the priority that was asked for, pri the effective one after inheritance. The
    // ready queue is chosen by pri, so it must not change while the thread is queued under the old
    // value; UpdatePriority takes care of that.
    int base_pri = 0;
    int pri = 0;
    // This is a depth: two suspends need two resumes before the thread can run again.
    unsigned suspend = 1;  // created suspended
    bool blocked = false;
    bool exited = false;
    bool deleted = false;
    // The queue this thread waits in, null for a plain delay. wait_mutex is set as well when the
    // queue belongs to a mutex, so that UpdatePriority can get from a waiter to the owner.
    WaitQueue* wq = nullptr;
    cyg_mutex_t* wait_mutex = nullptr;
    // An absolute tick of the real-time counter, not a duration. timeout_seq settles the order of
    // threads due at the same tick.
    uint64_t timeout = kNoTimeout;
    uint64_t timeout_seq = 0;
    Wake wake = Wake::kNone;
    // The waiter leaves its pattern and mode here for cyg_flag_setbits to judge; flag_result
    // brings back the flag value that satisfied it.
    cyg_flag_value_t flag_pattern = 0;
    cyg_flag_mode_t flag_mode = 0;
    cyg_flag_value_t flag_result = 0;
    std::vector<cyg_mutex_t*> owned;
    // Lock and interrupt depth belong to a context, not to the machine: SwitchTo stores them here
    // and loads those of the next thread.
    unsigned saved_lock = 0;
    unsigned saved_irq = 0;
    // Host side.
    pthread_t host{};
    bool host_started = false;
    bool host_joined = false;
    std::atomic<bool> doomed{false};  // the host thread ends as soon as it wakes
    std::atomic<bool> go{false};      // the baton: this thread may run
    uint8_t* stack = nullptr;
    uint32_t stack_size = 0;

    // The three conditions are independent, so a thread woken while suspended stays off the ready
    // queues until it is resumed, and one resumed while blocked stays off until it is woken.
    bool Runnable() const { return !blocked && !exited && suspend == 0; }
};

void WaitQueue::Add(Thread* t) {
    // Stops at the first waiter with a strictly larger number: with waiters at 5, 10, 10 and 15, a
    // new one at 10 goes just before the 15, behind its equals.
    auto it = std::find_if(waiters.begin(), waiters.end(),
                           [t](const Thread* w) { return w->pri > t->pri; });
    waiters.insert(it, t);
}

struct HostEvent {
    uint64_t id;
    std::function<void()> fn;
};

// The state of one run. The scheduling fields are plain because only the holder of the baton
// touches them during a run; atomics and the parts under m and host_mu are what it shares with
// other host threads.
struct Kernel {
    std::mutex m;  // guards the end of a run
    std::atomic<Thread*> cur{nullptr};
    std::vector<std::unique_ptr<Thread>> threads;
    // One queue per priority, index 0 most urgent. The running thread stays in its queue while it
    // is runnable, which lets Preempt compare HighestReady() with cur.
    std::array<std::deque<Thread*>, CYGNUM_KERNEL_SCHED_PRIORITIES> ready;
    // Unsorted; CounterTick picks out the threads that are due and sorts those.
    std::vector<Thread*> timed;
    uint64_t timeout_seq = 0;
    unsigned lock = 0;  // scheduler lock of the running context
    unsigned irq = 0;   // interrupt-disable depth of the running context
    bool running = false;
    bool started = false;  // scheduler started (after cyg_user_start)
    bool in_isr = false;
    bool in_fault = false;
    bool timeslice = false;
    Thread* idle = nullptr;
    uint16_t next_id = 1;

    std::array<cyg_vector_isr, 16> vector_isr{};
    std::array<cyg_interrupt*, 16> chain{};
    std::deque<cyg_interrupt*> dsr_list;
    // Handler and its data, indexed by exception vector minus CYGNUM_HAL_EXCEPTION_MIN.
    std::array<std::pair<cyg_exception_handler_t*, cyg_addrword_t>, 11> exceptions{};

    std::unordered_map<cyg_counter*, std::vector<cyg_alarm*>> alarms;  // sorted
    uint32_t alarm_seq = 0;
    // Keyed by the address of the semaphore, mutex or flag and created when the first thread
    // waits. An unordered_map does not move its elements on a rehash, so Thread::wq stays valid
    // until the entry is erased.
    std::unordered_map<const void*, WaitQueue> waitqs;

    uint64_t now = 0;
    Leon2 leon2;
    // The key is (time, id), so the map's own order is time first and then order of scheduling.
    // event_keys leads from an id back to that key for CancelEvent.
    std::map<std::pair<uint64_t, uint64_t>, std::function<void()>> events;
    std::unordered_map<uint64_t, std::pair<uint64_t, uint64_t>> event_keys;
    uint64_t event_seq = 0;
    bool watchdog_fired = false;

    BootConfig cfg;
    std::atomic<bool> stop_req{false};
    std::atomic<bool> runaway{false};
    bool ended = false;
    RunEnd end = RunEnd::kStopped;
    std::condition_variable end_cv;

    // Guards host_posts and pairs with host_cv. host_pending repeats "there are posts" as an
    // atomic, so SafePoint can test it without taking the mutex.
    std::mutex host_mu;
    std::vector<std::function<void()>> host_posts;
    std::atomic<bool> host_pending{false};
    std::condition_variable host_cv;
    bool idle_sleeping = false;  // realtime idle waiting on the wall clock

    uint64_t switches = 0;
    std::atomic<Clock::rep> last_switch_wall{0};
    // wall0 and virt0 are the common origin from which IdleLoop converts between wall-clock and
    // virtual time.
    Clock::time_point wall0;
    uint64_t virt0 = 0;
};

// The kernel state lives for the whole process (host threads may still be
// unwinding while a run is torn down); a run starts from a fresh one.
Kernel* g_k = new Kernel;
Kernel& K() { return *g_k; }
std::string* g_switch_trace = nullptr;  // survives the fresh state of each run

cyg_thread g_idle_obj;
cyg_counter g_rtc_counter;
cyg_interrupt g_rtc_intr;
cyg_handle_t g_rtc_intr_handle;

// ---------------------------------------------------------------- helpers

uint32_t Addr32(const void* p, const char* what) {
    // Handles are 32-bit addresses, so the range is tested before the cast: an object at
    // 0x100000000 would otherwise get handle 0.
    const auto a = reinterpret_cast<uintptr_t>(p);
    if (a > 0xFFFFFFFFu) {
        Die("%s object lies above 4 GiB (address %#lx): kernel objects must be firmware memory",
            what, a);
    }
    return static_cast<uint32_t>(a);
}

Thread* T(cyg_handle_t h) {
    // The order of the tests matters: magic comes before slot is used, and slot is range-checked
    // before it indexes threads. The back pointer must match as well, so a copy of a cyg_thread at
    // another address is refused.
    auto* obj = reinterpret_cast<cyg_thread*>(static_cast<uintptr_t>(h));
    if (obj == nullptr || obj->magic != kThreadMagic || obj->slot >= K().threads.size() ||
        K().threads[obj->slot]->obj != obj || K().threads[obj->slot]->deleted) {
        Die("bad thread handle %s%#lx", "", h);
    }
    return K().threads[obj->slot].get();
}

// Searches only the queue of the current pri, so it has to be called before pri changes. A thread
// that is not queued is left alone.
void RemoveReady(Thread* t) {
    auto& q = K().ready[t->pri];
    auto it = std::find(q.begin(), q.end(), t);
    if (it != q.end()) q.erase(it);
}

// Does nothing for a thread that is blocked, suspended or exited, or already queued, so callers
// need not check first. It only queues; the switch comes at a later safe point.
void MakeReady(Thread* t) {
    if (t->Runnable()) {
        auto& q = K().ready[t->pri];
        if (std::find(q.begin(), q.end(), t) == q.end()) q.push_back(t);
    }
}

Thread* HighestReady() {
    for (auto& q : K().ready) {
        if (!q.empty()) return q.front();
    }
    return K().idle;
}

void RemoveTimed(Thread* t) {
    auto& v = K().timed;
    auto it = std::find(v.begin(), v.end(), t);
    if (it != v.end()) v.erase(it);
    t->timeout = kNoTimeout;
}

// Recompute a thread's priority from its own and its mutex waiters'
// (priority inheritance), following the chain of owners it blocks.
void UpdatePriority(Thread* t) {
    // Each round settles one thread. An owner with base 20 and a waiter at 5 gets min(20, 5) = 5;
    // if that owner waits for another mutex, the next round passes the 5 on. The walk ends where
    // nothing changes, and 64 rounds bound it in any case.
    for (int depth = 0; t != nullptr && depth < 64; ++depth) {
        int p = t->base_pri;
        for (cyg_mutex_t* mx : t->owned) {
            auto it = K().waitqs.find(mx);
            if (it != K().waitqs.end() && !it->second.empty()) {
                // The front is enough, because a wait queue is kept sorted by effective priority.
                p = std::min(p, it->second.waiters.front()->pri);
            }
        }
        if (p == t->pri) return;
        // Asked, and acted on, before pri changes: afterwards the thread would be sought in the
        // wrong ready queue.
        const bool was_ready = !K().ready[t->pri].empty() &&
                               std::find(K().ready[t->pri].begin(), K().ready[t->pri].end(), t) !=
                                   K().ready[t->pri].end();
        if (was_ready) RemoveReady(t);
        t->pri = p;
        if (was_ready) {
            // The running thread goes to the front of its new queue, so a change of priority does
            // not cost it its turn among equals.
            if (t == K().cur) K().ready[p].push_front(t);
            else K().ready[p].push_back(t);
        }
        // A place in a wait queue is fixed when the thread is added, so it is taken out and added
        // again under the new priority.
        if (t->wq != nullptr) {
            t->wq->Remove(t);
            t->wq->Add(t);
        }
        t = (t->wait_mutex != nullptr) ? T(t->wait_mutex->owner) : nullptr;
    }
}

void WakeThread(Thread* t, Wake why) {
    // A second wake is ignored, so the first reason stands. The rest undoes what BlockSelf
    // recorded: the wait queue, the timeout and the mutex link.
    if (!t->blocked) return;
    t->wake = why;
    t->blocked = false;
    if (t->wq != nullptr) {
        t->wq->Remove(t);
        t->wq = nullptr;
    }
    RemoveTimed(t);
    if (t->wait_mutex != nullptr) {
        cyg_mutex_t* mx = t->wait_mutex;
        t->wait_mutex = nullptr;
        // A waiter that gives up may have been the reason for the owner's raised priority, so that
        // is worked out again, after the waiter has left the queue. When the mutex was handed
        // over, cyg_mutex_unlock does this itself.
        if (why != Wake::kPosted && mx->owner != 0) UpdatePriority(T(mx->owner));
    }
    MakeReady(t);
}

// ---------------------------------------------------------------- switching

[[noreturn]] void ExitHostThread() { pthread_exit(nullptr); }

void GiveTurn(Thread* t) {
    // The release store pairs with the acquiring exchange in WaitTurn: what this thread wrote to
    // the kernel state is visible to the next one. That is why the scheduling fields need no
    // mutex.
    t->go.store(true, std::memory_order_release);
    t->go.notify_one();
}

// Wait until this thread holds the baton (or is to end). A short spin first:
// hand-overs often come straight back (a request and its answer), and a
// spinning host thread takes the turn far sooner than a sleeping one wakes.
void WaitTurn(Thread* self) {
    for (int i = 0; i < 4000; ++i) {
        // The relaxed read keeps the spin from writing to the shared flag; only once it looks set
        // does the exchange take it. Taking clears it, so one GiveTurn is good for one turn.
        if (self->go.load(std::memory_order_relaxed) &&
            self->go.exchange(false, std::memory_order_acq_rel)) {
            return;
        }
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    while (!self->go.exchange(false, std::memory_order_acq_rel)) {
        self->go.wait(false, std::memory_order_acquire);
    }
}

void StartHost(Thread* t);

void SwitchTo(Thread* next) {
    Kernel& k = K();
    Thread* self = k.cur;
    if (next == self) return;
    // The depths are put away for this thread and loaded for the next, so a thread that blocks
    // with the scheduler locked finds its lock again when it resumes. A new thread begins with
    // both at zero.
    self->saved_lock = k.lock;
    self->saved_irq = k.irq;
    ++k.switches;
    if (g_switch_trace != nullptr) {
        *g_switch_trace += std::to_string(k.now) + " " + next->name + "\n";
    }
    k.cur.store(next, std::memory_order_relaxed);
    k.lock = next->saved_lock;
    k.irq = next->saved_irq;
    k.last_switch_wall.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    // The host thread is created at the first switch to it and begins in WaitTurn, so it still
    // needs the baton from the next line.
    if (!next->host_started) StartHost(next);
    // From here on the next thread may be running, so this one must not touch the kernel state
    // until WaitTurn returns.
    GiveTurn(next);
    // An exiting thread ends here instead of waiting for a turn. The check after WaitTurn is for a
    // thread doomed while it waited: it gets the baton only in order to end.
    if (self->doomed) ExitHostThread();
    WaitTurn(self);
    if (self->doomed) ExitHostThread();
}

// Block the running thread until woken (or the timeout tick passes).
Wake BlockSelf(WaitQueue* wq, uint64_t timeout) {
    Kernel& k = K();
    Thread* self = k.cur;
    self->blocked = true;
    self->wake = Wake::kNone;
    // Off the ready queue before the switch below, otherwise HighestReady could pick this thread
    // again.
    RemoveReady(self);
    if (wq != nullptr) {
        self->wq = wq;
        wq->Add(self);
    }
    if (timeout != kNoTimeout) {
        self->timeout = timeout;
        self->timeout_seq = ++k.timeout_seq;
        k.timed.push_back(self);
    }
    // Only now is this thread in the mutex's queue, where UpdatePriority looks for waiters. Done
    // earlier, the owner would not inherit its priority.
    if (self->wait_mutex != nullptr) UpdatePriority(T(self->wait_mutex->owner));
    // Returns when another context has woken this thread and the scheduler has chosen it again;
    // wake then holds the reason.
    SwitchTo(HighestReady());
    return self->wake;
}

[[noreturn]] void EndRun(RunEnd why);
void SafePoint();

// ---------------------------------------------------------------- time

void RunHostPosts() {
    Kernel& k = K();
    std::vector<std::function<void()>> posts;
    {
        // The batch is swapped out under the mutex and run without it, so a post may itself call
        // PostFromHost; that one goes into the next batch. Clearing the flag under the same mutex
        // keeps it in step with the list.
        std::lock_guard<std::mutex> g(k.host_mu);
        posts.swap(k.host_posts);
        k.host_pending = false;
    }
    // Like deferred handlers, they run with the scheduler locked: a thread
    // they make ready runs after the whole batch.
    ++k.lock;
    for (auto& fn : posts) fn();
    --k.lock;
}

uint64_t NextEventTime() {
    Kernel& k = K();
    uint64_t t = k.leon2.NextEvent();
    if (!k.events.empty() && k.events.begin()->first.first < t) t = k.events.begin()->first.first;
    return t;
}

// Move virtual time to 't', processing every hardware and device event due on
// the way in time order (equal times in order of scheduling).
void AdvanceTo(uint64_t t) {
    Kernel& k = K();
    while (!k.watchdog_fired) {
        // Looked up afresh each round, because an event may schedule others. Going from 100 to 500
        // with events at 200 and 450, time stops at 200 and 450; one added at 300 by the first is
        // run between them.
        const uint64_t e = NextEventTime();
        if (e > t) break;
        // An event that is already overdue must not take time backwards.
        k.now = std::max(k.now, e);
        // At equal times the on-chip hardware goes before the scheduled events.
        if (k.leon2.NextEvent() <= e) {
            if (k.leon2.Fire(e)) k.watchdog_fired = true;
            continue;
        }
        auto it = k.events.begin();
        // The function is moved out and both map entries are gone before it is called, so it may
        // schedule or cancel events freely; cancelling its own id finds nothing.
        auto fn = std::move(it->second);
        k.event_keys.erase(it->first.second);
        k.events.erase(it);
        fn();
    }
    // After a watchdog reset time stays where it struck, and the next safe point ends the run.
    if (!k.watchdog_fired) k.now = std::max(k.now, t);
}

// ---------------------------------------------------------------- interrupts

void PostDsr(cyg_interrupt* intr) {
    if (intr->dsr == nullptr) return;
    // An object already waiting in the queue is not added twice; RunDsrs passes the number of
    // posts to its DSR.
    if (intr->dsr_count++ == 0) K().dsr_list.push_back(intr);
}

cyg_uint32 DispatchVector(cyg_vector_t vector, cyg_addrword_t) {
    cyg_uint32 result = 0;
    for (cyg_interrupt* i = K().chain[vector]; i != nullptr; i = i->next_on_vector) {
        const cyg_uint32 r = i->isr != nullptr ? i->isr(vector, i->data) : 0;
        if (r & CYG_ISR_CALL_DSR) PostDsr(i);
        result |= r;
    }
    return result;
}

void DeliverInterrupts() {
    Kernel& k = K();
    // A routine that reaches a safe point cannot start another delivery, since in_isr is set; the
    // loop picks up what is pending once it returns.
    while (k.irq == 0 && !k.in_isr) {
        const unsigned v = k.leon2.HighestPending();
        if (v == 0) return;
        k.leon2.Clear(v);  // the controller clears the request as it is taken
        k.in_isr = true;
        const cyg_vector_isr r = k.vector_isr[v];
        if (r.isr != nullptr) r.isr(v, r.data);
        k.in_isr = false;
    }
}

void RunDsrs() {
    Kernel& k = K();
    if (k.dsr_list.empty()) return;
    k.lock = 1;
    // The loop runs until nothing is left, including DSRs posted by other DSRs or by the
    // interrupts delivered between them. Only then do Preempt and the threads get their say.
    while (!k.dsr_list.empty()) {
        cyg_interrupt* i = k.dsr_list.front();
        k.dsr_list.pop_front();
        const cyg_ucount32 count = i->dsr_count;
        i->dsr_count = 0;
        ++i->dsr_calls;
        i->dsr(i->vector, count, i->data);
        DeliverInterrupts();
    }
    k.lock = 0;
}

void Preempt() {
    Kernel& k = K();
    Thread* self = k.cur;
    // CounterTick sets this on each real-time tick. With A running and B queued behind it, [A, B]
    // becomes [B, A] and B is next, unless a more urgent thread is ready. The flag is used up even
    // when there is nothing to rotate.
    if (k.timeslice) {
        k.timeslice = false;
        auto& q = k.ready[self->pri];
        if (self != k.idle && q.size() > 1 && q.front() == self) {
            q.pop_front();
            q.push_back(self);
        }
    }
    Thread* next = HighestReady();
    if (next != self) SwitchTo(next);
}

void SafePoint() {
    Kernel& k = K();
    if (!k.running || k.in_isr) return;
    // Posts from the host come first, so their effects count in the checks that follow. The
    // reasons to end come before the test of started, so a run can also end during start-up.
    // EndRun does not return.
    if (k.host_pending.load(std::memory_order_relaxed)) RunHostPosts();
    if (k.stop_req.load(std::memory_order_relaxed)) EndRun(RunEnd::kStopped);
    if (k.runaway.load(std::memory_order_relaxed)) EndRun(RunEnd::kRunaway);
    if (k.watchdog_fired) EndRun(RunEnd::kWatchdogReset);
    if (k.now >= k.cfg.run_until) EndRun(RunEnd::kTimeLimit);
    // Until start-up is over no interrupt is delivered and no thread switched to, so threads
    // resumed in user_start only queue up.
    if (!k.started) return;
    DeliverInterrupts();
    // Under a scheduler lock interrupt routines still run, but DSRs and switches wait for
    // cyg_scheduler_unlock.
    if (k.lock == 0) {
        RunDsrs();
        Preempt();
    }
}

// Entry and exit of every kernel call from a thread: a safe point.
void Enter() {
    if (K().running && !K().in_isr) SafePoint();
}
void Leave() { Enter(); }

void RequireRunning(const char* what) {
    if (!K().running) Die("%s needs a running kernel", what);
    if (K().in_isr) Die("%s called from an interrupt routine", what);
}

// ---------------------------------------------------------------- counters

void InsertAlarm(cyg_alarm* a) {
    auto* c = reinterpret_cast<cyg_counter*>(static_cast<uintptr_t>(a->counter));
    auto& list = K().alarms[c];
    // Taking out an earlier entry first lets an alarm be set again without appearing twice. The
    // counter and trigger must be filled in before the call, as they decide list and place.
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
    // An alarm that lags behind catches up within one tick: with trigger 3, interval 5 and value
    // 10 it fires for 3 and for 8 and is left at 13.
    while (!list.empty() && list.front()->trigger <= c->value) {
        cyg_alarm* a = list.front();
        list.erase(list.begin());
        // The alarm is re-armed or disabled before its function runs, so the function sees the new
        // state and can change it, for instance by disabling a periodic alarm.
        if (a->interval != 0) {
            a->trigger += a->interval;
            InsertAlarm(a);
        } else {
            a->enabled = 0;
        }
        a->fn(Addr32(a, "alarm"), a->data);
    }
    if (c == &g_rtc_counter) {
        // The due threads are collected first because WakeThread takes them off k.timed, which
        // must not happen while it is being walked. Sorting by deadline and then by order of
        // blocking fixes the order of waking.
        std::vector<Thread*> due;
        for (Thread* t : k.timed) {
            if (t->timeout <= c->value) due.push_back(t);
        }
        std::sort(due.begin(), due.end(), [](const Thread* a, const Thread* b) {
            return a->timeout != b->timeout ? a->timeout < b->timeout
                                            : a->timeout_seq < b->timeout_seq;
        });
        for (Thread* t : due) WakeThread(t, Wake::kTimeout);
        k.timeslice = true;
    }
}

cyg_uint32 RtcIsr(cyg_vector_t vector, cyg_addrword_t) {
    cyg_interrupt_acknowledge(vector);
    return CYG_ISR_HANDLED | CYG_ISR_CALL_DSR;
}

void RtcDsr(cyg_vector_t, cyg_ucount32 count, cyg_addrword_t) {
    // Ticks that piled up while DSRs were held off are made good one at a time, so no alarm or
    // timeout value is skipped.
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
    // A timer that the start-up code has already enabled keeps its settings. Otherwise the reload
    // value is one less than the counts per tick, because the underflow takes one more count after
    // zero: a reload of 9 gives a period of 10.
    if ((HAL_Read32(leon2::kTimer1Control) & leon2::kTimerEnable) == 0) {
        HAL_Write32(leon2::kTimer1Reload, kCountsPerTick - 1);
        HAL_Write32(leon2::kTimer1Control,
                    leon2::kTimerEnable | leon2::kTimerReload | leon2::kTimerLoad);
    }
}

// ---------------------------------------------------------------- threads

void ThreadBody(Thread* self);

void* HostEntry(void* arg) {
    auto* t = static_cast<Thread*>(arg);
    // The new host thread runs no kernel code until it holds the baton. If it was doomed before
    // its first turn, its entry function is never called.
    WaitTurn(t);
    if (t->doomed) return nullptr;
    ThreadBody(t);
    return nullptr;
}

void StartHost(Thread* t) {
    t->stack_size = K().cfg.host_stack_bytes;
    // The thread runs on this low stack of host_stack_bytes, not on the memory passed to
    // cyg_thread_create, which is only recorded. It stays allocated until JoinHost.
    t->stack = static_cast<uint8_t*>(AllocLowStack(t->stack_size));
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, t->stack, t->stack_size);
    if (pthread_create(&t->host, &attr, HostEntry, t) != 0) Die("cannot start host thread %s", t->name.c_str());
    pthread_attr_destroy(&attr);
    t->host_started = true;
}

void JoinHost(Thread* t) {
    // A deleted thread has been joined already when RunKernel joins them all, and one that was
    // never switched to has no host thread.
    if (!t->host_started || t->host_joined) return;
    // doomed must be set before the turn is given, because the thread looks at it as soon as it
    // wakes. The stack is given back only after the join, as the thread stands on it until then.
    t->doomed = true;
    GiveTurn(t);
    pthread_join(t->host, nullptr);
    t->host_joined = true;
    FreeLowStack(t->stack, t->stack_size);
    t->stack = nullptr;
}

// ---------------------------------------------------------------- host faults

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
// The previous handlers, in the order of kFaultSignals, for RemoveFaultHandlers to put back.
struct sigaction g_old_actions[4];
HAL_TrapContext g_trap_context;
int g_fault_depth = 0;

uint32_t Low32(uint64_t v) { return static_cast<uint32_t>(v); }

// The trap a host fault stands for: exception vector and processor trap type.
std::pair<int, uint32_t> TrapOf(int sig, const siginfo_t* si, uintptr_t pc) {
    switch (sig) {
        case SIGILL: return {18, 0x02};
        case SIGFPE:
            if (si->si_code == FPE_INTDIV || si->si_code == FPE_INTOVF) return {26, 0x2A};
            return {24, 0x08};
        case SIGBUS:
            if (si->si_code == BUS_ADRALN) return {23, 0x07};
            return {25, 0x09};
        default:
            // Reached for SIGSEGV. A fault address equal to the program counter means the
            // instruction fetch itself failed, as after a call through a null pointer (both 0);
            // otherwise it was a data access.
            if (reinterpret_cast<uintptr_t>(si->si_addr) == pc) return {17, 0x01};
            return {25, 0x09};
    }
}

void FaultHandler(int sig, siginfo_t* si, void* context) {
    Kernel& k = K();
    uintptr_t pc = 0;
#if defined(__x86_64__)
    const greg_t* gr = static_cast<const ucontext_t*>(context)->uc_mcontext.gregs;
    pc = static_cast<uintptr_t>(gr[REG_RIP]);
    static constexpr int kRegs[14] = {REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RSI, REG_RDI, REG_R8,
                                      REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
    g_trap_context.pc = Low32(pc);
    g_trap_context.sp = Low32(static_cast<uint64_t>(gr[REG_RSP]));
    g_trap_context.frame = reinterpret_cast<const void*>(static_cast<uintptr_t>(gr[REG_RBP]));
    for (int i = 0; i < 14; ++i) g_trap_context.regs[i] = Low32(static_cast<uint64_t>(gr[kRegs[i]]));
#else
    (void)context;
#endif
    const auto [vector, trap_type] = TrapOf(sig, si, pc);
    const auto& slot = k.exceptions[vector - CYGNUM_HAL_EXCEPTION_MIN];
    // A handler that faults itself comes back in here, since the signal is not blocked. Three
    // levels are let through; the fourth goes to the default action below.
    if (k.running && slot.first != nullptr && ++g_fault_depth <= 3) {
        k.in_fault = true;
        slot.first(slot.second, vector, static_cast<cyg_addrword_t>(trap_type));
        --g_fault_depth;
        k.in_fault = false;
    }
    signal(sig, SIG_DFL);  // no handler, or it returned: the host's own report
    raise(sig);
}

void InstallFaultHandlers() {
    // A trap handler that ends the run never returns to lower the depth, so each run starts
    // counting anew.
    g_fault_depth = 0;
    struct sigaction sa {};
    sa.sa_sigaction = FaultHandler;
    // The handler runs on the faulting thread's own stack: a trap handler may
    // end the run from there (the thread then ends where it stands).
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 4; ++i) sigaction(kFaultSignals[i], &sa, &g_old_actions[i]);
}

void RemoveFaultHandlers() {
    for (int i = 0; i < 4; ++i) sigaction(kFaultSignals[i], &g_old_actions[i], nullptr);
}

void IdleLoop();

void ThreadBody(Thread* self) {
    Kernel& k = K();
    // The idle thread never leaves this branch, as IdleLoop has no way out but the end of the run.
    if (self == k.idle) {
        // The start-up runs on the idle thread's stack, before the scheduler.
        if (k.cfg.reset_entry) k.cfg.reset_entry();
        ClockInit();
        if (k.cfg.user_start) k.cfg.user_start();
        k.started = true;
        k.lock = 0;
        k.irq = 0;
        IdleLoop();
    }
    // The thread's own first safe point: pending work is done, and a more urgent thread may go
    // first, before its entry function is called.
    SafePoint();
    self->entry(self->data);
    cyg_thread_exit();
}

void KillThread(Thread* t) {
    if (t->exited) return;
    // WakeThread is used to clear the wait queue, the timeout and the priority the mutex owner
    // inherited, but it also makes the thread ready; hence the second RemoveReady.
    const bool was_blocked = t->blocked;
    RemoveReady(t);
    if (was_blocked) {
        WakeThread(t, Wake::kReleased);
        RemoveReady(t);
    }
    RemoveTimed(t);
    t->exited = true;
    t->obj->exited = 1;
    // The host thread is given a turn only to find itself doomed and end. The caller keeps the
    // baton, so this is not for the running thread, which goes through cyg_thread_exit.
    t->doomed = true;
    if (t->host_started) GiveTurn(t);
}

// ---------------------------------------------------------------- idle

void IdleLoop() {
    Kernel& k = K();
    for (;;) {
        // Switches away if anything has become ready. When control comes back, no other thread can
        // run and time may be moved on.
        SafePoint();
        uint64_t t = NextEventTime();
        // Time must not jump past the end of the run; the next safe point then ends it with
        // kTimeLimit.
        if (t > k.cfg.run_until) t = k.cfg.run_until;
        if (k.cfg.mode == TimeMode::kFast) {
            // No event is due, the run has no time limit and the host has posted nothing: nothing
            // is left that could wake a thread.
            if (t == UINT64_MAX) {
                if (k.host_pending) continue;
                EndRun(RunEnd::kDeadlock);
            }
            AdvanceTo(t);
            continue;
        }
        // Follow the wall clock: sleep until the event's wall time or until
        // host I/O arrives, then move virtual time to the wall time reached.
        const double counts_per_wall_second = 1024000.0 * k.cfg.speed;
        {
            std::unique_lock<std::mutex> g(k.host_mu);
            k.idle_sleeping = true;
            // Tested with host_mu held, which PostFromHost and RequestStop also take before they
            // notify, so a request cannot slip in unseen between the test and the sleep.
            auto ready = [&k] { return k.host_pending.load() || k.stop_req.load(); };
            if (t == UINT64_MAX) {
                k.host_cv.wait(g, ready);
            } else {
                const auto wall = k.wall0 + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(
                                                    static_cast<double>(t - k.virt0) /
                                                    counts_per_wall_second));
                k.host_cv.wait_until(g, wall, ready);
            }
            k.idle_sleeping = false;
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - k.wall0).count();
        const uint64_t wall_virtual = k.virt0 + static_cast<uint64_t>(elapsed * counts_per_wall_second);
        k.last_switch_wall.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        // Bounded on both sides. With an event due at 5000, a host post at 3200 moves time to 3200
        // only, and oversleeping to 5300 moves it to 5000; the next round covers the rest. It
        // never goes below now.
        AdvanceTo(std::max(k.now, std::min(t, wall_virtual)));
    }
}

void EndRun(RunEnd why) {
    Kernel& k = K();
    Thread* self = k.cur;
    {
        std::lock_guard<std::mutex> g(k.m);
        // The first reason is kept if the run has already been ended.
        if (!k.ended) {
            k.ended = true;
            k.end = why;
        }
        // No other thread gets the baton: they stay in WaitTurn until RunKernel dooms and joins
        // them. Must be called on the running kernel thread, since that host thread exits here.
        k.cur = nullptr;
        self->doomed = true;
    }
    k.end_cv.notify_all();
    ExitHostThread();
}

}  // namespace

// ---------------------------------------------------------------- internal API

uint64_t Now() { return K().now; }

void RegisterAccess(uint64_t step) {
    Kernel& k = K();
    // Outside a run there are no threads to switch to and no run to end, so only the clock and the
    // on-chip timers move.
    if (!k.running) {
        if (step != 0) {
            k.now += step;
            k.leon2.Fire(k.now);
        }
        return;
    }
    // An interrupt routine cannot be preempted, so here the on-chip timers go on but scheduled
    // events wait. A watchdog that strikes is noted for the next safe point.
    if (k.in_isr) {
        if (step != 0) {
            k.now += step;
            if (k.leon2.Fire(k.now)) k.watchdog_fired = true;
        }
        return;
    }
    if (step != 0) AdvanceTo(k.now + step);
    SafePoint();
}

Leon2& OnChip() { return K().leon2; }

// ---------------------------------------------------------------- low stacks

namespace {
std::mutex g_stack_mu;
// Moves only upwards. Freed stacks go to g_free_stacks and are found again by their exact size.
// Both live outside Kernel, so stacks are reused from one run to the next.
uintptr_t g_stack_next = kStackBase;
constexpr uint32_t kGuard = 4096;
std::multimap<uint32_t, void*> g_free_stacks;
}  // namespace

void* AllocLowStack(uint32_t size) {
    std::lock_guard<std::mutex> g(g_stack_mu);
    auto it = g_free_stacks.find(size);
    if (it != g_free_stacks.end()) {
        void* p = it->second;
        g_free_stacks.erase(it);
        return p;
    }
    for (;;) {
        // A slot is the guard page followed by the stack, so 65536 bytes of stack take 69632.
        // Stacks grow down, towards the guard.
        if (g_stack_next + kGuard + size > kStackLimit) Die("out of low memory for thread stacks");
        void* want = reinterpret_cast<void*>(g_stack_next);
        // MAP_FIXED_NOREPLACE fails instead of replacing a mapping that is already there; the loop
        // then tries the next slot. Older Linux kernels take the address as a mere hint and may
        // map elsewhere, and that mapping is removed again.
        void* p = mmap(want, kGuard + size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        g_stack_next += kGuard + size;
        if (p == want) {
            mprotect(p, kGuard, PROT_NONE);  // overflow faults instead of corrupting
            return static_cast<uint8_t*>(p) + kGuard;
        }
        if (p != MAP_FAILED) munmap(p, kGuard + size);
    }
}

void FreeLowStack(void* base, uint32_t size) {
    if (base == nullptr) return;
    // Discarded before the stack enters the free list, from where another thread could take it at
    // once. cyg_thread_get_info relies on untouched stack reading as zero.
    madvise(base, size, MADV_DONTNEED);  // zero-filled again for the next thread
    std::lock_guard<std::mutex> g(g_stack_mu);
    g_free_stacks.emplace(size, base);
}

}  // namespace plat::kernel

// ====================================================================== host control

namespace plat {

using kernel::K;
using namespace kernel;

const char* RunEndName(RunEnd end) {
    switch (end) {
        case RunEnd::kTimeLimit: return "time-limit";
        case RunEnd::kStopped: return "stopped";
        case RunEnd::kDeadlock: return "deadlock";
        case RunEnd::kResetEntry: return "reset-entry";
        case RunEnd::kBootLoader: return "boot-loader";
        case RunEnd::kWatchdogReset: return "watchdog";
        case RunEnd::kRunaway: return "runaway";
    }
    return "?";
}

RunEnd RunKernel(const BootConfig& config) {
    // Runs one kernel from start-up to its end and blocks the calling host thread meanwhile. The
    // kernel state is global, hence a single run at a time.
    if (K().running) Die("RunKernel called while a run is active");
    // A run starts from a fresh kernel; the previous state stays reachable
    // (nothing refers to it once its threads are joined).
    static std::vector<std::unique_ptr<Kernel>> retired;
    // Takes over ownership of the old state, so this has to come before g_k is overwritten.
    retired.emplace_back(g_k);
    g_k = new Kernel;
    Kernel& k = K();
    k.cfg = config;
    // By default a vector walks its chain of interrupt objects. After cyg_interrupt_set_vector_isr
    // the new routine is called instead, and the chain runs only if that routine sees to it.
    for (unsigned v = 0; v < 16; ++v) k.vector_isr[v] = cyg_vector_isr{DispatchVector, v};

    auto idle = std::make_unique<Thread>();
    g_idle_obj = cyg_thread{};
    g_idle_obj.magic = kThreadMagic;
    // The idle thread is built by hand, as cyg_thread_create needs a running kernel and creates
    // threads suspended. Slot 0 is right only because it is the first to be pushed to k.threads.
    g_idle_obj.slot = 0;
    g_idle_obj.id = k.next_id++;
    g_idle_obj.name = "idle";
    idle->obj = &g_idle_obj;
    idle->handle = Addr32(&g_idle_obj, "thread");
    idle->id = g_idle_obj.id;
    idle->name = "idle";
    idle->base_pri = idle->pri = kIdlePriority;
    idle->suspend = 0;
    k.idle = idle.get();
    k.threads.push_back(std::move(idle));
    k.ready[kIdlePriority].push_back(k.idle);

    // All of this has to be in place before GiveTurn, since the start-up code runs on the idle
    // thread and makes kernel calls as the current thread.
    k.cur = k.idle;
    k.lock = 1;  // the scheduler starts locked and interrupts masked
    k.irq = 1;
    k.running = true;
    k.wall0 = Clock::now();
    k.last_switch_wall.store(k.wall0.time_since_epoch().count());
    k.virt0 = 0;
    if (k.cfg.trap_host_faults) InstallFaultHandlers();
    StartHost(k.idle);
    GiveTurn(k.idle);

    // Wait for the end, watching for a thread that never gives the CPU back.
    {
        std::unique_lock<std::mutex> g(k.m);
        auto reported = Clock::time_point{};
        while (!k.ended) {
            k.end_cv.wait_for(g, std::chrono::milliseconds(200));
            Thread* running = k.cur.load();
            // The idle thread may rightly sleep for long without a switch, so it is not watched.
            if (k.ended || running == nullptr || running == k.idle) continue;
            const double held = std::chrono::duration<double>(
                                    Clock::now() - Clock::time_point(Clock::duration(k.last_switch_wall.load())))
                                    .count();
            // First step: the runaway flag, which ends the run at the thread's next safe point. A
            // loop without kernel calls never gets there, so after three more seconds the whole
            // process exits, as a host thread cannot be ended from outside.
            if (held > k.cfg.runaway_wall_seconds && reported == Clock::time_point{}) {
                if (!k.cfg.quiet) {
                    std::fprintf(stderr, "kernel: thread \"%s\" has run %.0f s without blocking\n",
                                 running->name.c_str(), held);
                }
                reported = Clock::now();
                k.runaway = true;
            } else if (reported != Clock::time_point{} &&
                       Clock::now() - reported > std::chrono::seconds(3)) {
                std::fprintf(stderr, "kernel: thread \"%s\" cannot be stopped; ending the process\n",
                             running->name.c_str());
                std::fflush(stderr);
                _exit(14);
            }
        }
    }

    // Tear down: every host thread ends and is joined.
    for (auto& t : k.threads) JoinHost(t.get());
    if (k.cfg.trap_host_faults) RemoveFaultHandlers();
    const RunEnd end = k.end;
    k.running = false;
    k.started = false;
    return end;
}

void RequestStop() {
    Kernel& k = K();
    // Set before the notify, so a sleeping idle thread finds it when it tests again; a busy thread
    // sees it at its next safe point. Can be called from another host thread.
    k.stop_req = true;
    std::lock_guard<std::mutex> g(k.host_mu);
    k.host_cv.notify_all();
}

uint64_t Now() { return K().now; }

void PostFromHost(std::function<void()> fn) {
    // The function does not run here but later, at a safe point of whichever kernel thread holds
    // the baton.
    Kernel& k = K();
    std::lock_guard<std::mutex> g(k.host_mu);
    k.host_posts.push_back(std::move(fn));
    k.host_pending = true;
    k.host_cv.notify_all();
}

uint64_t ScheduleEvent(uint64_t at, std::function<void()> fn) {
    Kernel& k = K();
    const uint64_t id = ++k.event_seq;
    // A time in the past is moved up to now: at 300 with now at 500 becomes 500. The id grows with
    // each call, so events at one time keep their order.
    const auto key = std::make_pair(std::max(at, k.now), id);
    k.events.emplace(key, std::move(fn));
    k.event_keys.emplace(id, key);
    return id;
}

void CancelEvent(uint64_t id) {
    Kernel& k = K();
    auto it = k.event_keys.find(id);
    // An event that has already run or been cancelled is no longer listed, so cancelling it again
    // does nothing.
    if (it == k.event_keys.end()) return;
    k.events.erase(it->second);
    k.event_keys.erase(it);
}

// The string stays the caller's and must live as long as it is set; null turns tracing off.
// SwitchTo adds one line per switch with the virtual time and the next thread's name.
void SetSwitchTrace(std::string* sink) { g_switch_trace = sink; }

std::string CurrentThreadName() {
    Thread* t = K().cur;
    return t != nullptr ? t->name : std::string("none");
}

}  // namespace plat

// ====================================================================== C API

using plat::kernel::K;
using namespace plat::kernel;

extern "C" {

// ---- scheduler

void cyg_scheduler_start(void) {}

void cyg_scheduler_lock(void) { ++K().lock; }

void cyg_scheduler_safe_lock(void) { ++K().lock; }

void cyg_scheduler_unlock(void) {
    Kernel& k = K();
    if (k.lock == 0) Die("scheduler unlocked more often than locked");
    // An inner level, or a place where no switch is possible, only counts down.
    if (k.lock > 1 || !k.running || !k.started || k.in_isr) {
        --k.lock;
        return;
    }
    // Leaving the last level: deferred handlers first (run with the lock
    // still held), then a reschedule.
    DeliverInterrupts();
    RunDsrs();
    // RunDsrs clears the lock only when it had something to run, so it is cleared here for the
    // other case. SafePoint needs it at 0 to switch.
    k.lock = 0;
    SafePoint();
}

cyg_ucount32 cyg_scheduler_read_lock(void) { return K().lock; }

// ---- threads

void cyg_thread_create(cyg_addrword_t sched_info, cyg_thread_entry_t* entry,
                       cyg_addrword_t entry_data, const char* name, void* stack_base,
                       cyg_ucount32 stack_size, cyg_handle_t* handle, cyg_thread* thread) {
    Kernel& k = K();
    if (!k.running) Die("cyg_thread_create needs a running kernel");
    if (sched_info >= CYGNUM_KERNEL_SCHED_PRIORITIES) Die("thread priority %s%lu out of range", "", sched_info);
    const cyg_handle_t h = Addr32(thread, "thread");
    auto t = std::make_unique<Thread>();
    *thread = cyg_thread{};
    thread->magic = kThreadMagic;
    // The index this record will get from the push_back below; T checks that the two agree.
    thread->slot = static_cast<uint32_t>(k.threads.size());
    thread->entry_data = entry_data;
    thread->stack_base = Addr32(stack_base, "stack");
    thread->stack_size = stack_size;
    thread->id = k.next_id++;
    thread->name = name;
    t->obj = thread;
    t->handle = h;
    t->id = thread->id;
    // This name is a copy for the kernel's own messages, made up from the id when none is given,
    // as in "thread-7". The pointer in the cyg_thread remains the caller's.
    t->name = (name != nullptr && name[0] != '\0') ? name : ("thread-" + std::to_string(thread->id));
    t->entry = entry;
    t->data = entry_data;
    t->base_pri = t->pri = static_cast<int>(sched_info);
    k.threads.push_back(std::move(t));
    if (handle != nullptr) *handle = h;
}

void cyg_thread_exit(void) {
    Kernel& k = K();
    RequireRunning("cyg_thread_exit");
    Thread* self = k.cur;
    if (self == k.idle) Die("the idle thread cannot exit");
    RemoveReady(self);
    self->exited = true;
    self->obj->exited = 1;
    // With doomed set, SwitchTo hands over the baton and ends this host thread, so control does
    // not come back to the caller.
    self->doomed = true;
    SwitchTo(HighestReady());
    ExitHostThread();
}

cyg_bool_t cyg_thread_delete(cyg_handle_t h) {
    Enter();
    Thread* t = T(h);
    if (t == K().cur || t == K().idle) return false;
    // The order counts: KillThread still needs obj, then the handle is made invalid, and the join
    // ends the use of the stack. The record itself stays, so the slots of other threads keep their
    // meaning.
    KillThread(t);
    t->deleted = true;
    t->obj->magic = 0;
    JoinHost(t);  // the host thread only unwinds its own stack
    Leave();
    return true;
}

void cyg_thread_suspend(cyg_handle_t h) {
    Enter();
    Thread* t = T(h);
    ++t->suspend;
    RemoveReady(t);
    // A thread that suspends itself stops here and goes on after the matching resume.
    if (t == K().cur) SwitchTo(HighestReady());
    Leave();
}

void cyg_thread_resume(cyg_handle_t h) {
    Enter();
    Thread* t = T(h);
    // Surplus resumes are ignored. Only the step from 1 to 0 makes the thread ready, and Leave
    // then lets it preempt if it is more urgent.
    if (t->suspend > 0 && --t->suspend == 0) MakeReady(t);
    Leave();
}

void cyg_thread_kill(cyg_handle_t h) {
    Enter();
    Thread* t = T(h);
    if (t == K().cur) cyg_thread_exit();
    KillThread(t);
    Leave();
}

void cyg_thread_release(cyg_handle_t h) {
    Enter();
    // The interrupted wait returns as failed. A thread that is not waiting is unaffected.
    WakeThread(T(h), Wake::kReleased);
    Leave();
}

void cyg_thread_yield(void) {
    Enter();
    Kernel& k = K();
    // Gives way only to threads of equal priority, and not at all under a scheduler lock.
    if (k.running && k.lock == 0) {
        Thread* self = k.cur;
        auto& q = k.ready[self->pri];
        if (q.size() > 1) {
            RemoveReady(self);
            q.push_back(self);
            SwitchTo(HighestReady());
        }
    }
    Leave();
}

cyg_handle_t cyg_thread_self(void) {
    Kernel& k = K();
    Thread* t = k.cur;
    return t != nullptr ? t->handle : 0;
}

cyg_handle_t cyg_thread_idle_thread(void) { return K().idle != nullptr ? K().idle->handle : 0; }

void cyg_thread_set_priority(cyg_handle_t h, cyg_priority_t priority) {
    Enter();
    if (priority < 0 || priority >= CYGNUM_KERNEL_SCHED_PRIORITIES) Die("priority %s%lu out of range", "", static_cast<unsigned long>(priority));
    Thread* t = T(h);
    // Inherited priority still counts: a thread set to 20 that holds a mutex wanted at 5 keeps
    // running at 5. cyg_thread_get_priority then gives 20 and cyg_thread_get_current_priority 5.
    t->base_pri = priority;
    UpdatePriority(t);
    Leave();
}

cyg_priority_t cyg_thread_get_priority(cyg_handle_t h) { return T(h)->base_pri; }

cyg_priority_t cyg_thread_get_current_priority(cyg_handle_t h) { return T(h)->pri; }

void cyg_thread_delay(cyg_tick_count_t delay) {
    RequireRunning("cyg_thread_delay");
    Enter();
    // The deadline is formed after Enter, so ticks handled there do not shorten the delay. At tick
    // 100 a delay of 5 ends at tick 105; a delay of 0 is just a safe point.
    if (delay != 0) BlockSelf(nullptr, g_rtc_counter.value + delay);
    Leave();
}

cyg_addrword_t cyg_thread_get_data(cyg_handle_t h) { return T(h)->data; }

cyg_bool_t cyg_thread_has_exited(cyg_handle_t h) { return T(h)->exited; }

cyg_uint16 cyg_thread_get_id(cyg_handle_t h) { return T(h)->id; }

cyg_bool_t cyg_thread_get_next(cyg_handle_t* h, cyg_uint16* id) {
    Kernel& k = K();
    size_t start = 0;
    // A zero handle starts the walk. Otherwise handle and id must both match, which tells a new
    // thread in reused memory from the old one; if the thread is gone, the walk ends with false.
    if (*h != 0) {
        auto* obj = reinterpret_cast<cyg_thread*>(static_cast<uintptr_t>(*h));
        bool found = false;
        for (size_t i = 0; i < k.threads.size(); ++i) {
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
        // The first match wins, so a thread both suspended and blocked shows as suspended. A
        // thread that is merely ready counts as running.
        info->state = t->exited ? CYG_THREAD_STATE_EXITED
                      : t->suspend > 0 ? CYG_THREAD_STATE_SUSPENDED
                      : t->blocked    ? CYG_THREAD_STATE_SLEEPING
                                      : CYG_THREAD_STATE_RUNNING;
        info->name = t->obj->name != nullptr ? t->obj->name : t->name.c_str();
        info->set_pri = t->base_pri;
        info->cur_pri = t->pri;
        info->stack_base = reinterpret_cast<cyg_addrword_t>(t->stack);
        info->stack_size = t->stack != nullptr ? t->stack_size : 0;
        uint32_t used = 0;
        // The stack grows down and starts out as zeros, so the first non-zero word from the bottom
        // marks the deepest use: at offset 61440 of 65536, 4096 bytes are used. A thread that has
        // not run yet has no stack and reports 0.
        if (t->stack != nullptr) {
            uint32_t off = 0;
            while (off + 4 <= t->stack_size) {
                uint32_t w;
                std::memcpy(&w, t->stack + off, 4);
                if (w != 0) break;
                off += 4;
            }
            used = t->stack_size - off;
        }
        info->stack_used = used;
        return true;
    }
    return false;
}

cyg_handle_t cyg_thread_find(cyg_uint16 id) {
    for (auto& t : K().threads) {
        if (!t->deleted && t->id == id) return t->handle;
    }
    return 0;
}

// ---- semaphores

void cyg_semaphore_init(cyg_sem_t* sem, cyg_count32 val) {
    *sem = cyg_sem_t{};
    sem->count = val;
    sem->magic = kSemMagic;
    // Drops a queue left under this address by an earlier object in the same memory.
    K().waitqs.erase(sem);
}

void cyg_semaphore_destroy(cyg_sem_t* sem) {
    auto it = K().waitqs.find(sem);
    // Waiting threads keep a pointer to this queue, so it must not be erased under them.
    if (it != K().waitqs.end() && !it->second.empty()) Die("semaphore destroyed with waiters");
    K().waitqs.erase(sem);
    sem->magic = 0;
}

static cyg_bool_t SemWait(cyg_sem_t* sem, uint64_t deadline) {
    Enter();
    if (sem->count > 0) {
        --sem->count;
        Leave();
        return true;
    }
    RequireRunning("cyg_semaphore_wait");
    // A deadline that has passed fails at once; blocking would hold the thread until the next
    // tick.
    if (deadline != kNoTimeout && deadline <= g_rtc_counter.value) {
        Leave();
        return false;
    }
    const Wake w = BlockSelf(&K().waitqs[sem], deadline);
    Leave();
    // The count is not lowered here, because a post that wakes a waiter never raised it.
    return w == Wake::kPosted;
}

cyg_bool_t cyg_semaphore_wait(cyg_sem_t* sem) { return SemWait(sem, kNoTimeout); }

cyg_bool_t cyg_semaphore_timed_wait(cyg_sem_t* sem, cyg_tick_count_t abstime) {
    return SemWait(sem, abstime);
}

cyg_bool_t cyg_semaphore_trywait(cyg_sem_t* sem) {
    Enter();
    const bool ok = sem->count > 0;
    if (ok) --sem->count;
    Leave();
    return ok;
}

void cyg_semaphore_post(cyg_sem_t* sem) {
    Enter();
    auto it = K().waitqs.find(sem);
    if (it != K().waitqs.end() && !it->second.empty()) {
        // The unit goes straight to the most urgent waiter without passing through count, so no
        // other thread can take it before the waiter runs.
        WakeThread(it->second.waiters.front(), Wake::kPosted);
    } else {
        ++sem->count;
    }
    Leave();
}

void cyg_semaphore_peek(cyg_sem_t* sem, cyg_count32* val) { *val = sem->count; }

// ---- mutexes

void cyg_mutex_init(cyg_mutex_t* mutex) {
    *mutex = cyg_mutex_t{};
    K().waitqs.erase(mutex);
}

void cyg_mutex_destroy(cyg_mutex_t* mutex) {
    auto it = K().waitqs.find(mutex);
    if (it != K().waitqs.end() && !it->second.empty()) Die("mutex destroyed with waiters");
    K().waitqs.erase(mutex);
}

cyg_bool_t cyg_mutex_lock(cyg_mutex_t* mutex) {
    Enter();
    Kernel& k = K();
    if (!k.running) {
        // Before the kernel runs there is one context: a plain flag.
        mutex->locked = 1;
        return true;
    }
    Thread* self = k.cur;
    if (!mutex->locked) {
        mutex->locked = 1;
        mutex->owner = self->handle;
        self->owned.push_back(mutex);
        Leave();
        return true;
    }
    if (mutex->owner == self->handle) Die("thread \"%s\" locks a mutex it already holds", self->name.c_str());
    if (k.in_isr) Die("mutex lock in an interrupt routine");
    // Set before BlockSelf, which uses it to raise the owner's priority.
    self->wait_mutex = mutex;
    const Wake w = BlockSelf(&k.waitqs[mutex], kNoTimeout);
    Leave();
    // By now the unlocking thread has entered this one as owner. After a release from outside the
    // result is false and the mutex is not held.
    return w == Wake::kPosted;
}

cyg_bool_t cyg_mutex_trylock(cyg_mutex_t* mutex) {
    Enter();
    Kernel& k = K();
    if (mutex->locked) {
        Leave();
        return false;
    }
    mutex->locked = 1;
    if (k.running) {
        Thread* self = k.cur;
        mutex->owner = self->handle;
        self->owned.push_back(mutex);
    }
    Leave();
    return true;
}

void cyg_mutex_unlock(cyg_mutex_t* mutex) {
    Enter();
    Kernel& k = K();
    if (!k.running) {
        mutex->locked = 0;
        mutex->owner = 0;
        return;
    }
    Thread* self = k.cur;
    if (!mutex->locked || mutex->owner != self->handle) {
        Die("thread \"%s\" unlocks a mutex it does not hold", self->name.c_str());
    }
    // Removed from owned first, so that UpdatePriority below no longer counts this mutex's waiters
    // for the old owner.
    self->owned.erase(std::remove(self->owned.begin(), self->owned.end(), mutex), self->owned.end());
    auto it = k.waitqs.find(mutex);
    if (it != k.waitqs.end() && !it->second.empty()) {
        // Hand the mutex straight to the most urgent waiter.
        Thread* w = it->second.waiters.front();
        // locked stays set throughout, so no third thread can get in between. WakeThread takes the
        // new owner out of the queue before UpdatePriority lets it inherit from those still
        // waiting.
        mutex->owner = w->handle;
        w->owned.push_back(mutex);
        WakeThread(w, Wake::kPosted);
        UpdatePriority(w);
    } else {
        mutex->locked = 0;
        mutex->owner = 0;
    }
    // Gives back what was inherited: an owner with base 20 raised to 5 drops to 20, and Leave then
    // switches to the waiter at 5.
    UpdatePriority(self);
    Leave();
}

cyg_handle_t cyg_mutex_owner(const cyg_mutex_t* mutex) { return mutex->owner; }

// ---- flags

void cyg_flag_init(cyg_flag_t* flag) {
    *flag = cyg_flag_t{};
    flag->magic = kFlagMagic;
    K().waitqs.erase(flag);
}

void cyg_flag_destroy(cyg_flag_t* flag) {
    K().waitqs.erase(flag);
    flag->magic = 0;
}

static bool FlagSatisfied(cyg_flag_value_t value, cyg_flag_value_t pattern, cyg_flag_mode_t mode) {
    // With value 5 and pattern 6 the OR mode is satisfied (5 & 6 = 4), the AND mode is not (4 is
    // not 6).
    return (mode & CYG_FLAG_WAITMODE_OR) ? (value & pattern) != 0 : (value & pattern) == pattern;
}

void cyg_flag_setbits(cyg_flag_t* flag, cyg_flag_value_t value) {
    Enter();
    flag->value |= value;
    auto it = K().waitqs.find(flag);
    if (it != K().waitqs.end()) {
        // Works on a copy, since WakeThread removes threads from the queue itself.
        std::vector<Thread*> waiters = it->second.waiters;
        for (Thread* t : waiters) {
            if (!FlagSatisfied(flag->value, t->flag_pattern, t->flag_mode)) continue;
            t->flag_result = flag->value;
            // Waiters are served by priority, and one that clears its bits takes them from those
            // after it: of two clearing waiters for bit 0, a single set wakes only the first.
            if (t->flag_mode & CYG_FLAG_WAITMODE_CLR) flag->value &= ~t->flag_pattern;
            WakeThread(t, Wake::kPosted);
        }
    }
    Leave();
}

void cyg_flag_maskbits(cyg_flag_t* flag, cyg_flag_value_t value) {
    Enter();
    // The argument holds the bits to keep. Clearing bits cannot satisfy a wait, so no waiter is
    // looked at.
    flag->value &= value;
    Leave();
}

static cyg_flag_value_t FlagWait(cyg_flag_t* flag, cyg_flag_value_t pattern, cyg_flag_mode_t mode,
                                 uint64_t deadline) {
    Enter();
    if (FlagSatisfied(flag->value, pattern, mode)) {
        const cyg_flag_value_t v = flag->value;
        if (mode & CYG_FLAG_WAITMODE_CLR) flag->value &= ~pattern;
        Leave();
        return v;
    }
    RequireRunning("cyg_flag_wait");
    if (deadline != kNoTimeout && deadline <= g_rtc_counter.value) {
        Leave();
        return 0;
    }
    Thread* self = K().cur;
    // Stored before blocking, because cyg_flag_setbits reads them from the thread to decide
    // whether to wake it.
    self->flag_pattern = pattern;
    self->flag_mode = mode;
    self->flag_result = 0;
    const Wake w = BlockSelf(&K().waitqs[flag], deadline);
    Leave();
    // The value is the one noted at the wake-up; the flag may have changed by the time this thread
    // runs. 0 stands for a timeout or release.
    return w == Wake::kPosted ? self->flag_result : 0;
}

cyg_flag_value_t cyg_flag_wait(cyg_flag_t* flag, cyg_flag_value_t pattern, cyg_flag_mode_t mode) {
    return FlagWait(flag, pattern, mode, kNoTimeout);
}

cyg_flag_value_t cyg_flag_timed_wait(cyg_flag_t* flag, cyg_flag_value_t pattern,
                                     cyg_flag_mode_t mode, cyg_tick_count_t abstime) {
    return FlagWait(flag, pattern, mode, abstime);
}

cyg_flag_value_t cyg_flag_poll(cyg_flag_t* flag, cyg_flag_value_t pattern, cyg_flag_mode_t mode) {
    // Neither blocks nor passes a safe point, so no switch can happen in here.
    if (!FlagSatisfied(flag->value, pattern, mode)) return 0;
    const cyg_flag_value_t v = flag->value;
    if (mode & CYG_FLAG_WAITMODE_CLR) flag->value &= ~pattern;
    return v;
}

cyg_flag_value_t cyg_flag_peek(cyg_flag_t* flag) { return flag->value; }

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
    // Under the lock, threads woken by alarm functions wait until the tick is complete; the unlock
    // then switches to them.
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
    if (a == nullptr || a->magic != kAlarmMagic) Die("bad alarm handle %s%#lx", "", h);
    return a;
}

void cyg_alarm_delete(cyg_handle_t h) {
    cyg_alarm* a = A(h);
    RemoveAlarm(a);
    a->enabled = 0;
    a->magic = 0;
}

void cyg_alarm_initialize(cyg_handle_t h, cyg_tick_count_t trigger, cyg_tick_count_t interval) {
    cyg_alarm* a = A(h);
    // The trigger is an absolute counter value. One already passed fires at the next tick.
    a->trigger = trigger;
    a->interval = interval;
    a->enabled = 1;
    InsertAlarm(a);
}

void cyg_alarm_get_times(cyg_handle_t h, cyg_tick_count_t* trigger, cyg_tick_count_t* interval) {
    cyg_alarm* a = A(h);
    if (trigger != nullptr) *trigger = a->trigger;
    if (interval != nullptr) *interval = a->interval;
}

void cyg_alarm_enable(cyg_handle_t h) {
    cyg_alarm* a = A(h);
    // The old trigger is kept, so a periodic alarm makes up for the time it was off: with trigger
    // 10 and interval 5, enabled at 22, the tick to 23 calls it for 10, 15 and 20.
    if (a->enabled) return;
    a->enabled = 1;
    InsertAlarm(a);
}

void cyg_alarm_disable(cyg_handle_t h) {
    cyg_alarm* a = A(h);
    a->enabled = 0;
    RemoveAlarm(a);
}

// ---- interrupts

void cyg_interrupt_create(cyg_vector_t vector, cyg_priority_t priority, cyg_addrword_t data,
                          cyg_ISR_t* isr, cyg_DSR_t* dsr, cyg_handle_t* handle,
                          cyg_interrupt* intr) {
    if (vector == 0 || vector > 15) Die("interrupt vector %s%lu out of range", "", vector);
    *intr = cyg_interrupt{};
    intr->magic = kIntrMagic;
    intr->vector = vector;
    intr->priority = priority;
    intr->isr = isr;
    intr->dsr = dsr;
    intr->data = data;
    *handle = Addr32(intr, "interrupt");
}

static cyg_interrupt* I(cyg_handle_t h) {
    auto* i = reinterpret_cast<cyg_interrupt*>(static_cast<uintptr_t>(h));
    if (i == nullptr || i->magic != kIntrMagic) Die("bad interrupt handle %s%#lx", "", h);
    return i;
}

void cyg_interrupt_delete(cyg_handle_t h) {
    // Detach needs a valid handle, so magic is cleared last.
    cyg_interrupt_detach(h);
    I(h)->magic = 0;
}

void cyg_interrupt_attach(cyg_handle_t h) {
    cyg_interrupt* i = I(h);
    if (i->attached) return;
    cyg_interrupt** p = &K().chain[i->vector];
    while (*p != nullptr) p = &(*p)->next_on_vector;
    *p = i;
    i->next_on_vector = nullptr;
    i->attached = 1;
}

void cyg_interrupt_detach(cyg_handle_t h) {
    cyg_interrupt* i = I(h);
    if (!i->attached) return;
    // Walking by the address of the link lets the first object of a chain be removed in the same
    // way as a later one.
    for (cyg_interrupt** p = &K().chain[i->vector]; *p != nullptr; p = &(*p)->next_on_vector) {
        if (*p == i) {
            *p = i->next_on_vector;
            break;
        }
    }
    // Also takes back a post that RunDsrs has not reached, so the DSR is not called after the
    // detach.
    auto& dl = K().dsr_list;
    dl.erase(std::remove(dl.begin(), dl.end(), i), dl.end());
    i->dsr_count = 0;
    i->attached = 0;
}

void cyg_interrupt_mask(cyg_vector_t vector) {
    K().leon2.set_mask(K().leon2.mask() & ~(1u << vector));
}

void cyg_interrupt_unmask(cyg_vector_t vector) {
    K().leon2.set_mask(K().leon2.mask() | (1u << vector));
    // A request that stayed pending while the vector was masked can be taken right here, before
    // the call returns.
    Leave();
}

void cyg_interrupt_mask_intunsafe(cyg_vector_t vector) { cyg_interrupt_mask(vector); }

void cyg_interrupt_unmask_intunsafe(cyg_vector_t vector) { cyg_interrupt_unmask(vector); }

void cyg_interrupt_acknowledge(cyg_vector_t vector) { K().leon2.Clear(vector); }

void cyg_interrupt_post_dsr(cyg_handle_t h) { PostDsr(I(h)); }

void cyg_interrupt_disable(void) { ++K().irq; }

void cyg_interrupt_enable(void) {
    Kernel& k = K();
    // Only the outermost enable reaches a safe point, and a surplus one is ignored, so the
    // unsigned depth cannot wrap.
    if (k.irq > 0 && --k.irq == 0) Leave();
}

cyg_vector_isr cyg_interrupt_get_vector_isr(cyg_vector_t vector) { return K().vector_isr[vector & 15]; }

void cyg_interrupt_set_vector_isr(cyg_vector_t vector, cyg_vector_isr routine) {
    K().vector_isr[vector & 15] = routine;
}

// ---- exceptions

void cyg_exception_set_handler(cyg_code_t exception_number, cyg_exception_handler_t* new_handler,
                               cyg_addrword_t new_data, cyg_exception_handler_t** old_handler,
                               cyg_addrword_t* old_data) {
    if (exception_number < CYGNUM_HAL_EXCEPTION_MIN || exception_number > CYGNUM_HAL_EXCEPTION_MAX) {
        Die("exception vector %s%lu out of range", "", static_cast<unsigned long>(exception_number));
    }
    auto& slot = K().exceptions[exception_number - CYGNUM_HAL_EXCEPTION_MIN];
    // The old pair is handed out before it is overwritten, so a caller can restore it later. A
    // null handler leaves faults to the host's default action.
    if (old_handler != nullptr) *old_handler = slot.first;
    if (old_data != nullptr) *old_data = slot.second;
    slot = {new_handler, new_data};
}

// ====================================================================== processor (hal_cpu.h)

uint32_t HAL_DisableInterrupts(void) { return K().irq++; }

void HAL_RestoreInterrupts(uint32_t old_state) {
    Kernel& k = K();
    // Takes the depth returned by HAL_DisableInterrupts, so pairs can nest; pending interrupts are
    // delivered only when the depth is back at 0.
    k.irq = old_state;
    if (old_state == 0) Leave();
}

void HAL_EnableInterrupts(void) {
    // Drops all levels at once, unlike cyg_interrupt_enable, which undoes one.
    K().irq = 0;
    Leave();
}

int HAL_InterruptsEnabled(void) { return K().irq == 0; }

uint32_t HAL_ReadPsr(void) {
    // Supervisor, previous supervisor, traps enabled; interrupt level 15 when masked.
    return 0xE0u | (K().irq != 0 ? 0xF00u : 0u);
}

void HAL_FlushWindows(void) {}

int HAL_IsStackAddress(const volatile void* p) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    return a >= plat::kernel::kStackBase && a < plat::kernel::kStackLimit;
}

// The saved registers are offered only while a trap handler is running, as they are overwritten at
// the next fault.
const HAL_TrapContext* HAL_GetTrapContext(void) { return K().in_fault ? &g_trap_context : nullptr; }

void HAL_SoftwareTrap(uint32_t number) {
    if (number == 1) return;  // debugger hook
    auto& slot = K().exceptions[0];
    if (slot.first == nullptr) {
        std::fprintf(stderr, "kernel: software trap %u without a handler\n", number);
        std::abort();
    }
    // A direct call on the caller's stack, so execution goes on after the trap if the handler
    // returns. Trap number 3 arrives as 0x83.
    slot.first(slot.second, CYGNUM_HAL_EXCEPTION_MIN, 0x80u + number);
}

void HAL_JumpTo(uint32_t address) {
    // Nothing is executed at the address; it only selects the reason the run ends with, or the
    // exit code (10 or 11) when no run is active.
    const plat::RunEnd why = address == leon2::kResetEntry ? plat::RunEnd::kResetEntry
                                                           : plat::RunEnd::kBootLoader;
    // From a fault handler too: the faulting thread ends where it stands.
    if (K().running && K().cur != nullptr) EndRun(why);
    std::fprintf(stderr, "jump to %#x outside a kernel run\n", address);
    std::fflush(stderr);
    _exit(why == plat::RunEnd::kResetEntry ? 10 : 11);
}

}  // extern "C"
