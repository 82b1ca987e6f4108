// Least form: the keypad's audio step that the radio status service runs for status kind 15 has no effect given anywhere
// Recorded in the stand-ins' call log so that a run shows when it is asked
// for.
#pragma once

extern "C" {
void UIMMI_KeypadAudioStep(void);
}
