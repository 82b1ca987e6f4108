// Least form: the keypad's audio step has no effect given anywhere (see the header)
#include "mmi/standin_keypad_audio.h"

#include "system/util_standin_log.h"

extern "C" {
void UIMMI_KeypadAudioStep(void) { STANDIN_Call("UIMMI_KeypadAudioStep", nullptr); }
}
