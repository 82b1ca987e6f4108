// Stand-in until the radio hardware control takes the transmit power cap (recorded).
#include "radio_hw/standin_power_limit.h"

#include "system/util_standin_log.h"

extern "C" {
void IOTXRX_PostPowerLimitOn(void) { STANDIN_Call("IOTXRX_PostPowerLimitOn", nullptr); }
void IOTXRX_PostPowerLimitOff(void) { STANDIN_Call("IOTXRX_PostPowerLimitOff", nullptr); }
}
