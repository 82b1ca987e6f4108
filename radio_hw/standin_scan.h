// Stand-in until the transceiver controller's hook registry (its record 6,
// the scan hook) is built: the scan's calls are recorded in the stand-ins'
// call log.
#pragma once

#include <cstdint>

extern "C" {
// The scan hook of the controller's registry: 0 when sampling starts, 1 or
// 2 when the scan lands (1 the same member as before, 2 another).
void IOTXRX_CallScanHook(uint32_t value);
}
