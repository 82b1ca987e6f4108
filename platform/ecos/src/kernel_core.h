// The kernel stand-in's own state and the functions its parts share
// (scheduler, synchronisation, counters and alarms, interrupts, host glue).
#pragma once

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "board/leon2.h"
#include "kernel_internal.h"
#include "plat/kernel.h"

namespace plat::kernel {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kThreadMagic = 0x7EAD0B1Eu;
constexpr uint32_t kCounterMagic = 0xC0C0C0C0u;
constexpr uint32_t kAlarmMagic = 0xA1A1A1A1u;
constexpr uint32_t kIntrMagic = 0x1A7E1A7Eu;
constexpr uint32_t kSemMagic = 0x5E5E5E5Eu;
constexpr uint32_t kFlagMagic = 0xF1A6F1A6u;
constexpr uint64_t kNoTimeout = UINT64_MAX;
constexpr int kIdlePriority = 31;

// Reports a misuse of the kernel or a host failure on stderr and aborts.
[[noreturn]] [[gnu::format(printf, 1, 2)]] void Die(const char* fmt, ...);

enum class Wake { kNone, kPosted, kTimeout, kReleased };

struct Thread;

// The waiters of a semaphore, mutex or flag in priority order, first come
// first served among equals (sync.cpp).
struct WaitQueue {
    const void* object = nullptr;  // the kernel object it belongs to
    std::vector<Thread*> waiters;
    void Add(Thread* t);
    void Remove(Thread* t) {
        auto it = std::find(waiters.begin(), waiters.end(), t);
        if (it != waiters.end()) waiters.erase(it);
    }
    bool empty() const { return waiters.empty(); }
};

struct Thread {
    cyg_thread* obj = nullptr;
    cyg_handle_t handle = 0;
    uint16_t id = 0;
    std::string name;
    cyg_thread_entry_t* entry = nullptr;
    cyg_addrword_t data = 0;
    int base_pri = 0;
    int pri = 0;
    unsigned suspend = 1;  // created suspended
    bool blocked = false;
    bool exited = false;
    bool deleted = false;
    WaitQueue* wq = nullptr;
    cyg_mutex_t* wait_mutex = nullptr;
    uint64_t timeout = kNoTimeout;
    uint64_t timeout_seq = 0;
    Wake wake = Wake::kNone;
    cyg_flag_value_t flag_pattern = 0;
    cyg_flag_mode_t flag_mode = 0;
    cyg_flag_value_t flag_result = 0;
    std::vector<cyg_mutex_t*> owned;
    unsigned saved_lock = 0;
    unsigned saved_irq = 0;
    bool queued = false;  // in the ready queue of its priority
    // Its context (context.cpp): the stack it runs on, in the low arena.
    uint8_t* stack = nullptr;
    uint32_t stack_size = 0;
    void* sp = nullptr;     // saved stack pointer while it does not run
    bool started = false;   // the context exists (made at its first turn)
    bool finished = false;  // unwound: never runs again
    bool doomed = false;    // to be unwound when next resumed

    bool Runnable() const { return !blocked && !exited && suspend == 0; }
};

// Ready threads by priority, with a bitmap of the levels that hold one, so
// that the most urgent ready thread is one bit scan away; it is kept at hand
// for the safe points, which ask for it at every register access.
struct ReadyQueues {
    std::array<std::deque<Thread*>, CYGNUM_KERNEL_SCHED_PRIORITIES> level;
    uint32_t bits = 0;       // bit p set: level p is not empty
    Thread* first = nullptr;  // the front of the most urgent level

    void PushBack(Thread* t) {
        level[t->pri].push_back(t);
        Added(t);
    }
    void PushFront(Thread* t) {
        level[t->pri].push_front(t);
        Added(t);
    }
    void Remove(Thread* t) {
        if (!t->queued) return;
        auto& q = level[t->pri];
        q.erase(std::find(q.begin(), q.end(), t));
        if (q.empty()) bits &= ~(1u << t->pri);
        t->queued = false;
        Refresh();
    }
    // The front of level p goes to its back (round robin).
    void Rotate(int p) {
        auto& q = level[p];
        q.push_back(q.front());
        q.pop_front();
        Refresh();
    }
    Thread* First() const { return first; }

private:
    void Added(Thread* t) {
        bits |= 1u << t->pri;
        t->queued = true;
        Refresh();
    }
    void Refresh() { first = bits != 0 ? level[__builtin_ctz(bits)].front() : nullptr; }
};

// The state of one run. Everything here belongs to the running kernel
// thread (all kernel threads run on RunKernel's host thread, one at a time),
// except the fields marked [monitor]: the runaway monitor, a host thread of
// its own, reads 'cur' and 'switches', sets 'runaway', and shares 'ended'
// with RunKernel under 'm'. Other host threads reach the kernel only through
// g_host below.
struct Kernel {
    std::mutex m;                          // [monitor] guards 'ended'
    std::condition_variable end_cv;        // [monitor] wakes it at the end
    bool ended = false;                    // [monitor] the run is over
    std::atomic<Thread*> cur{nullptr};     // [monitor] the running thread
    std::atomic<uint64_t> switches{0};     // [monitor] written by the running thread only
    std::atomic<bool> runaway{false};      // [monitor] set by it: end the run

    std::vector<std::unique_ptr<Thread>> threads;
    ReadyQueues ready;
    std::vector<Thread*> timed;
    uint64_t timeout_seq = 0;
    unsigned lock = 0;  // scheduler lock of the running context
    unsigned irq = 0;   // interrupt-disable depth of the running context
    // The run's state, in one word that the safe points read at once.
    struct alignas(8) Flags {
        bool running = false;
        bool started = false;  // scheduler started (after cyg_user_start)
        bool in_isr = false;
        bool unwinding = false;  // a context's end is being unwound
        bool watchdog_fired = false;
        bool timeslice = false;
        bool spare[2] = {};
    } f;
    // Non-null while kernel code runs on behalf of something other than the
    // running thread: "a DSR", "an alarm function", "a host event".
    const char* context = nullptr;
    bool in_fault = false;
    Thread* idle = nullptr;
    uint16_t next_id = 1;

    std::array<cyg_vector_isr, 16> vector_isr{};
    std::array<cyg_interrupt*, 16> chain{};
    std::deque<cyg_interrupt*> dsr_list;
    std::array<std::pair<cyg_exception_handler_t*, cyg_addrword_t>, 11> exceptions{};

    std::unordered_map<cyg_counter*, std::vector<cyg_alarm*>> alarms;  // sorted
    uint32_t alarm_seq = 0;
    std::deque<WaitQueue> queues;  // named by the objects' reserved words

    uint64_t now = 0;
    Leon2 leon2;
    std::map<std::pair<uint64_t, uint64_t>, std::function<void()>> events;
    std::unordered_map<uint64_t, std::pair<uint64_t, uint64_t>> event_keys;
    uint64_t event_seq = 0;

    BootConfig cfg;
    RunEnd end = RunEnd::kStopped;
    Clock::time_point wall0;  // realtime mode: wall time of virtual time virt0
    uint64_t virt0 = 0;

    // Contexts (context.cpp).
    void* host_sp = nullptr;                  // RunKernel's context while threads run
    const void* host_stack_bottom = nullptr;  // its stack, for the sanitizer
    size_t host_stack_size = 0;
    Thread* on_stack = nullptr;               // whose stack runs now (null: RunKernel's)
    Thread* unwind_requester = nullptr;
    void** unwind_return_sp = nullptr;
};

// What host threads beside the kernel share with it (PostFromHost,
// RequestStop). It outlives the runs: a stop asked for before a run, or
// between its start and its first safe point, ends that run. It is never
// destroyed: a host thread (a serial line's reader, a key or signal
// listener) may still post while the process exits and its static objects
// go.
struct HostLink {
    std::mutex mu;
    std::condition_variable cv;  // the realtime idle loop sleeps on it
    std::vector<std::function<void()>> posts;
    std::atomic<bool> pending{false};  // posts is not empty
    std::atomic<bool> stop{false};     // kept until a run ends by it
};
extern HostLink& g_host;

// The kernel state lives for the whole process (host threads may still be
// unwinding while a run is torn down); a run starts from a fresh one.
extern Kernel* g_k;
inline Kernel& K() { return *g_k; }
extern std::string* g_switch_trace;  // survives the fresh state of each run

extern cyg_thread g_idle_obj;
extern cyg_counter g_rtc_counter;

// ---- scheduler (sched.cpp)
uint32_t Addr32(const void* p, const char* what);
Thread* FindThread(cyg_handle_t h);  // null when h names no live thread
Thread* T(cyg_handle_t h);           // the same, or a fatal error
void RemoveReady(Thread* t);
void MakeReady(Thread* t);
Thread* HighestReady();
void RemoveTimed(Thread* t);
void UpdatePriority(Thread* t);
void WakeThread(Thread* t, Wake why);
void SwitchTo(Thread* next);
Wake BlockSelf(WaitQueue* wq, uint64_t timeout);
[[noreturn]] void EndRun(RunEnd why);
// Where a running thread lets the kernel act: host posts and the end of the
// run, pending interrupts, DSRs, a switch to a more urgent thread. Register
// accesses make most of them: the common case, nothing to do, is one pass of
// loads and compares here; anything due goes to SafePointWork.
void SafePointWork(Kernel& k);
// A running thread's context with the scheduler started and nothing else
// set: the flags of almost every safe point.
static_assert(sizeof(Kernel::Flags) == sizeof(uint64_t));
inline constexpr uint64_t kCalmFlags = std::bit_cast<uint64_t>(Kernel::Flags{.running = true, .started = true});
// Any other state of the flags (before the start, in an interrupt routine,
// while unwinding, a timeslice or the watchdog due): the whole check, out of
// line.
void SafePointOther(Kernel& k);
// The common case is checked in line at each safe point (a call costs more
// than the check): a calm run with nothing due returns at once.
[[gnu::always_inline]] inline void SafePoint() {
    Kernel& k = K();
    uint64_t flags;
    std::memcpy(&flags, &k.f, sizeof flags);
    if (flags != kCalmFlags) [[unlikely]] {
        SafePointOther(k);
        return;
    }
    // Or-ed as integers: every term is evaluated (no branch per term).
    const unsigned due = unsigned{g_host.pending.load(std::memory_order_relaxed)} |
                         unsigned{g_host.stop.load(std::memory_order_relaxed)} |
                         unsigned{k.runaway.load(std::memory_order_relaxed)} |
                         unsigned{k.now >= k.cfg.run_until} |
                         unsigned{k.irq == 0 && k.leon2.HighestPending() != 0} |
                         unsigned{k.lock == 0 && (!k.dsr_list.empty() ||
                                                  k.ready.First() != k.cur.load(std::memory_order_relaxed))};
    if (due) [[unlikely]] SafePointWork(k);
}
// The earliest hardware or device event (UINT64_MAX: none).
inline uint64_t NextEventTime() {
    const Kernel& k = K();
    uint64_t t = k.leon2.NextEvent();
    if (!k.events.empty() && k.events.begin()->first.first < t) t = k.events.begin()->first.first;
    return t;
}
void AdvanceTo(uint64_t t);
// RegisterAccess for the bus, in line: a running thread's access, where the
// step passes no event, is handled here; every other case goes to the full
// function, which does the same.
[[gnu::always_inline]] inline void RegisterAccessInline(uint64_t step) {
    Kernel& k = K();
    if (!k.f.running || k.f.in_isr) [[unlikely]] {
        RegisterAccess(step);
        return;
    }
    if (step != 0) {
        const uint64_t t = k.now + step;
        if (t < NextEventTime() && !k.f.watchdog_fired) [[likely]] {
            k.now = t;
        } else {
            AdvanceTo(t);
        }
    }
    SafePoint();
}
// A call that may block the running thread: refused outside a thread's own
// context (interrupt routine, DSR, alarm function, host event).
void RequireMayBlock(const char* call);
void KillThread(Thread* t);

// ---- synchronisation (sync.cpp)
// The wait queue an object's reserved word names (made when 'create').
WaitQueue* QueueOf(const void* object, uint32_t& word, bool create);

// ---- counters and alarms (alarms.cpp)
void InsertAlarm(cyg_alarm* a);
void RemoveAlarm(cyg_alarm* a);
void CounterTick(cyg_counter* c);
void ClockInit();

// ---- interrupts and DSRs (interrupts.cpp)
cyg_uint32 DispatchVector(cyg_vector_t vector, cyg_addrword_t);
void DeliverInterrupts();
void RunDsrs();

// ---- contexts (context.cpp)
// Thrown in a context that is resumed only to end: unwinds it to its base.
struct ThreadEnd {};
void ThreadBody(Thread* self);  // sched.cpp: what a context runs
void StartContext(Thread* t);
// Switch from self to next; returns when self runs again.
void Resume(Thread* self, Thread* next);
// RunKernel's host thread runs 'first' and returns when a thread ends the run.
void EnterFromHost(Thread* first);
// The run is over: back to RunKernel. Never returns.
[[noreturn]] void ReturnToHost(Thread* self);
// End a context that is not running by unwinding its stack (destructors of
// host code on it run), with the caller waiting; nothing else runs meanwhile.
void UnwindContext(Thread* t);
void ReleaseStack(Thread* t);

// ---- host glue (host.cpp)
void InstallFaultHandlers();
void RemoveFaultHandlers();

}  // namespace plat::kernel
