// Stand-in until the Tier III data message transfer and its offer listeners
// are built (see the header).
#include "dmr_tier3/standin_t3_datatransfer.h"

#include "system/util_standin_log.h"
#include "system/util_pbuf.h"

extern "C" {

void T3_OfferListenerInit(void) { STANDIN_Call("T3_OfferListenerInit", nullptr); }
void T3_OfferListenerExit(void) { STANDIN_Call("T3_OfferListenerExit", nullptr); }
void T3_DataStart(const void*) { STANDIN_Call("T3_DataStart", nullptr); }
void T3_OnChannelEvent15(uint32_t serviceType, uint8_t, uint32_t, uint32_t, UTIL_Pbuf* chain, uint16_t channelWord,
                         const DMR_L2BurstTime*, const DMR_L2DataContext*, uint8_t* answer) {
    // The handler owns the chain.
    UTIL_PbufFree(chain);
    if (answer != nullptr) *answer = 0;
    STANDIN_Call("T3_OnChannelEvent15", nullptr, serviceType, channelWord);
}
}
