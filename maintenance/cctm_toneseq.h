// The test console's tone-sequence player: plays a dial string into the
// "CP task"'s tone-sequence reception as if the tone decoder had heard it,
// one character a step. A digit is a tone request (the decoder's digit
// event), '-' a pause (one digit-end event for a run of them); the end of
// the string, or a character that is no tone digit, ends the run with the
// final reply of the tone-sequence command (id 173). The tone-sequence
// command sets the string and the periods and starts it. "CP task".
#pragma once

#include <cstdint>

inline constexpr uint32_t CCTM_TONESEQ_ID = 173;
inline constexpr uint32_t CCTM_TONESEQ_MAX_CHARS = 120;

extern "C" {
// The digit period and the pause period in milliseconds (the tone-sequence
// commands set both).
void CCTM_ToneSeqSetPeriods(uint32_t digit_ms, uint32_t pause_ms);
// Copies the dial string (length characters, at most 120; no terminator
// needed) into a new heap block, releasing the previous one.
void CCTM_ToneSeqSetDialString(const char* text, uint32_t length);
// Starts the player at the first character (the step timer is created on
// first use); the first step runs at once.
void CCTM_ToneSeqStart(void);
// One step of the player (the step timer's expiry in the "CP task").
void CCTM_ToneSeqStep(void);

// Tests.
bool CCTM_ToneSeqRunningForTest(void);
void CCTM_ToneSeqPeriodsForTest(uint32_t* digit_ms, uint32_t* pause_ms);
void CCTM_ToneSeqResetForTest(void);
}
