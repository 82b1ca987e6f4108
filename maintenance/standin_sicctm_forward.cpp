// Stand-in until the test console's "CP task" command table is built:
// records each test command handed over to it.
#include "maintenance/standin_sicctm_forward.h"

#include <cstring>

#include "system/util_standin_log.h"

namespace {
uint32_t g_count = 0;
SICCTM_Request g_last{};
}  // namespace

extern "C" {
void SICCTM_ForwardToCp(const SICCTM_Request* request) {
    ++g_count;
    std::memcpy(&g_last, request, sizeof g_last);
    STANDIN_Call("SICCTM_ForwardToCp", nullptr, request->command);
}

uint32_t SICCTM_ForwardedCount(void) { return g_count; }
const SICCTM_Request* SICCTM_LastForwarded(void) { return &g_last; }

void SICCTM_ForwardResetForTest(void) {
    g_count = 0;
    std::memset(&g_last, 0, sizeof g_last);
}
}
