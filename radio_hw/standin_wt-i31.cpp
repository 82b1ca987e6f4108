// Stand-in until the transceiver's hold timers and the RF block's prepare
// inputs are built.
#include "radio_hw/standin_wt-i31.h"

#include "callproc/core/cp_receivers.h"

namespace {
RF_RxStandIn g{};
}

extern "C" {
bool RF_NoPrepareInputs(void) { return !g.prepare_inputs; }
bool IOTXRX_IsHoldTimerRunning(void) { return g.hold_running; }
bool IOTXRX_IsHoldEnabled(void) { return g.hold_enabled; }
void IOTXRX_StartHoldTimers(void) { CP_Receive("IOTXRX_StartHoldTimers", nullptr); }
void IOTXRX_StopHoldTimers(void) { CP_Receive("IOTXRX_StopHoldTimers", nullptr); }
RF_RxStandIn* RF_RxStandInForTest(void) { return &g; }
}
