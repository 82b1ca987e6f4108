// Stand-in until the packet-data bearer is built: the three bearer entries
// the packet-data channel service calls, as recorders in the stand-ins'
// call log (system/util_standin_log.h).
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_datalink.h"

extern "C" {
// Channel-event slot 6 handler: received IP packet data (the chain is freed).
void DMR_BearerOnReceive(uint32_t service_type, uint8_t data_flags, uint32_t source, uint32_t destination,
                         UTIL_Pbuf* chain, uint16_t channel_word, const DMR_L2BurstTime* time,
                         const DMR_L2DataContext* context, uint8_t* answer);
// In the "CP task": a packet-data context offered by the gateway (its id).
void DMR_BearerOnOffer(uint32_t contextId);
// A send's completion (0 sent, 1 failed): delivered to the "CP task",
// recorded there.
void DMR_BearerSendDone(uint32_t result);
}
