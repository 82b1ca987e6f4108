// Stand-in until the "PERS task"'s tone module and its monitor switch land.
#include "pers/standin_signalling.h"

#include "system/util_standin_log.h"

extern "C" {
// Each operation only leaves its name in the call log. The parameter block, the rule and the key
// flag passed in are dropped, so a test can see that a call came but not its values.
void PERS_ToneLoadParams(const void*) { STANDIN_Call("PERS_ToneLoadParams", nullptr); }
void PERS_ToneClearCallbacks(void) { STANDIN_Call("PERS_ToneClearCallbacks", nullptr); }
// None of the three pointers is kept or called.
void PERS_ToneRegisterCallbacks(void (*)(uint32_t), bool (*)(void), void (*)(uint32_t)) {
    STANDIN_Call("PERS_ToneRegisterCallbacks", nullptr);
}
void PERS_ToneResetCodecPath(void) { STANDIN_Call("PERS_ToneResetCodecPath", nullptr); }
void PERS_ToneSetUnmuteRule(uint32_t) { STANDIN_Call("PERS_ToneSetUnmuteRule", nullptr); }
void PERS_MonitorKeyEvent(uint8_t) { STANDIN_Call("PERS_MonitorKeyEvent", nullptr); }
void PERS_MonitorSwitchedOff(void) { STANDIN_Call("PERS_MonitorSwitchedOff", nullptr); }
}
