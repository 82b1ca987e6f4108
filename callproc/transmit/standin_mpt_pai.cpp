// Stand-in until call processing's own names exist (see the header).
#include "callproc/transmit/standin_mpt_pai.h"

#include "system/os_msg.h"
#include "system/os_task.h"

extern "C" {
void CP_NotifyTxStarted(uint8_t arg) { OS_PostEvent(OS_TASK_PERS, 0x0C07, arg); }
void CP_NotifyTxEnded(void) { OS_PostEvent(OS_TASK_PERS, 0x0C06, 0); }
}
