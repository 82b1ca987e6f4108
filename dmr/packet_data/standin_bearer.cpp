// Stand-in until the packet-data bearer is built (see the header).
#include "dmr/packet_data/standin_bearer.h"

#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/util_pbuf.h"
#include "system/util_standin_log.h"

namespace {

// Runs when the "CP task" takes the message, so the recorded call shows the result arriving there,
// not the moment DMR_BearerSendDone was called.
void RunSendDone(void* payload) {
    STANDIN_Call("DMR_BearerSendDone", nullptr, *static_cast<const uint32_t*>(payload));
}

}  // namespace

extern "C" {

void DMR_BearerOnReceive(uint32_t service_type, uint8_t, uint32_t source, uint32_t, UTIL_Pbuf* chain, uint16_t,
                         const DMR_L2BurstTime*, const DMR_L2DataContext*, uint8_t*) {
    STANDIN_Call("DMR_BearerOnReceive", nullptr, service_type, source);
    // The chain is this handler's to release once recorded; a call without data may pass null.
    if (chain != nullptr) UTIL_PbufFreeChain(chain);
}

void DMR_BearerOnOffer(uint32_t contextId) { STANDIN_Call("DMR_BearerOnOffer", nullptr, contextId); }

void DMR_BearerSendDone(uint32_t result) {
    // The payload is the one word RunSendDone reads back, so both sides must change together.
    auto* p = static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_CP, RunSendDone, sizeof(uint32_t)));
    *p = result;
    OS_SendCallMsg(OS_TASK_CP);
}
}
