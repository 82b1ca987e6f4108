// The "CP task" in its first form: nothing to set up. It routes the 0x0800,
// 0x1000 and 0x1800 families (of them only the signalling sender's timer
// events 0x1054-0x1057 are served yet); a number of any other family is a
// fatal stop naming it.
#include "callproc/cp_task.h"

#include "radio_hw/signal_sender.h"
#include "system/os_msg.h"
#include "system/syserr.h"

extern "C" {
void CP_TaskInit(void) {}

void CP_TaskHandleMessage(OS_Message* msg) {
    switch (OS_MsgFamily(msg->number)) {
        case OS_MsgFamily(0x1000):
            IOTXRX_SignalOnEvent(msg->number);  // the signalling sender's timers
            break;
        case OS_MsgFamily(0x0800):
        case OS_MsgFamily(0x1800):
            break;
        default:
            SYSERR_Fatal(msg->number, 0, SYSERR_CALLER());
    }
}
}
