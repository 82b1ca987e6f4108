// The state word of the "CP task", read by other modules.
#pragma once

#include <cstdint>

extern "C" {
uint32_t CP_GetCpState(void);
void CP_SetCpState(uint32_t state);
}
