/*
 * Keeps the latest 16-bit answer and counts arrivals; a newer answer overwrites the older one,
 * even if nobody has read it.
 */
#include "maintenance/sicctm_dsp.h"

namespace {
uint16_t g_last;
uint32_t g_count;
}  // namespace

extern "C" {
void SICCTM_OnDspMessage86(void* bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // High byte first: 0x12, 0x34 gives 0x1234.
    g_last = static_cast<uint16_t>(p[0] << 8 | p[1]);
    ++g_count;
}
uint16_t SICCTM_LastDspAnswer86(void) { return g_last; }
uint32_t SICCTM_DspAnswers86(void) { return g_count; }
void SICCTM_DspResetForTest(void) { g_last = 0, g_count = 0; }
}
