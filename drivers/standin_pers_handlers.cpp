// Stand-in: the board drivers' "PERS task" handler, recorded.
#include "drivers/standin_pers_handlers.h"

#include "system/util_standin_log.h"

extern "C" {
void HAL_HandleBoardMessage(OS_Message* msg) { STANDIN_Call("HAL_HandleBoardMessage", msg); }
}
