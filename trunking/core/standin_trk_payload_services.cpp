// Stand-in until the trunking core's calls of the Tier III payload channel
// are built (see the header).
#include "trunking/core/standin_trk_payload_services.h"

#include "system/util_standin_log.h"

namespace {
uint8_t g_lossMarker = 0;
bool g_audioPermitted = true;
}  // namespace

extern "C" {
void TRK_PostPendingBlockCheck(void) { STANDIN_Call("TRK_PostPendingBlockCheck", nullptr); }
void TRK_SetLossMarker(uint8_t value) {
    g_lossMarker = value;
    STANDIN_Call("TRK_SetLossMarker", nullptr, value);
}
uint8_t TRK_GetLossMarker(void) { return g_lossMarker; }
bool TRK_IsAudioPermitted(void) { return g_audioPermitted; }
void TRK_StandinSetAudioPermitted(bool permitted) { g_audioPermitted = permitted; }
}
