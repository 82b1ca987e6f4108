// Talk and dialling, the voice service beside its sessions:
// "voice/v0/talk" says whether connected equipment may talk now (TalkState:
// 1 idle, 2 waiting, 3 talking, 4 ended by the radio),
// "voice/v0/talk/intent" presses (PUT) and releases (DELETE) the radio's
// press-to-talk, and "voice/v0/dialler" lists the dial schemes of the radio
// (GET) and places a call to an address (POST, answered once the radio
// answered the dial request). A held intent that does not reach talking
// within 5 s is ended. The voice start creates these and the session
// resources. "PERS task"; the intent timer's expiry only posts.
#pragma once

#include <cstdint>

#include "net/coap_server.h"

struct OS_Message;

inline constexpr uint16_t API_MSG_INTENT_END = 0x1C17;
inline constexpr uint16_t API_MSG_VOICE_DIAL = 0x1C3C;
inline constexpr uint16_t API_MSG_VOICE_DIAL_ANSWER = 0x1C3D;
inline constexpr uint16_t API_MSG_DIAL_SCHEMES = 0x1C40;
inline constexpr uint16_t API_MSG_SETUP_NEEDED = 0x1C6A;
inline constexpr uint16_t API_MSG_CALL_STATE = 0x1C70;
inline constexpr uint16_t API_MSG_PTT_PREPARE = 0x1CE0;
inline constexpr uint16_t API_MSG_PTT = 0x1D5D;

inline constexpr uint32_t API_INTENT_END_BYTES = 24;
inline constexpr uint32_t API_VOICE_DIAL_BYTES = 172;
inline constexpr uint32_t API_VOICE_DIAL_ANSWER_BYTES = 20;
inline constexpr uint32_t API_DIAL_SCHEMES_BYTES = 104;
inline constexpr uint32_t API_CALL_STATE_BYTES = 28;
inline constexpr uint32_t API_PTT_BYTES = 20;

// The sub-address of the voice service's requests and of their answers.
inline constexpr uint8_t API_VOICE_SUB_ADDRESS = 1;

// Talk states.
inline constexpr uint32_t API_TALK_IDLE = 1;
inline constexpr uint32_t API_TALK_WAITING = 2;
inline constexpr uint32_t API_TALK_TALKING = 3;
inline constexpr uint32_t API_TALK_ENDED = 4;
inline constexpr uint32_t API_INTENT_TIMEOUT_MS = 5000;

inline constexpr uint32_t API_DIAL_SCHEMES_MAX = 11;
inline constexpr uint32_t API_DIAL_ADDRESS_MAX = 137;
inline constexpr uint32_t API_DIAL_STRING_MAX = 137;
inline constexpr uint8_t API_DIAL_NONE_PENDING = 0xFF;

typedef bool API_DialValidator(const char* text);

extern "C" {
// Talk, sessions, dialler (each resource created once; a second start is a
// fatal stop).
void API_StartVoice(void);
void API_StartTalk(void);
void API_StartDialler(void);
// Listeners called by API_VoiceListener.
void API_TalkListener(OS_Message* msg);
void API_DiallerListener(OS_Message* msg);

COAP_Handler API_HandleTalkGet;
COAP_Handler API_HandleTalkIntent;
COAP_Handler API_HandleDialler;

// The active session reached status 200 / the active call ended.
void API_OnCallConnected(void);
void API_OnCallGone(void);
// Copies "voice/v0" into out (size bytes).
void API_GetVoiceBasePath(char* out, uint32_t size);
// The digit check of trunked dial strings (null: none).
void API_SetDialValidator(API_DialValidator* validator);

uint32_t API_GetTalkState(void);
// 0 for the talk service's notification; 13 out of memory.
int32_t API_UpdateTalk(void);
// Decodes a DialRequest and posts its dial request 0x1C3C: 4.00 into the
// response (READY) or NOT_READY once posted.
int32_t API_PostDialRequest(const COAP_Message* request, COAP_Message* response);
// Into out (138 bytes): the trunked dial string of value with the request's
// priority or emergency prefix; false when refused.
bool API_BuildTrunkedDialString(uint32_t priority, bool emergency, const char* value, char* out, bool group);

// ---- inspection and tests
uint8_t API_GetPendingDialSequence(void);
void API_TalkResetForTest(void);
}
