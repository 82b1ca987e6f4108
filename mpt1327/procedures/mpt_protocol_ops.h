// MPT1327 protocol operations: the MPT1327 row of the trunking core's
// protocol-operations table (protocol id 1), the channel sample and the
// single level check they start, and the system acceptance test behind
// ClassifyChannel. The operations run in the "CP task": slots 4-9, 16 and
// 18 answer at once, every other slot copies its arguments into a
// call-message for the "MPT task", which owns all state of this module.
#pragma once

#include <cstdint>

#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "trunking/core/trk_ops.h"

struct OS_Message;

// The channel sample (one instance, "MPT task").
struct MPT_SampleRecord {
    uint8_t active;
    uint8_t levelWanted;
    uint8_t identityWanted;
    uint8_t receptionWanted;
    TRK_ChannelPair pair;
    uint8_t levelObtained;
    uint8_t identityConfirmed;
    uint8_t receptionGood;
    uint8_t spare;
    uint32_t outcome;  // 2 carrier and level, 3 no carrier or low level, 4 tune failed
    uint8_t rank;
    uint16_t code;     // received system identity code
};

// Payload of the level check of slot 15: channel word in the high half of
// the first word, the callback in the second.
struct MPT_LevelCheckPayload {
    uint16_t channel;
    uint16_t unused;
    OS_Fn32<TRK_ChannelCheckCallback> callback;  // 32-bit code address
};
static_assert(sizeof(MPT_LevelCheckPayload) == 8);

// Payload of the registration call-message of slot 17.
struct MPT_RegistrationRequestPayload {
    uint32_t kind;
    uint16_t value;
    uint16_t unused;
    OS_Fn32<TRK_RegistrationDoneCallback> done;  // 32-bit code address
};
static_assert(sizeof(MPT_RegistrationRequestPayload) == 12);

// Error reports.
inline constexpr uint32_t MPT_ERR_LEVEL_CHECK_NO_CALLBACK = 124;
inline constexpr uint32_t MPT_ERR_SAMPLE_REPLACED = 182;
inline constexpr uint32_t MPT_ERR_DEREGISTRATION_NO_CALLBACK = 194;
inline constexpr uint32_t MPT_ERR_REGISTRATION_KIND = 205;
inline constexpr uint32_t MPT_ERR_REGISTRATION_NO_CALLBACK = 206;
inline constexpr uint32_t MPT_ERR_SPARE18_FLAG = 237;
inline constexpr uint32_t MPT_ERR_SAMPLE_NO_LEVEL = 248;
inline constexpr uint32_t MPT_ERR_SAMPLE_LEVEL_BUSY = 417;
inline constexpr uint32_t MPT_ERR_SAMPLE_SYNC_BUSY = 427;
inline constexpr uint32_t MPT_ERR_SAMPLE_SYSTEM_BUSY = 437;
inline constexpr uint32_t MPT_ERR_RESPONSE_KIND = 538;
// A radio category outside 0..3 in the personality (the category test then
// takes category 0); aux1 carries the value.
inline constexpr uint32_t MPT_ERR_RADIO_CATEGORY = 96263;

// The unit of the response times: 108 ms.
inline constexpr uint32_t MPT_RESPONSE_UNIT_MS = 108;

// Outcomes of a message for the sample and the level check.
inline constexpr uint32_t MPT_OUTCOME_NONE = 0;
inline constexpr uint32_t MPT_OUTCOME_CARRIER = 2;
inline constexpr uint32_t MPT_OUTCOME_NO_CARRIER = 3;
inline constexpr uint32_t MPT_OUTCOME_TUNE_FAILED = 4;

extern "C" {
// The table (protocol id 1); MPT_ProtocolOps points at it.
extern const TRK_ProtocolOps MPT_Operations;

// Slots, called by the trunking core in the "CP task".
void MPT_OpSampleChannelLevel(const TRK_ChannelPair* pair);
void MPT_OpSampleChannelSync(const TRK_ChannelPair* pair);
void MPT_OpSampleChannelSystem(const TRK_ChannelPair* pair);
TRK_ChannelClass MPT_OpClassifyChannel(uint16_t code);
uint32_t MPT_OpChannelHasSlot(uint16_t code);
uint32_t MPT_OpResponseTimeMs(uint32_t kind, uint32_t n);
uint32_t MPT_OpCompareChannels(uint32_t a, uint32_t b);
uint32_t MPT_OpSpare8(void);
void MPT_OpOnStopRequested(void);
void MPT_OpSuspendBackgroundHunt(void);
void MPT_OpAbortRegistration(void);
void MPT_OpResumeBackgroundHunt(void);
void MPT_OpEnableCcProcedures(void);
void MPT_OpDisableCcProcedures(void);
void MPT_OpSpare15(TRK_ChannelWord channel, uint32_t arg2, uint32_t arg3, uint32_t arg4,
                   uint32_t mode, uint32_t arg6, TRK_ChannelCheckCallback* callback);
uint32_t MPT_OpProtocolQuery(void);
void MPT_OpStartRegistration(uint32_t kind, uint32_t value, TRK_RegistrationDoneCallback* done);
uint32_t MPT_OpSpare18(uint32_t flag);
void MPT_OpEnterService(void);

// Call-message bodies, run in the "MPT task".
void MPT_RunSampleLevel(void* payload);
void MPT_RunSampleSync(void* payload);
void MPT_RunSampleSystem(void* payload);
void MPT_RunSuspendBackgroundHunt(void* payload);
void MPT_RunResumeBackgroundHunt(void* payload);
void MPT_RunRegistrationRequest(void* payload);
void MPT_RunStopRegistration(void* payload);
void MPT_RunCcProceduresOn(void* payload);
void MPT_RunCcProceduresOff(void* payload);
void MPT_RunLevelCheck(void* payload);
void MPT_RunNothing(void* payload);
// The check results, handed over from the "CP task" by value.
void MPT_RunSampleIdentityResult(void* payload);
void MPT_RunSampleReceptionResult(void* payload);

// The channel sample.
void MPT_StartSample(const TRK_ChannelPair* pair, uint8_t level, uint8_t identity, uint8_t reception);
uint32_t MPT_ClassifyChannelState(const OS_Message* msg);
void MPT_FilterSampleMessage(OS_Message* msg);
void MPT_StartSampleIdentityCheck(void);
// The result callbacks of the core's identity and error checks: they run in
// the "CP task" and only copy the result into a call-message for the "MPT
// task", where the completion rules apply (MPT_RunSample*Result).
void MPT_OnSampleIdentityResult(const TRK_ChannelClass* result);
void MPT_OnSampleReceptionResult(uint32_t result);
void MPT_FinishSample(void);
const MPT_SampleRecord* MPT_GetSampleRecord(void);
uint16_t MPT_GetSampleSystemCode(void);  // the code stored by the identity check

// The level check of slot 15.
void MPT_StartLevelCheck(const MPT_LevelCheckPayload* payload);
void MPT_OnLevelCheckMessage(OS_Message* msg);

// Background-hunt mark and control-channel procedures switch.
uint8_t MPT_GetBackgroundHuntMark(void);
void MPT_SetCcProceduresOn(void);
void MPT_SetCcProceduresOff(void);

// System acceptance.
uint32_t MPT_IsSystemAcceptable(uint16_t code);
uint32_t MPT_IsCategoryAllowed(uint16_t code);
uint16_t MPT_ExtractSystemField(uint16_t code, uint8_t length);
// The three fields of a system identity code, {field 2, field 1, field 3}.
void MPT_SplitSystemCode(uint16_t code, uint16_t fields[3]);
uint32_t MPT_IsForeignRegionalCode(uint16_t code);

// Start of MPT operation (nothing to start: a sample or level check the
// core asked for carries on) and module reset (sample and level-check
// records, the background-hunt mark and the stored sample code cleared).
void MPT_StartProtocolOps(void);
void MPT_ResetProtocolOps(void);
}
