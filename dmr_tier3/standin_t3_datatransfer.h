// Stand-in until the Tier III data message transfer and its two offer
// listeners are built: the calls call control makes into them.
// Each records itself in the stand-ins' call log (system/util_standin_log.h)
// with its numeric values. The offer listeners' least form: one service
// listener, registered by T3_OfferListenerInit and removed by
// T3_OfferListenerExit, that accepts every voice-page offer (sub-kinds 0,
// plain, and 2, ambient listening) as if the radio resource were granted at
// once; the accept is posted to the "CP task", never given inside the offer.
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_datalink.h"

extern "C" {

// The voice-call and data-call offer listeners (arbiter clients and service
// listeners of call control) are registered / unregistered.
void T3_OfferListenerInit(void);
void T3_OfferListenerExit(void);
// Starts the transfer of one data message (the application's request).
void T3_DataStart(const void* request);
// The layer-2 handler of channel event type 15 on the payload channel.
void T3_OnChannelEvent15(uint32_t serviceType, uint8_t dataFlags, uint32_t source, uint32_t destination,
                         UTIL_Pbuf* chain, uint16_t channelWord, const DMR_L2BurstTime* time,
                         const DMR_L2DataContext* context, uint8_t* answer);

// Tests: whether the offer listener accepts what it hears (on at start of
// the process); off, it hears offers and answers none.
void T3_StandinSetOfferAutoAccept(bool on);
}
