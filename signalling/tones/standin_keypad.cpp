// Stand-in until the keypad's tone sender is built: records and refuses.
#include "signalling/tones/standin_keypad.h"

#include <cstring>

namespace {
SIG_ToneSenderCall g_call{};
}

extern "C" {
bool SIG_StartToneSender(uint8_t option, uint16_t channel_word, const uint32_t parameters[6]) {
    g_call.calls++;
    g_call.option = option;
    g_call.channel_word = channel_word;
    std::memcpy(g_call.parameters, parameters, sizeof g_call.parameters);
    return false;
}
const SIG_ToneSenderCall* SIG_GetToneSenderCall(void) { return &g_call; }
void SIG_ToneSenderResetForTest(void) { g_call = SIG_ToneSenderCall{}; }
}
