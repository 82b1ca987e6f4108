// Stand-in until the DMR conventional services and the DMR layer are built:
// the operations call processing uses (they run in the "CP task"): their
// start, the call-layer hook, the send request, the channel block and
// selection, the transmit-key answer, the receive listener, the layer's
// state and hooks, the session parameter and the receivers of the DMR test,
// data-link and service DSP messages.
#pragma once

#include <cstdint>

#include "dmr/services/dmr_svc_session.h"

struct OS_Message;

inline constexpr uint32_t DMR_CHANNEL_BLOCK_BYTES = 224;
inline constexpr uint16_t DMR_NO_CHANNEL = 0xFFFF;
inline constexpr uint32_t DMR_KEY_ANSWER_UNKNOWN = 6;

// The DMR side's constant callbacks record handed to the channel
// activation for networks of kind 6.
struct CP_ChannelCallbacks;

typedef void DMR_RxEventReport(uint16_t a, uint32_t b, uint8_t on);
typedef void DMR_RxDecideHook(uint32_t value);
typedef void DMR_RxActivityHook(void);
// The receive listener (three entries; the activity hook may be null).
struct DMR_RxListener {
    DMR_RxEventReport* event_report;
    DMR_RxDecideHook* decide;
    DMR_RxActivityHook* activity;
};

struct DMR_SelectedChannel {
    uint32_t one;  // 1
    uint32_t channel;
};

using DMR_SessionParam = DMR_SvcSessionParam;

typedef void DMR_Hook(void);

// What the least forms have been told (tests).
struct DMR_ServicesState {
    uint8_t started;
    uint8_t cp_hook_enabled;
    uint8_t pair_byte;             // the last 0x1802 byte
    uint16_t current_channel;      // 0xFFFF: none
    uint32_t watches;
    uint32_t send_requests;
    uint8_t has_rx_listener;
    DMR_RxListener rx_listener;
    uint32_t dsp_messages[91];     // per DSP id (59..72, 87..90)
};

extern "C" {
void DMR_StartConventionalServices(void);
// Message 0x1833: installs (true) or removes the services' call-layer hook.
void DMR_SetCpHookEnabled(bool on);
void DMR_OnRequest1802(uint8_t value);
// Request 0x180A while the radio mode is 3.
void DMR_SendRequest(const OS_Message* msg);
const CP_ChannelCallbacks* DMR_GetChannelUserOps(void);
// Fills the kind-6 block of a channel operating record: the DMR channel
// configuration (DMR_PrepareChannelConfig with the channel and its
// personality, the record's network).
void DMR_LoadChannelBlock(uint16_t channel, uint16_t network, uint8_t block[DMR_CHANNEL_BLOCK_BYTES]);
// Posts the selection to the "CP task", where it becomes the current channel.
void DMR_PostChannelSelected(const DMR_SelectedChannel* selection);
void DMR_ResetCurrentChannel(void);
uint16_t DMR_GetCurrentChannel(void);
// 0, 1, or 6 while not yet known.
uint32_t DMR_GetTxKeyAnswer(void);
void DMR_SetKeyReadyHook(DMR_Hook* hook);
void DMR_ClearKeyReadyHook(void);
void DMR_WatchChannel(void);
// Copied and posted to the "CP task", which keeps it; the clear is posted too.
void DMR_SetRxListener(const DMR_RxListener* listener);
void DMR_ClearRxListener(void);
bool DMR_IsBusyStateOne(void);
bool DMR_IsBusyStateTwo(void);
bool DMR_IsBusyStateThree(void);
bool DMR_IsCountBelowLimit(void);
// The single activity callback (null removes it).
void DMR_SetActivityHook(DMR_Hook* hook);
void DMR_SetLookBackHook(DMR_Hook* hook);
void DMR_ClearLookBackHook(void);
// DSP receivers in the "CP task" (the copied payload).
void DMR_MacTestOnDspMessage(uint32_t id, const void* payload);  // ids 59..71
void DMR_DataLinkOnDsp72(const void* payload);                   // 12 bytes
void DMR_ServiceOnDspMessage(uint32_t id, const void* payload);  // ids 87..90

// ---- least-form state (tests)
const DMR_ServicesState* DMR_GetServicesState(void);
DMR_Hook* DMR_GetActivityHook(void);
DMR_Hook* DMR_GetLookBackHook(void);
// Sets the layer's state word (1..3 busy states) and the counter check.
void DMR_SetLayerStateForTest(uint32_t state, bool count_below_limit);
// Sets the transmit-key answer; an answer other than 6 calls the key-ready
// hook once (the slot is emptied).
void DMR_SetTxKeyAnswerForTest(uint32_t answer);
void DMR_ServicesResetForTest(void);
}
