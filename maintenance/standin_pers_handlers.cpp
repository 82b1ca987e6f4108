// Stand-in: the data-call request 0x2802, recorded.
#include "maintenance/standin_pers_handlers.h"

#include "system/util_standin_log.h"

extern "C" {
void SICCTM_HandlePersMessage(OS_Message* msg) { STANDIN_Call("SICCTM_HandlePersMessage", msg); }
}
