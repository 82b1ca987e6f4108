// Stand-in until the test console is built: no console port is open unless
// a test sets one.
#include "maintenance/console_port.h"

namespace {
PORT_Port* g_port = nullptr;
}

extern "C" {
PORT_Port* CONSOLE_GetPort(void) { return g_port; }
void CONSOLE_SetPortForTest(PORT_Port* port) { g_port = port; }
}
