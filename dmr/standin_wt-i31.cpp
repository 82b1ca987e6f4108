// Stand-in until the DMR layer's receive listener and busy tests are built.
#include "dmr/standin_wt-i31.h"

#include "callproc/core/cp_receivers.h"

namespace {
// Keeps a copy of the registered receive listener beside the settable answers in one record.
// Registering null stores an empty listener, the same content as clearing leaves, but each of the
// two passes its own name to CP_Receive.
DMR_RxStandIn g{};
}

extern "C" {
void DMR_SetRxListener(const DMR_RxListener* listener) {
    g.listener = listener != nullptr ? *listener : DMR_RxListener{};
    CP_Receive("DMR_SetRxListener", nullptr);
}
void DMR_ClearRxListener(void) {
    g.listener = DMR_RxListener{};
    CP_Receive("DMR_ClearRxListener", nullptr);
}
bool DMR_IsCountBelowLimit(void) { return g.count_below_limit; }
uint8_t DMR_IsBusyStateTwo(void) { return g.busy_two; }
uint8_t DMR_IsBusyStateThree(void) { return g.busy_three; }
DMR_RxStandIn* DMR_RxStandInForTest(void) { return &g; }
}
