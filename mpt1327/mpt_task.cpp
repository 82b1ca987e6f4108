// Stand-in until the MPT1327 stack is built: the MPT1327 tasks have nothing
// to set up; the "MPT task" serves only the signalling sender's timer events
// (0x1054-0x1057), which are real.
#include "mpt1327/mpt_task.h"

#include "radio_hw/signal_sender.h"
#include "system/os_msg.h"

extern "C" {
void MPT_TaskInit(void) {}
void MPT_TaskHandleMessage(OS_Message* msg) { IOTXRX_SignalOnEvent(msg->number); }
void MPT_PaiTaskInit(void) {}
void MPT_PaiHandleMessage(OS_Message* /*msg*/) {}
}
