// Identity addresses and the text helpers every API resource uses around
// them: the ten identity types ("dmr-unit:12", "dmr-all:idz", ...), the
// scheme tables of the status and text messages, the digit check of message
// destinations, the last number of a Location path, and the two protobuf
// string callbacks installed on string fields. "PERS task"; no state.
#pragma once

#include <cstdint>

#include <pb.h>

// Identity types (0: no identity).
inline constexpr uint32_t API_ID_DMR_GROUP = 1;
inline constexpr uint32_t API_ID_DMR_UNIT = 2;
inline constexpr uint32_t API_ID_DMR_ALL_IDL = 3;
inline constexpr uint32_t API_ID_DMR_ALL_IDZ = 4;
inline constexpr uint32_t API_ID_DMR_ALL = 5;
inline constexpr uint32_t API_ID_MPT_GROUP = 6;
inline constexpr uint32_t API_ID_MPT_UNIT = 7;
inline constexpr uint32_t API_ID_MPT_ALL = 8;
inline constexpr uint32_t API_ID_P25_GROUP = 9;
inline constexpr uint32_t API_ID_P25_UNIT = 10;

// Status-message scheme indexes 0..7; 8 is "no scheme".
inline constexpr uint32_t API_STATUS_SCHEME_NONE = 8;
// Area of a scheme address ("%s:%s", cut to 79 characters).
inline constexpr uint32_t API_SCHEME_ADDRESS_BYTES = 80;
// Area of API_CopyDialDigits: at most 137 digits and the terminator.
inline constexpr uint32_t API_DIAL_DIGITS_BYTES = 138;

// The argument of API_DecodeString: text has room for length + 1 bytes; on
// entry length is the most characters accepted, after a successful decode
// the number stored.
struct API_StringBuffer {
    char* text;
    uint32_t length;
};

extern "C" {
// Writes the identity address of type into out (at most size bytes with the
// terminator); an unknown type gives the empty text.
void API_FormatIdentityAddress(char* out, uint32_t size, uint32_t id, uint32_t type);
// Parses an identity address; text is split in place, so pass a copy.
// Unknown: type 0, id 0.
void API_ParseIdentityAddress(char* text, uint32_t* id, uint32_t* type);
// Scheme text of an identity kind of message address records (1..10), or null.
const char* API_IdentityKindName(uint32_t kind);
// "scheme:value" for a status scheme index 0..7 into the 80-byte out; any
// other index writes the empty text and gives false.
bool API_FormatSchemeAddress(const char* value, uint32_t scheme, char* out);
// Text-message scheme kind 1..11 of a name (exact match), 0 when none.
uint32_t API_TextSchemeFromName(const char* name);
// Scheme name of a text-message kind, or null.
const char* API_TextSchemeName(uint32_t kind);
// The decimal value of a path's last element; true only when that element
// is all digits.
bool API_ParseLastPathNumber(const char* path, uint32_t* number);
// Copies value into the 138-byte out when it is digits only and at most 137
// long; otherwise false and out is not written.
bool API_CopyDialDigits(const char* value, char* out);

// Protobuf string callbacks. Encode: the argument is the (modifiable)
// string; a null string writes nothing; bytes of 0x80 or more are sent as
// '_'. Decode: the argument is an API_StringBuffer; too long or non-ASCII
// text fails the decoding.
bool API_EncodeString(pb_ostream_t* stream, const pb_field_t* field, void* const* arg);
bool API_DecodeString(pb_istream_t* stream, const pb_field_t* field, void** arg);
}
