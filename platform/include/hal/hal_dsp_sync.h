// The synchronisation pattern of the host-DSP link: once the DSP program
// runs, the host writes seven copies of the first word and then the second;
// the program checks them and echoes its own copy back. Both sides use
// these values.
#pragma once

#include <cstdint>

inline constexpr uint32_t HAL_DSP_SYNC_WORD = 0x5AA55AA5;
inline constexpr uint32_t HAL_DSP_SYNC_LAST = 0xA55AA55A;
inline constexpr uint32_t HAL_DSP_SYNC_WORDS = 8;
inline constexpr uint32_t HAL_DspSyncWord(uint32_t index) {
    return index + 1 < HAL_DSP_SYNC_WORDS ? HAL_DSP_SYNC_WORD : HAL_DSP_SYNC_LAST;
}
