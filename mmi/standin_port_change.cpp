// Stand-in until subsystem 17 (serial ports and IP networking) brings the serial port manager
#include "mmi/standin_port_change.h"

#include "system/util_standin_log.h"

extern "C" {
void UIMMI_RegisterPortChange(void) { STANDIN_Call("UIMMI_RegisterPortChange", nullptr); }
}
