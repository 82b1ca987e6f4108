// The transceiver controller's entry for the protocol handlers'
// confirmations, as the handlers built so far call it.
#pragma once

#include <cstdint>

extern "C" {
// A handler's confirmation: event 11 activated, 12 deactivated.
void IOTXRX_HandlerReport(uint32_t slot, uint32_t event, uint32_t value);

// Tests: a hook that sees every confirmation (null = none), and the count.
typedef void IOTXRX_HandlerReportHook(uint32_t slot, uint32_t event, uint32_t value);
void IOTXRX_SetHandlerReportHookForTest(IOTXRX_HandlerReportHook* hook);
uint32_t IOTXRX_HandlerReportCountForTest(void);
}
