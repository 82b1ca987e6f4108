// Stand-in until the Tier III data message transfer, its offer listeners and
// the DMR PDU transmission service's start are built (see the header).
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
void DMR_StartPduService(uint8_t retry, uint8_t, uint32_t ownAddress, uint16_t retryTime, uint8_t attempts,
                         uint16_t lastValue) {
    STANDIN_Call("DMR_StartPduService", nullptr, retry, ownAddress);
    (void)retryTime;
    (void)attempts;
    (void)lastValue;
}
void DMR_StopPduService(uint32_t zero) { STANDIN_Call("DMR_StopPduService", nullptr, zero); }
}
