// The trunked application's event handler and core state ("PERS task"):
// the router's handler of application state 2, the start on 0x1429 and the
// orderly end, the transmit state, the call timer, the network's stun
// commands, radio actions in trunked mode, call progress and the
// pre-emption indication. The notification posters (trkapp_posts.h) run in
// the caller's task and only post call-messages into the "PERS task".
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/os_ptr32.h"

#include "trunked_app/trkapp_posts.h"
#include "trunked_app/trkapp_session.h"

struct OS_Message;

// Message numbers handled here.
inline constexpr uint16_t TRKAPP_MSG_ALERT_STEP = 0x1428;   // 12 bytes, u32 step at +8
inline constexpr uint16_t TRKAPP_MSG_START = 0x1429;
inline constexpr uint16_t TRKAPP_MSG_SELECTION = 0x2C24;    // u8 id +8, u8 changed +9
inline constexpr uint16_t TRKAPP_MSG_SYSTEM_TYPE = 0x2C48;
inline constexpr uint16_t TRKAPP_MSG_CAPABILITIES = 0x1C40;
inline constexpr uint16_t TRKAPP_MSG_PREEMPT = 0x1D3B;      // 16 bytes
inline constexpr uint16_t TRKAPP_MSG_CALL_TIMER = 0x1C22;   // 16 bytes
inline constexpr uint16_t TRKAPP_MSG_TRANSMIT = 0x1C72;     // 24 bytes
inline constexpr uint16_t TRKAPP_MSG_CALL_PROGRESS = 0x1D5B; // 16 bytes
inline constexpr uint16_t TRKAPP_MSG_STUN_REQUEST = 0x1C0B;
inline constexpr uint16_t TRKAPP_MSG_RADIO_EVENT_35 = 0x1CD8; // 16 bytes

// The capability record: two 96-byte service descriptors (in memory; the
// operation table pointer at +8 is a 32-bit handle).
inline constexpr uint32_t TRKAPP_CAPABILITY_DESCRIPTOR_SIZE = 96;
inline constexpr uint32_t TRKAPP_CAPABILITY_RECORD_SIZE = 192;

// One service descriptor (in memory). Its operations take the arguments
// of the "PERS task"'s registered request handlers (request 0x1C3C: the
// channel word, the dial text, the request code, ..., the reply address).
using TRKAPP_ServiceOp = uint32_t (*)(uint16_t a, const char* text, uint8_t code, uint8_t b, uint16_t c,
                                      uint16_t d, uint16_t e, uint8_t f, uint8_t node, uint8_t sub_address);
struct TRKAPP_ServiceDescriptor {
    uint32_t number;                        // 0
    uint32_t serviceClass;                  // 4
    OS_Ptr32<const TRKAPP_ServiceOp> ops;   // 8
    uint8_t value;                          // 12
    uint8_t pad13[3];
    uint32_t word16;                        // 16
    uint32_t word20;                        // 20
    uint8_t rest[72];                       // 24, zero
};
static_assert(sizeof(TRKAPP_ServiceDescriptor) == TRKAPP_CAPABILITY_DESCRIPTOR_SIZE);
static_assert(offsetof(TRKAPP_ServiceDescriptor, ops) == 8);
static_assert(offsetof(TRKAPP_ServiceDescriptor, value) == 12);
static_assert(offsetof(TRKAPP_ServiceDescriptor, word20) == 20);

// Number of operations of the table handed to the PERS-side module.
inline constexpr uint32_t TRKAPP_PERS_OPS_COUNT = 11;
using TRKAPP_PersOp = void (*)(uint32_t argument);

// Completion callback of an orderly end.
using TRKAPP_EndCallback = void (*)(void);
// The end hook registered with the "PERS task" host.
using TRKAPP_EndHook = void(TRKAPP_EndCallback callback);

// Settings item 60: the selection id in force at the previous trunked start.
inline constexpr uint32_t TRKAPP_ITEM_START_SELECTION = 60;
// The 28-byte block request of the trunking core: 24 bytes, then the u32
// result callback.
inline constexpr uint32_t TRKAPP_BLOCK_EVENT_SIZE = 28;

extern "C" {
// ---- the "PERS task" router's handler of application state 2
void TRKAPP_HandleMessage(OS_Message* msg);
// A radio action (a, b, action id, value) offered first to the trunked
// application: 1 = handled (result word in *out, initially 0), 0 = left to
// the common handling.
uint32_t TRKAPP_HandleRadioAction(uint8_t a, uint8_t b, uint32_t action, uint32_t value, uint32_t* out);

// The messages of the core state this module consumes itself (transmit
// start and end, the notice requests, the remote answer request, the
// network disable, the alert steps' range): true when consumed. A message
// too short for its fields is not consumed.
bool TRKAPP_HandleCoreMessage(OS_Message* msg);

// ---- notification entry points (any task; payload copied, big-endian)
// Site parameters: four u32 words, the limit in the low half of each.
void TRKAPP_PostSiteParams(const uint8_t* record);
// Stun command: u32 0 stun, 1 revive, 2 kill.
void TRKAPP_PostStunCommand(const uint8_t* record);
// A Tier III transmission started (no record): start and end 100 ms apart.
void TRKAPP_PostTransmitStart(void);
// The trunking core's 28-byte block request, passed to the block request
// handle.
void TRKAPP_PostBlockListEvent(const uint8_t* record);

// ---- the steps the posters' call-messages run in the "PERS task"
// (payload: the copied record)
void TRKAPP_OnIncomingCallMsg(void* payload);
void TRKAPP_OnCallInfoMsg(void* payload);
void TRKAPP_OnModeRequestMsg(void* payload);
void TRKAPP_OnModeRequest8Msg(void* payload);
void TRKAPP_OnSiteParamsMsg(void* payload);
void TRKAPP_OnStunCommandMsg(void* payload);
void TRKAPP_OnAckMsg(void* payload);
void TRKAPP_OnCallProgressMsg(void* payload);
void TRKAPP_OnPeerEventMsg(void* payload);
void TRKAPP_OnTextMessageMsg(void* payload);
// A service event (u32 code): the request manager, the arbiter client and
// the list layer hear of it first.
void TRKAPP_OnServiceEvent(uint32_t code);

// ---- operations of the companions
void TRKAPP_SetPause(uint8_t flag);
uint8_t TRKAPP_GetPause(void);
bool TRKAPP_IsTransmitting(void);
bool TRKAPP_IsCallTimerAtOne(void);
bool TRKAPP_IsOwnerPriority16(void);
void TRKAPP_PostAlertStep(uint32_t value);
// The alert slot deferred while transmitting (3 = none; raised at transmit
// end) and the call-progress alert mark.
uint32_t TRKAPP_GetAlertPendingSlot(void);
void TRKAPP_SetAlertPendingSlot(uint32_t slot);
bool TRKAPP_IsProgressAlertMarkSet(void);
void TRKAPP_ClearProgressAlertMark(void);
void TRKAPP_RequestEnd(TRKAPP_EndCallback callback);
void TRKAPP_RunEndCallback(void);
void TRKAPP_OnOptionsInstalled(uint32_t kind);
const TRKAPP_PersOp* TRKAPP_GetPersOps(void);
void TRKAPP_PostRequestUnlessOwner16(uint32_t a, uint32_t b, uint32_t c, uint32_t d, const char* text, uint32_t e,
                                     uint32_t f, uint32_t g);
// Builds the capability record into out (two descriptors, 192 bytes); 1
// or 2 descriptors present. The system type is the address plan byte
// (1, 8, 32, 64 or 128; any other is a fatal stop); the second descriptor
// comes with the options record's network flags.
uint32_t TRKAPP_BuildCapabilities(TRKAPP_ServiceDescriptor* out);
uint32_t TRKAPP_BuildCapabilitiesFor(TRKAPP_ServiceDescriptor* out, uint8_t systemType, bool secondService);
// Posts 0x2C24 {selection id, selection changed} to the "PERS task".
void TRKAPP_PostSelection(uint8_t selectionId, uint8_t changed);
// The selection-changed mark of this run (start step 1).
bool TRKAPP_IsSelectionChanged(void);
bool TRKAPP_IsReady(void);
// The start of the trunked application (message 0x1429).
void TRKAPP_Start(void);
// The pause flag's PERS-side callback (group-0x1C callback kind 0).
uint8_t TRKAPP_OnPauseCallback(uint32_t argument, uint32_t zero);

// ---- steps in the "PERS task" (the posters' call-messages run these)
// Site parameters (16-byte image: four u32 words).
void TRKAPP_OnSiteParams(const uint8_t* record);
// The configured call timer limits C/D, A and B (read at start).
void TRKAPP_SetConfiguredCallLimits(uint16_t cd, uint16_t a, uint16_t b);
// Starts the call timer with a limit chosen by the caller (0: no limit;
// count up when countUp is set).
void TRKAPP_StartCallTimerWithLimit(uint16_t limit, bool countUp);
void TRKAPP_StopCallTimer(void);
// Mode request r (0 transmission starts, 1 ends, 2, 3 others).
void TRKAPP_OnModeRequest(uint32_t request);
void TRKAPP_OnTransmitStart(void);
// Stun command 0 stun, 1 revive, 2 kill; others ignored.
void TRKAPP_OnStunCommand(uint32_t command);
// Call progress code: 0x1D5B to the MMI (code 11: a transmit indication
// instead; code 10: nothing).
void TRKAPP_OnCallProgress(uint32_t code);
// Call progress code mapped for the MMI (0..8; 0xFF: nothing sent).
uint32_t TRKAPP_MapCallProgress(uint32_t code);

// ---- tests
struct TRKAPP_EventsState {
    uint16_t timerValue;
    uint8_t timerStopped;
    uint8_t timerCountsDown;
    uint8_t timerUnlimited;
    uint8_t transmitting;
    uint8_t holdActive;
    uint8_t releasePending;
    uint16_t limits[4];  // A, B, C, D
    uint32_t alertPendingSlot;
    uint8_t pause;
    uint8_t ready;
    uint8_t progressAlertMark;
    uint8_t selectionChangedMark;
    uint16_t transmitThreshold;
};
// Forgets that item 60 was written in this run.
void TRKAPP_ForgetStartSelectionForTest(void);
void TRKAPP_EventsStateForTest(TRKAPP_EventsState* out);
void TRKAPP_EventsResetForTest(void);
// Forgets the state and timers without deleting them (a test boot starts a
// new heap).
void TRKAPP_EventsForgetForTest(void);
// Expiries of a down-counting limit since the reset.
uint32_t TRKAPP_CallLimitExpiriesForTest(void);
}
