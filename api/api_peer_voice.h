// The voice client of network bearers: when a network bearer carries the
// radio's voice, the radio drives that peer's voice service (the bearer's
// service 3) as a CoAP client: it dials through "%s/dialler", follows the
// sessions it takes part in ("%s/sessions/N" and their talker), the peer's
// talk state and session list, answers and leaves calls through their
// membership, and presses and releases the peer's talk intent. Every
// outcome is a report code in a 132-byte call record handed to the network
// voice service (the bearers' voice-result report, a membership request's
// own callback, or the call-list report). Entry points post to the "PERS
// task", where all state lives.
#pragma once

#include <cstdint>

#include "api/api_bearers.h"

// The 132-byte call record: u32 call id at 0, called identity type and id at
// 4 and 8, calling identity type and id at 60 and 64, text at 68 (48 bytes),
// call-state byte at 116, emergency 117, broadcast 118, priority 119, u32
// report code at 120, u32 revision at 124, flag at 128, immediate-answer
// flag at 129.
inline constexpr uint32_t API_PEER_CALL_RECORD_BYTES = API_VOICE_RECORD_BYTES;
inline constexpr uint32_t API_PEER_CALL_ID = 0;
inline constexpr uint32_t API_PEER_CALL_CALLED_TYPE = 4;
inline constexpr uint32_t API_PEER_CALL_CALLED_ID = 8;
inline constexpr uint32_t API_PEER_CALL_CALLING_TYPE = 60;
inline constexpr uint32_t API_PEER_CALL_CALLING_ID = 64;
inline constexpr uint32_t API_PEER_CALL_STATE = 116;
inline constexpr uint32_t API_PEER_CALL_EMERGENCY = 117;
inline constexpr uint32_t API_PEER_CALL_BROADCAST = 118;
inline constexpr uint32_t API_PEER_CALL_PRIORITY = 119;
inline constexpr uint32_t API_PEER_CALL_CODE = 120;
inline constexpr uint32_t API_PEER_CALL_REVISION = 124;
inline constexpr uint32_t API_PEER_CALL_IMMEDIATE = 129;

inline constexpr uint32_t API_TRACKED_CALLS = 10;
inline constexpr uint32_t API_LISTED_SESSIONS = 5;

// A membership answer's own report: the record carries the call id and code.
typedef void API_MembershipResultFn(uint32_t bearer, uint32_t value, const uint8_t* record);
// The call list of a bearer: records is a heap array the function owns
// (OS_Free).
typedef void API_CallListReportFn(uint32_t bearer, uint8_t* records, uint32_t count);

extern "C" {
void API_PostVoiceClientStart(void);
void API_PostDial(uint32_t bearer, const uint8_t* record);  // 132 bytes
void API_PostMembershipAnswer(uint32_t bearer, uint32_t call_id, uint32_t value, uint32_t call_state,
                              API_MembershipResultFn* callback);
void API_PostLeaveCall(uint32_t bearer, uint32_t call_id);
void API_PostTalkIntent(uint32_t bearer, uint32_t call_id, bool release);
void API_PostTalkObservation(uint32_t bearer, bool start);
void API_PostSessionListObservation(uint32_t bearer, bool start);
void API_SetCallListReport(API_CallListReportFn* fn);

// "PERS task".
bool API_GetTrackedCallRecord(uint32_t call_id, uint8_t* out);
void API_ClearTalkCall(uint32_t bearer);
// The result callback of the dial POST.
void API_OnDialResult(const uint8_t* payload, uint16_t length, const API_ResponseInfo* info, uint32_t user,
                      uint32_t code);

void API_PeerVoiceResetForTest(void);
}
