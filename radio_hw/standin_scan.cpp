// Stand-in until the transceiver controller's hook registry is built.
#include "radio_hw/standin_scan.h"

#include "system/util_standin_log.h"

extern "C" void IOTXRX_CallScanHook(uint32_t value) { STANDIN_Call("IOTXRX_CallScanHook", nullptr, value); }
