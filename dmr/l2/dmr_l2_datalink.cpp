// Placeholder bodies until this module is built.
#include "dmr/l2/dmr_l2_datalink.h"

#include "system/syserr.h"

#include "dmr/l2/dmr_l2_session.h"

namespace {

struct DataLink {
    DMR_L2DataLinkState s;
    DMR_L2ServiceSlot slots[DMR_L2_SERVICE_TYPES];
};
DataLink g{};

}  // namespace

extern "C" {

uint32_t DMR_L2Submit(const DMR_L2Request* request) {
    (void)request;
    return {};
}

uint32_t DMR_L2Remove(const DMR_L2Request* request) {
    (void)request;
    return {};
}

DMR_L2Request* DMR_L2FindByHandle(uint16_t handle) {
    (void)handle;
    return {};
}

void DMR_L2ForEachRequest(DMR_L2RequestVisitor* visit, void* argument) {
    (void)visit;
    (void)argument;
}

bool DMR_L2HasQueuedRequests(void) {
    return {};
}

DMR_L2Request* DMR_L2CurrentRequest(void) {
    return {};
}

uint16_t DMR_L2NextHandle(void) {
    g.s.handle_counter = g.s.handle_counter == 0xFFFF ? 1 : static_cast<uint16_t>(g.s.handle_counter + 1);
    return g.s.handle_counter;
}

uint32_t DMR_L2Cancel(uint16_t handle, uint32_t reason) {
    (void)handle;
    (void)reason;
    return {};
}

void DMR_L2PostDataLinkEvent(uint32_t event) {
    (void)event;
}

void DMR_L2CompletePosted(DMR_L2Request* request, uint32_t status) {
    (void)request;
    (void)status;
}

void DMR_L2OnTxResult(uint16_t bits, uint16_t result) {
    (void)bits;
    (void)result;
    DMR_L2TapInput("DMR_L2OnTxResult", bits, result, nullptr, nullptr);
}

void DMR_L2OnVoiceResult(uint16_t bits, uint16_t result) {
    (void)bits;
    (void)result;
    DMR_L2TapInput("DMR_L2OnVoiceResult", bits, result, nullptr, nullptr);
}

void DMR_L2OnVoiceEnded(uint16_t bits) {
    (void)bits;
    DMR_L2TapInput("DMR_L2OnVoiceEnded", bits, 0, nullptr, nullptr);
}

void DMR_L2OnChannelIdle(uint16_t channel_word) {
    (void)channel_word;
    DMR_L2TapInput("DMR_L2OnChannelIdle", channel_word, 0, nullptr, nullptr);
}

void DMR_L2ReceiveBurst(uint16_t channel_word, const DMR_L2BurstTime* time, DMR_L2Burst* burst) {
    (void)channel_word;
    (void)time;
    (void)burst;
}

void DMR_L2Deliver(uint32_t service_type, uint8_t data_flags, uint32_t source, uint32_t destination, UTIL_Pbuf* chain, uint16_t channel_word, const DMR_L2BurstTime* time, const DMR_L2DataContext* context, uint8_t* answer) {
    if (service_type >= DMR_L2_SERVICE_TYPES || g.s.slot_count == 0 || !g.slots[service_type].handler) {
        UTIL_PbufFreeChain(chain);
        return;
    }
    const DMR_L2BurstTime t = time != nullptr ? *time : DMR_L2BurstTime{};
    const DMR_L2DataContext c = context != nullptr ? *context : DMR_L2DataContext{};
    uint8_t flag = 0;
    g.slots[service_type].handler.get()(service_type, data_flags, source, destination, chain, channel_word, &t, &c,
                                        answer != nullptr ? answer : &flag);
}

DMR_L2ReceiveHandler* DMR_L2GetReceiveHandler(void) {
    return {};
}

void DMR_RegisterChannelEvent(uint32_t service_type, DMR_L2ServiceHandler* handler) {
    if (service_type >= g.s.slot_count) return;
    g.slots[service_type].handler = handler;
}

void DMR_ClearChannelEventSlot(uint32_t service_type) {
    (void)service_type;
}

void DMR_PostChannelEventSlot(uint32_t index, uint8_t flag, DMR_L2SlotQuery* query) {
    (void)index;
    (void)flag;
    (void)query;
}

uint8_t DMR_L2GetSlotFlag(uint32_t index) {
    (void)index;
    return {};
}

uint8_t DMR_L2AskSlot(uint32_t service_type, uint32_t argument) {
    (void)service_type;
    (void)argument;
    return {};
}

bool DMR_L2IsSlotRegistered(uint32_t service_type) {
    (void)service_type;
    return {};
}

bool DMR_L2ServiceTableReady(void) {
    return {};
}

void DMR_L2RegisterTier3Handler(DMR_L2ServiceHandler* handler) {
    (void)handler;
}

void DMR_L2ClearTier3Handler(void) {
}

void DMR_L2SetVoiceLcHandler(DMR_L2VoiceLcHandler* handler) {
    (void)handler;
}

void DMR_L2ClearVoiceLcHandler(void) {
}

void DMR_L2CallVoiceLcHandler(uint32_t kind, UTIL_Pbuf* chain, uint16_t channel_word, uint32_t burst_type) {
    (void)kind;
    (void)chain;
    (void)channel_word;
    (void)burst_type;
}

void DMR_L2SetDataActivityCallback(DMR_L2DataActivity* callback) {
    (void)callback;
}

void DMR_L2ClearDataActivityCallback(void) {
}

void DMR_L2CallDataActivity(uint32_t state, uint32_t service_type, uint32_t source, uint32_t destination, uint32_t flag, uint16_t channel_word) {
    (void)state;
    (void)service_type;
    (void)source;
    (void)destination;
    (void)flag;
    (void)channel_word;
}

void DMR_L2SetBurstTimeCallback(const DMR_L2BurstTime* time, DMR_L2BurstTimeFunction* function) {
    (void)time;
    (void)function;
}

void DMR_L2ClearBurstTimeCallback(void) {
}

void DMR_L2CheckBurstTime(void) {
}

void DMR_L2DataLinkReset(void) {
    for (DMR_L2ServiceSlot& slot : g.slots) slot = DMR_L2ServiceSlot{};
    g.s.slot_count = DMR_L2_SERVICE_TYPES;
}

void DMR_L2DataLinkClose(void) {
}

const DMR_L2DataLinkState* DMR_L2GetDataLinkState(void) {
    return &g.s;
}

void DMR_L2DataLinkResetForTest(void) {
    g = DataLink{};
    g.s.handle_counter = 1;
}

}
