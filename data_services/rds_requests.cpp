// The channel requests of the radio data services (see the header).
#include "data_services/rds_requests.h"

#include <cstring>

#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"

extern "C" {

void RDS_SendMsg2800(uint32_t channel, uint8_t node, uint8_t sub_address, uint8_t a, uint16_t b, uint8_t c) {
    uint8_t m[RDS_CHANNEL_REQUEST_LENGTH] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, RDS_MSG_CHANNEL_REQUEST, 0};
    m[8] = node;
    m[9] = sub_address;
    be::Put32(m + 12, channel);
    m[16] = c;
    m[17] = a;
    be::Put16(m + 18, b);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<OS_Message*>(m));
}

void RDS_SendMsg1CA9(uint16_t row, uint8_t node, uint8_t sub_address) {
    auto* m = static_cast<uint8_t*>(OS_Malloc(RDS_SELECTION_REQUEST_LENGTH));
    std::memset(m, 0, RDS_SELECTION_REQUEST_LENGTH);
    *reinterpret_cast<OS_Message*>(m) =
        OS_Message{RDS_SELECTION_REQUEST_LENGTH, RDS_MSG_SELECTION_REQUEST, OS_MSG_KIND_HEAP_BUILT};
    m[8] = node;
    m[9] = sub_address;
    m[10] = OS_GetLocalNodeId();
    m[11] = OS_GetLocalSubAddress();
    be::Put16(m + 12, row);
    be::Put32(m + 16, 1);
    OS_ForwardMessage(OS_TASK_PERS, RDS_MSG_SELECTION_REQUEST, reinterpret_cast<OS_Message*>(m));
}

}  // extern "C"
