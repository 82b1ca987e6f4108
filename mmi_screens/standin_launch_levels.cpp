// Stand-in until the list screens' launcher functions and level reads are
// built.
#include "mmi_screens/standin_launch_levels.h"

#include "system/util_standin_log.h"

namespace {
uint32_t g_result = 0;
// Signed and wider than a byte, so that -1 can mean "no level" while 0..255 all remain usable
// answers.
int32_t g_chain = -1;
int32_t g_selector = -1;
}  // namespace

extern "C" {
uint32_t UILIST_LaunchFunction31(uint8_t a, uint8_t b, uint32_t which) {
    // Both bytes share one logged value, a in the high byte: a = 0x12, b = 0x34 gives 0x1234.
    STANDIN_Call("UILIST_LaunchFunction31", nullptr, uint32_t{a} << 8 | b, which);
    return g_result;
}
void UILIST_ReadChainLevel(uint32_t element, uint8_t* out) {
    STANDIN_Call("UILIST_ReadChainLevel", nullptr, element);
    // With no level set, *out is not written, so the caller must preset it.
    if (g_chain >= 0) *out = static_cast<uint8_t>(g_chain);
}
void UILIST_ReadSelectorLevel(uint32_t element, uint8_t* out) {
    STANDIN_Call("UILIST_ReadSelectorLevel", nullptr, element);
    if (g_selector >= 0) *out = static_cast<uint8_t>(g_selector);
}
void UILIST_SetLaunchAnswersForTest(uint32_t function31, int32_t chain_level, int32_t selector_level) {
    g_result = function31;
    g_chain = chain_level;
    g_selector = selector_level;
}
}
