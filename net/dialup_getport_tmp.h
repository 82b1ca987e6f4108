// The dial-up modem's configured port selection code, until the dial-up
// module declares it.
#pragma once

#include <cstdint>

extern "C" {
uint32_t DIALUP_GetPort(void);
}
