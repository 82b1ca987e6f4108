// The signalling type-3 module's state (see the header). The switchboard
// calls it from the "CP task"; every entry only stores single words.
#include "pers/pers_tone_module.h"

namespace {
PERS_ToneModuleState g{};
}  // namespace

extern "C" {

void PERS_ToneLoadParams(const void* block) { g.params = block; }

void PERS_ToneClearCallbacks(void) {
    g.event = nullptr;
    g.audio_check = nullptr;
    g.scan_hold = nullptr;
}

void PERS_ToneRegisterCallbacks(PERS_ToneEventFn* event, PERS_ToneAudioCheckFn* audio_check,
                                PERS_ToneScanHoldFn* scan_hold) {
    g.event = event;
    g.audio_check = audio_check;
    g.scan_hold = scan_hold;
}

void PERS_ToneResetCodecPath(void) { ++g.codec_resets; }

void PERS_ToneSetUnmuteRule(uint32_t rule) { g.unmute_rule = rule; }

void PERS_MonitorKeyEvent(uint8_t flag) {
    g.monitor = 1;
    g.monitor_key = flag;
}

void PERS_MonitorSwitchedOff(void) { g.monitor = 0; }

const PERS_ToneModuleState* PERS_ToneModuleGetState(void) { return &g; }

void PERS_ToneModuleResetForTest(void) { g = PERS_ToneModuleState{}; }

}  // extern "C"
