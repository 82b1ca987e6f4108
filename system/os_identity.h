// Board identity and firmware version records, and small helpers that live
// with them.
#pragma once

#include <cstdint>

extern "C" {
// The reset letter from the boot loader, normalised: 'H', 'S', 'm', 'n' and
// 'q' are kept, any other character becomes 'H'.
uint32_t OS_FilterResetLetter(uint32_t letter);
}
