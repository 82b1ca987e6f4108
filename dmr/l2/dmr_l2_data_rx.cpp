// Placeholder bodies until this module is built: each call is recorded; the
// receiver takes nothing and the response and UDT senders fail at once.
#include "dmr/l2/dmr_l2_data_rx.h"

#include "system/util_standin_log.h"

namespace {
DMR_L2DataRxState g_s{};
}

extern "C" {

uint32_t DMR_L2DataReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime*) {
    STANDIN_Call("DMR_L2DataReceive", nullptr, channel_word, burst != nullptr ? burst->type : DMR_L2_BURST_NONE);
    return 0;
}
void DMR_L2DataReceiversReset(void) { STANDIN_Call("DMR_L2DataReceiversReset", nullptr); }
uint32_t DMR_L2ResponseStep(DMR_L2Request* request, uint32_t event) {
    STANDIN_Call("DMR_L2ResponseStep", nullptr, request->handle, event);
    if (event == DMR_L2_DL_ABORT) return DMR_L2_STEP_CANCELLED;
    return DMR_L2_STEP_FAILED;
}
uint32_t DMR_L2UdtStep(DMR_L2Request* request, uint32_t event) {
    STANDIN_Call("DMR_L2UdtStep", nullptr, request->handle, event);
    if (event == DMR_L2_DL_ABORT) return DMR_L2_STEP_CANCELLED;
    return DMR_L2_STEP_FAILED;
}
void DMR_L2DataRxForgetSequence(void) { g_s.last_sequence = 255; }
const DMR_L2DataRxState* DMR_L2GetDataRxState(void) { return &g_s; }
}
