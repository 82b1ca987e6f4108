// Whether the test-and-maintenance interface has put the radio in test mode.
// Set by the test commands; read from any task (the "CP task"'s test
// commands, the "IO_HI task"'s limiter). Not locked.
#pragma once

#include <cstdint>

extern "C" {
// Non-zero while test mode is active (0 until the test interface sets it).
uint32_t SICCTM_TestModeActive(void);
void SICCTM_SetTestModeActive(uint32_t active);
}
