// Shared between the files of the host stack's core.
#pragma once

#include <cstdint>

#include "bt_host_stack.h"
#include "bt_stack_links.h"

// Module id of the core's own pool blocks.
inline constexpr uint32_t CLX_MODULE_CORE = 1;
// Copied argument bytes of a job, an event or a timer.
inline constexpr uint32_t CLX_JOB_MAX_BYTES = 512;
// Values of the exception callback.
inline constexpr uint32_t CLX_EXC_POOLS = 0xC1A0;          // the pool table does not fit
inline constexpr uint32_t CLX_EXC_OUT_OF_MEMORY = 0xC1A1;  // no block for a request (size)

extern "C" {
// Forgets every device record.
void clxDeviceReset(void);
// Hands data to the store hook; false when none is installed or it refused.
bool clxCoreStore(const uint8_t* data, uint32_t length);
}
