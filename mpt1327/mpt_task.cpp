// The MPT1327 tasks in their first form: nothing to set up and no message
// numbers served yet.
#include "mpt1327/mpt_task.h"

#include "system/os_msg.h"

extern "C" {
void MPT_TaskInit(void) {}
void MPT_TaskHandleMessage(OS_Message* /*msg*/) {}
void MPT_PaiTaskInit(void) {}
void MPT_PaiHandleMessage(OS_Message* /*msg*/) {}
}
