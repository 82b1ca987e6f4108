// The "MAP27 task" in its first form: no link yet; messages are taken and
// dropped.
#include "trunked_app/map27_task.h"

#include "system/os_msg.h"

extern "C" {
void MAP27_TaskInit(void) {}
void MAP27_TaskHandleMessage(OS_Message* /*msg*/) {}
}
