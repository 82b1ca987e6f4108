// Stand-in until the MPT1327 call modules are built (outgoing call start and
// requests, traffic channel, short and standard data): each entry records
// its call in the stand-ins' call log; queries answer what a test set.
#pragma once

#include <cstdint>

#include "trunking/core/trk_paced.h"

struct OS_Message;

extern "C" {
// Call-state procedures and their hooks.
void MPT_OutgoingOnMessage(OS_Message* msg);
void MPT_AbortOutgoingCall(void);
void MPT_ResetOutgoingCall(void);

// Outgoing call start: acts on the application's request messages.
void MPT_StartOutgoingRequest(OS_Message* msg);
// Outgoing call queries and the traffic channel.
uint32_t MPT_IsCallForRadio(uint8_t addressResult);
uint32_t MPT_IsEmergencyRequestOpen(void);
uint32_t MPT_IsGtcForRequest(uint8_t addressResult);
void MPT_DeleteOutgoingAnswerTimer(void);
// Short data: 1 when a data message was delivered to the application.
uint32_t MPT_DeliverDataMessage(void);

// Short and standard data, traffic channel.
void MPT_ResetShortData(void);
void MPT_ResetStandardData(void);

// Tests: what the queries answer (defaults 0; delivered 1).
void MPT_SetCallForRadioForTest(uint32_t answer);
void MPT_SetEmergencyRequestOpenForTest(uint32_t answer);
void MPT_SetGtcForRequestForTest(uint32_t answer);
void MPT_SetDeliverDataMessageForTest(uint32_t answer);
}
