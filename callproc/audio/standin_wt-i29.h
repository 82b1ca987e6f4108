// Stand-in until the audio client arbitration, output switching and RF state
// tracker land: the few of their functions the audio stack calls, settable
// from tests.
#pragma once

#include <cstdint>

extern "C" {
void CP_SetAudioMuteCondition(uint32_t key, uint32_t on);
void CP_UnregisterAudioClient(uint32_t key);
void CP_PostAudioOutputConfirm(uint8_t node, uint32_t output);
uint32_t CP_IsAnyAudioOutputRequested(void);
uint32_t CP_IsGrantedAudioOutput(uint32_t output);
uint32_t CP_GetRfState(void);

struct CP_AudioStandinRecord {
    uint16_t muteWord;
    uint32_t confirms;
    uint8_t lastConfirmNode;
    uint32_t lastConfirmOutput;
    uint32_t anyRequested;
    uint32_t grantedOutput;  // the output CP_IsGrantedAudioOutput answers 1 for (0xFF none)
    uint32_t rfState;
};
CP_AudioStandinRecord* CP_AudioStandin(void);
void CP_AudioStandinResetForTest(void);
}
