// The kernel stand-in: eCos-style threads, synchronisation, counters, alarms
// and interrupts in virtual time. This file: the scheduler, safe points,
// virtual time, the idle loop and the control of a run. The other parts:
// threads.cpp (thread and scheduler-lock calls), sync.cpp (semaphores,
// mutexes, flags), alarms.cpp (counters, alarms, the real-time clock),
// interrupts.cpp (ISRs, DSRs, interrupt level), context.cpp (the stacks
// threads run on and the switch between them), host.cpp (fatal errors, host
// faults as traps, the low memory window, processor functions).
//
// Exactly one kernel thread runs at a time: every thread is a user-space
// context on the host thread that called RunKernel, and a switch is a jump
// from one stack to another. Scheduling is by strict priority (lower number
// more urgent), round robin among equal priorities at tick boundaries.
//
// Virtual time moves only when every thread waits (the idle thread advances
// it to the earliest due event) and by a small step on reads of timer and
// status registers.
//
// Safe points. Pending interrupts, DSRs, host events, a stop or the end of
// the run, and a switch to a more urgent ready thread happen only at safe
// points, which are:
//   - the entry and the exit of every kernel call that changes kernel state
//     (thread, scheduler-lock, semaphore, mutex, flag, alarm, interrupt-level
//     calls); queries (peek, get_*, current_time) are none;
//   - every register access, after its time step;
//   - every turn of the idle loop.
// A safe point reached in an interrupt routine, or while a context's end is
// unwound, does nothing; with the scheduler locked (DSRs, alarm functions
// run from the clock's DSR, host events) it delivers interrupts but neither
// runs DSRs nor switches: that waits for the unlock.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "hal/hal_io.h"
#include "kernel_core.h"

namespace plat::kernel {

Kernel* g_k = new Kernel;
HostLink& g_host = *new HostLink;
std::string* g_switch_trace = nullptr;

cyg_thread g_idle_obj;
cyg_counter g_rtc_counter;

// ---------------------------------------------------------------- helpers

uint32_t Addr32(const void* p, const char* what) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    if (a > 0xFFFFFFFFu) {
        Die("%s object lies above 4 GiB (address %#lx): kernel objects must be firmware memory",
            what, a);
    }
    return static_cast<uint32_t>(a);
}

Thread* FindThread(cyg_handle_t h) {
    auto* obj = reinterpret_cast<cyg_thread*>(static_cast<uintptr_t>(h));
    if (obj == nullptr || obj->magic != kThreadMagic || obj->slot >= K().threads.size() ||
        K().threads[obj->slot]->obj != obj || K().threads[obj->slot]->deleted) {
        return nullptr;
    }
    return K().threads[obj->slot].get();
}

Thread* T(cyg_handle_t h) {
    Thread* t = FindThread(h);
    if (t == nullptr) Die("bad thread handle %#x", h);
    return t;
}

void RemoveReady(Thread* t) { K().ready.Remove(t); }

void MakeReady(Thread* t) {
    if (t->Runnable() && !t->queued) K().ready.PushBack(t);
}

Thread* HighestReady() {
    Thread* t = K().ready.First();
    return t != nullptr ? t : K().idle;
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
    for (int depth = 0; t != nullptr && depth < 64; ++depth) {
        int p = t->base_pri;
        for (cyg_mutex_t* mx : t->owned) {
            const WaitQueue* q = QueueOf(mx, mx->reserved[0], false);
            if (q != nullptr && !q->empty()) p = std::min(p, q->waiters.front()->pri);
        }
        if (p == t->pri) return;
        const bool was_ready = t->queued;
        if (was_ready) RemoveReady(t);
        t->pri = p;
        if (was_ready) {
            if (t == K().cur) K().ready.PushFront(t);
            else K().ready.PushBack(t);
        }
        if (t->wq != nullptr) {
            t->wq->Remove(t);
            t->wq->Add(t);
        }
        // An owner that was deleted inherits nothing.
        t = (t->wait_mutex != nullptr) ? FindThread(t->wait_mutex->owner) : nullptr;
    }
}

void WakeThread(Thread* t, Wake why) {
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
        if (why != Wake::kPosted) UpdatePriority(FindThread(mx->owner));
    }
    MakeReady(t);
}

void SwitchTo(Thread* next) {
    Kernel& k = K();
    Thread* self = k.cur;
    if (next == self) return;
    if (k.f.unwinding) Die("thread \"%s\" blocks while its end is unwound", self->name.c_str());
    self->saved_lock = k.lock;
    self->saved_irq = k.irq;
    k.switches.store(k.switches.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (g_switch_trace != nullptr) {
        *g_switch_trace += std::to_string(k.now) + " " + next->name + "\n";
    }
    k.cur.store(next, std::memory_order_relaxed);
    k.lock = next->saved_lock;
    k.irq = next->saved_irq;
    if (!next->started) StartContext(next);
    Resume(self, next);
}

// Block the running thread until woken (or the timeout tick passes).
Wake BlockSelf(WaitQueue* wq, uint64_t timeout) {
    Kernel& k = K();
    Thread* self = k.cur;
    self->blocked = true;
    self->wake = Wake::kNone;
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
    if (self->wait_mutex != nullptr) UpdatePriority(FindThread(self->wait_mutex->owner));
    SwitchTo(HighestReady());
    return self->wake;
}

// ---------------------------------------------------------------- time

void RunHostPosts() {
    Kernel& k = K();
    std::vector<std::function<void()>> posts;
    {
        std::lock_guard<std::mutex> g(g_host.mu);
        posts.swap(g_host.posts);
        g_host.pending = false;
    }
    // Like deferred handlers, they run with the scheduler locked: a thread
    // they make ready runs after the whole batch.
    ++k.lock;
    const char* outer = k.context;
    k.context = "a host event";
    for (auto& fn : posts) fn();
    k.context = outer;
    --k.lock;
}

// Move virtual time to 't', processing every hardware and device event due on
// the way in time order (equal times in order of scheduling).
void AdvanceTo(uint64_t t) {
    Kernel& k = K();
    while (!k.f.watchdog_fired) {
        const uint64_t e = NextEventTime();
        if (e > t) break;
        k.now = std::max(k.now, e);
        if (k.leon2.NextEvent() <= e) {
            if (k.leon2.Fire(e)) k.f.watchdog_fired = true;
            continue;
        }
        auto it = k.events.begin();
        auto fn = std::move(it->second);
        k.event_keys.erase(it->first.second);
        k.events.erase(it);
        fn();
    }
    if (!k.f.watchdog_fired) k.now = std::max(k.now, t);
}

void IdleLoop();

void Preempt() {
    Kernel& k = K();
    Thread* self = k.cur;
    if (k.f.timeslice) {
        k.f.timeslice = false;
        const auto& q = k.ready.level[self->pri];
        if (self != k.idle && q.size() > 1 && q.front() == self) k.ready.Rotate(self->pri);
    }
    Thread* next = HighestReady();
    if (next != self) SwitchTo(next);
}

// What a safe point does when there is something to do (the whole check
// again, in its order).
void SafePointWork(Kernel& k) {
    if (g_host.pending.load(std::memory_order_relaxed)) RunHostPosts();
    if (g_host.stop.load(std::memory_order_relaxed)) EndRun(RunEnd::kStopped);
    if (k.runaway.load(std::memory_order_relaxed)) EndRun(RunEnd::kRunaway);
    if (k.f.watchdog_fired) EndRun(RunEnd::kWatchdogReset);
    if (k.now >= k.cfg.run_until) EndRun(RunEnd::kTimeLimit);
    if (!k.f.started) return;
    if (k.irq == 0 && k.leon2.HighestPending() != 0) DeliverInterrupts();
    if (k.lock == 0) {
        if (!k.dsr_list.empty()) RunDsrs();
        if (k.f.timeslice || k.ready.First() != k.cur.load(std::memory_order_relaxed)) Preempt();
    }
}

void SafePointOther(Kernel& k) {
    if (!k.f.running || k.f.in_isr || k.f.unwinding) return;
    const unsigned end_due = unsigned{g_host.pending.load(std::memory_order_relaxed)} |
                             unsigned{g_host.stop.load(std::memory_order_relaxed)} |
                             unsigned{k.runaway.load(std::memory_order_relaxed)} |
                             unsigned{k.f.watchdog_fired} | unsigned{k.now >= k.cfg.run_until};
    if (!end_due) {
        if (!k.f.started) return;
        const bool irq_due = k.irq == 0 && k.leon2.HighestPending() != 0;
        const bool switch_due = k.lock == 0 && (!k.dsr_list.empty() || k.f.timeslice ||
                                                k.ready.First() != k.cur.load(std::memory_order_relaxed));
        if (!irq_due && !switch_due) return;
    }
    SafePointWork(k);
}

void RequireMayBlock(const char* call) {
    Kernel& k = K();
    if (!k.f.running) Die("%s needs a running kernel", call);
    if (k.f.in_isr) Die("%s called from an interrupt routine", call);
    if (k.context != nullptr) Die("%s called from %s: only a thread may block", call, k.context);
}

// ---------------------------------------------------------------- threads

void IdleLoop();
void ThreadBody(Thread* self) {
    Kernel& k = K();
    if (self == k.idle) {
        // The start-up runs on the idle thread's stack, before the scheduler.
        if (k.cfg.reset_entry) k.cfg.reset_entry();
        ClockInit();
        if (k.cfg.user_start) k.cfg.user_start();
        k.f.started = true;
        k.lock = 0;
        k.irq = 0;
        IdleLoop();
    }
    SafePoint();
    self->entry(self->data);
    cyg_thread_exit();
}

void KillThread(Thread* t) {
    if (t->exited) return;
    const bool was_blocked = t->blocked;
    RemoveReady(t);
    if (was_blocked) {
        WakeThread(t, Wake::kReleased);
        RemoveReady(t);
    }
    RemoveTimed(t);
    t->exited = true;
    t->obj->exited = 1;
}

// ---------------------------------------------------------------- idle

void IdleLoop() {
    Kernel& k = K();
    for (;;) {
        SafePoint();
        uint64_t t = NextEventTime();
        if (t > k.cfg.run_until) t = k.cfg.run_until;
        if (k.cfg.mode == TimeMode::kFast) {
            if (t == UINT64_MAX) {
                if (g_host.pending) continue;
                EndRun(RunEnd::kDeadlock);
            }
            AdvanceTo(t);
            continue;
        }
        // Follow the wall clock: sleep until the event's wall time or until
        // host I/O arrives, then move virtual time to the wall time reached.
        const double counts_per_wall_second = 1024000.0 * k.cfg.speed;
        {
            std::unique_lock<std::mutex> g(g_host.mu);
            auto ready = [] { return g_host.pending.load() || g_host.stop.load(); };
            if (t == UINT64_MAX) {
                g_host.cv.wait(g, ready);
            } else {
                const auto wall = k.wall0 + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(
                                                    static_cast<double>(t - k.virt0) /
                                                    counts_per_wall_second));
                g_host.cv.wait_until(g, wall, ready);
            }
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - k.wall0).count();
        const uint64_t wall_virtual = k.virt0 + static_cast<uint64_t>(elapsed * counts_per_wall_second);
        AdvanceTo(std::max(k.now, std::min(t, wall_virtual)));
    }
}

void EndRun(RunEnd why) {
    Kernel& k = K();
    if (k.f.unwinding) Die("a thread's end tries to end the run");
    k.end = why;
    ReturnToHost(k.on_stack);
}

// ---------------------------------------------------------------- internal API

void RegisterAccess(uint64_t step) {
    Kernel& k = K();
    if (!k.f.running) {
        if (step != 0) {
            k.now += step;
            k.leon2.Fire(k.now);
        }
        return;
    }
    if (k.f.in_isr) {
        if (step != 0) {
            k.now += step;
            if (k.leon2.Fire(k.now)) k.f.watchdog_fired = true;
        }
        return;
    }
    if (step != 0) {
        // Most steps pass no event: time just moves.
        const uint64_t t = k.now + step;
        if (t < NextEventTime() && !k.f.watchdog_fired) {
            k.now = t;
        } else {
            AdvanceTo(t);
        }
    }
    SafePoint();
}

void RegisterPoll(uint64_t until) {
    Kernel& k = K();
    if (!k.f.running || k.f.in_isr || until <= k.now + 1) {
        RegisterAccess(1);
        return;
    }
    uint64_t t = std::min({until, NextEventTime(), k.cfg.run_until});
    if (t < k.now + 1) t = k.now + 1;
    AdvanceTo(t);
    SafePoint();
}

void RegisterPollEvery(uint64_t until, uint64_t step) {
    Kernel& k = K();
    const uint64_t next_read = k.now + 1;
    if (!k.f.running || k.f.in_isr || step == 0 || until <= next_read) {
        RegisterAccess(1);
        return;
    }
    // The loop's reads fall at next_read + i * step.
    const uint64_t changed_read = next_read + (until - next_read + step - 1) / step * step;
    const uint64_t limit = std::min(NextEventTime(), k.cfg.run_until);
    uint64_t t = changed_read;
    if (t >= limit) t = limit > next_read ? next_read + (limit - 1 - next_read) / step * step : next_read;
    RegisterAccess(t - k.now);
}

Leon2& OnChip() { return K().leon2; }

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

namespace {

// Beside the run, on a host thread of its own: a thread that holds the CPU
// too long is reported and the run asked to end. It samples the running
// thread and the switch count a few times a second (switches read no clock).
void WatchForRunaway(Kernel* kp) {
    Kernel& k = *kp;
    std::unique_lock<std::mutex> g(k.m);
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::min(0.2, k.cfg.runaway_wall_seconds / 4)));
    Thread* held_by = nullptr;
    uint64_t held_switches = 0;
    auto held_since = Clock::now();
    auto reported = Clock::time_point{};
    while (!k.ended) {
        k.end_cv.wait_for(g, period);
        Thread* running = k.cur.load();
        const uint64_t switches = k.switches.load(std::memory_order_relaxed);
        const auto now = Clock::now();
        if (running != held_by || switches != held_switches) {
            held_by = running;
            held_switches = switches;
            held_since = now;
        }
        if (k.ended || running == nullptr || running == k.idle) continue;
        const double held = std::chrono::duration<double>(now - held_since).count();
        if (held > k.cfg.runaway_wall_seconds && reported == Clock::time_point{}) {
            if (!k.cfg.quiet) {
                std::fprintf(stderr, "kernel: thread \"%s\" has run %.0f s without blocking\n",
                             running->name.c_str(), held);
            }
            reported = now;
            k.runaway = true;
        } else if (reported != Clock::time_point{} && now - reported > std::chrono::seconds(3)) {
            std::fprintf(stderr, "kernel: thread \"%s\" cannot be stopped; ending the process\n",
                         running->name.c_str());
            std::fflush(stderr);
            _exit(14);
        }
    }
}

}  // namespace

RunEnd RunKernel(const BootConfig& config) {
    if (K().f.running) Die("RunKernel called while a run is active");
    // A run starts from a fresh kernel. The previous run's state stays
    // readable until this run begins (tests inspect it after the run ends);
    // older states are freed, so many runs in one process do not grow it.
    static std::unique_ptr<Kernel> previous;
    previous.reset(g_k);
    g_k = new Kernel;
    Kernel& k = K();
    k.cfg = config;
    {
        // Host events belong to the run they were posted in; a stop asked
        // for before the run ends it before anything runs.
        std::lock_guard<std::mutex> g(g_host.mu);
        g_host.posts.clear();
        g_host.pending = false;
        if (g_host.stop) {
            g_host.stop = false;
            return RunEnd::kStopped;
        }
    }
    for (unsigned v = 0; v < 16; ++v) k.vector_isr[v] = cyg_vector_isr{DispatchVector, v};

    auto idle = std::make_unique<Thread>();
    g_idle_obj = cyg_thread{};
    g_idle_obj.magic = kThreadMagic;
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
    k.ready.PushBack(k.idle);

    k.cur = k.idle;
    k.lock = 1;  // the scheduler starts locked and interrupts masked
    k.irq = 1;
    k.f.running = true;
    k.wall0 = Clock::now();
    k.virt0 = 0;
    if (k.cfg.trap_host_faults) InstallFaultHandlers();
    std::thread monitor(WatchForRunaway, &k);
    StartContext(k.idle);
    EnterFromHost(k.idle);  // returns when a thread ends the run
    g_host.stop = false;    // a stop asked for during the run belongs to it
    {
        std::lock_guard<std::mutex> g(k.m);
        k.ended = true;
    }
    k.end_cv.notify_all();
    monitor.join();

    // Tear down: every context that has not finished is unwound.
    for (auto& t : k.threads) {
        UnwindContext(t.get());
        ReleaseStack(t.get());
    }
    k.cur = nullptr;
    if (k.cfg.trap_host_faults) RemoveFaultHandlers();
    const RunEnd end = k.end;
    k.f.running = false;
    k.f.started = false;
    return end;
}

void RequestStop() {
    std::lock_guard<std::mutex> g(g_host.mu);
    g_host.stop = true;
    g_host.cv.notify_all();
}

uint64_t Now() { return K().now; }

void PostFromHost(std::function<void()> fn) {
    std::lock_guard<std::mutex> g(g_host.mu);
    g_host.posts.push_back(std::move(fn));
    g_host.pending = true;
    g_host.cv.notify_all();
}

uint64_t ScheduleEvent(uint64_t at, std::function<void()> fn) {
    Kernel& k = K();
    const uint64_t id = ++k.event_seq;
    const auto key = std::make_pair(std::max(at, k.now), id);
    k.events.emplace(key, std::move(fn));
    k.event_keys.emplace(id, key);
    return id;
}

void CancelEvent(uint64_t id) {
    Kernel& k = K();
    auto it = k.event_keys.find(id);
    if (it == k.event_keys.end()) return;
    k.events.erase(it->second);
    k.event_keys.erase(it);
}

void SetSwitchTrace(std::string* sink) { g_switch_trace = sink; }

std::string CurrentThreadName() {
    Thread* t = K().cur;
    return t != nullptr ? t->name : std::string("none");
}

}  // namespace plat
