// Requests posted to the "PERS task" for its hosted application modules.
#include "pers/pers_requests.h"

#include "system/os_task.h"

namespace {

PERS_NodeAddress To(uint8_t node, uint8_t sub_address) {
    return PERS_NodeAddress{node, sub_address, OS_GetLocalNodeId(), OS_GetLocalSubAddress()};
}

}  // namespace

extern "C" {

void PERS_SendMsg1C9C(uint32_t code, uint8_t on) {
    PERS_OutputSwitchMsg m{};
    m.header = OS_Message{sizeof m, PERS_MSG_OUTPUT_SWITCH, OS_MSG_KIND_QUEUED};
    m.address = To(4, 2);
    m.one = 1;
    m.code = code;
    m.on = on;
    m.three = 3;
    OS_PostMessage(OS_TASK_PERS, &m.header);
}

void PERS_SendMsg1C0B(uint8_t node, uint8_t sub_address, uint32_t w1, uint32_t w2, uint32_t w3) {
    PERS_ModeAnswerMsg m{};
    m.header = OS_Message{sizeof m, PERS_MSG_MODE_ANSWER, OS_MSG_KIND_QUEUED};
    m.address = To(node, sub_address);
    m.w1 = w1;
    m.w2 = w2;
    m.w3 = w3;
    OS_PostMessage(OS_TASK_PERS, &m.header);
}

// Bytes 4-7 of the built request are 0; the posted copy is a queued message.
void PERS_SendMsg1C23(uint8_t node, uint8_t sub_address) {
    PERS_DelayedActionMsg m{};
    m.header = OS_Message{sizeof m, PERS_MSG_DELAYED_ACTION, 0};
    m.address = To(node, sub_address);
    OS_PostMessage(OS_TASK_PERS, &m.header);
}

void PERS_SendMsg1C25(uint8_t value) {
    const uint8_t node = OS_GetLocalNodeId();
    PERS_ValueMsg m{};
    m.header = OS_Message{sizeof m, PERS_MSG_VALUE, OS_MSG_KIND_QUEUED};
    m.address = PERS_NodeAddress{node, 2, node, 2};
    m.value = value;
    OS_PostMessage(OS_TASK_PERS, &m.header);
}

}  // extern "C"
