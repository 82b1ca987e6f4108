// The names other subsystems use for the conventional DMR services: thin
// aliases of the services' session, request and data entries, the hook
// adapters where call processing's hooks take no value, the transmit-key
// wait on the channel, the receivers of the DMR DSP messages (which go on
// to the MAC adapter); the receive-audio gate's and the signal report's
// inputs of the "PERS task"; and the service layer of the Tier III payload
// channel (privacy key, completion hook, service state words). Everything
// runs in the "CP task" unless a name says it posts or any task may ask.
#pragma once

#include <cstdint>

#include "dmr/services/dmr_svc_config.h"
#include "dmr/services/dmr_svc_data.h"
#include "dmr/services/dmr_svc_session.h"
#include "dmr/voice/dmr_privacy.h"

struct OS_Message;

inline constexpr uint32_t DMR_CHANNEL_BLOCK_BYTES = 224;
inline constexpr uint16_t DMR_NO_CHANNEL = 0xFFFF;
// The transmit-key answers: go, refused, not known yet (the wait runs).
inline constexpr uint32_t DMR_KEY_ANSWER_GO = 0;
inline constexpr uint32_t DMR_KEY_ANSWER_REFUSED = 1;
inline constexpr uint32_t DMR_KEY_ANSWER_UNKNOWN = 6;

static_assert(sizeof(DMR_ChannelConfig) <= DMR_CHANNEL_BLOCK_BYTES, "the DMR section must fit the channel block");

struct DMR_SelectedChannel {
    uint32_t one;  // 1
    uint32_t channel;
};

using DMR_SessionParam = DMR_SvcSessionParam;
// The carrier listener of call processing's receive path: {carrier
// callback, call-activity hook, channel-free hook}.
using DMR_RxListener = DMR_SvcCarrierWatchArgs;

typedef void DMR_Hook(void);

// What the receivers of the DSP messages and message 0x1802 have seen (tests).
struct DMR_ServicesState {
    uint8_t pair_byte;          // the last 0x1802 byte
    uint32_t dsp_messages[91];  // per DSP id (59..72, 87..90)
};

extern "C" {
// ---- start, channel and requests
inline void DMR_StartConventionalServices(void) { DMR_SvcRegisterMode(); }
inline const CP_ChannelCallbacks* DMR_GetChannelUserOps(void) { return DMR_SvcGetChannelOps(); }
// Request 0x180A while the radio mode is 3.
inline void DMR_SendRequest(const OS_Message* msg) { DMR_SvcDataRequest(msg); }
// Message 0x1833: Tier III's text hook on (true) or off.
inline void DMR_SetCpHookEnabled(bool on) { DMR_SvcPostTextHook(on ? 1 : 0); }
inline void DMR_ResetCurrentChannel(void) { DMR_SvcForgetChannel(); }
// The privacy initialisation of the selected channel, posted to the "CP task".
inline void DMR_PostChannelSelected(const DMR_SelectedChannel* selection) {
    DMR_PrivacyPostInit(static_cast<uint8_t>(selection->one), static_cast<uint16_t>(selection->channel));
}
// Fills the kind-6 block of a channel operating record: the DMR channel
// configuration of the channel and its personality.
inline void DMR_LoadChannelBlock(uint16_t channel, uint16_t personality, uint8_t block[DMR_CHANNEL_BLOCK_BYTES]) {
    DMR_PrepareChannelConfig(channel, personality, reinterpret_cast<DMR_ChannelConfig*>(block));
}
void DMR_OnRequest1802(uint8_t value);

// ---- the receive path's carrier listener (posted) and the channel state
inline void DMR_SetRxListener(const DMR_RxListener* listener) { DMR_SvcPostCarrierWatch(listener); }
inline void DMR_ClearRxListener(void) { DMR_SvcPostCarrierWatchStop(); }
inline bool DMR_IsBusyStateOne(void) { return DMR_SvcIsOwnTraffic() != 0; }
inline bool DMR_IsBusyStateTwo(void) { return DMR_SvcIsOtherTraffic() != 0; }
inline bool DMR_IsBusyStateThree(void) { return DMR_SvcIsChannelLost() != 0; }
bool DMR_IsCountBelowLimit(void);

// ---- hooks of scanning: called on each channel-state change (the busy
// filter, whose value passes through) and when the channel is lost
void DMR_SetActivityHook(DMR_Hook* hook);  // null removes it
void DMR_SetLookBackHook(DMR_Hook* hook);
void DMR_ClearLookBackHook(void);
DMR_Hook* DMR_GetActivityHook(void);
DMR_Hook* DMR_GetLookBackHook(void);

// ---- the transmit key on a DMR channel: the channel-free wait
// 6 while the wait is armed; else 0 when it granted, 1 when it refused.
uint32_t DMR_GetTxKeyAnswer(void);
// Called once (in the "CP task") when an armed wait ends.
void DMR_SetKeyReadyHook(DMR_Hook* hook);
void DMR_ClearKeyReadyHook(void);
// Arms the wait (nothing while it is armed).
void DMR_WatchChannel(void);

// ---- DSP receivers in the "CP task" (the copied payload)
void DMR_MacTestOnDspMessage(uint32_t id, const void* payload);  // ids 59..71
void DMR_DataLinkOnDsp72(const void* payload);                   // 12 bytes
void DMR_ServiceOnDspMessage(uint32_t id, const void* payload);  // ids 87..90 (privacy)

// ---- the receive-audio gate and the signal report ("PERS task")
// True when layer 2's reception classifies as 1 (reception state 2; states
// 1, 3 and 4 classify as 2, others as 0). Any task.
bool DMR_IsRxGateAllowed(void);
// DMR_IsRxGateAllowed and the receive service state word is 1 (below).
bool DMR_IsRxGateAllowedInService(void);
// The one callback that receives the session's level reports {level in
// tenths of dBm, valid}; null removes it.
struct PERS_LinkLevel;
typedef void DMR_LevelCallback(const PERS_LinkLevel* record);
void DMR_SetLevelCallback(DMR_LevelCallback* callback);

// ---- the service layer of the Tier III payload channel
// The completion of a privacy key request: (failed flag, value).
typedef void DMR_PrivacyKeyCompletion(uint8_t failed, uint32_t value);
// The completion hook: the privacy machine's outcomes as (kind, final):
// kind 1 for a received call's set-up, 0 otherwise (a reception's end);
// final 1 when accepted, 0 when refused.
typedef void DMR_CompletionHook(uint32_t kind, uint8_t final);
// Asks the privacy machine for the key of a transmission (the outputs get
// the selected key's id and type): false when refused at once; otherwise
// the completion follows with (0, IV) once the DSP holds key and IV, or
// (1, 0) when the set-up was abandoned.
bool DMR_RequestPrivacyKey(uint16_t* keyParameter, uint32_t* keyReference, DMR_PrivacyKeyCompletion* completion);
// Forgets the privacy state of a transmission: a pending key request's
// completion is dropped, and transmit privacy still set up is stopped.
void DMR_ResetPrivacy(void);
// Installs the hook (null removes it) and makes the service layer the
// privacy machine's notification: each outcome sets the service state word
// of its kind (1 accepted, 0 refused) and goes on to the hook.
void DMR_InstallCompletionHook(DMR_CompletionHook* hook);
// The payload channel the service layer works on (channel word).
void DMR_NotifyServiceChannel(uint16_t channelWord);
uint16_t DMR_GetServiceChannel(void);
// The two service state words, one per outcome kind (word 1: the last
// received call's privacy was accepted); a reset makes the word 0.
void DMR_ResetServiceState(uint32_t which);
uint32_t DMR_GetServiceState(uint32_t which);
// Whether the service wants the receive-active event while privacy is on:
// true when no completion hook is installed to report the receive.
bool DMR_ServiceAsksRxEvent(void);

// ---- the two service adapters of 0x1CBE ("PERS task"): least forms,
// recorded in the stand-ins' call log (nothing gives them an effect)
void DMR_SvcAdapterKind2(OS_Message* msg);
void DMR_SvcAdapterKind7(OS_Message* msg);

// ---- tests
const DMR_ServicesState* DMR_GetServicesState(void);
void DMR_SetServiceStateForTest(uint32_t which, uint32_t value);
void DMR_ServicesResetForTest(void);
}
