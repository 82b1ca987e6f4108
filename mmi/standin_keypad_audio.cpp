// Stand-in until the keypad's audio step exists: recorded.
#include "mmi/standin_keypad_audio.h"

#include "system/util_standin_log.h"

extern "C" {
void UIMMI_KeypadAudioStep(void) { STANDIN_Call("UIMMI_KeypadAudioStep", nullptr); }
}
