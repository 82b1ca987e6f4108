// Stand-in until the DMR Tier III stack is built (see the header): each call
// records itself in the stand-ins' call log.
#include "dmr_tier3/standin_t3_services.h"

#include "system/util_standin_log.h"

extern "C" {

void T3_LoadSiteParameters(uint8_t value) { STANDIN_Call("T3_LoadSiteParameters", nullptr, value); }
void T3_StartPeriodicTimer(void) { STANDIN_Call("T3_StartPeriodicTimer", nullptr); }
void T3_ResetStatusReportState(uint32_t optionBits) {
    STANDIN_Call("T3_ResetStatusReportState", nullptr, optionBits);
}
void T3_StartMsProcedures(const void*) { STANDIN_Call("T3_StartMsProcedures", nullptr); }
void T3_StartCallControl(const void*) { STANDIN_Call("T3_StartCallControl", nullptr); }
void T3_SubmitStopJob(uint32_t kind, T3_StopDoneFn*) { STANDIN_Call("T3_SubmitStopJob", nullptr, kind); }
void T3_PostRadioStatus(const void*) { STANDIN_Call("T3_PostRadioStatus", nullptr); }
void T3_PostStatusPdu(const void*) { STANDIN_Call("T3_PostStatusPdu", nullptr); }
uint8_t T3_GetLowestStatusByte(void) {
    STANDIN_Call("T3_GetLowestStatusByte", nullptr);
    return 0;
}
uint8_t T3_GetHighestStatusByte(void) {
    STANDIN_Call("T3_GetHighestStatusByte", nullptr);
    return 0;
}

void T3_PdSendJob(const void*) { STANDIN_Call("T3_PdSendJob", nullptr); }
void T3_PdActivateJob(const void*) { STANDIN_Call("T3_PdActivateJob", nullptr); }
void T3_PdReleaseJob(void) { STANDIN_Call("T3_PdReleaseJob", nullptr); }
void T3_PostAcceptContext(const uint32_t* contextId) {
    STANDIN_Call("T3_PostAcceptContext", nullptr, contextId != nullptr ? *contextId : 0);
}
void T3_PostAddDataListener(T3_DataListener*) { STANDIN_Call("T3_PostAddDataListener", nullptr); }
void T3_PostRemoveDataListener(T3_DataListener*) { STANDIN_Call("T3_PostRemoveDataListener", nullptr); }
void T3_PostAddStateListener(T3_StateListener*) { STANDIN_Call("T3_PostAddStateListener", nullptr); }
void T3_PostRemoveStateListener(T3_StateListener*) {
    STANDIN_Call("T3_PostRemoveStateListener", nullptr);
}
void T3_PostAnswerOffer(const T3_OfferAnswer* answer) {
    STANDIN_Call("T3_PostAnswerOffer", nullptr, answer != nullptr ? answer->contextId : 0,
                 answer != nullptr ? answer->accept : 0);
}
void T3_PostSetSendHook(T3_SendHook*) { STANDIN_Call("T3_PostSetSendHook", nullptr); }
void T3_PostClearSendHook(void) { STANDIN_Call("T3_PostClearSendHook", nullptr); }

void T3_SendUplinkPdu(uint16_t peer, uint32_t messageId, const void*, uint8_t, uint8_t, const uint32_t*,
                      uint32_t, T3_UplinkDoneFn*) {
    STANDIN_Call("T3_SendUplinkPdu", nullptr, peer, messageId);
}

void T3_SetLocTextSender(T3_LocTextSender* sender) {
    STANDIN_Call("T3_SetLocTextSender", nullptr, sender != nullptr ? 1 : 0);
}
void T3_OnEmbeddedLc(const uint8_t*) { STANDIN_Call("T3_OnEmbeddedLc", nullptr); }

void T3_LocAttach(uint16_t channelIndex) { STANDIN_Call("T3_LocAttach", nullptr, channelIndex); }
void T3_LocDetach(void) { STANDIN_Call("T3_LocDetach", nullptr); }
void T3_LocLevel(uint16_t channelWord, int32_t level) {
    STANDIN_Call("T3_LocLevel", nullptr, channelWord, static_cast<uint32_t>(level));
}
void T3_LocReport(uint32_t counter, uint32_t destination, const void*) {
    STANDIN_Call("T3_LocReport", nullptr, counter, destination);
}
void T3_LocCallEnded(void) { STANDIN_Call("T3_LocCallEnded", nullptr); }
}
