// Stand-in until the accessory selector's data-link state exists: what the
// start-up mode selection reads.
// "PERS task".
#pragma once

#include <cstdint>

extern "C" {
// The data-link mode of the accessory selector (0: none).
uint32_t PERS_AccLinkState(void);
}
