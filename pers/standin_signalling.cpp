// Stand-in until the "PERS task"'s tone module and its monitor switch land.
#include "pers/standin_signalling.h"

#include "callproc/core/cp_receivers.h"

extern "C" {
void PERS_ToneLoadParams(const void*) { CP_Receive("PERS_ToneLoadParams", nullptr); }
void PERS_ToneClearCallbacks(void) { CP_Receive("PERS_ToneClearCallbacks", nullptr); }
void PERS_ToneRegisterCallbacks(void (*)(uint32_t), bool (*)(void), void (*)(uint32_t)) {
    CP_Receive("PERS_ToneRegisterCallbacks", nullptr);
}
void PERS_ToneResetCodecPath(void) { CP_Receive("PERS_ToneResetCodecPath", nullptr); }
void PERS_ToneSetUnmuteRule(uint32_t) { CP_Receive("PERS_ToneSetUnmuteRule", nullptr); }
void PERS_MonitorKeyEvent(uint8_t) { CP_Receive("PERS_MonitorKeyEvent", nullptr); }
void PERS_MonitorSwitchedOff(void) { CP_Receive("PERS_MonitorSwitchedOff", nullptr); }
}
