// The PERS-hosted module's audio side: DSP handlers 18 and 19, the
// activation hooks of audio clients 0, 1, 2, 3 and 9, and the path set-ups
// that the two-path module hands over.
#pragma once

#include <cstdint>

extern "C" {
void PERS_OnDspMessage18(void* bytes);
void PERS_OnDspMessage19(void* bytes);
// The last values of messages 18 and 19.
uint16_t PERS_LastDspValue(uint32_t id);
void PERS_AudioResetForTest(void);
}
