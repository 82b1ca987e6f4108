// Loading the DSP program from flash and synchronising the link.
// Runs once in the "IO_HI task"'s start, before the DSP link serves requests.
#pragma once

#include <cstdint>

inline constexpr uint32_t DSP_IMAGE_REGION = 8;
inline constexpr uint32_t DSP_IMAGE_LENGTH_OFFSET = 256;
inline constexpr uint32_t DSP_IMAGE_OFFSET = 260;
inline constexpr uint32_t DSP_BOOT_LIMIT_US = 2000000;
inline constexpr uint32_t DSP_ECHO_LIMIT_US = 100000;

extern "C" {
bool DSP_BootFromFlash(void);
// The eight words the DSP program echoes back.
extern const uint32_t DSP_SyncBlock[8];
}
