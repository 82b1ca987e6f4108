// Placeholder bodies until this module is built: each entry records its
// call in the stand-ins' call log and answers 0.
#include "mpt1327/procedures/mpt_outgoing.h"

#include "system/util_standin_log.h"

extern "C" {
void MPT_EndOutgoingCall(uint32_t serviceEvent) {
    STANDIN_Call("MPT_EndOutgoingCall", nullptr, static_cast<uint32_t>(serviceEvent));
}

void MPT_EndRequestAttempt(uint32_t reason) {
    STANDIN_Call("MPT_EndRequestAttempt", nullptr, static_cast<uint32_t>(reason));
}

void MPT_StartOutgoingAnswerTimer(uint32_t ms) {
    STANDIN_Call("MPT_StartOutgoingAnswerTimer", nullptr, static_cast<uint32_t>(ms));
}

void MPT_StartCancelGuard(void) {
    STANDIN_Call("MPT_StartCancelGuard", nullptr);
}

uint32_t MPT_IsSettling(void) {
    STANDIN_Call("MPT_IsSettling", nullptr);
    return {};
}

void MPT_EndSettle(void) {
    STANDIN_Call("MPT_EndSettle", nullptr);
}

void MPT_MarkCancelPending(void) {
    STANDIN_Call("MPT_MarkCancelPending", nullptr);
}

void MPT_OnSettleTimer(void) {
    STANDIN_Call("MPT_OnSettleTimer", nullptr);
}

uint32_t MPT_IsCalledAddress(uint8_t prefix, uint16_t ident) {
    STANDIN_Call("MPT_IsCalledAddress", nullptr, static_cast<uint32_t>(prefix), static_cast<uint32_t>(ident));
    return {};
}

}
