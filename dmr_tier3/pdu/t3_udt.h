// Unified data transport (UDT, ETSI TS 102 361-4): a 96-bit header block and
// one to four appended 96-bit blocks, the last ending in a 16-bit CRC (layer
// 2's). The header and its appended blocks stand one after the other in the
// 60-byte class-3 buffer; bit 1 is the top bit of byte 0, bits 1-96 the
// header, 97-192 the first appended block and so on.
//
// Header bits: 1 IG, 2 A (ack requested), 3 E (emergency), 4 option, 5-8 DPF,
// 9-12 SAP, 13-16 UDT format, 17-40 destination, 41-64 source, 65-69 pad
// nibbles, 71-72 appended blocks minus 1, 73 SF, 74 PF, 75-80 UDT opcode.
//
// The codecs are reached through the PDU registry: received headers (opcodes
// 0x1A and 0x24) decode with T3_DecodeUdtHeader, sent ones (0x1B and 0x25)
// encode with T3_EncodeUdtHeader1B / T3_EncodeUdtHeader25; the class-18
// appended data block has its own pair. Everything runs in the "CP task".
#pragma once

#include <cstddef>
#include <cstdint>

#include "dmr_tier3/pdu/t3_pdu.h"  // message ids T3_MSG_UDT_*, T3_MSG_APPENDED_DATA

extern "C" {

// UDT formats (bits 13-16).
enum : uint8_t {
    T3_UDT_BINARY = 0,
    T3_UDT_ADDRESSES = 1,
    T3_UDT_BCD = 2,
    T3_UDT_TEXT7 = 3,
    T3_UDT_TEXT8 = 4,
    T3_UDT_LOCATION = 5,
    T3_UDT_IP_ADDRESS = 6,
    T3_UDT_UTF16 = 7,
    T3_UDT_FORMAT8 = 8,
    T3_UDT_FORMAT9 = 9,
    T3_UDT_FORMAT10 = 10,
    T3_UDT_FORMAT11 = 11,
};

// UDT opcodes (bits 75-80).
enum : uint8_t {
    T3_UDT_OP_DOWNLINK = 0x1A,      // received header
    T3_UDT_OP_UPLINK = 0x1B,        // sent header
    T3_UDT_OP_DOWNLINK_ALT = 0x24,  // received UDT-form header
    T3_UDT_OP_UPLINK_ALT = 0x25,    // sent UDT-form header
};

inline constexpr uint32_t T3_UDT_BLOCK_BYTES = 12;
inline constexpr uint32_t T3_UDT_MAX_APPENDED = 4;
inline constexpr uint32_t T3_UDT_PAYLOAD_BYTES = 64;

// Format 1: a 6-bit header value (bits 99-104; at protocol level 3 and above
// only a flag at bit 104), then up to 15 24-bit addresses from bit 105.
struct T3_UdtAddressList {
    uint8_t headerValue;
    uint8_t flag;
    uint32_t addresses[15];
};
static_assert(sizeof(T3_UdtAddressList) == 64);
static_assert(offsetof(T3_UdtAddressList, addresses) == 4);

// Format 5, position coded as in NMEA: from the first appended block.
struct T3_UdtLocation {
    uint8_t encrypted;   // 97
    uint8_t ns;          // 98
    uint8_t ew;          // 99
    uint8_t quality;     // 100
    uint8_t speed;       // 101-107
    uint8_t latDeg;      // 108-114
    uint8_t latMin;      // 115-120
    uint16_t latMinFrac; // 121-134
    uint8_t lonDeg;      // 135-142
    uint8_t lonMin;      // 143-148
    uint16_t lonMinFrac; // 149-162
    uint8_t utcHours;    // 163-167
    uint8_t utcMinutes;  // 168-173
    uint8_t shortTail;   // 174-176, one appended block only
    uint8_t utcSeconds;  // 174-179, two appended blocks
    uint8_t extra7;      // 193-199, protocol level 1 only
    uint16_t extra9;     // 200-208, protocol level 1 and above
};

// Format 10: a flag at bit 104, a 24-bit address at 105-128, then data bytes
// from buffer byte 16.
struct T3_UdtFormat10 {
    uint8_t flag;
    uint32_t address;
    uint8_t data[42];
};

// Format 9: a 5-bit sub-kind at bits 97-101, then members by sub-kind (their
// meaning belongs to the call procedures; they are kept by position, in bit
// order, named a, b, c ...). Sub-kinds 4-7 carry a text.
struct T3_UdtF9Kind1 {
    uint8_t a, b, c, d;  // 102, 103, 104, 105
    uint8_t e;           // 106-112
    uint8_t f;           // 113-119
    uint8_t g;           // 120-125
    uint16_t h;          // 126-136
    uint8_t i;           // 137-144
    uint8_t j;           // 145-150
    uint16_t k;          // 151-161
    uint8_t l;           // 162-167
    uint8_t m;           // 168
    uint8_t n;           // 169-172
    uint8_t o;           // 173-176
};
struct T3_UdtF9Kind2 {
    uint8_t a, b, c, d;  // 102, 103, 104, 105
    uint8_t e;           // 106-112
    uint8_t f;           // 113-119
    uint8_t g;           // 120-125
    uint16_t h;          // 126-136
    uint8_t i;           // 137-144
    uint8_t j;           // 145-150
    uint16_t k;          // 151-161
    uint8_t l;           // 162-167
    uint8_t m;           // 168
    uint8_t n;           // 169-176
    uint8_t o;           // 177-182
    uint16_t p;          // 183-192
    uint16_t q;          // 193-202
    uint8_t r;           // 203-204
    uint8_t s;           // 205
    uint16_t t;          // 209-224
};
struct T3_UdtF9Kind3 {
    uint8_t a;   // 102-104
    uint32_t b;  // 105-128
    uint8_t c;   // 129-136
};
struct T3_UdtF9Text {
    uint8_t length;    // byte 13
    uint8_t text[56];  // from byte 14, a zero after the characters on decoding
};
struct T3_UdtF9Kind8 {
    uint8_t a;  // 102-104
    uint8_t b;  // 105-112
    uint8_t c;  // 113-120
    uint8_t d;  // 121-128
    uint8_t e;  // 129-131
    uint8_t f;  // 132
    uint8_t g;  // 133
    uint8_t h;  // 134-136
    uint8_t i;  // 137-140
    uint8_t j;  // 141-143
    uint8_t k;  // 144
};
struct T3_UdtF9Kind9 {
    uint16_t a;  // 103-112
    uint8_t b;   // 113-118
    uint16_t c;  // 119-128
    uint16_t d;  // 129-140
    uint8_t e;   // 141
    uint8_t f;   // 142-147
    uint16_t g;  // 148-160
    uint16_t h;  // 161-176
};
// Decoded only.
struct T3_UdtF9Kind11 {
    uint8_t a;   // 102
    uint8_t b;   // 103
    uint8_t c;   // 104
    uint8_t d;   // 105-111
    uint8_t e;   // 112-117
    uint16_t f;  // 118-128
    uint8_t g;   // 129-136
    uint8_t h;   // 137-142
    uint16_t i;  // 143-153
    uint8_t j;   // 154-160
    uint16_t k;  // 161-170
    uint8_t l;   // 171
};
struct T3_UdtFormat9 {
    uint8_t subKind;
    union {
        T3_UdtF9Kind1 k1;
        T3_UdtF9Kind2 k2;
        T3_UdtF9Kind3 k3;
        T3_UdtF9Text text;  // sub-kinds 4-7
        T3_UdtF9Kind8 k8;
        T3_UdtF9Kind9 k9;
        T3_UdtF9Kind11 k11;
    };
};

// The payload area: sized for the largest layout (format 1's 15 addresses).
union T3_UdtPayload {
    uint8_t bytes[T3_UDT_PAYLOAD_BYTES];       // formats 0, 2, 3, 4, 6, 8, 11
    uint16_t chars[T3_UDT_PAYLOAD_BYTES / 2];  // format 7 (UTF-16 characters)
    T3_UdtAddressList list;                    // format 1
    T3_UdtLocation location;                   // format 5
    T3_UdtFormat10 f10;                        // format 10
    T3_UdtFormat9 f9;                          // format 9
};
static_assert(sizeof(T3_UdtPayload) == T3_UDT_PAYLOAD_BYTES);

// The UDT field struct (zeroed before decoding). `option` is the received
// bit 4; a sent header carries `optionToSend` at protocol level 2 and above.
// `length` counts bytes or characters by format; `lastByteBits` the valid
// bits of the last payload byte (1..8).
struct T3_UdtFields {
    uint8_t ig;
    uint8_t ackRequested;
    uint8_t emergency;
    uint8_t option;
    uint8_t optionToSend;
    uint8_t dpf;
    uint8_t format;
    uint32_t destination;
    uint32_t source;
    uint8_t sf;
    uint8_t length;
    uint8_t lastByteBits;
    T3_UdtPayload payload;
    uint8_t sap;
    uint8_t pf;
    uint8_t opcode;
    uint8_t appendedBlocks;
    uint8_t padNibbles;
};
static_assert(offsetof(T3_UdtFields, destination) == 8);
static_assert(offsetof(T3_UdtFields, source) == 12);
static_assert(offsetof(T3_UdtFields, payload) == 20);
static_assert(offsetof(T3_UdtFields, sap) == 84);

// The appended data block on its own (class 18, message 45). Received: kind
// 1-4, value 5-6, rawFollows 7 (then the block's bytes 2-7 raw), address
// 57-80 checked as the target (individual). Sent (kind 0 only): kind 1-4,
// value 5-6, a 7-31, b 32-55, c 56-58, d 59-65, e 66-69, f 70-72, g 73-80.
struct T3_UdtAppendedBlock {
    uint8_t kind;
    uint8_t value;
    uint8_t rawFollows;
    uint8_t raw[6];
    uint32_t address;
    uint32_t a;
    uint32_t b;
    uint8_t c;
    uint8_t d;
    uint8_t e;
    uint8_t f;
    uint8_t g;
};

// A field position of a sent buffer: {first bit, width}.
struct T3_UdtFieldPos {
    uint16_t firstBit;
    uint16_t width;
};
// The header's first flag (IG) and its destination, read by the uplink
// sender from a sent buffer.
extern const T3_UdtFieldPos T3_UDT_POS_FIRST_FLAG;
extern const T3_UdtFieldPos T3_UDT_POS_DESTINATION;

// Decoder of received UDT headers (0x1A and 0x24): allocates a T3_UdtFields,
// fills it, checks the destination (a group when IG is set) and the source.
void T3_DecodeUdtHeader(const uint8_t* buffer, T3_DecodedPdu* out);
// Builds a sent UDT header and its appended blocks into the zeroed 60-byte
// buffer: the total number of blocks (appended + 1), or 0 (reported) when
// the data does not fit or the format is unknown.
uint8_t T3_EncodeUdtHeader(T3_UdtFields* fields, uint8_t* buffer, uint8_t opcode);
// The registry's encoders of opcodes 0x1B and 0x25.
uint8_t T3_EncodeUdtHeader1B(void* fields, uint8_t* buffer);
uint8_t T3_EncodeUdtHeader25(void* fields, uint8_t* buffer);

// The appended data block's codec pair (a T3_UdtAppendedBlock).
void T3_DecodeUdtAppendedBlock(const uint8_t* buffer, T3_DecodedPdu* out);
uint8_t T3_EncodeUdtAppendedBlock(void* fields, uint8_t* buffer);

// Appended blocks (1..4) a payload of `count` units of `kind` needs.
uint8_t T3_UdtBlocksNeeded(uint32_t kind, uint32_t count, uint32_t lastByteBits);

// Format 9: the encoder returns the appended blocks used (0 for an unknown
// sub-kind, reported); the decoder fills the payload area.
uint8_t T3_UdtFormat9Encode(const T3_UdtFields* fields, uint8_t* buffer);
void T3_UdtFormat9Decode(const uint8_t* buffer, T3_UdtFields* fields);
}
