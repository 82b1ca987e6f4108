// The stack monitor: the used-bytes scan and the sampled table of a running
// system (the host stacks the threads really run on).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "os_spine_support.h"
#include "pers/pers_task.h"
#include "system/os_msg.h"
#include "system/os_stackmon.h"
#include "system/os_task.h"

namespace os_stackmon_test {

namespace {

TEST(OsStackMon, UsedBytesCountFromTheFirstNonZeroWordToTheTop) {
    alignas(4) static uint32_t stack[64];
    const struct {
        int first_non_zero;  // -1: all zero
        uint32_t used;
    } cases[] = {{-1, 0}, {0, 256}, {10, 216}, {63, 4}};
    for (const auto& c : cases) {
        std::memset(stack, 0, sizeof stack);
        if (c.first_non_zero >= 0) {
            stack[c.first_non_zero] = 1;
            stack[63] = 0xFFFFFFFF;  // words above the first do not matter
        }
        EXPECT_EQ(OS_StackUsedBytes(stack, sizeof stack), c.used) << c.first_non_zero;
    }
    EXPECT_EQ(OS_StackUsedBytes(nullptr, 0), 0u);
}

void SampleOnEvent(OS_Message* msg) {
    if (msg->number == PERS_MSG_STACK_MONITOR) OS_StackMonitorSample();
}

constexpr uint32_t kEntries = 23;
OS_StackMonitorEntry g_first[kEntries];
OS_StackMonitorEntry g_last[kEntries];
bool g_cleared_all_zero;
uint16_t g_task_ids[OS_TASK_COUNT];

TEST(OsStackMon, SamplesEveryThreadOncePerSecondIntoTheTable) {
    spine::ClearCrash();
    spine::Boot(
        [] {
            cyg_user_start();
            spine::SpawnThread([](cyg_addrword_t) {
                cyg_thread_delay(20);
                OS_GetTaskControl(OS_TASK_PERS)->handler = &SampleOnEvent;
                OS_StackMonitorStart(kEntries, PERS_MSG_STACK_MONITOR, OS_TASK_PERS);
                for (uint32_t id = 0; id < OS_TASK_COUNT; ++id) {
                    g_task_ids[id] = cyg_thread_get_id(OS_GetTaskControl(id)->handle);
                }
                const OS_StackMonitorEntry* table;
                uint32_t n;
                OS_StackMonitorGet(&table, &n);
                EXPECT_EQ(n, kEntries);
                cyg_thread_delay(800 + 2300);  // first sample at 8 s, then one a second
                std::memcpy(g_first, table, sizeof g_first);
                cyg_thread_delay(2500);
                std::memcpy(g_last, table, sizeof g_last);
                OS_StackMonitorClear();
                g_cleared_all_zero = true;
                for (uint32_t k = 0; k < n; ++k) {
                    g_cleared_all_zero &= table[k].used == 0 && table[k].thread_id == 0;
                }
                plat::RequestStop();
            });
        },
        60000);
    // Every task thread has an entry with its name, its host stack's size
    // and a use that fits in it.
    for (uint32_t id = 0; id < OS_TASK_COUNT; ++id) {
        const OS_StackMonitorEntry* found = nullptr;
        for (const OS_StackMonitorEntry& e : g_first) {
            if (e.thread_id == g_task_ids[id]) found = &e;
        }
        ASSERT_NE(found, nullptr) << id;
        EXPECT_EQ(std::string(found->name.get()), OS_GetTaskName(id));
        EXPECT_EQ(found->size, plat::BootConfig{}.host_stack_bytes);
        EXPECT_GT(found->used, 0u);
        EXPECT_LT(found->used, found->size);
    }
    // The stored use only grows.
    for (uint32_t k = 0; k < kEntries; ++k) {
        EXPECT_GE(g_last[k].used, g_first[k].used) << k;
        if (g_first[k].thread_id != 0) {
            EXPECT_EQ(g_last[k].thread_id, g_first[k].thread_id) << k;
        }
    }
    EXPECT_TRUE(g_cleared_all_zero);
}

}  // namespace

}  // namespace os_stackmon_test
