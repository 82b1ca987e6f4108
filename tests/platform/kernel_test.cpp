// Scheduling, synchronisation, interrupts and virtual time of the kernel
// stand-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include <cyg/kernel/kapi.h>

#include "hal/hal_cpu.h"
#include "hal/hal_io.h"
#include "plat/board.h"
#include "plat/kernel.h"

namespace kernel_test {

namespace {

constexpr int kMaxThreads = 8;
cyg_thread g_obj[kMaxThreads];
alignas(8) uint8_t g_stack[kMaxThreads][2048];
cyg_handle_t g_h[kMaxThreads];
std::vector<std::string> g_log;
std::function<void(int)> g_body[kMaxThreads];

void Log(const std::string& s) { g_log.push_back(s); }

void Entry(cyg_addrword_t i) { g_body[i](static_cast<int>(i)); }

// Creates thread i with priority 'pri' running 'body' (created suspended).
void Make(int i, int pri, std::function<void(int)> body, bool resume = true) {
    g_body[i] = std::move(body);
    static const char* names[kMaxThreads] = {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7"};
    cyg_thread_create(pri, Entry, i, names[i], g_stack[i], sizeof g_stack[i], &g_h[i], &g_obj[i]);
    if (resume) cyg_thread_resume(g_h[i]);
}

plat::RunEnd RunBoot(std::function<void()> setup, uint64_t until_ms = 10000) {
    plat::BootConfig c;
    c.user_start = std::move(setup);
    c.run_until = until_ms * plat::kCountsPerMs;
    return plat::RunKernel(c);
}

std::string Joined() {
    std::string s;
    for (auto& e : g_log) s += e + ",";
    return s;
}

cyg_sem_t g_sem, g_sem2;
cyg_mutex_t g_mutex;

TEST(Kernel, MoreUrgentThreadPreemptsAtOnceOnPostResumeAndUnlock) {
    g_log.clear();
    RunBoot([] {
        cyg_semaphore_init(&g_sem, 0);
        Make(0, 10, [](int) {
            Log("low start");
            cyg_semaphore_post(&g_sem);  // high waits: runs before this returns
            Log("low after post");
            cyg_thread_resume(g_h[2]);  // suspended high-priority thread
            Log("low after resume");
            cyg_scheduler_lock();
            cyg_semaphore_post(&g_sem);
            Log("low locked post");
            cyg_scheduler_unlock();
            Log("low after unlock");
            plat::RequestStop();
            cyg_thread_delay(1);
        });
        Make(1, 5, [](int) {
            for (;;) {
                cyg_semaphore_wait(&g_sem);
                Log("high got sem");
            }
        });
        Make(2, 4, [](int) { Log("resumed runs"); }, false);
    });
    EXPECT_EQ(Joined(),
              "low start,high got sem,low after post,resumed runs,low after resume,"
              "low locked post,high got sem,low after unlock,");
}

TEST(Kernel, LockDepthComesBackAfterBlocking) {
    static unsigned depth_in_other, depth_after;
    RunBoot([] {
        cyg_semaphore_init(&g_sem, 0);
        Make(0, 5, [](int) {
            cyg_scheduler_lock();
            cyg_scheduler_lock();
            cyg_semaphore_wait(&g_sem);
            depth_after = cyg_scheduler_read_lock();
            cyg_scheduler_unlock();
            cyg_scheduler_unlock();
            plat::RequestStop();
            cyg_thread_delay(1);
        });
        Make(1, 6, [](int) {
            depth_in_other = cyg_scheduler_read_lock();
            cyg_semaphore_post(&g_sem);
        });
    });
    EXPECT_EQ(depth_in_other, 0u);
    EXPECT_EQ(depth_after, 2u);
}

TEST(Kernel, TimedWaitWithPastOrPresentDeadlineReturnsAtOnce) {
    static bool past_ok = true, now_ok = true, future_ok = true;
    static cyg_tick_count_t before, after, future_woke;
    RunBoot([] {
        cyg_semaphore_init(&g_sem, 0);
        Make(0, 5, [](int) {
            cyg_thread_delay(5);
            before = cyg_current_time();
            past_ok = cyg_semaphore_timed_wait(&g_sem, before - 3);
            now_ok = cyg_semaphore_timed_wait(&g_sem, before);
            after = cyg_current_time();
            future_ok = cyg_semaphore_timed_wait(&g_sem, before + 7);
            future_woke = cyg_current_time();
            plat::RequestStop();
            cyg_thread_delay(1);
        });
    });
    EXPECT_FALSE(past_ok);
    EXPECT_FALSE(now_ok);
    EXPECT_EQ(before, after);
    EXPECT_FALSE(future_ok);
    EXPECT_EQ(future_woke, before + 7);
}

cyg_alarm g_alarm[4];
cyg_handle_t g_ah[4];

// Alarm 0 at the given tick of the real-time clock: it stores the virtual
// time it runs at in *at.
void NoteTimeAtTick(uint64_t* at, cyg_tick_count_t tick) {
    cyg_handle_t counter;
    cyg_clock_to_counter(cyg_real_time_clock(), &counter);
    cyg_alarm_create(
        counter, [](cyg_handle_t, cyg_addrword_t data) { *reinterpret_cast<uint64_t*>(data) = plat::Now(); },
        reinterpret_cast<cyg_addrword_t>(at), &g_ah[0], &g_alarm[0]);
    cyg_alarm_initialize(g_ah[0], tick, 0);
}

TEST(Kernel, AlarmsWithEqualTriggersFireInOrderOfSetting) {
    g_log.clear();
    static cyg_tick_count_t fired_at[4];
    RunBoot([] {
        cyg_handle_t counter;
        cyg_clock_to_counter(cyg_real_time_clock(), &counter);
        auto fn = [](cyg_handle_t, cyg_addrword_t d) {
            fired_at[d] = cyg_current_time();
            std::string name = "a";
            name += std::to_string(d);
            Log(name);
        };
        for (int i = 0; i < 4; ++i) cyg_alarm_create(counter, fn, i, &g_ah[i], &g_alarm[i]);
        cyg_alarm_initialize(g_ah[2], 3, 0);
        cyg_alarm_initialize(g_ah[0], 3, 0);
        cyg_alarm_initialize(g_ah[3], 2, 0);
        cyg_alarm_initialize(g_ah[1], 3, 0);
    }, 100);
    EXPECT_EQ(Joined(), "a3,a2,a0,a1,");
    EXPECT_EQ(fired_at[3], 2u);
    EXPECT_EQ(fired_at[2], 3u);
}

TEST(Kernel, PeriodicAlarmAndDisableRereadTrigger) {
    static int periodic_count;
    static cyg_tick_count_t trig, interval;
    RunBoot([] {
        cyg_handle_t counter;
        cyg_clock_to_counter(cyg_real_time_clock(), &counter);
        cyg_alarm_create(counter, [](cyg_handle_t, cyg_addrword_t) { ++periodic_count; }, 0,
                         &g_ah[0], &g_alarm[0]);
        cyg_alarm_initialize(g_ah[0], 1, 2);
        Make(0, 5, [](int) {
            cyg_thread_delay(10);  // fired at 1, 3, 5, 7, 9
            cyg_alarm_get_times(g_ah[0], &trig, &interval);
            cyg_alarm_disable(g_ah[0]);
            cyg_thread_delay(10);
            plat::RequestStop();
            cyg_thread_delay(1);
        });
    });
    EXPECT_EQ(periodic_count, 5);
    EXPECT_EQ(trig, 11u);
    EXPECT_EQ(interval, 2u);
}

TEST(Kernel, MutexOwnerInheritsWaiterPriority) {
    g_log.clear();
    static cyg_priority_t raised = -1, restored = -1;
    RunBoot([] {
        cyg_semaphore_init(&g_sem, 0);
        // Zero-filled static mutex: valid without init.
        Make(0, 20, [](int) {
            cyg_mutex_lock(&g_mutex);
            Log("low locked");
            cyg_semaphore_post(&g_sem);   // high runs and blocks on the mutex
            cyg_semaphore_post(&g_sem2);  // medium is ready but less urgent than low now
            raised = cyg_thread_get_current_priority(g_h[0]);
            Log("low unlocking");
            cyg_mutex_unlock(&g_mutex);
            restored = cyg_thread_get_current_priority(g_h[0]);
            Log("low done");
            plat::RequestStop();
            cyg_thread_delay(1);
        });
        Make(1, 5, [](int) {
            cyg_semaphore_wait(&g_sem);
            Log("high wants mutex");
            EXPECT_EQ(cyg_mutex_owner(&g_mutex), g_h[0]);
            cyg_mutex_lock(&g_mutex);
            Log("high locked");
            cyg_mutex_unlock(&g_mutex);
        });
        Make(2, 10, [](int) {
            cyg_semaphore_wait(&g_sem2);
            Log("medium runs");
        });
        cyg_semaphore_init(&g_sem2, 0);
    });
    // Medium (10) must not run between high blocking and low releasing.
    EXPECT_EQ(Joined(), "low locked,high wants mutex,low unlocking,high locked,medium runs,low done,");
    EXPECT_EQ(raised, 5);
    EXPECT_EQ(restored, 20);
}

cyg_interrupt g_intr;
cyg_handle_t g_ih;

// A register that reads 0 until a set time, then 1 (a transfer in flight).
class SteadyRegister final : public plat::Device {
public:
    uint64_t until = 0;
    uint32_t reads = 0;
    uint32_t Read(uint32_t, unsigned) override {
        ++reads;
        return plat::Now() >= until ? 1u : 0u;
    }
    void Write(uint32_t, uint32_t, unsigned) override {}
    bool ReadAdvancesTime(uint32_t) const override { return true; }
    uint64_t ReadSteadyUntil(uint32_t) const override { return plat::Now() < until ? until : 0; }
};

// A poll of such a register passes to its time in few reads and ends there
// exactly; a tick due on the way still comes at its own time.
TEST(Kernel, SteadyRegisterPollPassesToItsTimeAndEventsOnTheWayStillArrive) {
    static SteadyRegister reg;
    static uint64_t ended_at, alarm_at, poll_start;
    constexpr uint32_t kAddress = 0x20000000;
    reg = SteadyRegister();
    ended_at = alarm_at = poll_start = 0;
    plat::MapDevice(kAddress, 4, &reg);
    RunBoot([] {
        NoteTimeAtTick(&alarm_at, 2);
        Make(0, 5, [](int) {
            poll_start = plat::Now();
            reg.until = poll_start + 5 * plat::kCountsPerTick + 3;
            while (HAL_Read32(kAddress) == 0) {
            }
            ended_at = plat::Now();
            cyg_thread_exit();
        });
    }, 100);
    plat::UnmapDevice(&reg);
    EXPECT_EQ(ended_at, reg.until);
    EXPECT_LT(reg.reads, 20u);  // one step per due tick, not one per count
    EXPECT_EQ(alarm_at, 2 * plat::kCountsPerTick);
}

// A register that reads 0 until a set time, then 1, polled by a loop that
// also reads another time-advancing register: each pass is 2 counts. With
// the step offered, the poll passes the loop's reads that answer the same.
class GridRegister final : public plat::Device {
public:
    uint64_t until = 0;
    uint64_t step = 0;  // 0: not offered
    uint32_t reads = 0;
    uint32_t Read(uint32_t, unsigned) override {
        ++reads;
        return plat::Now() >= until ? 1u : 0u;
    }
    void Write(uint32_t, uint32_t, unsigned) override {}
    bool ReadAdvancesTime(uint32_t) const override { return true; }
    uint64_t ReadSteadyUntil(uint32_t) const override { return step != 0 && plat::Now() < until ? until : 0; }
    uint64_t ReadPollStep(uint32_t) const override { return step; }
};

// The loop ends, and sees a tick that falls due on the way, at the same
// virtual times as one step at a time; only the number of reads differs.
TEST(Kernel, PollOnTheLoopsStepEndsAndSeesEventsAtTheStepwiseTimes) {
    struct Seen {
        uint64_t ended_at, noticed_at;
        uint32_t reads;
    };
    static GridRegister reg;
    static SteadyRegister other;  // never steady: one step a read
    static uint64_t alarm_at, noticed_at, ended_at;
    constexpr uint32_t kAddress = 0x20000000, kOther = 0x20001000;
    auto run = [](uint64_t step) {
        reg = GridRegister();
        reg.step = step;
        other = SteadyRegister();
        alarm_at = noticed_at = ended_at = 0;
        plat::MapDevice(kAddress, 4, &reg);
        plat::MapDevice(kOther, 4, &other);
        RunBoot([] {
            NoteTimeAtTick(&alarm_at, 3);
            Make(0, 5, [](int) {
                // Not on the loop's grid: the ending read comes after it.
                reg.until = plat::Now() + 5 * plat::kCountsPerTick + 5;
                for (;;) {
                    (void)HAL_Read32(kOther);
                    if (alarm_at != 0 && noticed_at == 0) noticed_at = plat::Now();
                    if (HAL_Read32(kAddress) != 0) break;
                }
                ended_at = plat::Now();
                cyg_thread_exit();
            });
        }, 100);
        plat::UnmapDevice(&reg);
        plat::UnmapDevice(&other);
        return Seen{ended_at, noticed_at, reg.reads};
    };
    const Seen stepwise = run(0);
    const Seen passed = run(2);
    EXPECT_GE(stepwise.ended_at, reg.until);
    EXPECT_NE(stepwise.noticed_at, 0u);
    EXPECT_EQ(passed.ended_at, stepwise.ended_at);
    EXPECT_EQ(passed.noticed_at, stepwise.noticed_at);
    EXPECT_LT(passed.reads, 20u);
    EXPECT_GT(stepwise.reads, 1000u);
}

TEST(Kernel, DsrPostedWhileLockedRunsAtUnlock) {
    g_log.clear();
    RunBoot([] {
        cyg_interrupt_create(
            5, 0, 0,
            [](cyg_vector_t v, cyg_addrword_t) -> cyg_uint32 {
                Log("isr");
                cyg_interrupt_acknowledge(v);
                return CYG_ISR_HANDLED | CYG_ISR_CALL_DSR;
            },
            [](cyg_vector_t, cyg_ucount32 n, cyg_addrword_t) {
                Log("dsr lock=" + std::to_string(cyg_scheduler_read_lock()) + " n=" + std::to_string(n));
            },
            &g_ih, &g_intr);
        cyg_interrupt_attach(g_ih);
        cyg_interrupt_unmask(5);
        Make(0, 5, [](int) {
            cyg_scheduler_lock();
            HAL_Write32(0x80000098, 1u << 5);  // force vector 5
            (void)HAL_Read32(0x80000094);
            Log("still locked");
            cyg_scheduler_unlock();
            Log("unlocked");
            EXPECT_EQ(g_intr.dsr_calls, 1u);
            plat::RequestStop();
            cyg_thread_delay(1);
        });
    });
    EXPECT_EQ(Joined(), "isr,still locked,dsr lock=1 n=1,unlocked,");
}

TEST(Kernel, InterruptsWaitWhileMaskedAndSelfIsTheInterruptedThread) {
    g_log.clear();
    static cyg_handle_t self_in_dsr;
    RunBoot([] {
        cyg_interrupt_create(
            6, 0, 0, [](cyg_vector_t, cyg_addrword_t) -> cyg_uint32 { Log("isr"); return 3; },
            [](cyg_vector_t, cyg_ucount32, cyg_addrword_t) { self_in_dsr = cyg_thread_self(); },
            &g_ih, &g_intr);
        cyg_interrupt_attach(g_ih);
        cyg_interrupt_unmask(6);
        Make(0, 5, [](int) {
            const uint32_t old = HAL_DisableInterrupts();
            HAL_Write32(0x80000098, 1u << 6);
            (void)HAL_Read32(0x80000094);
            Log("masked");
            HAL_RestoreInterrupts(old);
            Log("unmasked");
            plat::RequestStop();
            cyg_thread_delay(1);
        });
    });
    EXPECT_EQ(Joined(), "masked,isr,unmasked,");
    EXPECT_EQ(self_in_dsr, g_h[0]);
}

TEST(Kernel, EveryTickIsDeliveredWhenTimeJumps) {
    static unsigned isr_count;
    static cyg_vector_isr previous;
    static cyg_tick_count_t end_tick;
    static uint64_t end_now;
    RunBoot([] {
        // Take over vector 8 as the time base does, chaining to the kernel.
        previous = cyg_interrupt_get_vector_isr(8);
        cyg_interrupt_set_vector_isr(8, cyg_vector_isr{[](cyg_vector_t v, cyg_addrword_t) -> cyg_uint32 {
                                                           ++isr_count;
                                                           return previous.isr(v, previous.data);
                                                       },
                                                       0});
        Make(0, 5, [](int) {
            cyg_thread_delay(3000);  // 30 s with nothing else to do
            end_tick = cyg_current_time();
            end_now = plat::Now();
            plat::RequestStop();
            cyg_thread_delay(1);
        });
    }, 60000);
    EXPECT_EQ(end_tick, 3000u);
    EXPECT_EQ(isr_count, 3000u);
    EXPECT_EQ(end_now, 3000u * plat::kCountsPerTick);
}

TEST(Kernel, EqualPrioritiesRoundRobinAtTicks) {
    static std::vector<int> order;
    RunBoot([] {
        for (int i = 0; i < 2; ++i) {
            Make(i, 7, [](int me) {
                uint64_t last_tick = 0;
                while (order.size() < 6) {
                    // Busy: polling a timer register lets virtual time pass.
                    (void)HAL_Read32(0x80000040);
                    const uint64_t t = cyg_current_time();
                    if (t != last_tick) {
                        last_tick = t;
                        if (order.empty() || order.back() != me) order.push_back(me);
                    }
                }
                plat::RequestStop();
                cyg_thread_delay(1);
            });
        }
    });
    ASSERT_GE(order.size(), 6u);
    for (size_t i = 1; i < order.size(); ++i) EXPECT_NE(order[i], order[i - 1]);
}

TEST(Kernel, FlagsWaitForAllOrAnyAndClear) {
    static cyg_flag_t flag;
    static cyg_flag_value_t got_and, got_or, after;
    RunBoot([] {
        cyg_flag_init(&flag);
        Make(0, 5, [](int) {
            got_and = cyg_flag_wait(&flag, 0x3, CYG_FLAG_WAITMODE_AND | CYG_FLAG_WAITMODE_CLR);
            got_or = cyg_flag_wait(&flag, 0x30, CYG_FLAG_WAITMODE_OR);
            after = cyg_flag_peek(&flag);
            plat::RequestStop();
            cyg_thread_delay(1);
        });
        Make(1, 6, [](int) {
            cyg_flag_setbits(&flag, 0x1);
            cyg_flag_setbits(&flag, 0x6);
            cyg_flag_setbits(&flag, 0x10);
        });
    });
    EXPECT_EQ(got_and, 0x7u);
    EXPECT_EQ(got_or, 0x14u);
    EXPECT_EQ(after, 0x14u);
}

TEST(Kernel, ThreadLifecycleIteratorAndStackUse) {
    static std::vector<std::string> names;
    static cyg_uint32 used_small = 0, used_big = 0;
    static bool deleted = false, exited = false;
    RunBoot([] {
        Make(0, 5, [](int) {
            cyg_thread_delay(1);
            cyg_handle_t h = 0;
            cyg_uint16 id = 0;
            while (cyg_thread_get_next(&h, &id)) {
                cyg_thread_info info;
                ASSERT_TRUE(cyg_thread_get_info(h, id, &info));
                names.push_back(info.name);
                // The bounds alone agree with the full information.
                EXPECT_EQ(cyg_thread_get_stack_base(h), info.stack_base);
                EXPECT_EQ(cyg_thread_get_stack_size(h), info.stack_size);
                if (h == g_h[1]) used_small = info.stack_used;
                if (h == g_h[2]) used_big = info.stack_used;
            }
            exited = cyg_thread_has_exited(g_h[1]);
            deleted = cyg_thread_delete(g_h[1]);
            cyg_thread_kill(g_h[2]);
            EXPECT_TRUE(cyg_thread_has_exited(g_h[2]));
            EXPECT_TRUE(cyg_thread_delete(g_h[2]));
            // The deleted thread's object may be reused at once.
            std::memset(&g_obj[1], 0xA5, sizeof g_obj[1]);
            plat::RequestStop();
            cyg_thread_delay(1);
        });
        Make(1, 6, [](int) {});  // returns: the thread exits
        Make(2, 6, [](int) {
            volatile char big[16384];
            for (auto& c : big) c = 1;
            cyg_semaphore_init(&g_sem, 0);
            cyg_semaphore_wait(&g_sem);
        });
    });
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "idle");
    EXPECT_EQ(names[1], "t0");
    EXPECT_TRUE(exited);
    EXPECT_TRUE(deleted);
    EXPECT_GT(used_big, used_small + 8192);
}

// The plain scan: every word from the base up to the first non-zero one.
__attribute__((no_sanitize_address)) cyg_uint32 PlainStackUse(cyg_addrword_t base, cyg_uint32 size) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(base);
    cyg_uint32 off = 0;
    while (off + 4 <= size) {
        uint32_t w;
        std::memcpy(&w, bytes + off, 4);
        if (w != 0) break;
        off += 4;
    }
    return size - off;
}

// A frame 70,000 bytes deeper, written a word here and there.
[[gnu::noinline]] void GoDeep() {
    volatile char more[70000];
    for (size_t i = 0; i < sizeof more; i += 999) more[i] = 2;
}

// The kernel's figure passes pages never written without reading them; it
// must equal the plain scan on fresh stacks, after the plain scan has read
// (mapped) the zero pages and the thread then went deeper into them, and on
// a stack a deleted thread gave back for reuse.
TEST(Kernel, StackUseEqualsThePlainScanOfEveryWord) {
    static std::vector<std::pair<cyg_uint32, cyg_uint32>> figures;  // kernel, plain
    static cyg_uint32 shallow = 0, deep = 0;
    figures.clear();
    RunBoot([] {
        cyg_semaphore_init(&g_sem, 0);
        cyg_semaphore_init(&g_sem2, 0);
        Make(2, 6, [](int) {
            volatile char some[6000];
            for (auto& c : some) c = 1;
            cyg_semaphore_wait(&g_sem);
            GoDeep();
            cyg_semaphore_wait(&g_sem2);
        });
        Make(0, 5, [](int) {
            auto compare = [](cyg_uint32* of_t2) {
                cyg_handle_t h = 0;
                cyg_uint16 id = 0;
                while (cyg_thread_get_next(&h, &id)) {
                    cyg_thread_info info;
                    ASSERT_TRUE(cyg_thread_get_info(h, id, &info));
                    figures.emplace_back(info.stack_used, PlainStackUse(info.stack_base, info.stack_size));
                    if (h == g_h[2]) *of_t2 = info.stack_used;
                }
            };
            cyg_thread_delay(1);
            compare(&shallow);
            cyg_semaphore_post(&g_sem);
            cyg_thread_delay(1);
            compare(&deep);
            cyg_thread_kill(g_h[2]);
            EXPECT_TRUE(cyg_thread_delete(g_h[2]));
            Make(3, 6, [](int) { cyg_semaphore_wait(&g_sem2); });  // may take the stack given back
            cyg_thread_delay(1);
            cyg_uint32 unused = 0;
            compare(&unused);
            plat::RequestStop();
            cyg_thread_delay(1);
        });
    });
    ASSERT_GE(figures.size(), 9u);
    for (const auto& [kernel, plain] : figures) EXPECT_EQ(kernel, plain);
    EXPECT_GT(deep, shallow + 60000);
}

TEST(Kernel, WatchdogExpiryResetsTheBoardAndJumpEndsTheRun) {
    EXPECT_EQ(RunBoot([] { HAL_Write32(0x8000004C, 2); }), plat::RunEnd::kWatchdogReset);
    EXPECT_LE(plat::Now(), 3u);
    EXPECT_EQ(RunBoot([] {
                  Make(0, 5, [](int) {
                      cyg_thread_delay(2);
                      HAL_JumpTo(0x40400000);
                  });
              }),
              plat::RunEnd::kResetEntry);
    EXPECT_EQ(plat::Now(), 2 * plat::kCountsPerTick);
    EXPECT_EQ(RunBoot([] { HAL_JumpTo(0x00011100); }), plat::RunEnd::kBootLoader);
}

TEST(Kernel, RunsEndAtTheTimeLimitAndOnDeadlock) {
    EXPECT_EQ(RunBoot([] {}, 50), plat::RunEnd::kTimeLimit);
    EXPECT_EQ(plat::Now(), 50 * plat::kCountsPerMs);
    plat::BootConfig c;
    c.user_start = [] { HAL_Write32(0x80000048, 0); };  // the clock stopped: nothing can happen
    EXPECT_EQ(plat::RunKernel(c), plat::RunEnd::kDeadlock);
}

TEST(Kernel, AThreadThatNeverBlocksIsReportedByName) {
    plat::BootConfig c;
    c.runaway_wall_seconds = 0.3;
    c.user_start = [] {
        Make(0, 5, [](int) {
            for (;;) (void)HAL_Read32(0x80000090);  // no time passes, never blocks
        });
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(plat::RunKernel(c), plat::RunEnd::kRunaway);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("thread \"t0\""), std::string::npos);
}

// A small scenario with interrupts, timers and several threads.
std::string Scenario() {
    std::string trace;
    plat::SetSwitchTrace(&trace);
    RunBoot([] {
        cyg_semaphore_init(&g_sem, 0);
        for (int i = 0; i < 4; ++i) {
            Make(i, 5 + (i % 2), [](int me) {
                for (int n = 0; n < 20; ++n) {
                    cyg_thread_delay(1 + (me * n) % 3);
                    cyg_semaphore_post(&g_sem);
                    if (me == 0 && n == 19) plat::RequestStop();
                    cyg_semaphore_trywait(&g_sem);
                    cyg_thread_yield();
                }
                cyg_semaphore_wait(&g_sem);
            });
        }
    });
    plat::SetSwitchTrace(nullptr);
    return trace;
}

TEST(Kernel, SameInputsGiveTheSameSchedule) {
    const std::string a = Scenario();
    const std::string b = Scenario();
    EXPECT_GT(a.size(), 100u);
    EXPECT_EQ(a, b);
}

}  // namespace

namespace {

TEST(Kernel, RealtimeModeFollowsTheWallClockAndTakesHostEvents) {
    // With nothing to do, virtual time follows the wall clock to the limit.
    plat::BootConfig idle;
    idle.mode = plat::TimeMode::kRealtime;
    idle.speed = 200.0;  // 0.5 virtual seconds in 2.5 ms of wall time
    idle.run_until = 500 * plat::kCountsPerMs;
    idle.user_start = [] {};
    EXPECT_EQ(plat::RunKernel(idle), plat::RunEnd::kTimeLimit);
    EXPECT_EQ(plat::Now(), 500 * plat::kCountsPerMs);

    // I/O beside the kernel reaches it as an event at a safe point, however
    // late the host thread gets to run; the woken thread ends the run.
    static int host_events;
    static bool woken;
    plat::BootConfig c;
    c.mode = plat::TimeMode::kRealtime;
    c.speed = 200.0;
    c.run_until = 3600 * 1000 * plat::kCountsPerMs;  // a guard only: 18 s of wall time
    c.user_start = [] {
        cyg_semaphore_init(&g_sem, 0);
        Make(0, 5, [](int) {
            cyg_semaphore_wait(&g_sem);
            woken = true;
            plat::RequestStop();
        });
        std::thread([] {
            plat::PostFromHost([] {
                ++host_events;
                cyg_semaphore_post(&g_sem);
            });
        }).detach();
    };
    EXPECT_EQ(plat::RunKernel(c), plat::RunEnd::kStopped);
    EXPECT_EQ(host_events, 1);
    EXPECT_TRUE(woken);
}

// Posts from a host thread that is still running while the process exits
// (a serial line's reader, a key listener). This object is constructed
// before the kernel's own static objects (this file links ahead of the
// kernel), so its destructor runs after theirs: a post from it is one made
// after the exit has destroyed what the kernel's statics hold.
struct PostAtExit {
    bool armed = false;
    ~PostAtExit() {
        if (armed) plat::PostFromHost([] {});
    }
};
PostAtExit g_post_at_exit;

// The posts go nowhere, and no memory the exit has freed is written.
TEST(Kernel, HostPostsWhileTheProcessExitsAreHarmless) {
    EXPECT_EXIT(
        {
            plat::PostFromHost([] {});  // the posts have storage to free
            g_post_at_exit.armed = true;
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Kernel, SoftwareTrapRunsTheInstalledHandler) {
    static cyg_code_t vector;
    static cyg_addrword_t info, data;
    RunBoot([] {
        cyg_exception_handler_t* old = nullptr;
        cyg_addrword_t old_data = 0;
        cyg_exception_set_handler(
            16,
            [](cyg_addrword_t d, cyg_code_t v, cyg_addrword_t i) {
                data = d;
                vector = v;
                info = i;
            },
            77, &old, &old_data);
        EXPECT_EQ(old, nullptr);
        HAL_SoftwareTrap(1);  // the debugger hook: nothing happens
        EXPECT_EQ(vector, 0);
        HAL_SoftwareTrap(5);  // the bounds-check trap
    }, 1);
    EXPECT_EQ(vector, 16);
    EXPECT_EQ(info, 0x85u);
    EXPECT_EQ(data, 77u);
}

}  // namespace

namespace {

// A host fault in a kernel thread becomes a processor trap: the handler of
// the data-access vector runs on the faulting thread, with its context, and
// can restart the system; the next run is unaffected.
TEST(Kernel, HostFaultRunsTheTrapHandler) {
    static cyg_code_t vector;
    static cyg_addrword_t trap_type;
    static cyg_handle_t thread;
    static uint32_t pc;
    for (int run = 0; run < 2; ++run) {
        vector = 0;
        EXPECT_EQ(RunBoot([] {
                      cyg_exception_set_handler(
                          25,
                          [](cyg_addrword_t, cyg_code_t v, cyg_addrword_t tt) {
                              vector = v;
                              trap_type = tt;
                              thread = cyg_thread_self();
                              pc = HAL_GetTrapContext() != nullptr ? HAL_GetTrapContext()->pc : 0;
                              HAL_JumpTo(0x40400000);
                          },
                          0, nullptr, nullptr);
                      Make(0, 5, [](int) {
                          volatile uintptr_t address = 8;  // opaque to the compiler
                          *reinterpret_cast<volatile int*>(address) = 1;
                      });
                  }),
                  plat::RunEnd::kResetEntry);
        EXPECT_EQ(vector, 25);
        EXPECT_EQ(trap_type, 9u);
        EXPECT_EQ(thread, g_h[0]);
        EXPECT_NE(pc, 0u);
    }
}

}  // namespace

}  // namespace kernel_test
