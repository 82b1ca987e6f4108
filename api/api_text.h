// The text message resources "text-msg/v0": connected equipment sends a
// short text (one pending send at a time) and reads the last ten texts the
// radio received. A send becomes a text-send request (0x1D54) or, on
// trunked systems, a dial string (0x1C3C); its result comes back as 0x1C48
// or 0x1C3D. The module follows what the current channel allows (the text
// system kind, the maximum length, the own address texts) from the radio's
// indications. The received texts and the pending send persist in settings
// item 0 as one big-endian image. Everything runs in the "PERS task".
#pragma once

#include <cstdint>

#include "net/coap_server.h"

struct OS_Message;

inline constexpr uint32_t API_TEXT_RECORD_BYTES = 184;
inline constexpr uint32_t API_TEXT_STORE_MAX = 10;
inline constexpr uint32_t API_TEXT_ITEM = 0;  // settings item index (id 222)
inline constexpr uint32_t API_TEXT_IMAGE_BYTES = 2028;
inline constexpr uint32_t API_TEXT_MAX_LENGTH = 128;
inline constexpr uint32_t API_TEXT_PARTY_BYTES = 15;
inline constexpr uint32_t API_TEXT_UNIT_BYTES = 9;

// Record states.
inline constexpr uint32_t API_TEXT_NONE = 0;
inline constexpr uint32_t API_TEXT_IN_PROGRESS = 1;
inline constexpr uint32_t API_TEXT_DELIVERED = 2;
inline constexpr uint32_t API_TEXT_QUEUED = 3;
inline constexpr uint32_t API_TEXT_FAILED = 4;
inline constexpr uint32_t API_TEXT_RECEIVED = 5;

// Messages.
inline constexpr uint16_t API_MSG_TEXT_SEND = 0x1D54;
inline constexpr uint32_t API_TEXT_SEND_BYTES = 168;
inline constexpr uint16_t API_MSG_DIAL_STRING = 0x1C3C;
inline constexpr uint32_t API_DIAL_STRING_BYTES = 172;
inline constexpr uint16_t API_MSG_TEXT_LIMITS = 0x1C18;
inline constexpr uint16_t API_MSG_DIAL_ANSWER = 0x1C3D;
inline constexpr uint16_t API_MSG_TEXT_SCHEMES = 0x1C40;
inline constexpr uint16_t API_MSG_SEND_RESULT = 0x1C48;
inline constexpr uint16_t API_MSG_TEXT_CHANNEL = 0x1C84;
inline constexpr uint16_t API_MSG_TEXT_RECEIVED = 0x1D5C;
// The API's sub-address in the node address block.
inline constexpr uint8_t API_SUB_ADDRESS = 6;

// One text (the pending send or a received one); stored as the 184-byte
// big-endian image of API_EncodeTextRecord.
struct API_TextRecord {
    uint32_t id;
    uint32_t state;
    char to[API_TEXT_PARTY_BYTES];    // at most 14 characters
    char from[API_TEXT_PARTY_BYTES];  // at most 14 characters
    char text[API_TEXT_MAX_LENGTH + 1];
    uint32_t encoding;   // 1 "ASCII"
    uint16_t channel;    // 0xFFFE trunked
    uint32_t scheme;     // text-message scheme kind
    uint32_t unit_word;  // received: the indication's address kind
};

extern "C" {
// Creates the four resources, the store, and loads the settings image.
void API_StartTextMessages(void);
// Once the API is active: takes 0x1C18, 0x1C3D, 0x1C40, 0x1C48, 0x1C84
// and 0x1D5C into call-messages for the "PERS task"; ignores the rest.
void API_TextListener(OS_Message* msg);

int32_t API_HandleTextRoot(COAP_Message* request, COAP_Message* response);
int32_t API_HandleTextSend(COAP_Message* request, COAP_Message* response);
int32_t API_HandleTextReceived(COAP_Message* request, COAP_Message* response);
int32_t API_HandleTextLatest(COAP_Message* request, COAP_Message* response);
int32_t API_NotifyTextReceived(COAP_Observer* observer, COAP_Message* response);
int32_t API_NotifyTextLatest(COAP_Observer* observer, COAP_Message* response);

// Answer builders (request null from the notifiers).
int32_t API_TextListGet(const COAP_Message* request, COAP_Message* response);
int32_t API_TextLatestGet(const COAP_Message* request, COAP_Message* response);
int32_t API_TextRecordGet(const COAP_Message* request, COAP_Message* response, uint32_t id);
int32_t API_TextSendStateGet(const COAP_Message* request, COAP_Message* response);

void API_LoadTextStore(void);
void API_SaveTextStore(void);
// The own unit id text read again from the current channel's configuration
// (a configuration reload).
void API_ReloadTextConfig(void);
// The text system kind: 4 when the current channel's linked kind is 6,
// else 3 (channels reported in DMR mode).
uint32_t API_SetTextKindFromChannel(void);

// The settings image of one record (184 bytes).
void API_EncodeTextRecord(const API_TextRecord* record, uint8_t* out);
void API_DecodeTextRecord(const uint8_t* in, API_TextRecord* record);

// ---- inspection and tests
const API_TextRecord* API_GetPendingText(void);
uint32_t API_GetTextSystemKind(void);
uint32_t API_GetTextMaxLength(void);
const char* API_GetOwnUnitText(void);
uint32_t API_GetStoredTextCount(void);
// Forgets the resources, the store and every channel fact.
void API_TextResetForTest(void);
}
