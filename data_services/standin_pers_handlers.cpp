// Stand-in: the radio data services' "PERS task" handlers, recorded.
#include "data_services/standin_pers_handlers.h"

#include "system/util_standin_log.h"

extern "C" {
void RDS_HandlePersMessage(OS_Message* msg) { STANDIN_Call("RDS_HandlePersMessage", msg); }
void RDS_HandleRequestKind1(OS_Message* msg) { STANDIN_Call("RDS_HandleRequestKind1", msg); }
void RDS_HandleRequestKind2(OS_Message* msg) { STANDIN_Call("RDS_HandleRequestKind2", msg); }
void RDS_HandleSendPermission(uint32_t word, uint8_t node, uint8_t sub_address) {
    STANDIN_Call("RDS_HandleSendPermission", nullptr, word, (uint32_t{node} << 8) | sub_address);
}
void RDS_HandleServiceStop(uint32_t value) { STANDIN_Call("RDS_HandleServiceStop", nullptr, value); }
void RDS_HandleFeatureFlags(uint32_t result) { STANDIN_Call("RDS_HandleFeatureFlags", nullptr, result); }
}
