// The boot loader's argument block at the start of RAM, parsed as at start.
//
// Input: the first bytes of RAM from 0x40000000 (the block, its strings and
// the validity byte; words in the host's byte order as the block is read),
// the rest of the RAM zero.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "hal/hal_io.h"
#include "plat/board.h"
#include "system/os_bootargs.h"
#include "system/os_time.h"

namespace {
constexpr uint32_t kBytes = 0x1000;
uint8_t* Ram() { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(leon2::kRamBase)); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    if (!plat::MapRamAnonymous()) fuzz::Finding("cannot map the RAM");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kBytes) return -1;
    std::memset(Ram(), 0, kBytes);
    std::memcpy(Ram(), data, size);
    OS_ParseBootArgs();
    // The values the start-up reads from the parse.
    (void)OS_GetBootArgCount();
    (void)OS_GetBootArgNotH();
    (void)OS_GetBootArgCode();
    (void)OS_GetBootArgMarks();
    (void)OS_IsPersistRamValid();
    return 0;
}
