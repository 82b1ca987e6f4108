// Skeleton.
#include "pers/pers_audio_clients.h"

extern "C" {
uint8_t PERS_AudioAGetValueB(void) { return {}; }
uint16_t PERS_AudioAGetValueA(void) { return {}; }
void PERS_AudioAGetConfig(uint8_t*) { }
void PERS_AudioAStartIfMode1(void) { }
void PERS_AudioClient0Set(const void*) { }
void PERS_AudioClient1Set(const void*) { }
void PERS_AudioClient2Set(const void*) { }
void PERS_AudioClient3Set(const void*) { }
void PERS_AudioClient0Apply(void) { }
void PERS_AudioClient1Apply(void) { }
void PERS_AudioClient2Apply(void) { }
void PERS_AudioClient3Apply(void) { }
void PERS_AudioClient0Start(void) { }
void PERS_AudioClient2Start(void) { }
uint32_t PERS_AudioPassThrough(uint32_t) { return {}; }
uint16_t PERS_AudioClientComputed(uint16_t) { return {}; }
void PERS_AudioClientsResetForTest(void) { }
}
