// Loading the DSP program from flash and synchronising the link.
// Runs once in the "IO_HI task"'s start, before the DSP link serves requests.
#pragma once

#include <hal/hal_dsp_sync.h>

#include <cstdint>

inline constexpr uint32_t DSP_IMAGE_REGION = 8;
inline constexpr uint32_t DSP_IMAGE_LENGTH_OFFSET = 256;
inline constexpr uint32_t DSP_IMAGE_OFFSET = 260;
inline constexpr uint32_t DSP_BOOT_LIMIT_US = 2000000;
inline constexpr uint32_t DSP_ECHO_LIMIT_US = 100000;

extern "C" {
// True when the image was streamed and the DSP echoed the synchronisation
// pattern; false on a failed flash read (a length that is not whole words
// or runs past the region counts as one) or a differing echo. A time limit
// passed is a fatal stop (elapsed microseconds, limit).
bool DSP_BootFromFlash(void);
// The synchronisation pattern: seven copies of one word, then a second.
extern const uint32_t DSP_SyncBlock[HAL_DSP_SYNC_WORDS];
}
