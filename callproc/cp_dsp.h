// Call processing's side of the DSP: the handlers of incoming DSP messages
// (each run in the "CP task" from the call-message the link's handler
// builds, with a copy of the first payload bytes) and the 16-bit event path
// to the signalling channel.
#pragma once

#include <cstdint>

extern "C" {
#define CP_DSP_HANDLER(n) void CP_OnDspMessage##n(void* bytes);
CP_DSP_HANDLER(6) CP_DSP_HANDLER(7) CP_DSP_HANDLER(8) CP_DSP_HANDLER(9) CP_DSP_HANDLER(10)
CP_DSP_HANDLER(11) CP_DSP_HANDLER(12) CP_DSP_HANDLER(15) CP_DSP_HANDLER(16) CP_DSP_HANDLER(17)
CP_DSP_HANDLER(20) CP_DSP_HANDLER(21) CP_DSP_HANDLER(51) CP_DSP_HANDLER(52) CP_DSP_HANDLER(53)
CP_DSP_HANDLER(54) CP_DSP_HANDLER(56) CP_DSP_HANDLER(57) CP_DSP_HANDLER(58) CP_DSP_HANDLER(59)
CP_DSP_HANDLER(60) CP_DSP_HANDLER(61) CP_DSP_HANDLER(62) CP_DSP_HANDLER(63) CP_DSP_HANDLER(64)
CP_DSP_HANDLER(65) CP_DSP_HANDLER(66) CP_DSP_HANDLER(67) CP_DSP_HANDLER(68) CP_DSP_HANDLER(69)
CP_DSP_HANDLER(70) CP_DSP_HANDLER(71) CP_DSP_HANDLER(72) CP_DSP_HANDLER(73) CP_DSP_HANDLER(87)
CP_DSP_HANDLER(88) CP_DSP_HANDLER(89) CP_DSP_HANDLER(90) CP_DSP_HANDLER(91) CP_DSP_HANDLER(93)
#undef CP_DSP_HANDLER

// Posts a 16-bit value to the "CP task": ignored in call-processing states
// 1, 3 and 4, otherwise passed to the signalling channel.
void CP_PostCpEvent16(uint16_t value);

// Recomputes and applies the union of call processing's client request
// sets; nothing until call processing initialises it (counted here).
void CP_ApplyClientRequestSet(void);
uint32_t CP_ClientRequestSetApplied(void);

// Activation hook of audio client 8: sends the pending two-byte value as
// DSP message 19 when one is held and client 8 is active.
void CP_AudioClientHook8(void);
void CP_SetAudioClient8Value(uint16_t value);

// What the handlers took so far (the call-processing core that will act on
// them is not here yet): the last id, its bytes and the count of messages;
// and the values passed to the signalling channel.
struct CP_DspMessageRecord {
    uint32_t id;
    uint32_t length;
    uint8_t bytes[68];
    uint32_t count;
    uint32_t channel_values;
    uint16_t last_channel_value;
};
const CP_DspMessageRecord* CP_GetDspMessageRecord(void);
void CP_DspResetForTest(void);
}
