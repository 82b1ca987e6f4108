// Voice sessions: every voice call the radio takes part in is a session
// resource "voice/v0/sessions/%02x" with its "membership" (answer or leave
// the call) and "talker" (who talks now); "voice/v0/sessions/active" points
// at the active one. Ended sessions stay readable in an archive of four; the
// oldest is dropped (its resources removed, observers told) when a fifth
// would be archived. Calls are learnt from the indications the "PERS task"
// offers (call record 0x1C13, events 0x1C0F, end 0x1C14, talker 0x1C20,
// transmit state 0x1C72, ...) and from the audio-output hook; calls heard or
// made without a call record become pseudo-sessions. "PERS task", except
// the audio-output hook, which runs in the "CP task" and only posts.
//
// The call record (API_CallRecord, 616 bytes, big-endian image) is read at
// these byte positions: call type u32 at 4, call class u32 at 16, address
// type u32 at 24, call flags u16 at 28, direction u32 at 32 (1 incoming),
// session key at 36, the calling party at 60, the called party at 244 (both
// 184-byte blocks opening with a party block), the local party block at 516,
// the channel u16 at 604, the receive-path selector u32 at 608 and the
// local-transmission flag at 612.
#pragma once

#include <cstdint>

#include "net/coap_server.h"

struct OS_Message;

inline constexpr uint16_t API_MSG_SESSION_STATUS = 0x1C0F;
inline constexpr uint16_t API_MSG_SESSION_RECORD = 0x1C13;
inline constexpr uint16_t API_MSG_SESSION_ACTION = 0x1C15;
inline constexpr uint16_t API_MSG_CALL_ENDED = 0x1C14;
inline constexpr uint16_t API_MSG_TALKER_INFO = 0x1C20;
inline constexpr uint16_t API_MSG_TRANSMIT_STATE = 0x1C72;
inline constexpr uint16_t API_MSG_CURRENT_CHANNEL = 0x1C84;
inline constexpr uint16_t API_MSG_EMERGENCY_STATE = 0x1C89;
inline constexpr uint16_t API_MSG_RADIO_STATE = 0x1CCB;

// Sizes copied from the indications (message bytes, header included).
inline constexpr uint32_t API_SESSION_STATUS_BYTES = 32;
inline constexpr uint32_t API_SESSION_RECORD_BYTES = 632;
inline constexpr uint32_t API_CALL_ENDED_BYTES = 16;
inline constexpr uint32_t API_TALKER_INFO_BYTES = 400;
inline constexpr uint32_t API_TRANSMIT_STATE_BYTES = 24;
inline constexpr uint32_t API_CURRENT_CHANNEL_BYTES = 32;
inline constexpr uint32_t API_EMERGENCY_STATE_BYTES = 28;
inline constexpr uint32_t API_RADIO_STATE_BYTES = 20;
inline constexpr uint32_t API_SESSION_ACTION_BYTES = 20;

// The call record and its party blocks.
inline constexpr uint32_t API_CALL_RECORD_BYTES = 616;
namespace apirec {
inline constexpr uint32_t kType = 4;
inline constexpr uint32_t kClass = 16;
inline constexpr uint32_t kAddressType = 24;
inline constexpr uint32_t kFlags = 28;
inline constexpr uint32_t kDirection = 32;
inline constexpr uint32_t kKey = 36;
inline constexpr uint32_t kCalling = 60;
inline constexpr uint32_t kCalled = 244;
inline constexpr uint32_t kLocal = 516;
inline constexpr uint32_t kChannel = 604;
inline constexpr uint32_t kReceivePath = 608;
inline constexpr uint32_t kLocalTransmit = 612;
// A party block (88 bytes): name length, name (44 characters), numeric id,
// number length, number (14 characters; 34 in a talker block, running over
// the telephone-number bytes), telephone-number length, telephone number.
inline constexpr uint32_t kPartyBytes = 88;
inline constexpr uint32_t kNameLength = 0;
inline constexpr uint32_t kName = 1;
inline constexpr uint32_t kNameMax = 44;
inline constexpr uint32_t kId = 48;
inline constexpr uint32_t kNumberLength = 52;
inline constexpr uint32_t kNumber = 53;
inline constexpr uint32_t kNumberMax = 14;
inline constexpr uint32_t kTalkerNumberMax = 34;
inline constexpr uint32_t kPhoneLength = 68;
inline constexpr uint32_t kPhone = 69;
// A talker block: the 400-byte image of indication 0x1C20 (header
// included): the party block at 20, the valid word at 16, the emergency
// flag at 388 and the channel u16 at 396.
inline constexpr uint32_t kTalkerBytes = 400;
inline constexpr uint32_t kTalkerValid = 16;
inline constexpr uint32_t kTalkerParty = 20;
inline constexpr uint32_t kTalkerEmergency = 388;
inline constexpr uint32_t kTalkerChannel = 396;
}  // namespace apirec

// Call flags.
inline constexpr uint16_t API_CALL_FLAG_EMERGENCY = 1u << 3;
inline constexpr uint16_t API_CALL_FLAG_GROUP = 1u << 5;
inline constexpr uint16_t API_CALL_FLAG_ALL = 1u << 7;
inline constexpr uint16_t API_CALL_FLAG_TALKER = 1u << 14;

// Session status codes (as SIP response codes).
inline constexpr uint32_t API_SESSION_SETUP = 100;
inline constexpr uint32_t API_SESSION_RINGING = 180;
inline constexpr uint32_t API_SESSION_CONNECTED = 200;
inline constexpr uint32_t API_SESSION_BUSY = 486;
inline constexpr uint32_t API_SESSION_ENDED = 487;

inline constexpr uint32_t API_SESSION_ARCHIVE = 4;
inline constexpr uint32_t API_SESSION_PATH_BYTES = 81;
inline constexpr uint32_t API_NOTIFY_INTERVAL_S = 15;

// Reports.
inline constexpr uint32_t API_ERR_NO_SESSION = 2321;
inline constexpr uint32_t API_ERR_MEMBERSHIP_PATH = 2322;

// The state of a session beside its call record.
struct API_VoiceState {
    COAP_Resource* session;
    COAP_Resource* membership;
    COAP_Resource* talker;
    int32_t key;  // -1: no active session
    char path[API_SESSION_PATH_BYTES];
    uint32_t membership_state;  // 0 not joined, 1 joined, 2 left
    uint32_t status;
    uint8_t pseudo;
};

// A session: its call record and its state.
struct API_VoiceSession {
    uint8_t record[API_CALL_RECORD_BYTES];
    API_VoiceState state;
};

extern "C" {
// The voice service's listener: talk, sessions, dialler, in this order.
void API_VoiceListener(OS_Message* msg);
// Copies the session indications into "PERS task" call-messages.
void API_SessionListener(OS_Message* msg);
// "voice/v0/sessions/active", the audio-output hook and the archive.
void API_StartActiveSessions(void);

COAP_Handler API_HandleActiveSessionGet;
COAP_Handler API_HandleSessionGet;
COAP_Handler API_HandleMembership;
COAP_Handler API_HandleTalkerGet;

// Called by call processing ("CP task") with the path code and the state
// and mask words; posts them to the "PERS task".
void API_AudioOutputHook(uint32_t path, const uint16_t* state, const uint16_t* mask);
// "PERS task": the receive flag from the audio-output values.
void API_OnAudioOutput(uint32_t path, uint16_t state, uint16_t mask);

// The session a request's (or an observer's) path names: the active one for
// the active session's or talker's path, else an archived one by its
// session path. False when none.
bool API_GetVoiceSession(const COAP_Option* request_path, API_VoiceSession* out);
void API_NotifyActiveSession(void);
void API_NotifyActiveTalker(void);
// Posts 0x1C15 {action, 0, key} to the "PERS task".
void API_PostSessionAction(uint32_t action, uint8_t key);

// ---- inspection and tests
const API_VoiceState* API_GetActiveVoiceState(void);
const uint8_t* API_GetActiveCallRecord(void);
uint32_t API_GetArchivedSessionCount(void);
bool API_IsReceiving(void);
void API_SessionsResetForTest(void);
}
