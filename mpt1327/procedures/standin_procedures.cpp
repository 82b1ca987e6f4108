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

void MPT_AbortOutgoingCall(void) {
    STANDIN_Call("MPT_AbortOutgoingCall", nullptr);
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

uint32_t MPT_DeliverDataMessage(void) {
    STANDIN_Call("MPT_DeliverDataMessage", nullptr);
    return g_delivered;
}

void MPT_ResetShortData(void) {
    STANDIN_Call("MPT_ResetShortData", nullptr);
}

void MPT_ResetStandardData(void) {
    STANDIN_Call("MPT_ResetStandardData", nullptr);
}
}
