// Stand-in until the tone sender that the keypad asks for is built: the
// request is recorded and refused.
#pragma once

#include <cstdint>

struct SIG_ToneSenderCall {
    uint32_t calls;
    uint8_t option;
    uint16_t channel_word;
    uint32_t parameters[6];
};

extern "C" {
// Starts the keypad's tone sender: true when it runs.
bool SIG_StartToneSender(uint8_t option, uint16_t channel_word, const uint32_t parameters[6]);
const SIG_ToneSenderCall* SIG_GetToneSenderCall(void);
void SIG_ToneSenderResetForTest(void);
}
