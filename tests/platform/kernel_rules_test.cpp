// The kernel stand-in's rules at its edges: blocking calls outside a thread's
// own context, a stop asked for before a run, killing and deleting threads,
// and mutexes whose owner is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <cyg/kernel/kapi.h>

#include "hal/hal_io.h"
#include "plat/kernel.h"

namespace kernel_rules_test {

namespace {

constexpr int kThreads = 3;
cyg_thread g_obj[kThreads];
alignas(8) uint8_t g_stack[kThreads][4096];
cyg_handle_t g_h[kThreads];
std::function<void()> g_body[kThreads];
cyg_sem_t g_sem, g_sem2;
cyg_count32 g_count;
cyg_mutex_t g_mutex;
cyg_flag_t g_flag;
cyg_interrupt g_intr;
cyg_handle_t g_ih;
cyg_alarm g_alarm;
cyg_handle_t g_ah;

void Make(int i, int pri, std::function<void()> body) {
    g_body[i] = std::move(body);
    cyg_thread_create(pri, [](cyg_addrword_t n) { g_body[n](); }, i, "worker", g_stack[i],
                      sizeof g_stack[i], &g_h[i], &g_obj[i]);
    cyg_thread_resume(g_h[i]);
}

// ms 0: no time limit.
plat::RunEnd Boot(std::function<void()> setup, uint64_t ms = 1000) {
    plat::BootConfig c;
    c.user_start = std::move(setup);
    if (ms != 0) c.run_until = ms * plat::kCountsPerMs;
    return plat::RunKernel(c);
}

// ---- blocking calls from a DSR or an alarm function

std::function<void()> g_blocking_call;

void FromDsr() {
    cyg_interrupt_create(
        5, 0, 0,
        [](cyg_vector_t v, cyg_addrword_t) -> cyg_uint32 {
            cyg_interrupt_acknowledge(v);
            return CYG_ISR_HANDLED | CYG_ISR_CALL_DSR;
        },
        [](cyg_vector_t, cyg_ucount32, cyg_addrword_t) { g_blocking_call(); }, &g_ih, &g_intr);
    cyg_interrupt_attach(g_ih);
    cyg_interrupt_unmask(5);
    Make(0, 5, [] {
        cyg_mutex_lock(&g_mutex);  // held, so that a lock from the DSR would wait
        HAL_Write32(0x80000098, 1u << 5);  // force vector 5
        cyg_thread_delay(10);
    });
}

void FromAlarm() {
    cyg_handle_t counter;
    cyg_clock_to_counter(cyg_real_time_clock(), &counter);
    cyg_alarm_create(counter, [](cyg_handle_t, cyg_addrword_t) { g_blocking_call(); }, 0, &g_ah,
                     &g_alarm);
    cyg_alarm_initialize(g_ah, 2, 0);
    Make(0, 5, [] {
        cyg_mutex_lock(&g_mutex);
        cyg_thread_delay(10);
    });
}

struct BlockingCase {
    const char* call;
    std::function<void()> fn;
};

const BlockingCase kBlockingCalls[] = {
    {"cyg_semaphore_wait", [] { cyg_semaphore_wait(&g_sem); }},
    {"cyg_semaphore_timed_wait", [] { cyg_semaphore_timed_wait(&g_sem, cyg_current_time() + 5); }},
    {"cyg_mutex_lock", [] { cyg_mutex_lock(&g_mutex); }},
    {"cyg_flag_wait", [] { cyg_flag_wait(&g_flag, 1, CYG_FLAG_WAITMODE_AND); }},
    {"cyg_thread_delay", [] { cyg_thread_delay(1); }},
    {"cyg_thread_suspend", [] { cyg_thread_suspend(cyg_thread_self()); }},
};

TEST(KernelRulesDeathTest, BlockingCallsFromDsrsAndAlarmFunctionsEndTheRun) {
    const struct {
        const char* name;
        void (*setup)();
    } contexts[] = {{"a DSR", FromDsr}, {"an alarm function", FromAlarm}};
    for (const auto& context : contexts) {
        for (const BlockingCase& c : kBlockingCalls) {
            SCOPED_TRACE(std::string(c.call) + " from " + context.name);
            g_blocking_call = c.fn;
            const auto setup = context.setup;
            EXPECT_DEATH(Boot([setup] {
                             cyg_semaphore_init(&g_sem, 0);
                             cyg_mutex_init(&g_mutex);
                             cyg_flag_init(&g_flag);
                             setup();
                         }),
                         std::string(c.call) + " called from " + context.name);
        }
    }
}

// The check is where a call would wait: what does not wait stays allowed.
TEST(KernelRules, CallsThatDoNotWaitWorkFromAnAlarmFunction) {
    static bool woken;
    woken = false;
    EXPECT_EQ(Boot([] {
                  cyg_semaphore_init(&g_sem, 2);
                  cyg_semaphore_init(&g_sem2, 0);
                  cyg_handle_t counter;
                  cyg_clock_to_counter(cyg_real_time_clock(), &counter);
                  cyg_alarm_create(
                      counter,
                      [](cyg_handle_t, cyg_addrword_t) {
                          EXPECT_TRUE(cyg_semaphore_trywait(&g_sem));
                          EXPECT_TRUE(cyg_semaphore_wait(&g_sem));  // a count is there
                          cyg_semaphore_post(&g_sem2);
                      },
                      0, &g_ah, &g_alarm);
                  cyg_alarm_initialize(g_ah, 1, 0);
                  Make(0, 5, [] {
                      cyg_semaphore_wait(&g_sem2);
                      woken = true;
                  });
              }, 50),
              plat::RunEnd::kTimeLimit);
    EXPECT_TRUE(woken);
    cyg_semaphore_peek(&g_sem, &g_count);
    EXPECT_EQ(g_count, 0);
}

// ---- a stop asked for before the run

TEST(KernelRules, StopAskedForBeforeTheRunEndsItAtOnceAndOnlyIt) {
    static bool started;
    started = false;
    plat::RequestStop();  // e.g. SIGINT between the board set-up and the kernel start
    EXPECT_EQ(Boot([] { started = true; }), plat::RunEnd::kStopped);
    EXPECT_FALSE(started);
    EXPECT_EQ(Boot([] { started = true; }, 20), plat::RunEnd::kTimeLimit);
    EXPECT_TRUE(started);

    // A stop from a host thread while the run starts is not lost either.
    EXPECT_EQ(Boot([] {
                  std::thread([] { plat::RequestStop(); }).join();
                  Make(0, 5, [] {
                      for (;;) cyg_thread_delay(1);
                  });
              }, 3600 * 1000),
              plat::RunEnd::kStopped);
}

// ---- killing and deleting threads

std::atomic<bool> g_killer_inside{false};
std::atomic<bool> g_end_ran{false};
std::atomic<bool> g_end_ran_beside_killer{false};

// Host code with a destructor on the victim's stack.
struct EndMarker {
    ~EndMarker() {
        g_end_ran_beside_killer = g_end_ran_beside_killer || g_killer_inside.load();
        g_end_ran = true;
    }
};

void Victim() {
    EndMarker marker;
    cyg_semaphore_wait(&g_sem);
    ADD_FAILURE() << "a killed thread ran on";
}

TEST(KernelRules, KilledThreadRunsNothingBesideTheThreadHoldingTheCpu) {
    g_end_ran = false;
    g_end_ran_beside_killer = false;
    EXPECT_EQ(Boot([] {
                  cyg_semaphore_init(&g_sem, 0);
                  Make(0, 4, Victim);
                  Make(1, 5, [] {
                      g_killer_inside = true;
                      cyg_thread_kill(g_h[0]);
                      // A victim that ran now, beside this thread, would be
                      // seen within this time.
                      for (int i = 0; i < 20000 && !g_end_ran; ++i) std::this_thread::yield();
                      g_killer_inside = false;
                      EXPECT_TRUE(cyg_thread_has_exited(g_h[0]));
                      cyg_semaphore_post(&g_sem);  // nobody takes it
                      cyg_thread_delay(1);
                      cyg_semaphore_peek(&g_sem, &g_count);
                  });
              }, 50),
              plat::RunEnd::kTimeLimit);
    EXPECT_FALSE(g_end_ran_beside_killer);
    EXPECT_EQ(g_count, 1);
    EXPECT_TRUE(g_end_ran);  // its host code ends with the run
}

TEST(KernelRules, DeletedThreadEndsWhileTheDeleterWaits) {
    g_end_ran = false;
    EXPECT_EQ(Boot([] {
                  cyg_semaphore_init(&g_sem, 0);
                  Make(0, 4, Victim);
                  Make(1, 5, [] {
                      EXPECT_TRUE(cyg_thread_delete(g_h[0]));
                      EXPECT_TRUE(g_end_ran);  // its end ran within the call
                      EXPECT_EQ(cyg_thread_self(), g_h[1]);
                      cyg_thread_delay(1);
                  });
              }, 50),
              plat::RunEnd::kTimeLimit);
}

// ---- a mutex whose owner was deleted

TEST(KernelRules, LockingAMutexOfADeletedOwnerWaitsLikeAnyHeldMutex) {
    static bool locked;
    locked = false;
    EXPECT_EQ(Boot([] {
                  HAL_Write32(0x80000048, 0);  // the clock stopped: the run ends when all wait
                  cyg_semaphore_init(&g_sem, 0);
                  cyg_mutex_init(&g_mutex);
                  Make(0, 4, [] {
                      cyg_mutex_lock(&g_mutex);
                      cyg_semaphore_wait(&g_sem);
                  });
                  Make(1, 5, [] {
                      EXPECT_TRUE(cyg_thread_delete(g_h[0]));
                      EXPECT_EQ(cyg_mutex_owner(&g_mutex), g_h[0]);  // nothing released
                      cyg_mutex_lock(&g_mutex);
                      locked = true;
                  });
              }, 0),
              plat::RunEnd::kDeadlock);
    EXPECT_FALSE(locked);
}

}  // namespace

}  // namespace kernel_rules_test
