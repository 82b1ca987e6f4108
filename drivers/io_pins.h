// The accessory connector's pin names of the digital I/O lines: pins 18..35
// map to lines 0..17 (21: no line); the same operations as the line module
// gives them under its own names.
#pragma once

#include <cstdint>

#include "drivers/io_lines.h"

// Whether accessory pin 18..39 is mapped to a local digital I/O line.
inline bool IO_PinHasLine(uint32_t pin) { return IO_IsExternalLineMapped(pin); }
// The line of a pin (21 = no line).
inline uint32_t IO_PinToLine(uint32_t pin) { return IO_LineIndexFromPin(pin); }
// The pin of a line.
inline uint32_t IO_LineToPin(uint32_t line) { return IO_PinFromLineIndex(line); }
// Remembers the toggle-mode output lines and restores their persisted
// levels.
inline void IO_SetToggleLines(uint32_t mask) { IO_RestoreOutputs(mask); }
// For a line assigned as output: its driven level equals its active level.
inline bool IO_ReadOutputLevel(uint32_t line) { return IO_GetOutputState(line) != 0; }

extern "C" {
// Stores the accessory's two special lines in the board record (21: none).
void IO_SetSpecialLines(uint32_t line_a, uint32_t line_b);
// The stored pair (IO_NO_LINE each until set).
void IO_GetSpecialLines(uint32_t* line_a, uint32_t* line_b);
}
