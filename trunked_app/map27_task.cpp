// Stand-in until the MAP27 link is built: the "MAP27 task" takes its
// messages and drops them.
#include "trunked_app/map27_task.h"

#include "system/os_msg.h"

extern "C" {
void MAP27_TaskInit(void) {}
void MAP27_TaskHandleMessage(OS_Message* /*msg*/) {}
}
