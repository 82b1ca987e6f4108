// Placeholder bodies until this module is built: each operation is
// recorded; open, control and close succeed, send returns the next handle.
#include "dmr/l2/dmr_l2_link.h"

#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/util_standin_log.h"

namespace {
uint16_t g_handle = 1;
DMR_L2LinkState g_state{};
uint32_t g_session = 0;  // the handle configure returns
DMR_L2CloseDone* g_close = nullptr;

void CloseDoneInCp(void*) {
    DMR_L2CloseDone* done = g_close;
    g_close = nullptr;
    if (done != nullptr) done(0);
}
}  // namespace

extern "C" {

uint32_t DMR_L2LinkOpen(uint32_t mode, const int16_t*) {
    g_handle = 1;
    STANDIN_Call("DMR_L2LinkOpen", nullptr, mode);
    return 0;
}
void DMR_L2LinkClose(DMR_L2CloseDone* done) {
    STANDIN_Call("DMR_L2LinkClose", nullptr);
    g_close = done;
    OS_PostCall(OS_TASK_CP, CloseDoneInCp);
}
void* DMR_L2LinkConfigure(uint32_t value1, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t, uint16_t channel_word,
                          uint32_t, uint16_t, uint32_t, uint8_t, DMR_L2EventCallback*) {
    STANDIN_Call("DMR_L2LinkConfigure", nullptr, value1, channel_word);
    return &g_session;
}
void DMR_L2LinkEndSession(void*) { STANDIN_Call("DMR_L2LinkEndSession", nullptr); }
void DMR_L2LinkAddTimeslot(uint16_t bits) { STANDIN_Call("DMR_L2LinkAddTimeslot", nullptr, bits); }
void DMR_L2LinkRemoveTimeslot(uint16_t bits) { STANDIN_Call("DMR_L2LinkRemoveTimeslot", nullptr, bits); }
void DMR_L2LinkStartTx(uint16_t headers, UTIL_Pbuf* lc, UTIL_Pbuf* pi, uint32_t, DMR_L2Completion* completion,
                       uint32_t) {
    STANDIN_Call("DMR_L2LinkStartTx", nullptr, headers);
    UTIL_PbufFreeChain(lc);
    UTIL_PbufFreeChain(pi);
    if (completion != nullptr) completion(0, DMR_L2_SVC_VOICE, 0, DMR_L2_STATUS_DONE);
}
void DMR_L2LinkStopTx(DMR_L2Completion* completion, uint32_t) {
    STANDIN_Call("DMR_L2LinkStopTx", nullptr);
    if (completion != nullptr) completion(0, DMR_L2_SVC_VOICE, 0, DMR_L2_STATUS_DONE);
}
uint16_t DMR_L2LinkSend(uint16_t channel_word, uint32_t service_type, uint8_t, uint32_t, UTIL_Pbuf* payload, uint8_t,
                        const DMR_L2BurstTime*, uint32_t, uint32_t, const DMR_L2DataContext*, DMR_L2Completion*) {
    STANDIN_Call("DMR_L2LinkSend", nullptr, channel_word, service_type);
    UTIL_PbufFreeChain(payload);
    g_handle = g_handle == 0xFFFF ? 1 : static_cast<uint16_t>(g_handle + 1);
    return g_handle;
}
uint32_t DMR_L2LinkControl(uint16_t handle, uint32_t reason) {
    STANDIN_Call("DMR_L2LinkControl", nullptr, handle, reason);
    return 0;
}
void DMR_L2LinkQueueLc(const void*, const void* second) {
    STANDIN_Call("DMR_L2LinkQueueLc", nullptr, second != nullptr ? 2u : 1u);
}
void DMR_L2LinkClearLcQueue(void) { STANDIN_Call("DMR_L2LinkClearLcQueue", nullptr); }
void DMR_L2LinkSetPreamble(UTIL_Pbuf* csbk, uint32_t count, uint32_t) {
    STANDIN_Call("DMR_L2LinkSetPreamble", nullptr, count);
    UTIL_PbufFreeChain(csbk);
}
void DMR_L2LinkSetEmbeddedLc(const void*, uint32_t count) {
    STANDIN_Call("DMR_L2LinkSetEmbeddedLc", nullptr, count);
}

void DMR_L2LinkReceive(const DIALUP_L2Received* record) {
    if (record != nullptr) OS_Free(record->body.get());
}
const DMR_L2LinkState* DMR_L2GetLinkState(void) { return &g_state; }
void DMR_L2LinkResetForTest(void) {
    g_state = DMR_L2LinkState{};
    g_handle = 1;
    g_close = nullptr;
}
}
