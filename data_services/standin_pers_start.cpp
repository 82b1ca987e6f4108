// Stand-in until the radio data services take the power limit and the test-mode notice (recorded).
#include "data_services/standin_pers_start.h"

#include "system/util_standin_log.h"

extern "C" {
void RDS_InitPowerLimit(uint16_t value) { STANDIN_Call("RDS_InitPowerLimit", nullptr, value); }
void RDS_SetTestMode(uint32_t flag) { STANDIN_Call("RDS_SetTestMode", nullptr, flag); }
}
