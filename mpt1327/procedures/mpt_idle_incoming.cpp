// Placeholder bodies: each entry records its call until the module is built.
#include "mpt1327/procedures/mpt_idle_incoming.h"

#include "system/util_standin_log.h"

extern "C" {
void MPT_IdleOnMessage(OS_Message* msg) {
    STANDIN_Call("MPT_IdleOnMessage", msg);
}

void MPT_RestoreHuntSlotCount(void) {
    STANDIN_Call("MPT_RestoreHuntSlotCount", nullptr);
}

void MPT_SaveHuntSlotCount(void) {
    STANDIN_Call("MPT_SaveHuntSlotCount", nullptr);
}

void MPT_ResetIdle(void) {
    STANDIN_Call("MPT_ResetIdle", nullptr);
}

void MPT_IncomingOnMessage(OS_Message* msg) {
    STANDIN_Call("MPT_IncomingOnMessage", msg);
}

void MPT_OnIncomingCallOffer(void) {
    STANDIN_Call("MPT_OnIncomingCallOffer", nullptr);
}

void MPT_SendIncomingStatus(uint8_t status) {
    STANDIN_Call("MPT_SendIncomingStatus", nullptr, static_cast<uint32_t>(status));
}

void MPT_OnIncomingRequestDone(void) {
    STANDIN_Call("MPT_OnIncomingRequestDone", nullptr);
}

void MPT_MarkStatusAcknowledged(void) {
    STANDIN_Call("MPT_MarkStatusAcknowledged", nullptr);
}

void MPT_NotifyIncomingCallInfo(void) {
    STANDIN_Call("MPT_NotifyIncomingCallInfo", nullptr);
}

void MPT_EndIncomingCall(uint32_t serviceEvent) {
    STANDIN_Call("MPT_EndIncomingCall", nullptr, static_cast<uint32_t>(serviceEvent));
}

void MPT_DeleteAnswerTimer(void) {
    STANDIN_Call("MPT_DeleteAnswerTimer", nullptr);
}

void MPT_AbortIncomingCall(void) {
    STANDIN_Call("MPT_AbortIncomingCall", nullptr);
}

uint32_t MPT_IsIncomingEmergency(void) {
    STANDIN_Call("MPT_IsIncomingEmergency", nullptr);
    return {};
}

uint32_t MPT_IsIncomingCaller(uint8_t prefix, uint16_t ident) {
    STANDIN_Call("MPT_IsIncomingCaller", nullptr, static_cast<uint32_t>(prefix), static_cast<uint32_t>(ident));
    return {};
}

void MPT_ResetIncomingCall(void) {
    STANDIN_Call("MPT_ResetIncomingCall", nullptr);
}

void MPT_PostAnswerTimeout(void) {
    STANDIN_Call("MPT_PostAnswerTimeout", nullptr);
}

void MPT_PostGuardTimeout(void) {
    STANDIN_Call("MPT_PostGuardTimeout", nullptr);
}

const MPT_IncomingCall* MPT_GetIncomingCall(void) {
    STANDIN_Call("MPT_GetIncomingCall", nullptr);
    return {};
}

}
