// The NOR flash driver's record of its last finished job, for the test
// console (kept apart from storage/flash.h, which nearly every part of the
// system includes). Any task; a 64-bit read that a job ending at the same
// moment may tear.
#pragma once

#include <cstdint>

extern "C" {
// The status word of the last flash job that finished: kind (bits 63-56),
// bank (55-48), the device status it ended with (47-32) and its address.
uint64_t FLASH_GetPendingStatus(void);
}
