// Stand-in until the MPT1327 procedure modules are built (idle and incoming
// calls, outgoing calls, protocol operations, registration,
// short and standard data, traffic channel, request entry points and the
// control-channel message procedures): each entry records its call in the
// stand-ins' call log; queries answer what a test set.
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
// Kind handlers for addressed messages (control-channel message procedures).
void MPT_GtcProcedure(void);
void MPT_AlohaProcedure(void);
void MPT_AhyProcedure(void);
void MPT_AhykProcedure(void);
void MPT_AhylProcedure(void);
void MPT_AhyqProcedure(void);
void MPT_AhycProcedure(void);
void MPT_MoveProcedure(void);
void MPT_HeadProcedure(void);
void MPT_ClearDwell(void);          // timer event 18
void MPT_DeleteDwellTimer(void);
void MPT_ResetDwell(void);

// Call-state procedures and their hooks.
void MPT_IdleOnMessage(OS_Message* msg);
void MPT_IncomingOnMessage(OS_Message* msg);
void MPT_OutgoingOnMessage(OS_Message* msg);
void MPT_PayloadOnMessage(OS_Message* msg);
void MPT_AbortIncomingCall(void);
void MPT_AbortOutgoingCall(void);
void MPT_StopPayload(void);          // the payload procedure's hook of the procedures reset
void MPT_EndPayloadCall(void);       // ends a call in progress at a stop
void MPT_RestoreHuntSlotCount(void);
void MPT_ResetPayloadStart(void);
void MPT_ResetIdle(void);
void MPT_ResetIncomingCall(void);
void MPT_ResetOutgoingCall(void);

// Protocol operations and channel sample.
void MPT_FilterSampleMessage(OS_Message* msg);
void MPT_OnLevelCheckMessage(OS_Message* msg);
void MPT_StartProtocolOps(void);
void MPT_ResetProtocolOps(void);
uint32_t MPT_IsCategoryAllowed(uint16_t code);
uint16_t MPT_GetSampleSystemCode(void);  // the code stored by the channel sample

// Registration.
void MPT_RegistrationTick(void);     // timer event 8
void MPT_InitRegistrationState(uint32_t value);
uint32_t MPT_IsRegisteredArea(uint16_t area);
void MPT_RequestRegistration(uint32_t kind, uint16_t code);
void MPT_RegistrationOnMessage(OS_Message* msg);
void MPT_SetRememberedAreas(uint8_t n);
void MPT_OnRegistrationParameters(uint16_t area, uint16_t second, uint32_t kind);
void MPT_StartRegistrationModule(uint32_t fresh, uint32_t keep);
void MPT_StopRegistrationModule(void);
void MPT_ResetRegistration(void);

// Short and standard data, request entry points.
void MPT_ResetShortData(void);
void MPT_ResetStandardData(void);
void MPT_ResetPayload(void);
void MPT_ResetRequestEntry(void);

// Tests: what the queries answer (defaults: category allowed 1, area
// registered 1, sample system code 0).
void MPT_SetCategoryAllowedForTest(uint32_t answer);
void MPT_SetRegisteredAreaForTest(uint32_t answer);
void MPT_SetSampleSystemCodeForTest(uint16_t code);
// added for dispatch
// The three fields of a system identity code, {field 2, field 1, field 3}
// (all 0 here).
void MPT_SplitSystemCode(uint16_t code, uint16_t fields[3]);
}
