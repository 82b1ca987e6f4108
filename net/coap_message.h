// CoAP messages and options (CoAP over UDP, RFC 7252, with Observe and
// block-wise transfer): the in-memory message record and its option list,
// the parser of received datagrams, the serialiser of messages to send, and
// the helpers the resource handlers use (content format, path and query
// options, query values, block-wise payloads).
//
// No task of its own: everything runs in the caller's task (the "PERS task").
// Memory comes from the checked heap. Payloads are limited to 1024 bytes.
//
// Tokens are kept as a 64-bit number (first wire byte = least significant
// byte) together with their wire length: a received token is echoed with
// exactly its bytes (a trailing 0 byte included), and two tokens are the
// same only when number and length agree. Tokens the radio makes itself are
// written in the fewest bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Message types.
inline constexpr uint32_t COAP_TYPE_CON = 0;
inline constexpr uint32_t COAP_TYPE_NON = 1;
inline constexpr uint32_t COAP_TYPE_ACK = 2;
inline constexpr uint32_t COAP_TYPE_RST = 3;

// Codes (class << 5 | detail).
inline constexpr uint32_t COAP_CODE_EMPTY = 0;
inline constexpr uint32_t COAP_METHOD_GET = 1;
inline constexpr uint32_t COAP_METHOD_POST = 2;
inline constexpr uint32_t COAP_METHOD_PUT = 3;
inline constexpr uint32_t COAP_METHOD_DELETE = 4;
inline constexpr uint32_t COAP_CODE_201_CREATED = 65;
inline constexpr uint32_t COAP_CODE_202_DELETED = 66;
inline constexpr uint32_t COAP_CODE_204_CHANGED = 68;
inline constexpr uint32_t COAP_CODE_205_CONTENT = 69;
inline constexpr uint32_t COAP_CODE_400_BAD_REQUEST = 128;
inline constexpr uint32_t COAP_CODE_402_BAD_OPTION = 130;
inline constexpr uint32_t COAP_CODE_403_FORBIDDEN = 131;
inline constexpr uint32_t COAP_CODE_404_NOT_FOUND = 132;
inline constexpr uint32_t COAP_CODE_405_METHOD_NOT_ALLOWED = 133;
inline constexpr uint32_t COAP_CODE_500_INTERNAL_ERROR = 160;
inline constexpr uint32_t COAP_CODE_503_UNAVAILABLE = 163;

// Option numbers.
inline constexpr uint16_t COAP_OPTION_URI_HOST = 3;
inline constexpr uint16_t COAP_OPTION_ETAG = 4;
inline constexpr uint16_t COAP_OPTION_OBSERVE = 6;
inline constexpr uint16_t COAP_OPTION_URI_PORT = 7;
inline constexpr uint16_t COAP_OPTION_LOCATION_PATH = 8;
inline constexpr uint16_t COAP_OPTION_URI_PATH = 11;
inline constexpr uint16_t COAP_OPTION_CONTENT_FORMAT = 12;
inline constexpr uint16_t COAP_OPTION_URI_QUERY = 15;
inline constexpr uint16_t COAP_OPTION_LOCATION_QUERY = 20;
inline constexpr uint16_t COAP_OPTION_BLOCK2 = 23;
inline constexpr uint16_t COAP_OPTION_BLOCK1 = 27;

// The content format every payload of the system carries.
inline constexpr uint16_t COAP_CONTENT_FORMAT_API = 42;
// Largest payload the layer holds.
inline constexpr uint16_t COAP_MAX_PAYLOAD = 1024;

// Results (parse results and those of the other operations).
inline constexpr int32_t COAP_OK = 0;
inline constexpr int32_t COAP_PARSE_DATAGRAM_TOO_SHORT = 2;
inline constexpr int32_t COAP_PARSE_UNKOWN_COAP_VERSION = 3;
inline constexpr int32_t COAP_PARSE_MESSAGE_FORMAT_ERROR = 4;
inline constexpr int32_t COAP_PARSE_TOO_MANY_OPTIONS = 5;  // not produced
inline constexpr int32_t COAP_PARSE_TOO_LONG_OPTION = 6;   // not produced
inline constexpr int32_t COAP_PARSE_TOO_MUCH_PAYLOAD = 7;
inline constexpr int32_t COAP_ERR_ARGUMENT = 10;
inline constexpr int32_t COAP_ERR_OUT_OF_MEMORY = 13;
inline constexpr int32_t COAP_ERR_NOT_FOUND = 15;
inline constexpr int32_t COAP_ERR_BAD_OPTION = 16;
inline constexpr int32_t COAP_ERR_NO_MESSAGE = 20;
inline constexpr int32_t COAP_ERR_BAD_OBSERVE = 21;

// One option: the value bytes lie in the same heap block behind the node.
struct COAP_Option {
    COAP_Option* next;
    uint16_t number;
    uint16_t length;
    uint8_t* value;
};

struct COAP_Message {
    uint8_t separate_buffer;       // 1: payload is a heap block of its own
    uint64_t time_stamp;           // ms when parsed or last sent
    uint32_t type;                 // COAP_TYPE_*
    uint32_t code;                 // class << 5 | detail
    uint16_t message_id;
    uint16_t payload_length;
    uint16_t payload_buffer_size;  // 0 when the payload is owned elsewhere
    uint64_t token;                // first wire byte least significant
    uint8_t token_length;          // the token's wire length, 0..8
    COAP_Option* options;          // ascending numbers, equal ones in insertion order
    uint8_t* payload;
};

// Block1/Block2 option value.
struct COAP_Block {
    uint16_t number;     // option number, 23 or 27
    uint32_t size;       // 16..1024
    uint8_t more;
    uint32_t block;      // block number
};

extern "C" {
// ---- tokens and message ids
// Bytes needed to write a token number: 0 for 0, 1 up to 255, ... up to 8.
uint8_t COAP_TokenLength(uint64_t token);
// A new token for a request of the radio's own (the first is 251).
uint64_t COAP_NextToken(void);
// A new message id (the first is 1; wraps).
uint16_t COAP_NextMessageId(void);
// True when the two messages carry the same token (number and wire length).
bool COAP_TokenEqual(const COAP_Message* a, const COAP_Message* b);

// ---- messages
// Null when length exceeds buffer_size. The token's length is the fewest bytes.
COAP_Message* COAP_NewMessage(uint32_t type, uint32_t code, uint16_t message_id, const void* payload,
                              uint16_t length, uint16_t buffer_size, uint64_t token);
// CON request: ACK with its id; otherwise NON with a new id; its token bytes.
COAP_Message* COAP_NewResponse(const COAP_Message* request, uint32_t code, uint16_t buffer_size);
void COAP_FreeMessage(COAP_Message** message);
int32_t COAP_SetPayloadBytes(COAP_Message* message, const void* data, uint32_t length);
int32_t COAP_SetPayloadText(COAP_Message* message, const char* text);
bool COAP_IsRequest(const COAP_Message* message);
bool COAP_MessageOlderThan(const COAP_Message* message, uint64_t milliseconds);

// ---- options
int32_t COAP_AddOption(COAP_Option** list, uint16_t number, const void* value, uint16_t length);
// 0 when at least one was removed, 1 when none was there.
int32_t COAP_RemoveOptions(COAP_Message* message, uint16_t number);
void COAP_FreeOptions(COAP_Option** list);
int32_t COAP_SetContentFormat(COAP_Message* message, uint16_t format);
int32_t COAP_AddObserveOption(COAP_Message* message, uint32_t value);
int32_t COAP_RemoveObserveOption(COAP_Message* message);
int32_t COAP_ReplaceObserveOption(COAP_Message* message, uint32_t value);
// 0 found, 1 none, 21 longer than 3 bytes.
int32_t COAP_GetObserveValue(const COAP_Message* message, uint32_t* value);
// 0, 15 not present, 4 longer than 3 bytes or szx 7.
int32_t COAP_GetBlockOption(const COAP_Message* message, uint16_t number, COAP_Block* block);
// 0, 16 when the number is neither 23 nor 27.
int32_t COAP_SetBlockOption(COAP_Message* message, const COAP_Block* block);
int32_t COAP_AddUriPath(COAP_Option** list, const char* text);
int32_t COAP_AddLocationPath(COAP_Message* message, const char* text);
int32_t COAP_RemovePathOptions(COAP_Message* message);
bool COAP_UriPathEqual(const COAP_Option* a, const COAP_Option* b);
bool COAP_HasUriQuery(const COAP_Option* list);
bool COAP_HasObserve(const COAP_Option* list);
// True for the options the layer knows (see coap_message.cpp) and for any
// elective (even) option.
bool COAP_IsKnownOption(uint16_t number);
const uint8_t* COAP_GetQueryValue(const COAP_Message* message, const char* prefix, uint8_t* length);
uint32_t COAP_ParseDecimal(const char* digits, uint32_t length);

// ---- payload with block-wise transfer
int32_t COAP_SetPayload(const COAP_Message* request, COAP_Message* response, const void* data,
                        uint32_t length, bool copy);

// ---- wire format
int32_t COAP_ParseDatagram(const uint8_t* bytes, uint32_t length, COAP_Message** message);
uint32_t COAP_EstimateSize(const COAP_Message* message);
uint32_t COAP_SerializeMessage(COAP_Message* message, uint8_t* buffer);

// Tests: the token and message id counters as at power-up.
void COAP_ResetCountersForTest(void);
}
