// Stand-in: the radio hardware's event timer start, recorded.
#include "radio_hw/standin_event_timer.h"

#include "system/util_standin_log.h"

extern "C" {
void IO_InitEventTimer(void) { STANDIN_Call("IO_InitEventTimer", nullptr); }
}
