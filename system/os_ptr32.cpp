/*
 * An address of 0x123456789 stops with code 0x23456789 and info 1.
 */
#include "system/os_ptr32.h"

void OS_Ptr32Overflow(uintptr_t address, uint32_t caller) {
    SYSERR_Fatal(static_cast<uint32_t>(address), static_cast<uint32_t>(address >> 32), caller);
}
