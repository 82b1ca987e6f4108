// The three-axis accelerometer (ADXL345 register set) on the serial bus
// (device 9).
// Used by the motion detection (panel_ind.h): started from the "IO_HI task",
// polled in the "IO_LO_HP task"'s cycle; bus transfers take mutexes, so not
// from interrupt or alarm context.
#pragma once

#include <cstdint>

inline constexpr uint32_t ACC_RESULT_DATA = 0;
inline constexpr uint32_t ACC_RESULT_EMPTY = 2;
inline constexpr uint32_t ACC_RESULT_NOT_READY = 3;
inline constexpr uint32_t ACC_RESULT_SETTLING = 4;

struct ACC_Limits {
    int16_t value[8];
};

extern "C" {
void ACC_Start(ACC_Limits* limits);
void ACC_ReadRegisters(uint32_t reg, uint8_t* buffer, uint32_t count);
uint32_t ACC_Poll(int16_t* xyz, uint32_t* events);
uint32_t ACC_GetState(void);
void ACC_ResetForTest(void);
}
