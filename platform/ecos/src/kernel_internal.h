// What the board models and the bus need of the kernel stand-in.
#pragma once

#include <cstddef>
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
// A polling read of a register that answers the same until 'until': virtual
// time passes to the earliest of 'until', the next due event and the run's
// end (at least one step), then the safe point as for any access. The poll
// ends at the time it would have ended one step at a time, and events on the
// way are still delivered at their own time.
void RegisterPoll(uint64_t until);
// The same for a loop whose reads of the register come every 'step' (see
// Device::ReadPollStep): time passes to the loop's first read at or after
// 'until', or to its last read before the next due event or the run's end,
// whichever is first (or one step when that is the next read).
void RegisterPollEvery(uint64_t until, uint64_t step);
// The LEON2 block of the current boot.
Leon2& OnChip();
// The low window every program reserves in its own image (host.cpp): thread
// stacks in [kStackBase, kStackLimit), then the board RAM.
extern "C" char radio_low_window_start[];
extern "C" char radio_low_window_end[];
// Maps [address, address + size) inside the window over what is there: zero
// pages, or the file fd (shared) when fd >= 0. A range outside the window or
// a failed mapping is a fatal error.
void* MapLowWindow(uintptr_t address, size_t size, const char* what, int fd = -1);
// Low-memory stacks for kernel threads, in [kStackBase, kStackLimit).
inline constexpr uintptr_t kStackBase = 0x20000000u;
inline constexpr uintptr_t kStackLimit = 0x3F000000u;
void* AllocLowStack(uint32_t size);
void FreeLowStack(void* base, uint32_t size);
// Bytes of a low stack from its first non-zero word (counting up from the
// base) to the top: its deepest use, the untouched part being zero.
uint32_t LowStackUsedBytes(const uint8_t* base, uint32_t size);

}  // namespace plat::kernel
