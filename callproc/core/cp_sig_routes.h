// The analog signalling requests of the "CP task"'s operating router: the
// switchboard's send, fixed-sequence and digit-limit requests and the FFSK
// link's settings.
#pragma once

#include "system/os_msg.h"

extern "C" {
// Serves 0x1809, 0x180C, 0x1810 and 0x1815..0x181D; false for any other number.
bool CP_RouteSignallingRequest(OS_Message* msg);
}
