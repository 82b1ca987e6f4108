// Stand-in until the keypad's audio step exists as the radio status service
// calls it (status kind 15): recorded in the stand-ins' call log.
#pragma once

extern "C" {
void UIMMI_KeypadAudioStep(void);
}
