// Stand-in: the configuration store's "PERS task" handlers, recorded.
#include "storage/standin_pers_handlers.h"

#include "system/util_standin_log.h"

extern "C" {
void DB_HandlePersMessage(OS_Message* msg) { STANDIN_Call("DB_HandlePersMessage", msg); }
}
