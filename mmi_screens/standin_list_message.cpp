// Stand-in until the MMI screens' list models exist (least form of their
// generic message handler).
#include "mmi_screens/standin_list_message.h"

#include "mmi_screens/standin_trunked_list_model.h"
#include "system/os_msg.h"
#include "trunked_app/trkapp_supervision.h"

namespace {
constexpr uint32_t kEventArgument = 8;  // an event's 8-bit argument
constexpr uint16_t kTrunkedListChanged = 0x2C10;
}  // namespace

extern "C" {
void UILIST_HandleListMessage(OS_Message* msg) {
    if (msg == nullptr) return;
    if (msg->number == kTrunkedListChanged) {
        UILIST_TakeTrunkedList(msg);
        return;
    }
    if (msg->number != TRKAPP_EVT_SUP_SENSOR) return;
    if (msg->length < kEventArgument + 1) return;
    TRKAPP_SupervisionArm(reinterpret_cast<const uint8_t*>(msg)[kEventArgument]);
}
}
