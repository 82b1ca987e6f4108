// The dial-up modem's configured port selection code (12: none), until the
#include "net/dialup_getport_tmp.h"
// dial-up module answers it from its configuration.
#include <cstdint>

extern "C" {
uint32_t DIALUP_GetPort(void) { return 12; }
}
