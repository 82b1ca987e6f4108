// Stand-in: recorded calls without an effect (see the header).
#include "data_services/standin_rds_pending.h"

#include "system/util_standin_log.h"

extern "C" {
void RDS_PendingStep(void) { STANDIN_Call("RDS_PendingStep", nullptr); }
void RDS_SetServiceFlags(uint32_t flags) { STANDIN_Call("RDS_SetServiceFlags", nullptr, flags); }
}
