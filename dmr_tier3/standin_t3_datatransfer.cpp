// Stand-in until the Tier III data message transfer and its offer listeners
// are built (see the header).
#include "dmr_tier3/standin_t3_datatransfer.h"

#include "dmr_tier3/procedures/t3_call_control.h"
#include "system/util_pbuf.h"
#include "system/util_standin_log.h"

namespace {

// Offer sub-kinds the voice-call listener takes: a plain voice page and an
// ambient-listening page.
constexpr uint8_t kSubVoice = 0;
constexpr uint8_t kSubAmbient = 2;

bool g_autoAccept = true;

void OfferHeard(uint8_t sub, const void*, uint32_t offerNumber) {
    STANDIN_Call("T3_OfferListenerHeard", nullptr, sub, offerNumber);
    if (!g_autoAccept || (sub != kSubVoice && sub != kSubAmbient)) return;
    // The resource is taken at once; the accept reaches call control after
    // the offer has been delivered to every listener.
    T3_PostAcceptContext(&offerNumber);
}

}  // namespace

extern "C" {

void T3_OfferListenerInit(void) {
    STANDIN_Call("T3_OfferListenerInit", nullptr);
    T3_RegisterServiceListener(OfferHeard);
}
void T3_OfferListenerExit(void) {
    STANDIN_Call("T3_OfferListenerExit", nullptr);
    T3_UnregisterServiceListener(OfferHeard);
}
void T3_DataStart(const void*) { STANDIN_Call("T3_DataStart", nullptr); }
void T3_OnChannelEvent15(uint32_t serviceType, uint8_t, uint32_t, uint32_t, UTIL_Pbuf* chain, uint16_t channelWord,
                         const DMR_L2BurstTime*, const DMR_L2DataContext*, uint8_t* answer) {
    // The handler owns the chain.
    UTIL_PbufFree(chain);
    if (answer != nullptr) *answer = 0;
    STANDIN_Call("T3_OnChannelEvent15", nullptr, serviceType, channelWord);
}
void T3_StandinSetOfferAutoAccept(bool on) { g_autoAccept = on; }
}
