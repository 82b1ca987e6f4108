// The PERS-hosted module's audio side: DSP handlers 18 and 19, the
// activation hooks of audio clients 0, 1, 2, 3 and 9, and the path set-ups
// that the two-path module hands over.
// DSP messages 18 and 19 arrive as call-messages in the "CP task"; the hooks
// and set-ups run in their caller's task, mostly the "CP task". Not locked.
#pragma once

#include <cstdint>

extern "C" {
void PERS_OnDspMessage18(void* bytes);
void PERS_OnDspMessage19(void* bytes);
// Activation hooks of audio clients 0, 1, 2, 3 and 9: messages 42, 43,
// 44, 45 and 66 with the parameters last stored.
void PERS_AudioClientHook0(void);
void PERS_AudioClientHook1(void);
void PERS_AudioClientHook2(void);
void PERS_AudioClientHook3(void);
void PERS_AudioClientHook9(void);
// Path set-ups handed over by the two-path module: stored, and sent at once
// when the client is active (tone encoder: client 0, 6 bytes; tone decoder:
// client 1, 8 bytes; code encoder: client 2, 12 bytes; code decoder:
// client 3, 12 bytes).
void PERS_ToneEncoderSetup(const void* parameters);
void PERS_ToneDecoderSetup(const void* parameters);
void PERS_CodeEncoderSetup(const void* codeword_record);
void PERS_CodeDecoderSetup(const void* codeword_record);
// Messages 46 and 48; a fatal stop unless client 0 (respectively 2) is active.
void PERS_StartToneEncoder(void);
void PERS_StartCodeEncoder(void);
// The last values of messages 18 and 19.
uint16_t PERS_LastDspValue(uint32_t id);
void PERS_AudioResetForTest(void);
}
