// One start of a program on the host platform, for the low-window test
// (low_window_test.cpp), which runs it many times: each start gets its own
// randomised layout. Exit status 0 when the heap lies outside the low window,
// the board RAM maps and a thread runs on its low stack; 1 otherwise, with
// the failed check on standard error. Kept small (the platform only) so that
// its many starts stay cheap on a busy machine.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <cyg/kernel/kapi.h>

#include "hal/hal_cpu.h"
#include "hal/hal_io.h"
#include "plat/board.h"
#include "plat/kernel.h"

namespace {

constexpr uintptr_t kWindowStart = 0x20000000u;
constexpr uintptr_t kWindowEnd = leon2::kRamBase + leon2::kRamSize;

bool InWindow(uintptr_t a) { return a >= kWindowStart && a < kWindowEnd; }

bool Fail(const char* what, uintptr_t value) {
    std::fprintf(stderr, "low window start: %s (0x%llx)\n", what, static_cast<unsigned long long>(value));
    return false;
}

cyg_thread thread_obj;
uint8_t thread_stack[2048];
cyg_handle_t thread_handle;
bool ran_on_low_stack;

bool OneStart() {
    const auto heap = reinterpret_cast<uintptr_t>(sbrk(0));
    if (InWindow(heap)) return Fail("heap starts in the window", heap);
    auto* big = new uint8_t[16 << 20];  // the heap grows: still outside
    const auto big_at = reinterpret_cast<uintptr_t>(big);
    const bool big_in_window = InWindow(big_at);
    delete[] big;
    if (big_in_window) return Fail("a large block lies in the window", big_at);
    if (!plat::SetUpBoard(nullptr)) return Fail("board set-up failed", 0);
    plat::BootConfig c;
    c.run_until = 20 * plat::kCountsPerMs;
    c.user_start = [] {
        cyg_thread_create(5, [](cyg_addrword_t) {
            int local = 0;
            ran_on_low_stack = HAL_IsStackAddress(&local) != 0;
            *reinterpret_cast<volatile uint32_t*>(uintptr_t{leon2::kRamBase}) = 1;
        }, 0, "t", thread_stack, sizeof thread_stack, &thread_handle, &thread_obj);
        cyg_thread_resume(thread_handle);
    };
    if (plat::RunKernel(c) != plat::RunEnd::kTimeLimit) return Fail("the run did not reach its time limit", 0);
    if (!ran_on_low_stack) return Fail("the thread did not run on a low stack", 0);
    return true;
}

}  // namespace

// Ends without the exit-time work (destructors, the leak checker's scan of
// the board's memory images): only the start is under test.
int main() { std::_Exit(OneStart() ? 0 : 1); }
