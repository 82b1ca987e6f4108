// What the board models and the bus need of the kernel stand-in.
#pragma once

#include <cstdint>

#include "plat/kernel.h"

namespace plat {
class Leon2;
}

namespace plat::kernel {

using ::plat::Now;  // virtual time of the running boot (plat/kernel.h)
// A register access: a point where due events and interrupts are delivered.
// 'step' counts of virtual time pass first (status and timer reads).
void RegisterAccess(uint64_t step);
// The LEON2 block of the current boot.
Leon2& OnChip();
// Low-memory stacks for kernel threads, in [kStackBase, kStackLimit).
inline constexpr uintptr_t kStackBase = 0x20000000u;
inline constexpr uintptr_t kStackLimit = 0x3F000000u;
void* AllocLowStack(uint32_t size);
void FreeLowStack(void* base, uint32_t size);

}  // namespace plat::kernel
