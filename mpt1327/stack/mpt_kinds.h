// The MPT1327 codeword kinds: the constant kind table that recognises a
// received 48-bit information field, the descriptors that say which bit
// fields it carries, where they go in the decoded-message record and which
// receive action runs, the followers that decode the appended data codewords
// of a multi-codeword message, and the field coding in both directions.
//
// Bit positions count 1..48 from the first transmitted bit (bit 1 is the
// most significant bit of the first of the 6 information bytes); bit 1 set
// marks an address codeword. Everything here runs in the "MPT task".
#pragma once

#include <cstdint>

#include "mpt1327/stack/mpt_common.h"
#include "signalling/codeword/sig_codeword.h"

inline constexpr uint32_t MPT_KIND_ROWS = SIG_CODEWORD_CLASS_ROWS;  // 45
inline constexpr uint32_t MPT_DESCRIPTOR_FIELDS = 10;
inline constexpr uint8_t MPT_FIELD_END = 0xFF;  // position that ends a field list

// Field modes.
inline constexpr uint8_t MPT_FIELD_BITS = 0;    // bit string, (width / 8 + 1) bytes right-aligned
inline constexpr uint8_t MPT_FIELD_NUMBER = 1;  // one byte up to 8 bits, else 16 bits MSB first

// Where the decoded fields lie in the decoded-message record (byte offsets;
// a number of 9..16 bits takes two bytes, a bit string width / 8 + 1 bytes).
// The fields of the message to send begin with "Send".
enum MPT_DecodedField : uint8_t {
    MPT_D_MESSAGE_KIND = 0,  // 32 bits
    MPT_D_SYSTEM_CODE = 4,   // 16
    MPT_D_REGIONAL_FLAG = 6,
    MPT_D_NATIONAL_PART1 = 7,
    MPT_D_REGIONAL_PART1 = 8,
    MPT_D_SYSTEM_PART2 = 9,  // 16 (a 4-bit part lands in the first byte)
    MPT_D_CATEGORY = 11,
    MPT_D_PREFIX = 12,
    MPT_D_IDENT1 = 13,  // 16
    MPT_D_BIT_D = 15,
    MPT_D_CHANNEL = 16,  // 16
    MPT_D_IDENT2 = 18,   // 16
    MPT_D_N = 20,
    MPT_D_HEADER_PREFIX = 21,
    MPT_D_LENGTH = 22,
    MPT_D_PREFIX2 = 23,
    MPT_D_FUNCTION = 24,
    MPT_D_CHANNEL_LOW_BITS = 25,
    MPT_D_WAIT = 26,
    MPT_D_M = 27,
    MPT_D_QUALIFIER = 28,
    MPT_D_BIT45 = 29,
    MPT_D_BIT46 = 30,
    MPT_D_BIT47 = 31,
    MPT_D_APPENDED_DATA = 32,
    MPT_D_STATUS = 33,
    MPT_D_FIELD44 = 34,
    MPT_D_SLOTS = 35,
    MPT_D_OPERATION = 36,
    MPT_D_FIELD46 = 37,
    MPT_D_RETURN_CHANNEL = 38,  // 16
    MPT_D_BIT31 = 40,
    MPT_D_FIELD32 = 41,
    MPT_D_BIT_K = 42,
    MPT_D_PARAMETER_OFF = 43,
    MPT_D_CALL_PARAMETER = 44,
    MPT_D_BIT37 = 45,
    MPT_D_BIT38 = 46,
    MPT_D_CALL_TIME = 47,
    MPT_D_REGISTRATION_FIELD = 48,
    MPT_D_REGISTRATION_BIT = 49,
    MPT_D_SITE = 50,
    MPT_D_FIELD31 = 51,
    MPT_D_LEVEL_TYPE = 52,
    MPT_D_FIELD39 = 53,
    MPT_D_LEVEL_VALUE = 54,
    MPT_D_CHANNEL_A = 55,  // 16
    MPT_D_CHANNEL_B = 57,  // 16
    MPT_D_BIT_M = 59,
    MPT_D_FIELD36 = 60,
    MPT_D_APPENDED_COUNT = 61,
    MPT_D_BIT_L = 62,
    MPT_D_PAYLOAD47 = 63,  // 6 bytes
    MPT_D_FIELD45 = 69,
    MPT_D_PAYLOAD19 = 70,  // 3 bytes
    MPT_D_DIGITS_FLAG = 73,
    MPT_D_DIGITS36 = 74,  // 5 bytes
    MPT_D_FIELD7 = 79,
    MPT_D_SERIAL_IDENT = 80,  // 16
    MPT_D_APPENDED_FLAG = 82,
    MPT_D_APPENDED_PREFIX = 83,
    MPT_D_APPENDED_IDENT = 84,  // 16
    MPT_D_FIRST_BIT = 86,
    MPT_D_DIGIT_CODEWORDS = 87,
    MPT_D_DIGITS44 = 88,  // 6 bytes
    MPT_D_APPENDED_TYPE = 94,
    MPT_D_APPENDED_IDENT2 = 95,  // 16
    MPT_D_PAYLOAD46 = 97,        // 6 bytes
    MPT_D_SEND_PREFIX = 103,
    MPT_D_SEND_IDENT1 = 104,  // 16
    MPT_D_SEND_IDENT2 = 106,  // 16
    MPT_D_SEND_BIT44 = 108,
    MPT_D_SEND_BIT45 = 109,
    MPT_D_SEND_BIT46 = 110,
    MPT_D_SEND_BIT47 = 111,
    MPT_D_SEND_BIT48 = 112,
    MPT_D_FIELD44B = 113,
    MPT_D_BIT46B = 114,
    MPT_D_SEND_STATUS = 115,
    MPT_D_SEND_FIELD44 = 116,
    MPT_D_SERIAL_PREFIX = 117,
    MPT_D_DIALLED_PART1 = 118,  // 3 bytes
    MPT_D_DIALLED_PART2 = 121,  // 3 bytes; also the 18-bit payload of kind 43
    MPT_D_BYTE2 = 124,
    MPT_D_NIBBLE10 = 125,
    MPT_D_BYTE14 = 126,
    MPT_D_SEND_SLOTS = 127,
};

struct MPT_KindDescriptor;

// A receive action: runs after the fields are extracted and returns the
// descriptor that decodes the next codeword of the same message, or null
// when the message is complete.
typedef const MPT_KindDescriptor* MPT_ReceiveAction(void);

struct MPT_FieldEntry {
    uint8_t position;  // 1..48; MPT_FIELD_END ends the list
    uint8_t width;     // 1..48, position + width at most 49
    uint8_t dest;      // MPT_DecodedField
    uint8_t mode;      // MPT_FIELD_NUMBER or MPT_FIELD_BITS
};

// The match comes first: the codeword classifier reads it through the class
// rows. The value bytes are also the template for sending.
struct MPT_KindDescriptor {
    SIG_CodewordMatch match;
    MPT_ReceiveAction* action;  // null for kinds only sent
    MPT_FieldEntry fields[MPT_DESCRIPTOR_FIELDS];
};

// Kind row flags.
inline constexpr uint8_t MPT_KIND_RX = 0x01;          // R: may be received
inline constexpr uint8_t MPT_KIND_TX = 0x02;          // T: may be sent
inline constexpr uint8_t MPT_KIND_CONTROL = 0x04;     // C: accepted on the control channel
inline constexpr uint8_t MPT_KIND_TRAFFIC = 0x08;     // t: accepted on a traffic channel
inline constexpr uint8_t MPT_KIND_DATA_MODE = 0x10;   // w: also in data mode on a traffic channel
inline constexpr uint8_t MPT_KIND_HUNTING = 0x20;     // l: accepted while hunting

struct MPT_KindRow {
    uint8_t kind;
    uint8_t flags;
    const MPT_KindDescriptor* descriptor;
};

extern "C" {
// The 45 rows in search order, and their descriptors (row n uses descriptor n;
// the codeword classifier's class rows read the same descriptors).
extern const MPT_KindRow MPT_KindTable[MPT_KIND_ROWS];
extern const MPT_KindDescriptor MPT_CodewordDescriptors[MPT_KIND_ROWS];

// The descriptors of appended data codewords, named by the receive actions:
// A after an ACKT for 8102, B after an ACKT for 8189 and after the last digit
// codeword, C after an ACKT for 8101, D after an AHY with appended data, E
// after an AHYQ for 8189, and the spare follower of the appended-codeword
// check.
extern const MPT_KindDescriptor MPT_FollowerA;
extern const MPT_KindDescriptor MPT_FollowerB;
extern const MPT_KindDescriptor MPT_FollowerC;
extern const MPT_KindDescriptor MPT_FollowerD;
extern const MPT_KindDescriptor MPT_FollowerE;
extern const MPT_KindDescriptor MPT_FollowerSpare;

// Copies the field at position/width of the 6 information bytes into the
// decoded-record place dest (mode: MPT_FIELD_NUMBER or MPT_FIELD_BITS). A null
// field or destination, position 0 or above 48, width 0 or above 48, or
// position + width above 49 is a fatal stop (code 0).
void MPT_ExtractField(const uint8_t* field, uint8_t* dest, uint32_t position, uint32_t width, uint32_t mode);
// The reverse: writes source into the field, keeping its other bits; the same
// checks. Mode 0 takes width / 8 bytes, plus 1 when width is not a multiple
// of 8, right-aligned.
void MPT_InsertField(const uint8_t* source, uint8_t* field, uint32_t position, uint32_t width, uint32_t mode);

// Decodes the 48 information bits of one received codeword that passed its
// check bits: continues a running multi-codeword message (while appended
// codewords are expected) or classifies a new one, extracts its fields into
// the decoded record and runs its action.
void MPT_DecodeCodeword(const uint8_t* info);
// Builds the information field of a kind to send from the decoded record:
// the first row with the T flag and that kind; none is a fatal stop (code 0).
void MPT_BuildCodeword(uint32_t kind, uint8_t* field);
// Module reset: forgets the descriptor of the running message.
void MPT_ResetDecoder(void);
// The descriptor that decodes the next codeword (null: none running).
const MPT_KindDescriptor* MPT_CurrentDescriptor(void);
// Makes a descriptor the one that decodes the next codeword (the
// appended-codeword check names the spare follower).
void MPT_SetCurrentDescriptor(const MPT_KindDescriptor* descriptor);
}
