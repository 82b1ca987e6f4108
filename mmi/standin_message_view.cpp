// Stand-in until the radio view's message length and messaging options are built.
#include "mmi/standin_message_view.h"

#include "system/util_standin_log.h"

namespace {
// Length the getter answers until the test setter replaces it. No range is enforced, so a length
// of 0 comes back as 0.
uint32_t g_length = 128;
}

extern "C" {
uint32_t UIMMI_GetMaxMessageLength(void) {
    STANDIN_Call("UIMMI_GetMaxMessageLength", nullptr);
    return g_length;
}
void UIMMI_MaxMessageLengthSetForTest(uint32_t length) { g_length = length; }
}

namespace {
uint32_t g_options[5] = {};
}

extern "C" {
uint32_t UIMMI_GetMessagingOption(uint32_t which) {
    STANDIN_Call("UIMMI_GetMessagingOption", nullptr, which);
    // An index of 5 or more answers 0 and the setter ignores it, so neither reaches past the
    // array.
    return which < 5 ? g_options[which] : 0;
}
void UIMMI_MessagingOptionSetForTest(uint32_t which, uint32_t value) {
    if (which < 5) g_options[which] = value;
}
}
