// The protobuf payloads of the message resources and the radio's message
// client: ids, id lists, text schemes and encodings, text send requests and
// text messages with their parties. Each payload is encoded into a heap
// buffer of exactly its size (encoded once to size it, then into the
// buffer); decoders fill fixed records. "PERS task"; no state.
#pragma once

#include <cstdint>

#include <pb.h>

// An encoded payload; owns its heap buffer (API_FreePayload).
struct API_EncodedPayload {
    uint8_t* data;
    uint32_t length;
};

inline constexpr uint32_t API_ID_LIST_MAX = 10;
struct API_IdListValue {
    uint32_t ids[API_ID_LIST_MAX];
    uint16_t count;  // 0..10
};

inline constexpr uint32_t API_TEXT_SCHEMES_MAX = 5;
struct API_TextSchemeList {
    uint32_t kinds[API_TEXT_SCHEMES_MAX];  // text-message scheme kinds
    uint8_t count;
};

inline constexpr uint32_t API_TEXT_ENCODING_ASCII = 1;
struct API_TextEncodingList {
    uint32_t encoding;  // 1 "ASCII"
    uint32_t max_length;
    uint8_t count;  // exactly 1 is supported
};

// Party tables: identity kinds or text-message scheme kinds.
inline constexpr uint32_t API_PARTY_TABLE_NONE = 0;
inline constexpr uint32_t API_PARTY_TABLE_IDENTITY = 1;
inline constexpr uint32_t API_PARTY_TABLE_TEXT = 2;
inline constexpr uint32_t API_PARTY_VALUE_NUMBER = 0;
inline constexpr uint32_t API_PARTY_VALUE_TEXT = 1;
inline constexpr uint32_t API_PARTY_VALUE_BYTES = 15;
inline constexpr uint32_t API_PARTY_DISPLAY_BYTES = 44;
// A party address is formatted into 28 bytes (at most 27 characters).
inline constexpr uint32_t API_PARTY_ADDRESS_BYTES = 28;

struct API_MessageParty {
    uint32_t kind;
    uint32_t table;       // API_PARTY_TABLE_*
    uint32_t value_type;  // API_PARTY_VALUE_NUMBER or _TEXT
    uint32_t number;
    char text[API_PARTY_VALUE_BYTES];        // at most 14 characters
    char display[API_PARTY_DISPLAY_BYTES];   // at most 43 characters
};

inline constexpr uint32_t API_TEXT_MESSAGE_BYTES = 132;
inline constexpr uint32_t API_TEXT_STATE_MAX = 5;
struct API_TextMessageView {
    uint32_t state;  // 0..5
    char text[API_TEXT_MESSAGE_BYTES];
    API_MessageParty to;
    API_MessageParty from;
};

inline constexpr uint32_t API_SEND_TEXT_BYTES = 129;
struct API_TextSendDecoded {
    uint32_t scheme;  // text-message scheme kind, 0 = none
    char value[API_PARTY_VALUE_BYTES];
    char text[API_SEND_TEXT_BYTES];
    uint32_t ascii;
};

// Arguments of the string callbacks.
struct API_SizedString {
    const char* text;
    uint32_t length;
};
struct API_ByteArea {
    char* area;        // capacity + 1 bytes
    uint32_t capacity;
};

extern "C" {
bool API_EncodeToHeap(API_EncodedPayload* out, const void* message, const pb_msgdesc_t* fields);
void API_FreePayload(API_EncodedPayload* payload);

bool API_EncodeId(API_EncodedPayload* out, uint32_t id);
// Stores the id's low 8 bits in out when the field is present.
bool API_DecodeId(uint8_t* out, const uint8_t* data, uint32_t length);
bool API_EncodeIdList(API_EncodedPayload* out, const API_IdListValue* value);
// Ids beyond the tenth are dropped; no data or length 0 fails.
bool API_DecodeIdList(API_IdListValue* out, const uint8_t* data, uint32_t length);
bool API_EncodeTextSchemes(API_EncodedPayload* out, const API_TextSchemeList* list);
bool API_EncodeTextEncodings(API_EncodedPayload* out, const API_TextEncodingList* list);
// No data: true with scheme 0 (the caller refuses it).
bool API_DecodeTextSendRequest(API_TextSendDecoded* out, const uint8_t* data, uint32_t length);
bool API_EncodeTextMessage(API_EncodedPayload* out, const API_TextMessageView* view);
// 1 when name is exactly "ASCII".
uint32_t API_IsAsciiEncoding(const char* name);

// Field callbacks.
bool API_EncodeIdsField(pb_ostream_t* stream, const pb_field_t* field, void* const* arg);
bool API_DecodeIdsField(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool API_EncodeSizedString(pb_ostream_t* stream, const pb_field_t* field, void* const* arg);
bool API_EncodeOptionalString(pb_ostream_t* stream, const pb_field_t* field, void* const* arg);
bool API_DecodeBytes(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool API_EncodeTextSchemesField(pb_ostream_t* stream, const pb_field_t* field, void* const* arg);
bool API_EncodeTextEncodingsField(pb_ostream_t* stream, const pb_field_t* field, void* const* arg);
bool API_EncodeMessageAddress(pb_ostream_t* stream, const pb_field_t* field, void* const* arg);
}
