// Stand-in until the codeword interface is built: the "MPT_PAI task" has
// nothing to set up and ignores its messages. (The "MPT task"'s entry is
// mpt1327/stack/mpt_dispatch.cpp.)
#include "mpt1327/mpt_task.h"

extern "C" {
void MPT_PaiTaskInit(void) {}
void MPT_PaiHandleMessage(OS_Message* /*msg*/) {}
}
