// The state word of the "CP task", read by other modules.
// Written in the "CP task"; read from any task.
#pragma once

#include <cstdint>

inline constexpr uint32_t CP_STATE_UNINIT = 0;
inline constexpr uint32_t CP_STATE_WAIT_START = 1;
inline constexpr uint32_t CP_STATE_OPERATING = 2;
inline constexpr uint32_t CP_STATE_MPT = 3;
inline constexpr uint32_t CP_STATE_SHUTDOWN = 4;

extern "C" {
uint32_t CP_GetCpState(void);
void CP_SetCpState(uint32_t state);
}
