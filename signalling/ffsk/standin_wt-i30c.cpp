// Stand-in until the FFSK link lands.
#include "signalling/ffsk/standin_wt-i30c.h"

namespace {
uint8_t g_mute_option;
uint32_t g_apply_count;
}  // namespace

extern "C" {
// The variant number is dropped; only the count of calls survives, which a test reads back through
// FFSK_StandinApplyCount.
void FFSK_ApplyVariant(uint32_t) { ++g_apply_count; }
uint8_t FFSK_GetMuteOption(void) { return g_mute_option; }
void FFSK_StandinSetMuteOption(uint8_t on) { g_mute_option = on; }
uint32_t FFSK_StandinApplyCount(void) { return g_apply_count; }
}
