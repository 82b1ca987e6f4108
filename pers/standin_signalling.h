// Stand-in until the "PERS task"'s tone module and its monitor switch land:
// the operations the switchboard calls, each recorded by name in the
// stand-ins' call log.
#pragma once

#include <cstdint>

extern "C" {
void PERS_ToneLoadParams(const void* block);
void PERS_ToneClearCallbacks(void);
void PERS_ToneRegisterCallbacks(void (*event)(uint32_t), bool (*audio_check)(void), void (*scan_hold)(uint32_t));
void PERS_ToneResetCodecPath(void);
void PERS_ToneSetUnmuteRule(uint32_t rule);
void PERS_MonitorKeyEvent(uint8_t flag);
void PERS_MonitorSwitchedOff(void);
}
