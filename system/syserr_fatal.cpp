// The fatal stop: SYSERR_Fatal and the processor traps record the crash
// record in the persistent RAM section and restart the firmware at once
// through the reset entry.
//
// Traps reach the kernel's exception vectors 16 to 26: software traps on
// vector 16, faulting instructions on the vector of their trap type with the
// trapped context available from HAL_GetTrapContext.
#include <cstring>
#include <initializer_list>

#include <cyg/kernel/kapi.h>
#include <hal/hal_cpu.h>
#include <hal/hal_io.h>
#include <plat/hooks.h>

#include "system/os_crash.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kResetEntry = 0x40400000;
constexpr uint32_t kBootArgCount = 0x40000000;
constexpr uint32_t kWatchdogResetNow = 2;
constexpr uint32_t kMaxPendingStops = 3;
constexpr uint32_t kBoundsTrapNumber = SYSERR_TRAP_BOUNDS - SYSERR_TRAP_SOFTWARE_BASE;

// Registers of the recorded window (see SYSERR_CrashRecord for their host
// meaning).
struct Window {
    uint32_t pc = 0;
    uint32_t l[8] = {};
    uint32_t i[8] = {};
    uint32_t g[8] = {};
    uint32_t o[8] = {};
    const void* walk_frame = nullptr;  // first frame of the back trace
};

// Program counter and frame of a pending software trap (set just before the
// trap by the code that raises it).
uint32_t g_soft_trap_pc = 0;
const void* g_soft_trap_frame = nullptr;

uint32_t Low32(uintptr_t v) { return static_cast<uint32_t>(v); }

// The caller's frame, and the return address stored in a frame.
[[gnu::always_inline]] inline const void* CallerFrame() {
    return *static_cast<void* const*>(__builtin_frame_address(0));
}
uintptr_t ReturnAddressOf(const void* frame) {
    if (frame == nullptr) return 0;
    return static_cast<const uintptr_t*>(frame)[1];
}

[[noreturn]] void Restart() { OS_JumpToEntry(kResetEntry); }

[[noreturn]] void Record(uint8_t kind, uint32_t code, uint32_t info, const Window& w) {
    OS_KickWatchdog();
    *reinterpret_cast<volatile uint32_t*>(static_cast<uintptr_t>(kBootArgCount)) = 0;
    SYSERR_CrashRecord* r = SYSERR_GetCrashRecord();
    if (r->count > kMaxPendingStops) {
        HAL_Write32(OS_WATCHDOG_REGISTER, kWatchdogResetNow);
        for (;;) {
            (void)HAL_Read32(0x80000040);  // timer 1: time moves until the watchdog fires
        }
    }
    const uint32_t before = r->count;
    r->count = before + 1;
    if (before != 0) {
        Restart();  // a record is pending: keep it
    }
    r->kind = kind;
    r->pc = w.pc;
    r->code = code;
    r->info = info;
    r->thread = cyg_thread_self();
    r->time = OS_GetTimeUs();
    std::memcpy(r->l, w.l, sizeof r->l);
    std::memcpy(r->i, w.i, sizeof r->i);
    std::memcpy(r->g, w.g, sizeof r->g);
    std::memcpy(r->o, w.o, sizeof r->o);
    r->back_trace_count = OS_StackWalk(w.walk_frame, r->back_trace, SYSERR_CRASH_BACKTRACE);
    std::memset(r->dump, 0, sizeof r->dump);
    const OS_DumpRange* const* ranges = SYSERR_DumpRanges();
    uint32_t used = 0;
    for (uint32_t k = 0; k < OS_DUMP_RANGE_COUNT && used < SYSERR_CRASH_DUMP_WORDS; ++k) {
        uint32_t words = ranges[k]->words;
        if (words > SYSERR_CRASH_DUMP_WORDS - used) {
            words = SYSERR_CRASH_DUMP_WORDS - used;
        }
        std::memcpy(&r->dump[used], reinterpret_cast<const void*>(static_cast<uintptr_t>(ranges[k]->base)),
                    words * sizeof(uint32_t));
        used += words;
    }
    Restart();
}

}  // namespace

extern "C" {

[[gnu::noinline]] void SYSERR_Fatal(uint32_t code, uint32_t info, uint32_t caller_address) {
    PLAT_FatalStop(code, info, caller_address);  // host tools end here
    HAL_DisableInterrupts();
    HAL_FlushWindows();
    HAL_SoftwareTrap(1);  // debugger hook
    Window w;
    const void* own_frame = __builtin_frame_address(0);
    const void* caller_frame = CallerFrame();
    w.pc = caller_address;
    w.i[6] = Low32(reinterpret_cast<uintptr_t>(caller_frame));
    w.i[7] = Low32(ReturnAddressOf(caller_frame));
    w.o[6] = Low32(reinterpret_cast<uintptr_t>(own_frame));
    w.o[7] = SYSERR_CALLER();
    w.walk_frame = caller_frame;
    Record(SYSERR_CRASH_KIND_ERROR, code, info, w);
}

void SYSERR_TrapHandler(cyg_addrword_t /*data*/, cyg_code_t exception_number, cyg_addrword_t info) {
    HAL_DisableInterrupts();
    HAL_FlushWindows();
    const uint32_t psr = HAL_ReadPsr();
    uint32_t trap_type;
    if (exception_number > CYGNUM_HAL_EXCEPTION_MIN && exception_number < CYGNUM_HAL_EXCEPTION_MAX) {
        trap_type = static_cast<uint32_t>(exception_number - CYGNUM_HAL_EXCEPTION_MIN);
    } else {
        trap_type = static_cast<uint32_t>(info);  // software traps and the other hardware traps
    }
    Window w;
    if (const HAL_TrapContext* ctx = HAL_GetTrapContext(); ctx != nullptr) {
        // A faulting instruction: the trapped context as the processor saved it.
        w.pc = ctx->pc;
        for (int k = 0; k < 8; ++k) w.g[k] = ctx->regs[k];
        for (int k = 0; k < 6; ++k) w.o[k] = ctx->regs[8 + k];
        w.o[6] = ctx->sp;
        w.i[6] = Low32(reinterpret_cast<uintptr_t>(ctx->frame));
        w.walk_frame = ctx->frame;
        uint32_t first = 0;
        if (OS_StackWalk(ctx->frame, &first, 1) == 1) w.i[7] = first;
        Record(SYSERR_CRASH_KIND_TRAP, trap_type, psr, w);
    }
    if (g_soft_trap_frame != nullptr) {
        w.pc = g_soft_trap_pc;
        w.walk_frame = g_soft_trap_frame;
    } else {
        w.walk_frame = CallerFrame();
        w.pc = Low32(ReturnAddressOf(w.walk_frame));
    }
    w.i[6] = Low32(reinterpret_cast<uintptr_t>(w.walk_frame));
    w.i[7] = Low32(ReturnAddressOf(w.walk_frame));
    w.o[6] = Low32(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
    Record(SYSERR_CRASH_KIND_TRAP, trap_type, psr, w);
}

[[gnu::noinline]] void SYSERR_BoundsTrap(void) {
    g_soft_trap_pc = SYSERR_CALLER();
    g_soft_trap_frame = CallerFrame();
    HAL_SoftwareTrap(kBoundsTrapNumber);
    // Without a trap handler the software trap ends the run.
    OS_JumpToEntry(kResetEntry);
}

void SYSERR_InstallTrapHandlers(void) {
    for (cyg_code_t v = CYGNUM_HAL_EXCEPTION_MIN; v <= CYGNUM_HAL_EXCEPTION_MAX; ++v) {
        cyg_exception_set_handler(v, &SYSERR_TrapHandler, 0, nullptr, nullptr);
    }
}

}  // extern "C"
