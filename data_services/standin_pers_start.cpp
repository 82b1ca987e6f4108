// Stand-in (least form): the test-mode notice, recorded.
#include "data_services/standin_pers_start.h"

#include "system/util_standin_log.h"

extern "C" {
void RDS_SetTestMode(uint32_t flag) { STANDIN_Call("RDS_SetTestMode", nullptr, flag); }
}
