// The test console's port, for modules that echo diagnostic data to it.
#pragma once

#include "drivers/port.h"

extern "C" {
// The open console port, or null when no console is open.
PORT_Port* CONSOLE_GetPort(void);
// Sets the port CONSOLE_GetPort answers (tests).
void CONSOLE_SetPortForTest(PORT_Port* port);
}
