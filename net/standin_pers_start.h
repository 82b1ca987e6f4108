// Stand-in (subsystem 17: serial port manager, dial-up networking) until
// the port services the start-up binds and the dial-up port getter exist:
// each service's open records and answers 0.
#pragma once

#include <cstdint>

struct PORTMGR_ServiceRecord;

extern "C" {
// The service record of a function code (0, 1, 3, 4, 5, 6, 9, 18), null for
// any other (4 and 6 are the MAP27 link's and the GPS receiver's own).
const PORTMGR_ServiceRecord* PORTMGR_StartServiceFor(uint32_t function_code);
// The dial-up modem's configured port number (12: none).
uint32_t DIALUP_GetPort(void);
}
