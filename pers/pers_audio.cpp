// The PERS-hosted module's audio side.
#include "pers/pers_audio.h"

#include <cstring>

#include "drivers/audio_route.h"
#include "radio_hw/dsp_messages.h"
#include "system/syserr.h"

namespace {
// Keeps the latest parameter block for each audio client and the last value of two incoming DSP
// messages. A set-up call stores its block first and sends it at once only if the client is
// active; otherwise the block waits until the client's hook sends it. The start calls send no
// parameters, so the set-up has to reach the DSP before them.
uint8_t g_tone_encoder[6];
uint8_t g_tone_decoder[8];
uint8_t g_code_encoder[12];
uint8_t g_code_decoder[12];
uint8_t g_client9[104];
uint16_t g_value18;
uint16_t g_value19;
// Reads a big-endian value byte by byte, so the pointer needs no alignment: bytes 0x12, 0x34 give
// 0x1234.
uint16_t Word(const void* bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
}  // namespace

extern "C" {
void PERS_OnDspMessage18(void* bytes) { g_value18 = Word(bytes); }
void PERS_OnDspMessage19(void* bytes) { g_value19 = Word(bytes); }
// Gives 0 for any other id, and also before the first message has arrived.
uint16_t PERS_LastDspValue(uint32_t id) { return id == 18 ? g_value18 : id == 19 ? g_value19 : 0; }
void PERS_AudioClientHook0(void) { DSP_SendMsg42(g_tone_encoder); }
void PERS_AudioClientHook1(void) { DSP_SendMsg43(g_tone_decoder); }
void PERS_AudioClientHook2(void) { DSP_SendMsg44(g_code_encoder); }
void PERS_AudioClientHook3(void) { DSP_SendMsg45(g_code_decoder); }
void PERS_AudioClientHook9(void) { DSP_SendMsg66(g_client9); }

// Copies 6 bytes, so the caller's buffer can be reused afterwards. The copy comes before the send
// because the hook reads the stored block.
void PERS_ToneEncoderSetup(const void* p) {
    std::memcpy(g_tone_encoder, p, sizeof g_tone_encoder);
    if (IO_AudioIsClientActive(0)) PERS_AudioClientHook0();
}
void PERS_ToneDecoderSetup(const void* p) {
    std::memcpy(g_tone_decoder, p, sizeof g_tone_decoder);
    if (IO_AudioIsClientActive(1)) PERS_AudioClientHook1();
}
void PERS_CodeEncoderSetup(const void* p) {
    std::memcpy(g_code_encoder, p, sizeof g_code_encoder);
    if (IO_AudioIsClientActive(2)) PERS_AudioClientHook2();
}
void PERS_CodeDecoderSetup(const void* p) {
    std::memcpy(g_code_decoder, p, sizeof g_code_decoder);
    if (IO_AudioIsClientActive(3)) PERS_AudioClientHook3();
}
void PERS_StartToneEncoder(void) {
    // Starting an inactive client counts as a programming error and is fatal, not ignored.
    if (!IO_AudioIsClientActive(0)) SYSERR_Fatal(0, 0, SYSERR_HERE());
    DSP_SendMsg46();
}
void PERS_StartCodeEncoder(void) {
    if (!IO_AudioIsClientActive(2)) SYSERR_Fatal(2, 0, SYSERR_HERE());
    DSP_SendMsg48();
}

void PERS_AudioResetForTest(void) {
    g_value18 = g_value19 = 0;
    std::memset(g_tone_encoder, 0, sizeof g_tone_encoder);
    std::memset(g_tone_decoder, 0, sizeof g_tone_decoder);
    std::memset(g_code_encoder, 0, sizeof g_code_encoder);
    std::memset(g_code_decoder, 0, sizeof g_code_decoder);
}
}
