// Stand-in until the radio data services' message store and mode
// configuration exist (least forms).
#include "data_services/standin_rds_models.h"

#include "system/os_msg.h"
#include "system/util_standin_log.h"

extern "C" {
void RDS_StoreFlagOn(void) { STANDIN_Call("RDS_StoreFlagOn", nullptr); }
void RDS_StoreFlagOff(void) { STANDIN_Call("RDS_StoreFlagOff", nullptr); }
void RDS_ApplyModeConfig(const OS_Message* msg) { STANDIN_Call("RDS_ApplyModeConfig", msg); }

}
