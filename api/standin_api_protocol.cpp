// Stand-in until the application API's protocol query is built (see the
// header).
#include "api/standin_api_protocol.h"

namespace {
uint32_t g_kind = 0;
}  // namespace

extern "C" {
uint32_t API_GetProtocolKind(void) { return g_kind; }
void API_SetProtocolKindForTest(uint32_t kind) { g_kind = kind; }
}
