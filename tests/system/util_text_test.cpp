// Memory-map tests used to validate pointers.
#include <gtest/gtest.h>

#include <cyg/kernel/kapi.h>

#include "plat/kernel.h"
#include "system/os_heap.h"
#include "system/os_ptr32.h"
#include "system/util_text.h"

namespace {

uint32_t g_static_word = 1;
uint8_t g_bss[64];
const char kConstant[] = "constant";
bool g_stack_is_ram, g_heap_is_ram;

void NotData() {}

TEST(UtilAddress, RamIsDataStacksHeapAndBoardRamNotCodeOrConstants) {
    EXPECT_TRUE(UTIL_IsRamAddress(&g_static_word));
    EXPECT_TRUE(UTIL_IsRamAddress(&g_bss[63]));
    EXPECT_TRUE(UTIL_IsRamAddress(reinterpret_cast<void*>(uintptr_t{0x40000204})));
    EXPECT_FALSE(UTIL_IsRamAddress(kConstant));
    EXPECT_FALSE(UTIL_IsRamAddress(reinterpret_cast<const void*>(&NotData)));
    EXPECT_FALSE(UTIL_IsRamAddress(nullptr));
    EXPECT_TRUE(UTIL_IsCodeAddress(OS_FnToU32(&NotData)));
    EXPECT_FALSE(UTIL_IsCodeAddress(OS_PtrToU32(&g_static_word)));
    EXPECT_FALSE(UTIL_IsCodeAddress(0));

    plat::BootConfig c;
    c.user_start = [] {
        static cyg_thread t;
        static uint8_t stack[2048];
        static cyg_handle_t h;
        cyg_thread_create(5, [](cyg_addrword_t) {
            int local = 0;
            g_stack_is_ram = UTIL_IsRamAddress(&local);
            void* block = OS_Malloc(40);
            g_heap_is_ram = UTIL_IsRamAddress(block);
            OS_Free(block);
            plat::RequestStop();
            cyg_thread_delay(1);
        }, 0, "t", stack, sizeof stack, &h, &t);
        cyg_thread_resume(h);
    };
    plat::RunKernel(c);
    EXPECT_TRUE(g_stack_is_ram);
    EXPECT_TRUE(g_heap_is_ram);
}

}  // namespace
