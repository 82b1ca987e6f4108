// Tier III data messages and the offer listeners (see the header).
#include "dmr_tier3/pdu/t3_data.h"

#include "system/util_pbuf.h"

extern "C" {
void T3_DataStart(const void*) {}
void T3_DataEnable(void) {}
void T3_DataDisable(void) {}
void T3_DataChannelFree(void) {}
void T3_DataOnReceive(uint32_t, uint8_t, uint32_t, uint32_t, UTIL_Pbuf* chain, uint16_t, const DMR_L2BurstTime*,
                      const DMR_L2DataContext*, uint8_t* answer) {
    UTIL_PbufFreeChain(chain);
    if (answer != nullptr) *answer = 0;
}
uint32_t T3_DataTypeOfMode(uint32_t) { return 0; }
uint8_t T3_DataKindByte(uint8_t, uint8_t) { return 0; }
void T3_OfferListenerInit(void) {}
void T3_OfferListenerExit(void) {}
uint32_t T3_DataOfferStateForTest(uint32_t) { return 0; }
bool T3_DataStartedForTest(void) { return false; }
uint16_t T3_DataHandleForTest(void) { return 0; }
void T3_DataForgetForTest(void) {}
}
