// The "PERS task"'s signalling type-3 module as the analog signalling
// switchboard drives it from the "CP task": the parameter block of the
// channel's signalling record, the three callbacks the switchboard
// registers and clears when the signalling type changes, the receive unmute
// rule of the radio data services, and the monitor switch (on with the
// entry's key flag, off). The module keeps what it is handed; nothing in it
// acts on the block, the codec path or the rule beyond keeping them.
#pragma once

#include <cstdint>

typedef void PERS_ToneEventFn(uint32_t event);
typedef bool PERS_ToneAudioCheckFn(void);
typedef void PERS_ToneScanHoldFn(uint32_t flag);

struct PERS_ToneModuleState {
    const void* params;  // the loaded parameter block (null: none)
    PERS_ToneEventFn* event;
    PERS_ToneAudioCheckFn* audio_check;
    PERS_ToneScanHoldFn* scan_hold;
    uint32_t unmute_rule;
    uint32_t codec_resets;   // codec path resets asked for
    uint8_t monitor;         // the monitor switch: 1 on
    uint8_t monitor_key;     // the key flag of the last switch-on
};

extern "C" {
void PERS_ToneLoadParams(const void* block);
void PERS_ToneClearCallbacks(void);
void PERS_ToneRegisterCallbacks(PERS_ToneEventFn* event, PERS_ToneAudioCheckFn* audio_check,
                                PERS_ToneScanHoldFn* scan_hold);
void PERS_ToneResetCodecPath(void);
void PERS_ToneSetUnmuteRule(uint32_t rule);
// The monitor switched on (with the entry's key flag) and off.
void PERS_MonitorKeyEvent(uint8_t flag);
void PERS_MonitorSwitchedOff(void);
const PERS_ToneModuleState* PERS_ToneModuleGetState(void);
void PERS_ToneModuleResetForTest(void);
}
