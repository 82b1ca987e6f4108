// Stand-in until the voice, multi-block control, packet-data and wake-up
// PDU machines are built: records each call; steps fail at once.
#include "dmr/l2/standin_l2_pdu_machines.h"

#include "dmr/l2/dmr_l2_session.h"
#include "system/util_standin_log.h"

namespace {
// Changed only by the test setter and the reset: the steps below leave it alone, so a started
// request does not make the voice state busy.
uint32_t g_voice_state = 0;
}

extern "C" {

void DMR_L2VoiceInit(DMR_L2Request* request) { STANDIN_Call("DMR_L2VoiceInit", nullptr, request->handle); }
uint32_t DMR_L2VoiceStep(DMR_L2Request* request, uint32_t event) {
    STANDIN_Call("DMR_L2VoiceStep", nullptr, request->handle, event);
    // An abort is answered as cancelled, any other event as failed, so no burst goes out and
    // nothing is kept between steps.
    return event == DMR_L2_DL_ABORT ? DMR_L2_STEP_CANCELLED : DMR_L2_STEP_FAILED;
}
uint32_t DMR_L2VoiceReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime*) {
    // A null burst is logged as type 255, which no burst type uses (they run from 0 to 16). The
    // result 0 reports no reception in progress.
    STANDIN_Call("DMR_L2VoiceReceive", nullptr, channel_word, burst != nullptr ? burst->type : DMR_L2_BURST_NONE);
    return 0;
}
uint32_t DMR_L2VoiceState(void) { return g_voice_state; }
// The completion is dropped, so a caller that waits for it hears nothing from here.
void DMR_L2VoiceSetStopCompletion(DMR_L2Completion*) { STANDIN_Call("DMR_L2VoiceSetStopCompletion", nullptr); }
void DMR_L2SupplyEmbeddedLc(uint16_t bits, uint16_t burst_number) {
    // Goes to the input tap instead of the call log, and hands no LC back to the MAC adapter.
    DMR_L2TapInput("DMR_L2SupplyEmbeddedLc", bits, burst_number, nullptr, nullptr);
}
void DMR_L2LcQueueAdd(const void*, const void* second) {
    // Counts pointers without reading the records: a second record of kind DMR_L2_LC_KIND_NONE is
    // logged as 2, though the voice machine would queue one entry.
    STANDIN_Call("DMR_L2LcQueueAdd", nullptr, second != nullptr ? 2u : 1u);
}
void DMR_L2LcQueueClear(void) { STANDIN_Call("DMR_L2LcQueueClear", nullptr); }
void DMR_L2EmbeddedLcSet(const void*, uint32_t count) { STANDIN_Call("DMR_L2EmbeddedLcSet", nullptr, count); }
void DMR_L2VoiceReset(uint32_t mode) {
    g_voice_state = 0;
    STANDIN_Call("DMR_L2VoiceReset", nullptr, mode);
}

uint32_t DMR_L2MbcStep(DMR_L2Request* request, uint32_t event) {
    STANDIN_Call("DMR_L2MbcStep", nullptr, request->handle, event);
    return event == DMR_L2_DL_ABORT ? DMR_L2_STEP_CANCELLED : DMR_L2_STEP_FAILED;
}
uint32_t DMR_L2MbcReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime*) {
    STANDIN_Call("DMR_L2MbcReceive", nullptr, channel_word, burst != nullptr ? burst->type : DMR_L2_BURST_NONE);
    return 0;
}

void DMR_L2DataInit(DMR_L2Request* request) { STANDIN_Call("DMR_L2DataInit", nullptr, request->handle); }
uint32_t DMR_L2DataStep(DMR_L2Request* request, uint32_t event) {
    STANDIN_Call("DMR_L2DataStep", nullptr, request->handle, event);
    if (event == DMR_L2_DL_ABORT) return DMR_L2_STEP_CANCELLED;
    // Unlike the voice, multi-block and wake-up steps, an event other than the abort is answered
    // here with the unsupported status.
    return DMR_L2_STATUS_UNSUPPORTED;
}
uint32_t DMR_L2DataReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime*) {
    STANDIN_Call("DMR_L2DataReceive", nullptr, channel_word, burst != nullptr ? burst->type : DMR_L2_BURST_NONE);
    return 0;
}
void DMR_L2DataReceiversReset(void) { STANDIN_Call("DMR_L2DataReceiversReset", nullptr); }

uint32_t DMR_L2WakeupStep(DMR_L2Request* request, uint32_t event) {
    STANDIN_Call("DMR_L2WakeupStep", nullptr, request->handle, event);
    return event == DMR_L2_DL_ABORT ? DMR_L2_STEP_CANCELLED : DMR_L2_STEP_FAILED;
}
void DMR_L2WakeupCheck(const DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime*) {
    STANDIN_Call("DMR_L2WakeupCheck", nullptr, channel_word, burst != nullptr ? burst->type : DMR_L2_BURST_NONE);
}

// Takes any value unchecked; it holds until the next call or DMR_L2VoiceReset, which returns it to
// 0 (idle).
void DMR_L2SetVoiceStateForTest(uint32_t state) { g_voice_state = state; }
}
