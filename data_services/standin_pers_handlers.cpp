// Stand-in: the radio data services' "PERS task" handlers, recorded; the
// numbers of the built message services are passed on to them.
#include "data_services/standin_pers_handlers.h"

#include "data_services/rds_hold.h"
#include "data_services/rds_requests.h"
#include "data_services/sdm_send.h"
#include "system/os_msg.h"
#include "system/util_standin_log.h"

extern "C" {
void RDS_HandlePersMessage(OS_Message* msg) {
    STANDIN_Call("RDS_HandlePersMessage", msg);
    if (msg == nullptr) return;
    // The numbers the built parts of the services answer.
    switch (msg->number) {
        case 0x0C13: SDM_OnChannelDataOff(); break;
        case 0x0C14: SDM_OnChannelDataOn(); break;
        case 0x0C33: RDS_OnRfActive(); break;
        case 0x0C34: RDS_OnRfIdle(); break;
        case SDM_EVT_ACK_TIMEOUT: SDM_OnAckTimeout(); break;
        case RDS_MSG_HOLD_EXPIRED: RDS_HoldExpired(); break;
        case RDS_MSG_HOLD_DIRECT: RDS_SetHoldModeDirect(); break;
        case RDS_MSG_HOLD_TRANSACTION: RDS_SetHoldModeTransaction(); break;
        default: break;
    }
}
void RDS_HandleServiceStop(uint32_t value) { STANDIN_Call("RDS_HandleServiceStop", nullptr, value); }
}
