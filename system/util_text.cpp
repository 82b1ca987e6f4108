#include "system/util_text.h"

#include <cstdint>

#include "hal/hal_cpu.h"
#include "hal/hal_io.h"

// Section bounds provided by the linker.
extern "C" {
extern const char __executable_start[];
extern const char etext[];
extern char __data_start[];
extern char _end[];
}

extern "C" bool UTIL_IsCodeAddress(uint32_t address) {
    return address >= reinterpret_cast<uintptr_t>(__executable_start) &&
           address < reinterpret_cast<uintptr_t>(etext);
}

extern "C" bool UTIL_IsRamAddress(const volatile void* p) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    if (a >= reinterpret_cast<uintptr_t>(__data_start) && a < reinterpret_cast<uintptr_t>(_end)) {
        return true;
    }
    if (HAL_IsStackAddress(p)) return true;
    return a >= leon2::kRamBase && a < leon2::kRamBase + leon2::kRamSize;
}
