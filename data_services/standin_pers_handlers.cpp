// Least forms of the "PERS task" handlers (see the header).
#include "data_services/standin_pers_handlers.h"

#include "system/util_standin_log.h"

extern "C" {
void RDS_HandlePersMessage(OS_Message* msg) { STANDIN_Call("RDS_HandlePersMessage", msg); }
void RDS_HandleServiceStop(uint32_t value) { STANDIN_Call("RDS_HandleServiceStop", nullptr, value); }
}
