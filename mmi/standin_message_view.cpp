// Stand-in until the radio view's message options are built.
#include "mmi/standin_message_view.h"

#include "system/util_standin_log.h"

namespace {
uint32_t g_length = 128;
}

extern "C" {
uint32_t UIMMI_GetMaxMessageLength(void) {
    STANDIN_Call("UIMMI_GetMaxMessageLength", nullptr);
    return g_length;
}
void UIMMI_MaxMessageLengthSetForTest(uint32_t length) { g_length = length; }
}
