// The control-channel acquisition machine: when the radio hunts for a site,
// how a found channel is checked and verified, when it registers, when it is
// in service, when it measures other sites from service and how trunking
// stops. "CP task"; other tasks reach it through the Post functions, through
// TRK_OnRegistrationDone and through TRK_AcqHandleMessage, all of which post
// their arguments to the "CP task" before the machine acts.
//
// Each event is one function that looks at the current state; every state
// change goes through TRK_AcqSetState (exit actions of the state left, entry
// actions of the new one, then the store). Every state entry writes an "SA"
// trace line; events with a text write a line with that text first.
#pragma once

#include <cstdint>

#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_types.h"

// States (TRK_GetAcqState); the trace names are the enumerators' names
// ("Svc_St"), state 8 has an empty one.
enum TRK_AcqState : uint32_t {
    Stopping_St = 0,
    Stopped_St = 1,
    Init_St = 2,
    Huntg_St = 3,
    ChSelected_St = 4,
    ChReselected_St = 5,
    VSys_St = 6,
    Reg_St = 7,
    Dereg_St = 8,  // deregistering on a stop (DMR Tier III)
    Svc_St = 9,
    Svc_Possible_St = 10,
    BH_St = 11,
    VN_St = 12,
};
inline constexpr uint32_t TRK_ACQ_STATE_COUNT = 13;

// Run state of trunking (TRK_GetTrunkingRunState).
inline constexpr uint32_t TRK_RUN_NEVER = 0;
inline constexpr uint32_t TRK_RUN_REQUESTED = 1;
inline constexpr uint32_t TRK_RUN_RUNNING = 2;
inline constexpr uint32_t TRK_RUN_STOPPED = 3;

// Call phase.
inline constexpr uint32_t TRK_CALL_NONE = 0;
inline constexpr uint32_t TRK_CALL_SETUP = 1;
inline constexpr uint32_t TRK_CALL_PAYLOAD = 2;

// Radio events broadcast at the end of a registration.
inline constexpr uint32_t TRK_RADIO_EVENT_REGISTERED = 12;
inline constexpr uint32_t TRK_RADIO_EVENT_REG_FAILED = 13;

// Error reports.
inline constexpr uint32_t TRK_ERR_INCALL_HUNT_KEPT = 189;
inline constexpr uint32_t TRK_ERR_STOP_DEREGISTERING = 248;
inline constexpr uint32_t TRK_ERR_REG_RESULT = 342;
inline constexpr uint32_t TRK_ERR_HUNT_OK_STATE = 354;
inline constexpr uint32_t TRK_ERR_HUNT_END_CODE = 380;

// "CH=" and five digits at most.
inline constexpr uint32_t TRK_CHANNEL_TEXT_BYTES = 9;

// The restart record kept when a hunt found a channel of the other protocol
// on a mixed network: the next start hunts there.
struct TRK_RestartRecord {
    uint8_t valid;
    uint8_t protocol;
    uint16_t channel;
    uint32_t procedure;
};

extern "C" {
typedef void TRK_Continuation(void);
// Called once when a stop has finished.
typedef void TRK_StopDone(void);
// The end of an in-call hunt: 1 service found again, 0 not.
typedef void TRK_InCallHuntDone(uint32_t result);

// ---- start and stop
// Run state 1, then TRK_RunStartTrunking now when the system is idle, else
// later in this task.
void TRK_StartTrunking(void);
void TRK_PostStartTrunking(void);
void TRK_RunStartTrunking(void);
void TRK_AcqInit(void);
// argument 1: deregister on the stop (DMR Tier III).
void TRK_StopTrunking(TRK_StopDone* done, uint8_t argument);
void TRK_AcqRequestStop(TRK_StopDone* done, uint8_t argument);
void TRK_AcqFinishStop(void);
uint32_t TRK_GetTrunkingRunState(void);

// ---- state change and state entries
void TRK_AcqSetState(uint32_t state);
void TRK_AcqEnterStopping(void);
void TRK_AcqEnterStopped(void);
// Called by hunting before it steps a request of a type other than 8 and 9.
void TRK_AcqEnterHunting(uint32_t type, TRK_ChannelWord channel);
void TRK_AcqEnterVerifySystem(void);
// value: the system code (kinds 1 and 3) or the network's request value (kind 2).
void TRK_AcqEnterRegistration(uint32_t value, uint32_t kind);
void TRK_AcqEnterService(void);
void TRK_AcqEnterServicePossible(void);
void TRK_AcqServiceEntry(void);

// ---- requests from hunting and the protocols ("CP task")
void TRK_AcqRequestHunt(uint32_t type, TRK_ChannelWord channel, uint16_t second);
// Any task: {type, channel, second} to the "CP task"; type 9 there becomes
// TRK_AcqRequestVoteNowPriorities (channel, second, 0, 0).
void TRK_PostAcqHuntRequest(uint32_t type, TRK_ChannelWord channel, uint16_t second);
void TRK_AcqRequestVoteNowPriorities(TRK_ChannelWord channel, uint16_t second, uint8_t current, uint8_t advised);
void TRK_AcqRequestVoteNowThresholds(TRK_ChannelWord channel, uint16_t second, uint8_t threshold_index,
                                     uint8_t margin_index);
void TRK_AcqStartInCallHunt(TRK_InCallHuntDone* done);
// A protocol that left its payload channel for a while asks to be brought
// back to the control channel: the in-call hunt, whose end the callback
// hears (1 back in service, 0 not).
void TRK_ReturnToControlChannel(TRK_InCallHuntDone* done);
void TRK_AcqPrepareInCallHunt(void);
void TRK_AcqEndInCallHunt(uint32_t result);
// Called by hunting at the end of every hunt: result 1 HuntOK (channel word,
// protocol id, procedure), any other result HuntNG (result).
void TRK_AcqHuntResult(uint32_t result, TRK_ChannelWord channel, uint8_t protocol, uint32_t procedure);
// Non-zero: the protocol asks for a pause; the continuation runs when the
// protocol's channel-check callback brings code 1.
uint8_t TRK_AcqDeferralHook(TRK_Continuation* continuation);
// 1 when a pending request was run.
uint8_t TRK_AcqRunPendingHunt(void);

// ---- protocol events: posted forms (any task) and the events ("CP task")
void TRK_PostCall(void);
void TRK_PostPayloadCall(void);
void TRK_PostCallEnd(uint16_t channel);
void TRK_PostForceReg(uint32_t value, uint32_t kind);
void TRK_PostRequireRegistration(void);
void TRK_PostRegistrationNotNeeded(void);
void TRK_AcqEventCall(void);
void TRK_AcqEventPayloadCall(void);
void TRK_AcqEventCallEnd(uint16_t channel);
void TRK_AcqEventForceReg(uint32_t value, uint32_t kind);
void TRK_AcqRequireRegistration(void);
void TRK_AcqRegistrationNotNeeded(void);
void TRK_AcqRehuntCurrentSite(void);
void TRK_AcqEventNoActConn(uint8_t flag);

// ---- the other events ("CP task")
void TRK_AcqEventHuntOK(TRK_ChannelWord channel, uint8_t protocol, uint32_t procedure);
void TRK_AcqEventHuntNG(uint32_t code);
void TRK_AcqEventChBusy(void);
void TRK_AcqEventChNotBusy(void);
void TRK_AcqEventSyncOK(void);
void TRK_AcqEventSyncNG(void);
void TRK_AcqEventChNG(void);
void TRK_AcqEventBusySyncTO(void);
void TRK_AcqEventSysOK(uint16_t code);
void TRK_AcqEventSysNG(uint16_t code);
void TRK_AcqEventErrCheckNG(void);
void TRK_AcqEventRegOK(uint8_t detail);
void TRK_AcqEventRegNG(void);

// ---- result callbacks handed to others
// Findings of the channel check (slot 15) and answers of slot 16: any task;
// the record is copied and acted on in the "CP task".
void TRK_AcqHandleMessage(const TRK_ChannelCheckRecord* record);
// The system identity check's result ("CP task").
void TRK_AcqSystemCheckResult(const TRK_ChannelClass* record);
// The end of a registration (any task: posts {result, detail}).
void TRK_OnRegistrationDone(uint32_t result, uint32_t detail);
// The end of the deregistration of a stop (any task: posts).
void TRK_OnDeregistrationDone(uint32_t result, uint32_t detail);
// The windowed error check's result ("CP task").
void TRK_OnErrorCheckResult(uint32_t result);

// ---- set-up of the checks
void TRK_AcqStartChannelCheck(TRK_ChannelWord channel);
void TRK_AcqStartErrorCheck(void);
void TRK_AcqStartSystemLearn(void);
void TRK_AcqStartSystemVerify(void);

// ---- BusySyncTO timer
void TRK_StartBusySyncTimer(void);
void TRK_StopBusySyncTimer(void);
bool TRK_IsBusySyncTimerRunning(void);

// ---- restart record
void TRK_SetRestartRecord(uint8_t valid, uint8_t protocol, TRK_ChannelWord channel, uint32_t procedure);
TRK_RestartRecord TRK_GetRestartRecord(void);

// ---- channel text: "CH=0105", "CH=10005" (kept in the module's buffer,
// zero-terminated; the buffer's address is returned)
const char* TRK_FormatChannelText(TRK_ChannelWord channel);

// ---- call phase
void TRK_SetCallPhase(uint32_t phase);
uint32_t TRK_GetCallPhase(void);
bool TRK_IsInCall(void);
bool TRK_IsInPayload(void);

// ---- queries
uint32_t TRK_GetAcqState(void);
// The trace name of a state ("" for state 8 and unknown numbers).
const char* TRK_GetAcqStateName(uint32_t state);
bool TRK_IsAcqNotStopped(void);
bool TRK_AcqIsServicePossible(void);
// The control channel recorded on entering service.
uint16_t TRK_GetAcqCurrentChannel(void);
uint8_t TRK_GetAcquisitionFlag(void);
// The registration mark: set on entering Svc_St after a registration.
uint8_t TRK_GetRegistrationMark(void);

// ---- tests
// Sets the state without exit or entry actions.
void TRK_SetAcqStateForTest(uint32_t state);
// Everything back to the start values (timers of an earlier boot dropped).
void TRK_AcqResetForTest(void);
// The requests handed to hunting (TRK_RequestHunt) since the reset: their
// number, the last one in the outputs (any may be null).
uint32_t TRK_AcqHuntRequestsForTest(uint32_t* type, uint16_t* channel, uint16_t* second);
// true: requests for hunting are only counted, not handed on (tests of the
// machine alone). The reset turns it off.
void TRK_AcqKeepHuntRequestsForTest(bool keep);
// The pending request: true when one is kept.
bool TRK_AcqPendingForTest(uint32_t* type, uint16_t* channel, uint16_t* second);
// Called with each state the machine enters, as it enters it (null: none;
// the reset keeps it). A state may last less than a kernel tick (a channel
// check the receiver answers at once), too short for a watcher that polls.
typedef void TRK_AcqStateHook(uint32_t state);
void TRK_SetAcqStateHookForTest(TRK_AcqStateHook* hook);
// ---- for the DMR Tier III layer (any task unless said)
// An acquisition event: a hunt request of that type (5 preferred hunt, 8
// background pre-hunt, 10 site-lock hunt, 11 re-hunt, 13 move hunt) with
// the channel word and the second word, posted as TRK_PostAcqHuntRequest.
void TRK_PostAcqEvent(uint32_t event, TRK_ChannelWord channel, uint16_t value);
// "CP task": a new registration on the current site (TRK_AcqRehuntCurrentSite:
// a single-channel hunt on the control channel with the system code, kept
// for after a call).
void TRK_RequestRegistration(void);
// The word a protocol's stop hands its caller: the run state
// (TRK_GetTrunkingRunState).
uint32_t TRK_GetStopResult(void);
// "CP task": refreshes the channel level and returns the channel text of the
// control channel (the module's buffer).
const char* TRK_GetChannelLevelText(void);
// "CP task": an adjacent site the serving site advises (vote-now): level is
// the threshold index, quality the margin index
// (TRK_AcqRequestVoteNowThresholds); the variant without a quality keeps
// the default margin (index 0).
void TRK_AddAdjacentSite(TRK_ChannelWord channel, uint16_t system_code, uint8_t level, uint8_t quality);
void TRK_AddAdjacentSiteNoQuality(TRK_ChannelWord channel, uint16_t system_code, uint8_t level);
}
