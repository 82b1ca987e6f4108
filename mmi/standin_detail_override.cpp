// Stand-in until the override layer answers the detail screens' call tests.
#include "mmi/standin_detail_override.h"

#include "system/util_standin_log.h"

namespace {
// Holds three answers for the detail screens' queries, each of which logs the value it returns;
// they persist until UIMMI_StandinSetDetailOverride is called again.
uint32_t g_kind = 0;
bool g_testA = false;
bool g_testB = false;
}  // namespace

extern "C" {
uint32_t UIMMI_OvrDetailOverrideKind(void) {
    STANDIN_Call("UIMMI_OvrDetailOverrideKind", nullptr, g_kind);
    return g_kind;
}
bool UIMMI_OvrDetailCallTestA(void) {
    STANDIN_Call("UIMMI_OvrDetailCallTestA", nullptr, g_testA ? 1u : 0u);
    return g_testA;
}
bool UIMMI_OvrDetailCallTestB(void) {
    STANDIN_Call("UIMMI_OvrDetailCallTestB", nullptr, g_testB ? 1u : 0u);
    return g_testB;
}
// Replaces all three answers together; passing 0, false, false restores the starting state.
void UIMMI_StandinSetDetailOverride(uint32_t kind, bool test_a, bool test_b) {
    g_kind = kind;
    g_testA = test_a;
    g_testB = test_b;
}
}  // extern "C"
