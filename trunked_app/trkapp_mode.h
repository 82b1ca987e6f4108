// The trunked application's two-bit mode module: the mode bits 0x01 and
// 0x02 that the dial codes "*49#", "#49#" and their variants set and clear
// and that emergency mode sets while it runs, and the module's start and
// stop that the "*48#" and "#48#" codes ask for. "PERS task".
#pragma once

#include <cstdint>

// The two bits the module keeps.
inline constexpr uint32_t TRKAPP_MODE_BITS = 0x03;

extern "C" {
// Start and stop: true when the module changed state (a start while it
// runs, or a stop while it is stopped, does nothing and answers false). The
// argument is carried as the callers give it.
bool TRKAPP_ModeStart(uint32_t arg);
bool TRKAPP_ModeStop(uint32_t arg);
// Sets or clears bits of the two mode bits (other bits are ignored).
void TRKAPP_ModeSetBits(uint32_t arg, uint32_t bits);
void TRKAPP_ModeClearBits(uint32_t arg, uint32_t bits);
// The current mode bits and whether the module runs.
uint32_t TRKAPP_GetModeBits(void);
bool TRKAPP_IsModeStarted(void);

// ---- tests
void TRKAPP_ModeResetForTest(void);
}
