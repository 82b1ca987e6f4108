// Text and number utilities, and the memory-map tests used to validate
// pointers handed between modules.
#pragma once

#include <cstdint>

extern "C" {
// True when the address lies in the program code.
bool UTIL_IsCodeAddress(uint32_t address);
// True when p lies in firmware RAM: initialised and zero-initialised data
// (which hold the heap arena, the task stacks and the message pools), the
// stacks the threads run on, and the board RAM at 0x40000000. False for
// constant data and code.
bool UTIL_IsRamAddress(const volatile void* p);
}
