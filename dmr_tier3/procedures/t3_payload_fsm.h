// The Tier III payload-channel machine: carries one call on its traffic
// channel from an accepted channel grant until the radio has left the
// channel again (tuning, following the call, the radio's own transmissions,
// release). Table-driven (FsmTable), 21 states and 23 events; runs in the
// "CP task" while call control is in its call state "Payload".
#pragma once

#include <cstdint>

#include "dmr_tier3/pdu/t3_pdu_io.h"

struct T3_CallRecord;

// Error report numbers of this module.
inline constexpr uint32_t T3_ERR_FSM_INVALID = 460;       // an invalid transition (state, event)
inline constexpr uint32_t T3_ERR_FSM_NO_STOP_DONE = 509;  // stop completion without a callback
inline constexpr uint32_t T3_ERR_FSM_SERVICE_CODE = 822;  // unknown service-request code
inline constexpr uint32_t T3_ERR_FSM_NULL_GRANT = 1990;   // a grant without its record

// Dispatches kept in the history ring.
inline constexpr uint32_t T3_FSM_HISTORY = 16;

// The loss reason word: none pending.
inline constexpr uint32_t T3_LOSS_NONE = 7;

extern "C" {

// States of the payload-channel machine.
enum : uint32_t {
    T3_PST_IDLE = 0,
    T3_PST_GOTO_CHANNEL = 1,
    T3_PST_GOTO_WAIT = 2,
    T3_PST_ON_CHANNEL = 3,
    T3_PST_CHANNEL_IDLE = 4,
    T3_PST_CHANNEL_HANG = 5,
    T3_PST_RECEIVING = 6,
    T3_PST_TX_REQUEST = 7,
    T3_PST_TX_PREPARE = 8,
    T3_PST_TX_GRANTED = 9,
    T3_PST_TRANSMITTING = 10,
    T3_PST_LEAVING = 11,
    T3_PST_RELEASING = 12,
    T3_PST_RELEASED = 13,
    T3_PST_TX_ENDING = 14,
    T3_PST_TX_END_WAIT = 15,
    T3_PST_STOPPED = 16,
    T3_PST_TX_ABORT = 17,
    T3_PST_HANDOVER_RELEASE = 18,
    T3_PST_HANDED_OVER = 19,
    T3_PST_RETURN = 20,
};

// Events of the payload-channel machine.
enum : uint32_t {
    T3_PEV_START = 0,
    T3_PEV_LEAVE_DONE = 1,
    T3_PEV_CHANNEL_LOST = 2,
    T3_PEV_CHANNEL_WAIT = 3,
    T3_PEV_CHANNEL_READY = 4,
    T3_PEV_CHANNEL_RELEASED = 5,
    T3_PEV_STOP = 6,
    T3_PEV_TX_SYNCED = 7,
    T3_PEV_TX_OK = 8,
    T3_PEV_TX_REFUSED = 9,
    T3_PEV_TX_FAILED = 10,
    T3_PEV_TX_CANCEL = 11,
    T3_PEV_TX_START = 12,
    T3_PEV_HANDOVER = 13,
    T3_PEV_RETURN_FINISHED = 14,
    T3_PEV_RX_START = 15,
    T3_PEV_RX_END = 16,
    T3_PEV_LEAVE = 17,
    T3_PEV_GRANT = 18,
    T3_PEV_TICK_EXPIRED = 19,
    T3_PEV_CONTINUE = 20,
    T3_PEV_TX_PREPARE = 21,
    T3_PEV_CALL_CONFIRMED = 22,
};
// The last-event word outside a dispatch.
inline constexpr uint32_t T3_PEV_NONE = 24;

// ---- driving the machine

// Dispatches one event (dropped while the machine does not run).
void T3_FsmDispatch(uint32_t event);
// Makes the machine record when there is none (state 0), clears the module
// flags and raises START.
void T3_CallFsmStart(void);
// Asks the machine to stop; `done` runs (as a call-message in the "CP
// task") once it has stopped.
void T3_CallFsmRequestStop(void (*done)(uint32_t));
// An accepted channel grant (copied).
void T3_CallFsmOnGrant(const T3_CallRecord* grant);
// A transmit request: kind 0 talk, 2 on behalf of call control, anything
// else cancels. Returns 0 when taken, 2 when refused.
uint32_t T3_CallTxRequest(const uint32_t* kind);
// Leaves the channel (a hand-over back to the control channel when the call
// permits it while receiving).
void T3_CallLeave(void);
// The channel or the call was lost while tuning or in the call.
void T3_CallAbandon(void);
// The transmit interrupt hands the call over (or ends at once on an idle or
// hanging channel).
void T3_CallTxInterruptHandover(void);
// A receive indication from the payload PDU consumer: endFlag set ends the
// reception, clear starts it; `lcId` is the decoded link control's id and
// `fields` its field struct (ids 0, 1, 9, 10 carry the talker: a
// T3_LcVoiceFields). `fields` may be null.
void T3_OnReceiveIndication(uint8_t endFlag, uint32_t lcId, const void* fields);
// A control PDU arrived on the channel: ends a reception.
void T3_OnReceiveEndIndication(void);
// The end of call control's channel return with its code.
void T3_ServiceRequest(uint32_t code);
// The talker of the channel ({address format, address}); posts it when it
// changes.
void T3_SetTalker(T3_AddressPair talker);
// The talker's alias (kind 4 or 7), posted when a talker is stored.
void T3_SetTalkerAlias(const char* text, uint32_t length, uint32_t kind);
// The second hang countdown: 1 restarts it at the hang time (not for a data
// call), 0 clears it.
void T3_RestartSecondHang(uint8_t restart);
// The 1000 ms tick (runs in the "CP task").
void T3_CallTick(void);

// ---- completions
void T3_OnChannelStatus(const uint32_t* status);
void T3_OnTickReport(uint32_t code);
void T3_OnTxRequestResult(uint32_t result);
void T3_OnTxPrepareResult(uint32_t result);

// ---- views and setters
uint32_t T3_GetCallFsmState(void);
// The current call record (zero before the first call).
const T3_CallRecord* T3_GetCurrentCallRecord(void);
bool T3_CallFsmIsTransmitting(void);
// Above T3_PST_CHANNEL_IDLE, or the machine does not run.
bool T3_CallFsmAboveChannelIdle(void);
uint8_t T3_CallFsmFirstEntry(void);
uint8_t T3_CallFsmTalkInhibited(void);
uint8_t T3_CallFsmLateReport(void);
uint8_t T3_CallFsmAliasPending(void);
uint8_t T3_CallFsmChannelActive(void);
void T3_CallFsmSetServiceEnd(uint8_t on);
void T3_CallFsmSetLateEntry(uint8_t on);
void T3_CallFsmSetChannelLost(uint8_t on);
// The shared talk-permitted byte (1: the radio may request to transmit).
void T3_SetTalkPermitted(uint8_t on);
uint8_t T3_GetTalkPermitted(void);
// The shared loss reason (T3_LOSS_NONE: none pending).
void T3_SetLossReason(uint32_t reason);
uint32_t T3_GetLossReason(void);
// The radio's own emergency call is current.
bool T3_IsOwnEmergencyCall(void);
// The current call uses this channel word / is a group call to `target`
// (both false in T3_PST_IDLE or while not running).
bool T3_CallFsmMatchesChannel(uint16_t channelWord);
bool T3_CallFsmMatchesGroup(uint32_t target);

// The last dispatches that changed the state or were refused (oldest
// first): how many are kept, and entry i's code (the state entered, or the
// refusal code of the table).
uint32_t T3_CallFsmHistoryCount(void);
uint32_t T3_CallFsmHistoryState(uint32_t i);

// ---- tests
void T3_CallFsmClearHistoryForTest(void);
// Back to the state at system start.
void T3_CallFsmForgetForTest(void);
// Runs the machine in `state` with `record` as its current call (null:
// zeroes), without entry actions.
void T3_CallFsmPlaceForTest(uint32_t state, const T3_CallRecord* record);
// Places the machine in a state keeping its call / gives it a call (null:
// zeroes) keeping its state.
void T3_CallFsmSetStateForTest(uint32_t state);
void T3_CallFsmSetCallForTest(const T3_CallRecord* record);
}
