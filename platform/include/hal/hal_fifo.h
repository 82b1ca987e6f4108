// Runs of register writes to a FIFO's data register (the serial bus
// controller's transmit FIFO): the same accesses as one HAL_Write32 per
// value, which the board's model may take in one step.
#pragma once

#include <cstdint>

extern "C" {
// count 32-bit writes to the one register at address, the values
// bytes[0..count) (null bytes: zeros).
void HAL_Write32Bytes(uint32_t address, const uint8_t* bytes, uint32_t count);
}
