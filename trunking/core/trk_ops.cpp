// PLACEHOLDER: replaced by the protocol-operations module.
#include "trunking/core/trk_ops.h"

namespace {
uint8_t g_active;
}
void TRK_SetServiceKind(uint8_t protocol) { g_active = protocol; }
uint8_t TRK_GetActiveProtocol(void) { return g_active == 1 || g_active == 2 ? g_active : 0; }
