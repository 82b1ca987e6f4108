// Every program reserves the low memory window (thread stacks, board RAM) in
// its own image: the host's randomised heap start can never fall in it, so the
// board RAM and the stacks always map, start after start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include <cyg/kernel/kapi.h>

#include "hal/hal_cpu.h"
#include "hal/hal_io.h"
#include "plat/board.h"
#include "plat/kernel.h"

extern char** environ;

namespace low_window_test {

namespace {

constexpr uintptr_t kWindowStart = 0x20000000u;
constexpr uintptr_t kWindowEnd = leon2::kRamBase + leon2::kRamSize;

bool InWindow(uintptr_t a) { return a >= kWindowStart && a < kWindowEnd; }

// One start in this process: the heap lies outside the window, the board
// maps, and a boot runs threads on their low stacks.
TEST(LowWindow, ThisStartMapsTheBoardAndTheStacks) {
    const auto heap = reinterpret_cast<uintptr_t>(sbrk(0));
    EXPECT_FALSE(InWindow(heap)) << std::hex << "heap starts at " << heap;
    auto* big = new uint8_t[16 << 20];  // the heap grows: still outside
    EXPECT_FALSE(InWindow(reinterpret_cast<uintptr_t>(big)));
    delete[] big;
    ASSERT_TRUE(plat::SetUpBoard(nullptr));
    static cyg_thread obj;
    static uint8_t stack[2048];
    static cyg_handle_t h;
    static bool ran;
    plat::BootConfig c;
    c.run_until = 20 * plat::kCountsPerMs;
    c.user_start = [] {
        cyg_thread_create(5, [](cyg_addrword_t) {
            int local = 0;
            ran = HAL_IsStackAddress(&local) != 0;
            *reinterpret_cast<volatile uint32_t*>(uintptr_t{leon2::kRamBase}) = 1;
        }, 0, "t", stack, sizeof stack, &h, &obj);
        cyg_thread_resume(h);
    };
    EXPECT_EQ(plat::RunKernel(c), plat::RunEnd::kTimeLimit);
    EXPECT_TRUE(ran);
}

// AddressSanitizer builds (GCC names them by a macro, clang by a feature).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// Fresh processes, each with its own randomised layout: a small program of
// the platform alone (low_window_start.cpp), built and linked with the same
// options as every program of the project, makes the same checks per start.
TEST(LowWindow, EveryStartMapsTheBoardAndTheStacks) {
    std::string path = LOW_WINDOW_START_PATH;
    char* arg0 = path.data();
    char* argv[] = {arg0, nullptr};
    // A start costs about 0.1 s of processor time, most of it filling the
    // board's flash images (20 MiB), and about 0.3 s in the sanitizer build:
    // 100 and 20 starts keep the test far from its timeout on a busy machine.
    constexpr int kStarts = kSanitized ? 20 : 100;
    int failed = 0;
    for (int i = 0; i < kStarts; ++i) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, arg0, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    EXPECT_EQ(failed, 0) << "of " << kStarts << " starts";
}

}  // namespace

}  // namespace low_window_test
