// The dial-string data call: request 0x2803 (channel, dial string) becomes
// call processing's request 0x1809 of payload kind 13 through the request
// slots; once call processing reports it sent after accepting it the call
// is recorded (0x1C13), the application hears {2, 0} and the channel's data
// session starts. A kind-14 request releases it. One call at a time; its
// state is five module bytes and the 184-byte dialled party block. Runs in
// the "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t RDS_MSG_DIAL_REQUEST = 0x2803;
inline constexpr uint32_t RDS_DIAL_PARTY_BYTES = 184;
inline constexpr uint32_t RDS_DIAL_STRING_MAX = 114;  // characters other than spaces
inline constexpr uint32_t RDS_DIAL_SHORT_TEXT_MAX = 14;
inline constexpr uint32_t RDS_DIAL_NAME_MAX = 44;
// Party block offsets.
inline constexpr uint32_t RDS_PARTY_NAME_LENGTH = 0;
inline constexpr uint32_t RDS_PARTY_NAME = 1;
inline constexpr uint32_t RDS_PARTY_ID = 48;
inline constexpr uint32_t RDS_PARTY_SHORT_LENGTH = 52;
inline constexpr uint32_t RDS_PARTY_SHORT = 53;
inline constexpr uint32_t RDS_PARTY_DIAL_LENGTH = 68;
inline constexpr uint32_t RDS_PARTY_DIAL = 69;

struct RDS_DialCallView {
    uint8_t active;
    uint8_t release_pending;
    uint8_t accepted;
    uint8_t pending_byte;
    uint16_t channel;
    uint8_t party[RDS_DIAL_PARTY_BYTES];
};

extern "C" {
void RDS_HandleDialRequest(OS_Message* msg);  // 0x2803
void RDS_StartDialCall(uint16_t channel, const char* dial_string);
uint8_t RDS_EndDialCall(void);
uint8_t RDS_GetDialCallParty(uint8_t* party184);
uint8_t RDS_IsDialCallActive(void);
void RDS_SetDialCallActive(void);
void RDS_ClearDialCallActive(void);
void RDS_ResetDialCallFlags(void);
// ---- tests
void RDS_GetDialCallView(RDS_DialCallView* out);
void RDS_ResetDialCall(void);
}
