// Stand-in until the radio data services' message store, mode
// configuration and channel request exist (least forms).
#include "data_services/standin_rds_models.h"

#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"

extern "C" {
void RDS_StoreFlagOn(void) { STANDIN_Call("RDS_StoreFlagOn", nullptr); }
void RDS_StoreFlagOff(void) { STANDIN_Call("RDS_StoreFlagOff", nullptr); }
void RDS_ApplyModeConfig(const OS_Message* msg) { STANDIN_Call("RDS_ApplyModeConfig", msg); }
void RDS_AnnounceAlertEvent(void) { STANDIN_Call("RDS_AnnounceAlertEvent", nullptr); }

void RDS_SendMsg2800(uint32_t channel, uint8_t node, uint8_t sub_address, uint8_t a, uint16_t b, uint8_t c) {
    uint8_t m[20] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, RDS_MSG_CHANNEL_REQUEST, 0};
    m[8] = node;
    m[9] = sub_address;
    be::Put32(m + 12, channel);
    m[16] = c;
    m[17] = a;
    be::Put16(m + 18, b);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<OS_Message*>(m));
}
}
