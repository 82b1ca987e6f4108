// Placeholder bodies until this module is built: each call is recorded and
// every message is refused as unsupported.
#include "dmr/l2/dmr_l2_data_tx.h"

#include "dmr/l2/dmr_l2_data_rx.h"
#include "system/util_standin_log.h"

namespace {
DMR_L2DataTxState g_s{};
}

extern "C" {

void DMR_L2DataInit(DMR_L2Request* request) { STANDIN_Call("DMR_L2DataInit", nullptr, request->handle); }
uint32_t DMR_L2DataStep(DMR_L2Request* request, uint32_t event) {
    STANDIN_Call("DMR_L2DataStep", nullptr, request->handle, event);
    if (event == DMR_L2_DL_ABORT) return DMR_L2_STEP_CANCELLED;
    return DMR_L2_STATUS_UNSUPPORTED;
}
void DMR_L2DataOnResponse(uint32_t, uint32_t, uint32_t, uint32_t, UTIL_Pbuf* bitmap) { UTIL_PbufFreeChain(bitmap); }
void DMR_L2ResetDataSequence(void) {
    g_s.send_sequence = 0;
    DMR_L2DataRxForgetSequence();
}
void DMR_L2DataTxReset(void) { STANDIN_Call("DMR_L2DataTxReset", nullptr); }
const DMR_L2DataTxState* DMR_L2GetDataTxState(void) { return &g_s; }
}
