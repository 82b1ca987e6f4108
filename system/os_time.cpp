// The system time base over LEON2 timer 1.
//
// From the reset entry on, timer 1 counts down from 0xFFFFFF; at start-up the
// time base takes the counts elapsed so far as its starting value, switches
// the timer to a 10 ms period (the kernel's clock tick) and takes over the
// timer's interrupt routine, chaining to the kernel's so the tick goes on.
#include <cyg/kernel/kapi.h>

#include "hal/hal_cpu.h"
#include "hal/hal_io.h"
#include "system/os_time.h"

namespace {

constexpr uint32_t kPeriod = 10240;          // counts per 10 ms tick
constexpr uint32_t kResetCount = 0x1000000;  // the reset entry's count + 1
constexpr uint32_t kJustReloaded = 0x1400;
constexpr uint32_t kTimer1Pending = 1u << leon2::kVectorTimer1;

uint64_t g_base;  // written only by the timer-1 interrupt routine (and the init)
cyg_vector_isr g_kernel_clock;

cyg_uint32 TimeBaseIsr(cyg_vector_t vector, cyg_addrword_t) {
    g_base += kPeriod;
    cyg_interrupt_acknowledge(vector);
    return g_kernel_clock.isr(vector, g_kernel_clock.data);
}

}  // namespace

extern "C" void OS_TimeBaseInit(void) {
    const uint32_t c = HAL_Read32(leon2::kTimer1Counter) & 0xFFFFFF;
    g_base = kResetCount - c;
    HAL_Write32(leon2::kTimer1Reload, kPeriod - 1);
    HAL_Write32(leon2::kTimer1Control,
                leon2::kTimerEnable | leon2::kTimerReload | leon2::kTimerLoad);
    const uint32_t old = HAL_DisableInterrupts();
    g_kernel_clock = cyg_interrupt_get_vector_isr(leon2::kVectorTimer1);
    cyg_interrupt_set_vector_isr(leon2::kVectorTimer1, cyg_vector_isr{TimeBaseIsr, 0});
    HAL_RestoreInterrupts(old);
}

extern "C" uint64_t OS_GetRawTime(void) {
    const uint32_t old = HAL_DisableInterrupts();
    const uint64_t base = g_base;
    const uint32_t c = HAL_Read32(leon2::kTimer1Counter) & 0xFFFFFF;
    const uint32_t pending = HAL_Read32(leon2::kIrqPending);
    HAL_RestoreInterrupts(old);
    // An underflow whose interrupt has not been served yet: the counter has
    // already reloaded, the base not yet advanced.
    if ((pending & kTimer1Pending) != 0 && c > kJustReloaded) {
        return base + 2 * kPeriod - c;
    }
    return base + kPeriod - c;
}

// Conversions, rounded to nearest. 1 count = 125/128 us exactly, so these
// are the exact forms of (raw x 96e6 + 49.152e6) / 98.304e6 and
// (us x 98.304e6 + 48e6) / 96e6 without their 64-bit overflow after some
// 52 hours of uptime.
extern "C" uint64_t OS_RawToUs(uint64_t raw) {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(raw) * 125 + 64) / 128);
}

extern "C" uint64_t OS_RawToMs(uint64_t raw) {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(raw) + 512) / 1024);
}

extern "C" uint64_t OS_UsToRaw(uint64_t us) {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(us) * 256 + 125) / 250);
}

extern "C" uint64_t OS_MsToRaw(uint64_t ms) { return ms * 1024; }

extern "C" uint64_t OS_GetTimeUs(void) { return OS_RawToUs(OS_GetRawTime()); }

extern "C" uint64_t OS_GetTimeMs(void) { return OS_RawToMs(OS_GetRawTime()); }
