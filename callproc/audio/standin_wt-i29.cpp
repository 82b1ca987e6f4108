// Stand-in until the audio client arbitration, output switching and RF state
// tracker land (see the header).
#include "callproc/audio/standin_wt-i29.h"

#include "callproc/cp_audio.h"

namespace {
CP_AudioStandinRecord g{0, 0, 0, 0, 0, 0xFF, 0};
}

extern "C" {
void CP_SetAudioMuteCondition(uint32_t key, uint32_t on) {
    if (key >= 16) return;
    g.muteWord = static_cast<uint16_t>(on == 1 ? g.muteWord | 1u << key : g.muteWord & ~(1u << key));
}
void CP_UnregisterAudioClient(uint32_t key) { CP_ReleaseAudioClient(key); }
void CP_PostAudioOutputConfirm(uint8_t node, uint32_t output) {
    ++g.confirms;
    g.lastConfirmNode = node;
    g.lastConfirmOutput = output;
}
uint32_t CP_IsAnyAudioOutputRequested(void) { return g.anyRequested; }
uint32_t CP_IsGrantedAudioOutput(uint32_t output) { return output == g.grantedOutput ? 1 : 0; }
uint32_t CP_GetRfState(void) { return g.rfState; }
CP_AudioStandinRecord* CP_AudioStandin(void) { return &g; }
void CP_AudioStandinResetForTest(void) { g = CP_AudioStandinRecord{0, 0, 0, 0, 0, 0xFF, 0}; }
}
