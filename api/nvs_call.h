// The network voice call machine: the one call the network voice service
// carries over the current network bearer. It sends call, talk and release
// requests to the bearer's voice peer, receives the peer's call reports and
// tells the trunked-mode application what happens through the trunking
// notification wrappers. Every step runs in the "PERS task" as a job of the
// network voice job queue.
#pragma once

#include <cstdint>

// The 132-byte call record (a big-endian image): the body of requests to the
// peer and of the peer's call reports.
inline constexpr uint32_t NVS_CALL_RECORD_BYTES = 132;
inline constexpr uint32_t NVS_REC_CALL_ID = 0;
inline constexpr uint32_t NVS_REC_CALLED_TYPE = 4;
inline constexpr uint32_t NVS_REC_CALLED_ID = 8;
inline constexpr uint32_t NVS_REC_CALLING_TYPE = 60;
inline constexpr uint32_t NVS_REC_CALLING_ID = 64;
inline constexpr uint32_t NVS_REC_TEXT = 68;
inline constexpr uint32_t NVS_REC_TEXT_BYTES = 48;
inline constexpr uint32_t NVS_REC_STATE = 116;
inline constexpr uint32_t NVS_REC_EMERGENCY = 117;
inline constexpr uint32_t NVS_REC_BROADCAST = 118;
inline constexpr uint32_t NVS_REC_PRIORITY = 119;
inline constexpr uint32_t NVS_REC_CODE = 120;
inline constexpr uint32_t NVS_REC_REVISION = 124;
inline constexpr uint32_t NVS_REC_FLAG = 128;
inline constexpr uint32_t NVS_REC_IMMEDIATE = 129;

// The identity record (56 bytes): u32 identity type, u32 id, the rest zero.
inline constexpr uint32_t NVS_IDENTITY_BYTES = 56;

// The trunked call request: 52-byte call descriptor (first word 1, third
// word the id), u16 call flags at 52.
inline constexpr uint32_t NVS_CALL_REQUEST_BYTES = 60;
inline constexpr uint32_t NVS_DESCRIPTOR_BYTES = 52;

// Call flags of the trunked call request.
inline constexpr uint16_t NVS_FLAG_EMERGENCY = 0x2000;
inline constexpr uint16_t NVS_FLAG_ALL_CALL = 0x80;
inline constexpr uint16_t NVS_FLAG_GROUP = 0x40;
inline constexpr uint16_t NVS_FLAG_BROADCAST = 0x100;  // together with the group bit
inline constexpr uint16_t NVS_FLAG_PRIORITY = 0x3;

// Call states.
inline constexpr uint32_t NVS_CALL_STOPPED = 0;
inline constexpr uint32_t NVS_CALL_IDLE = 1;
inline constexpr uint32_t NVS_CALL_DIALLING = 2;
inline constexpr uint32_t NVS_CALL_SET_UP = 3;
inline constexpr uint32_t NVS_CALL_OFFERED = 4;
inline constexpr uint32_t NVS_CALL_ANSWERING = 5;
inline constexpr uint32_t NVS_CALL_DECLINING = 6;
inline constexpr uint32_t NVS_CALL_CONNECTED = 7;
inline constexpr uint32_t NVS_CALL_LISTENING = 8;
inline constexpr uint32_t NVS_CALL_TALK_GRANTED = 9;
inline constexpr uint32_t NVS_CALL_TALK_REQUESTED = 10;
inline constexpr uint32_t NVS_CALL_TALK_STOPPING = 11;
inline constexpr uint32_t NVS_CALL_TALKING = 12;
inline constexpr uint32_t NVS_CALL_RELEASING = 13;

// Error reports.
inline constexpr uint32_t NVS_ERR_SECOND_CALL_ID = 413;
inline constexpr uint32_t NVS_ERR_ANSWER_CODE = 1287;
inline constexpr uint32_t NVS_ERR_TALK_CODE = 994;
inline constexpr uint32_t NVS_ERR_TALKER_STATE = 793;
inline constexpr uint32_t NVS_ERR_TALKER_UNANNOUNCED = 775;
inline constexpr uint32_t NVS_ERR_TALKER_CODE = 723;
inline constexpr uint32_t NVS_ERR_RELEASE_STATE = 1220;
inline constexpr uint32_t NVS_ERR_ENDING_STATE = 658;
inline constexpr uint32_t NVS_ERR_ENDING_CODE = 618;
inline constexpr uint32_t NVS_ERR_TALK_OVER_TYPE = 202;
inline constexpr uint32_t NVS_ERR_NO_DIAL_DATA = 522;
inline constexpr uint32_t NVS_ERR_NO_TALK_DATA = 332;
inline constexpr uint32_t NVS_ERR_NO_RELEASE_DATA = 695;
inline constexpr uint32_t NVS_ERR_NO_REPORT_DATA = 942;
inline constexpr uint32_t NVS_ERR_NO_TIMER_DATA = 1241;

extern "C" {
// ---- identities
// Fills the 56-byte identity record from a 52-byte call descriptor and the
// call flags; type 0 when the network or the descriptor gives none.
void NVS_MakeIdentity(uint8_t* identity, const uint8_t* descriptor, uint16_t flags);

// ---- operations of the trunked options record (TRKAPP_RequestOp form)
// Slot 0: the 60-byte call request -> job 1 (nothing in state 0).
uint32_t NVS_OpCall(const void* arg);
// Slot 18: pointer to u32 0 request to talk, 1 stop -> job 5.
uint32_t NVS_OpTalk(const void* arg);
// Release of the call with an end reason -> job 2.
void NVS_SubmitRelease(uint32_t reason);

// ---- job bodies (also called directly by the service control's steps)
void NVS_DialCall(const uint8_t* request);
void NVS_TalkRequest(uint32_t value);
void NVS_ReleaseCall(uint32_t value);
void NVS_EnterCallState(uint32_t state);

// ---- service start and stop
// State 1 and the peer's call reports registered.
void NVS_CallStart(void);
// The peer's call reports unregistered and state 0.
void NVS_CallStopReports(void);
// End reason 2 and state 13 when a call exists.
void NVS_CallAbort(void);
// In states 9 and 12: state 11 (the talk turn ends before the stop).
void NVS_CallStopTalking(void);

// ---- used by the offers
void NVS_CallOffered(const uint8_t* record, uint32_t bearer);
void NVS_RequestTalkPermission(uint32_t answer);
bool NVS_IsCallOffered(void);
bool NVS_IsIdle(void);
bool NVS_IsRunningCall(void);
// True when a call id is set; copies the bearer and the record.
bool NVS_GetCall(uint32_t* bearer, uint8_t* record);
bool NVS_TalkOverAllowed(const uint8_t* record);
uint32_t NVS_GetCallState(void);
uint32_t NVS_GetCallKind(void);
uint32_t NVS_GetEndReason(void);
// The value sent with a talk permission request (the offer's revision).
void NVS_SetAnswerValue(uint32_t value);

// The peer's call report (bearer, 132-byte record), as registered with the
// peer layer: posted to the "PERS task" and dispatched there.
void NVS_OnCallReport(uint32_t bearer, const uint8_t* record);

void NVS_CallResetForTest(void);
}
