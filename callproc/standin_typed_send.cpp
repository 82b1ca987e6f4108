// Stand-in until call processing's typed status sends exist: types 1 and 2
// are taken and recorded.
#include "callproc/standin_typed_send.h"

#include "system/util_standin_log.h"

namespace {
CP_TypedSendCompletion* g_completion = nullptr;
}  // namespace

extern "C" {
bool CP_StartTypedSend(uint8_t /*node*/, uint8_t /*sub_address*/, uint16_t channel, uint32_t /*zero*/,
                       uint16_t status, uint16_t /*value1*/, uint32_t /*value2*/, uint32_t type,
                       CP_TypedSendCompletion* completion) {
    STANDIN_Call("CP_StartTypedSend", nullptr, type << 16 | channel, status);
    if (type != 1 && type != 2) return false;
    g_completion = completion;
    return true;
}
void CP_TypedSendCompleteForTest(uint32_t result) {
    CP_TypedSendCompletion* c = g_completion;
    g_completion = nullptr;
    if (c != nullptr) c(result);
}
void CP_TypedSendResetForTest(void) { g_completion = nullptr; }
}
