// Shut-down preparation and the board monitor loop (error mode and halt
// loop).
// Entered through the reboot and halt paths (os_reboot.cpp) in the task
// that ends the radio; the loop then runs alone.
#pragma once

#include <cstdint>

extern "C" {
// Brings the system down to a minimum before a reboot: interrupts disabled,
// the DSP link stopped, the other tasks and the timers stopped, the board
// powered down, the data cache disabled.
void HAL_PrepareShutdown(void);
// The halt loop in mode 1 or 2; never returns.
[[noreturn]] void HAL_RunBoardMonitorMode1(void);
[[noreturn]] void HAL_RunBoardMonitorMode2(void);
// The loop itself, in the mode its entry function chose; ends only in a
// reboot through the boot loader.
[[noreturn]] void HAL_BoardMonitorLoop(void);
// Indication state 0..4 (any other value acts as 2).
void HAL_SetIndication(uint32_t state);

// What the tests look at.
struct HAL_MonitorState {
    uint32_t mode;
    uint32_t indication;
    uint32_t supply_state;
    uint8_t reason;
    uint32_t passes;
    uint32_t slot_state[7];
};
void HAL_GetMonitorStateForTest(HAL_MonitorState* out);
}
