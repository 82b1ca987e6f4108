// Stand-in until the radio hardware control takes the transmit power cap.
#pragma once

extern "C" {
void IOTXRX_PostPowerLimitOn(void);
void IOTXRX_PostPowerLimitOff(void);
}
