// Stand-in until the audio routing's query and its two routing steps around
// the end of a stopped DMR transmission are built: the query answers a
// settable value (0 until set), each step is a counted call run in the
// "IO_HI task".
#pragma once

#include <cstdint>

extern "C" {
// 1 when the audio routing query answers 2.
uint8_t IO_AudioCheck2(void);
// Each posts one routing step to the "IO_HI task".
void IO_PostAudioStepA(void);
void IO_PostAudioStepB(void);

void IO_AudioStepsSetCheck2ForTest(uint8_t value);
// Steps run in the "IO_HI task" so far.
uint32_t IO_AudioStepsRunForTest(char step);  // 'A' or 'B'
void IO_AudioStepsResetForTest(void);
}
