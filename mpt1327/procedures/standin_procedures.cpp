// Stand-in until the MPT1327 call modules are built: recording entries (see the header).
#include "mpt1327/procedures/standin_procedures.h"

#include "system/util_standin_log.h"

namespace {
uint32_t g_call_for_radio = 0;
uint32_t g_emergency_open = 0;
uint32_t g_gtc_for_request = 0;
uint32_t g_delivered = 1;
}  // namespace

extern "C" {
void MPT_SetCallForRadioForTest(uint32_t answer) { g_call_for_radio = answer; }
void MPT_SetEmergencyRequestOpenForTest(uint32_t answer) { g_emergency_open = answer; }
void MPT_SetGtcForRequestForTest(uint32_t answer) { g_gtc_for_request = answer; }
void MPT_SetDeliverDataMessageForTest(uint32_t answer) { g_delivered = answer; }

void MPT_OutgoingOnMessage(OS_Message* msg) {
    STANDIN_Call("MPT_OutgoingOnMessage", msg);
}

void MPT_PayloadOnMessage(OS_Message* msg) {
    STANDIN_Call("MPT_PayloadOnMessage", msg);
}

void MPT_AbortOutgoingCall(void) {
    STANDIN_Call("MPT_AbortOutgoingCall", nullptr);
}

void MPT_StopPayload(void) {
    STANDIN_Call("MPT_StopPayload", nullptr);
}

void MPT_EndPayloadCall(void) {
    STANDIN_Call("MPT_EndPayloadCall", nullptr);
}

void MPT_ResetPayloadStart(void) {
    STANDIN_Call("MPT_ResetPayloadStart", nullptr);
}

void MPT_ResetOutgoingCall(void) {
    STANDIN_Call("MPT_ResetOutgoingCall", nullptr);
}

void MPT_StartOutgoingRequest(OS_Message* msg) {
    STANDIN_Call("MPT_StartOutgoingRequest", msg);
}

uint32_t MPT_IsCallForRadio(uint8_t addressResult) {
    STANDIN_Call("MPT_IsCallForRadio", nullptr, addressResult);
    return g_call_for_radio;
}

uint32_t MPT_IsEmergencyRequestOpen(void) {
    STANDIN_Call("MPT_IsEmergencyRequestOpen", nullptr);
    return g_emergency_open;
}

uint32_t MPT_IsGtcForRequest(uint8_t addressResult) {
    STANDIN_Call("MPT_IsGtcForRequest", nullptr, addressResult);
    return g_gtc_for_request;
}

void MPT_DeleteOutgoingAnswerTimer(void) {
    STANDIN_Call("MPT_DeleteOutgoingAnswerTimer", nullptr);
}

void MPT_EnterTrafficChannel(void) {
    STANDIN_Call("MPT_EnterTrafficChannel", nullptr);
}

uint32_t MPT_DeliverDataMessage(void) {
    STANDIN_Call("MPT_DeliverDataMessage", nullptr);
    return g_delivered;
}

void MPT_ResetShortData(void) {
    STANDIN_Call("MPT_ResetShortData", nullptr);
}

void MPT_ResetPayload(void) {
    STANDIN_Call("MPT_ResetPayload", nullptr);
}

TRK_SignalWords MPT_PresselPressed(void) {
    STANDIN_Call("MPT_PresselPressed", nullptr);
    return TRK_SignalWords{0, 0};
}

void MPT_PresselReleased(uint32_t word) {
    STANDIN_Call("MPT_PresselReleased", nullptr, word);
}
}
