// PLACEHOLDER: replaced by the current-state module.
#include "trunking/core/trk_state.h"

namespace {
uint8_t g_override;
}
void TRK_SetModeOverride(uint8_t flag) { g_override = flag ? 2 : 1; }
void TRK_ClearModeOverride(void) { g_override = 0; }
uint8_t TRK_GetModeOverride(void) { return g_override; }
