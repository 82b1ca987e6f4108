// The PERS-hosted module's audio side.
#include "pers/pers_audio.h"

namespace {
uint16_t g_value18;
uint16_t g_value19;
uint16_t Word(const void* bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
}  // namespace

extern "C" {
void PERS_OnDspMessage18(void* bytes) { g_value18 = Word(bytes); }
void PERS_OnDspMessage19(void* bytes) { g_value19 = Word(bytes); }
uint16_t PERS_LastDspValue(uint32_t id) { return id == 18 ? g_value18 : id == 19 ? g_value19 : 0; }
void PERS_AudioResetForTest(void) { g_value18 = g_value19 = 0; }
}
