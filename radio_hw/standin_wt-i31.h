// The transceiver's hold timers and the RF block's prepare inputs as the
// receive-path control asks for them. A stand-in until those operations are
// built: the answers are settable, the timer starts and stops are recorded
// through CP_Receive.
#pragma once

#include <cstdint>

extern "C" {
bool RF_NoPrepareInputs(void);
bool IOTXRX_IsHoldTimerRunning(void);
bool IOTXRX_IsHoldEnabled(void);
void IOTXRX_StartHoldTimers(void);
void IOTXRX_StopHoldTimers(void);

struct RF_RxStandIn {
    bool prepare_inputs;  // some prepare input is set
    bool hold_running;
    bool hold_enabled;
};
RF_RxStandIn* RF_RxStandInForTest(void);
}
