// The test console's port, for modules that echo diagnostic data to it.
// Any task (the "CP task"'s modem logging uses it); writes follow port.h.
#pragma once

#include "drivers/port.h"

extern "C" {
// The open console port, or null when no console is open.
PORT_Port* CONSOLE_GetPort(void);
// Sets the port CONSOLE_GetPort answers (tests).
void CONSOLE_SetPortForTest(PORT_Port* port);
}
