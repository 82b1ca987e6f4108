// The radio as a client of a peer's message services: two clients of the
// same design, data messages (the bearer's service 10, PeerDataContent) and
// text messages (service 8, PeerTextContent). Each sends one message at a
// time to "messages/send" below the service path and follows its state and
// response, and fetches the messages listed in the peer's
// "messages/received" (observed, renewed every 55 s) into 10 slots per peer,
// hands them to the installed listener and answers them. The back end calls
// the entry points from any task; they post to the "PERS task", where all
// state lives.
#pragma once

#include <cstdint>

inline constexpr uint32_t API_PEER_MSG_DATA = 0;  // data-message client
inline constexpr uint32_t API_PEER_MSG_TEXT = 1;  // text-message client
inline constexpr uint32_t API_PEER_MSG_CLIENTS = 2;
inline constexpr uint32_t API_PEER_MSG_SLOTS = 10;
inline constexpr uint32_t API_PEER_CONTENT_BYTES = 176;

// The message a send hands over (248 bytes): destination identity type
// (u32) at 0 and id at 4, content at 56 (176 bytes), u32 content length at
// 232, u32 data format 1..8 at 236, u32 data kind (2 or 3) or text coding
// (1..7) at 240, byte flag at 244.
inline constexpr uint32_t API_PEER_SEND_BYTES = 248;
// A received message handed to the listener (308 bytes): "to" party at 0,
// "from" party at 56 (56 bytes each: u32 identity type, u32 id, display of
// at most 44 characters), content at 112 (176 bytes), u32 length at 288,
// u32 format at 292, u32 kind or coding at 296, byte flag at 300, u32
// message id at 304.
inline constexpr uint32_t API_PEER_RECEIVED_BYTES = 308;
inline constexpr uint32_t API_PEER_PARTY_BYTES = 56;

// Send results (kind, value): (1, 0) reached its destination; (2, reason)
// failed: 0 unspecified, 2 refused or unknown, 7 busy or no answer, 8
// forbidden; (3, value) the destination's response value.
inline constexpr uint32_t API_PEER_RESULT_DELIVERED = 1;
inline constexpr uint32_t API_PEER_RESULT_FAILED = 2;
inline constexpr uint32_t API_PEER_RESULT_RESPONSE = 3;

typedef void API_PeerMsgListener(uint32_t bearer, const uint8_t* message);  // 308 bytes
typedef void API_PeerMsgResult(uint32_t kind, uint32_t value);

extern "C" {
// Entry points (post to the "PERS task").
void API_PeerMsgInstallListener(uint32_t client, API_PeerMsgListener* listener);
void API_PeerMsgInstallResult(uint32_t client, API_PeerMsgResult* result);
void API_PeerMsgStartReceiving(uint32_t client, uint32_t bearer, bool on);
void API_PeerMsgAnswer(uint32_t client, uint32_t bearer, uint32_t id, bool respond, uint32_t value);
void API_PeerMsgStartSend(uint32_t client, uint32_t bearer, const uint8_t* message);  // 248 bytes
void API_PeerMsgStartCancel(uint32_t client, uint32_t bearer);
void API_PeerMsgStartReset(uint32_t client);

void API_PeerMsgResetForTest(void);
}
