// Tier III protocol operations and channel control.
//
// The trunking core drives Tier III only through the protocol-operations
// table T3_ProtocolOps (protocol id 2). Behind it: acquiring a channel from
// the DMR layer 2 and following its link status reports, releasing it,
// sampling channels for the hunt, the background-hunt period timer, and
// the start and the stop chain of the whole Tier III layer.
//
// Everything runs in the "CP task"; channel work is queued as Tier III jobs
// (25 acquire, 26 release, 27 sample, 3 status, 23 stop, 1 core event).
#pragma once

#include <cstdint>

#include "trunking/core/trk_ops.h"

// Link state word.
inline constexpr uint32_t T3_LINK_ACQUIRING = 11;
inline constexpr uint32_t T3_LINK_RELEASING = 12;

// Slot use of a timeslot of the current channel.
inline constexpr uint32_t T3_SLOT_SAMPLING = 1;
inline constexpr uint32_t T3_SLOT_PAYLOAD = 2;
inline constexpr uint32_t T3_SLOT_CONTROL = 3;
inline constexpr uint32_t T3_SLOT_SECOND_CC = 8;
inline constexpr uint32_t T3_SLOT_UNUSED = 255;

// Job types of the channel control.
inline constexpr uint32_t T3_JOB_CORE_EVENT = 1;
inline constexpr uint32_t T3_JOB_STOP = 23;
inline constexpr uint32_t T3_JOB_ACQUIRE = 25;
inline constexpr uint32_t T3_JOB_RELEASE = 26;
inline constexpr uint32_t T3_JOB_SAMPLE = 27;

// Job-queue owner of both timeslots during acquisition and release.
inline constexpr uint32_t T3_OWNER_CHANNEL = 3;

// The link-layer open's timing block: six timings, the core's response
// value, a fixed last word.
inline constexpr uint32_t T3_CHANNEL_STATUS_PERIOD_MS = 500;
inline constexpr uint32_t T3_SAMPLE_SYNC_WAIT_MS = 200;

// Error reports.
inline constexpr uint32_t T3_ERR_SPARE18_FLAG = 50;
inline constexpr uint32_t T3_ERR_CORE_EVENT_KIND = 80;
inline constexpr uint32_t T3_ERR_ATTACH_OR_SAMPLING = 218;
inline constexpr uint32_t T3_ERR_RELEASE_NO_CALLBACK = 298;
inline constexpr uint32_t T3_ERR_SAMPLE_NO_OPTIONS = 326;
inline constexpr uint32_t T3_ERR_STALE_HANDLE = 454;
inline constexpr uint32_t T3_ERR_RESPONSE_KIND = 581;
inline constexpr uint32_t T3_ERR_LINK_BIT = 588;
inline constexpr uint32_t T3_ERR_ACQUIRE_TYPE = 658;

// The arguments of an acquisition (job 25).
struct T3_AcquireRequest {
    uint16_t channelWord;
    uint8_t parameter;  // colour code when both frequencies are given
    uint8_t spare;
    uint32_t frequencyA;
    uint32_t frequencyB;
    uint32_t type;  // 1 sampling, 2 payload channel, 3 control channel
    uint32_t kind;  // 1 or 2 (link kind), else 0
    TRK_ChannelCheckCallback* callback;
};

// The 14-byte sampling record (job 27).
struct T3_SampleRecord {
    uint16_t one;  // 1
    TRK_ChannelPair pair;
    uint8_t level;
    uint8_t sync;
    uint8_t system;
    uint8_t zero[5];
};
static_assert(sizeof(T3_SampleRecord) == 14);

// A request of the trunking core's event (job 1): kind 0 post acquisition
// event 10 with the channel word; 1 forget refused sites and the location
// report, post acquisition event 11.
struct T3_CoreEventRequest {
    uint32_t kind;
    uint16_t channelWord;
    uint16_t spare;
};
static_assert(sizeof(T3_CoreEventRequest) == 8);

// The start block of the DMR protocol glue (20 bytes): startMode first;
// bytes 16-18 are call control's mode record.
struct T3_StartBlock;

// The end of the stop chain and of T3_Stop.
typedef void T3_StopDoneFn(void);
// The stop chain's done callback with the core's stop result.
typedef void T3_StopResultFn(uint32_t result);
// A link-layer detach completion.
typedef void T3_DetachDoneFn(uint32_t result);

extern "C" {
// The table the trunking core's registry finds (protocol id 2).
extern const TRK_ProtocolOps* T3_ProtocolOps;
extern const TRK_ProtocolOps T3_ProtocolOpsTable;

// ---- the slots
void T3_OpSampleChannelLevel(const TRK_ChannelPair* pair);
void T3_OpSampleChannelSync(const TRK_ChannelPair* pair);
void T3_OpSampleChannelSystem(const TRK_ChannelPair* pair);
TRK_ChannelClass T3_OpClassifyChannel(uint16_t code);
uint32_t T3_OpChannelHasSlot(uint16_t code);
uint32_t T3_OpResponseTimeMs(uint32_t kind, uint32_t n);
uint32_t T3_OpCompareChannels(uint32_t a, uint32_t b);
uint32_t T3_OpSpare8(void);
void T3_OpOnStopRequested(void);
void T3_OpSuspendBackgroundHunt(void);
void T3_OpResumeBackgroundHunt(void);
void T3_OpAcquireChannel(TRK_ChannelWord channel, uint32_t frequencyA, uint32_t frequencyB, uint32_t parameter,
                         uint32_t type, uint32_t kind, TRK_ChannelCheckCallback* callback);
uint32_t T3_OpReleaseChannel(void);
uint32_t T3_OpSpare18(uint32_t flag);
void T3_OpEnterService(void);
// A restart request of the background-hunt period timer: restarts it with
// the period while it runs.
void T3_RestartBackgroundHuntTimer(void);

// ---- slot use of the current channel's timeslots
uint32_t T3_GetSlotUse(uint16_t channelWord);
void T3_SetSlotUse(uint16_t flags, uint32_t value);
uint32_t T3_GetControlChannelSlotUse(void);

// ---- channel control
void T3_SampleChannel(const TRK_ChannelPair* pair, uint8_t level, uint8_t sync, uint8_t system);
// The link layer's status function of an acquisition: (channel word,
// handle, status bit, level, two quality values, value, colour code).
void T3_LinkStatus(uint16_t channelWord, uint32_t handle, uint32_t bit, int16_t level, uint16_t quality1,
                   uint16_t quality2, uint32_t value, uint16_t colourCode);
bool T3_OpenLinkAttachment(uint32_t type);
void T3_CloseLinkAttachment(T3_DetachDoneFn* completion);
bool T3_IsLinkAttached(void);
uint32_t T3_GetLinkState(void);
uint32_t T3_GetChannelKind(void);
bool T3_IsChannelHeld(void);

// ---- trunking core events
void T3_RequestCoreEvent(const T3_CoreEventRequest* request);
void T3_RunCoreEventRequest(void* request);

// ---- start and stop
void T3_Start(const uint8_t* startKind);
void T3_RequestStop(T3_StopResultFn* done, uint32_t mode);
void T3_Stop(T3_StopDoneFn* done);
// The DMR protocol glue's names of the same: the 20-byte start block (its
// first byte the start kind) and the stop job (kind = mode).
void T3_StartMsProcedures(const void* startBlock20);
void T3_SubmitStopJob(uint32_t kind, T3_StopDoneFn* completion);

// ---- tests
uint32_t T3_GetStopChainState(void);
uint16_t T3_GetRememberedColourCode(void);
uint32_t T3_GetBackgroundHuntPeriodMs(void);
void T3_OpsResetForTest(void);
}
