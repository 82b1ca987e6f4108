// Placeholder bodies until this module is built: each call is recorded,
// the transmission fails at once, the receiver takes nothing.
#include "dmr/l2/dmr_l2_voice.h"

#include "dmr/l2/dmr_l2_session.h"
#include "system/util_standin_log.h"

namespace {
uint32_t g_voice_state = 0;
DMR_L2VoiceMachineState g_s{};
}

extern "C" {

void DMR_L2VoiceInit(DMR_L2Request* request) { STANDIN_Call("DMR_L2VoiceInit", nullptr, request->handle); }
uint32_t DMR_L2VoiceStep(DMR_L2Request* request, uint32_t event) {
    STANDIN_Call("DMR_L2VoiceStep", nullptr, request->handle, event);
    return event == DMR_L2_DL_ABORT ? DMR_L2_STEP_CANCELLED : DMR_L2_STEP_FAILED;
}
uint32_t DMR_L2VoiceReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime*) {
    STANDIN_Call("DMR_L2VoiceReceive", nullptr, channel_word, burst != nullptr ? burst->type : DMR_L2_BURST_NONE);
    return 0;
}
uint32_t DMR_L2VoiceState(void) { return g_voice_state; }
void DMR_L2VoiceSetStopCompletion(DMR_L2Completion*) { STANDIN_Call("DMR_L2VoiceSetStopCompletion", nullptr); }
void DMR_L2SupplyEmbeddedLc(uint16_t bits, uint16_t burst_number) {
    DMR_L2TapInput("DMR_L2SupplyEmbeddedLc", bits, burst_number, nullptr, nullptr);
}
void DMR_L2LcQueueAdd(const void*, const void* second) {
    STANDIN_Call("DMR_L2LcQueueAdd", nullptr, second != nullptr ? 2u : 1u);
}
void DMR_L2LcQueueClear(void) { STANDIN_Call("DMR_L2LcQueueClear", nullptr); }
void DMR_L2EmbeddedLcSet(const void*, uint32_t count) { STANDIN_Call("DMR_L2EmbeddedLcSet", nullptr, count); }
void DMR_L2VoiceReset(uint32_t mode) {
    g_voice_state = 0;
    STANDIN_Call("DMR_L2VoiceReset", nullptr, mode);
}
void DMR_L2SetVoiceStateForTest(uint32_t state) { g_voice_state = state; }
bool DMR_L2LcQueueRoom(uint32_t count) { return count <= DMR_L2_LC_QUEUE_ENTRIES; }
bool DMR_L2LcQueuePush(uint32_t, const uint8_t*) { return false; }
bool DMR_L2LcQueuePop(uint32_t*, uint8_t*) { return false; }
const DMR_L2VoiceMachineState* DMR_L2GetVoiceState(void) {
    g_s.state = g_voice_state;
    return &g_s;
}
}
