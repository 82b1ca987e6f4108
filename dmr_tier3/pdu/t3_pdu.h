// DMR control PDU registry: every control PDU the radio builds or parses, on
// a Tier III trunked site (ETSI TS 102 361-4) or on a conventional DMR channel
// (the CSBKs of ETSI TS 102 361-2), goes through one constant table of 44
// descriptors. A message id maps to the codec pair of its message; a received
// block maps to its message id by class, channel role, FID, opcode and one
// optional extra bit field. The Tier III protocol level that changes how some
// PDUs are read is kept here too.
//
// Buffers are most significant bit first; bit 1 is the top bit of byte 0.
// In a CSBK: bit 1 LB, bit 2 PF, bits 3-8 opcode, bits 9-16 FID, bits 17-80
// the message, bits 81-96 left zero (the CRC is layer 2's).
//
// Everything runs in the "CP task"; apart from the protocol level the
// registry keeps no state.
#pragma once

#include <cstdint>

#include "dmr_tier3/pdu/t3_bits.h"

extern "C" {

// Message ids of the registry (1..45; 38 is not taken) and the link-control
// block packed outside it (46).
enum : uint32_t {
    T3_MSG_UU_ANS_RSP = 1,         // unit-to-unit answer response (opcode 0x05)
    T3_MSG_C_ALOHA = 2,            // opcode 0x19
    T3_MSG_UDT_HEADER_OUT = 3,     // UDT header, outbound (UDT opcode 0x1A)
    T3_MSG_UDT_FORM24_OUT = 4,     // UDT-form header 0x24, outbound
    T3_MSG_C_AHOY = 5,             // opcode 0x1C
    T3_MSG_NACK_RSP = 6,           // negative acknowledgement (opcode 0x26)
    T3_MSG_C_BCAST = 7,            // opcode 0x28
    T3_MSG_P_MAINT = 8,            // maintenance (opcode 0x2A; sent as the poll)
    T3_MSG_P_CLEAR = 9,            // opcode 0x2E
    T3_MSG_P_PROTECT = 10,         // opcode 0x2F
    T3_MSG_PV_GRANT = 11,          // opcode 0x30
    T3_MSG_TV_GRANT = 12,          // opcode 0x31
    T3_MSG_BTV_GRANT = 13,         // opcode 0x32
    T3_MSG_PD_GRANT = 14,          // opcode 0x33
    T3_MSG_TD_GRANT = 15,          // opcode 0x34
    T3_MSG_PD_GRANT_MI = 16,       // opcode 0x37
    T3_MSG_TD_GRANT_MI = 17,       // opcode 0x38
    T3_MSG_C_MOVE = 18,            // opcode 0x39
    T3_MSG_C_MOVE_ABS = 19,        // opcode 0x39, absolute channel (two blocks)
    T3_MSG_PREAMBLE = 20,          // preamble CSBK (opcode 0x3D)
    T3_MSG_UU_V_REQ = 21,          // unit-to-unit voice request (opcode 0x04)
    T3_MSG_UDT_HEADER_IN = 22,     // UDT header, inbound (UDT opcode 0x1B)
    T3_MSG_UDT_FORM25_IN = 23,     // UDT-form header 0x25, inbound
    T3_MSG_C_ACKVIT = 24,          // opcode 0x1E
    T3_MSG_C_RAND = 25,            // opcode 0x1F
    T3_MSG_C_ACKD = 26,            // opcode 0x20
    T3_MSG_P_ACKD = 27,            // opcode 0x22
    T3_MSG_C_ACKU = 28,            // opcode 0x21
    T3_MSG_P_ACKU = 29,            // opcode 0x23
    T3_MSG_BS_ACTIVATION = 30,     // base-station activation request (opcode 0x38)
    T3_MSG_PV_GRANT_ABS = 31,      // the grants with absolute channel (two blocks)
    T3_MSG_TV_GRANT_ABS = 32,
    T3_MSG_BTV_GRANT_ABS = 33,
    T3_MSG_PD_GRANT_ABS = 34,
    T3_MSG_TD_GRANT_ABS = 35,
    T3_MSG_PD_GRANT_MI_ABS = 36,
    T3_MSG_TD_GRANT_MI_ABS = 37,
    T3_MSG_CALL_ALERT = 39,        // FID 0x10 opcode 0x1F
    T3_MSG_ACK = 40,               // FID 0x10 opcode 0x20
    T3_MSG_GROUP_STATUS = 41,      // FID 0x10 opcode 0x27
    T3_MSG_CHECK = 42,             // FID 0x10 opcode 0x1D
    T3_MSG_FUNCTION = 43,          // FID 0x10 opcode 0x24
    T3_MSG_CHANNEL_TIMING = 44,    // FID 0x00 opcode 0x07
    T3_MSG_APPENDED_DATA = 45,     // an appended data block on its own
    T3_MSG_SHORT_LC = 46,          // the 72-bit link-control block (outside the registry)
};

// Number of registry entries.
inline constexpr uint32_t T3_PDU_REGISTRY_SIZE = 44;

// PDU classes: 1 one block (12 bytes), 2 two blocks (24), 3 a UDT header with
// its appended blocks (60), 18 an appended block alone (12).
enum : uint32_t { T3_CLASS_BLOCK = 1, T3_CLASS_TWO_BLOCKS = 2, T3_CLASS_UDT = 3, T3_CLASS_APPENDED = 18 };

// Channel roles of the timeslot a block arrived on (a bit set).
enum : uint32_t {
    T3_ROLE_CONTROL = 1,
    T3_ROLE_PAYLOAD = 2,
    T3_ROLE_CONVENTIONAL = 4,
    T3_ROLE_CONTROL_SECOND_SLOT = 8,
};

// A decoded PDU (heap; released with T3_FreeDecodedPdu). The two checks are
// the address-check result bits of the message's target and source (0 when
// the message has no such address or it is not checked).
struct T3_DecodedPdu {
    uint32_t messageId;
    void* fields;
    uint8_t targetCheck;
    uint8_t sourceCheck;
};

// The head every CSBK field struct begins with. Decoders fill it; encoders
// write LB 1, PF 0, the message's opcode and its FID (taken from the struct
// only where the message says so) and ignore the struct's head.
struct T3_CsbkHead {
    uint8_t lb;
    uint8_t pf;
    uint8_t opcode;
    uint8_t fid;
};
// A field struct seen through its head (every CSBK and MBC field struct
// begins with it).
typedef T3_CsbkHead T3_CsbkFields;

// Id 21: service options 17-24, target 33-56, source 57-80.
struct T3_UuVoiceRequest {
    T3_CsbkHead head;
    uint8_t serviceOptions;
    uint32_t target;
    uint32_t source;
};

// Id 1: service options 17-24, answer response 25-32, target, source.
struct T3_UuAnswerResponse {
    T3_CsbkHead head;
    uint8_t serviceOptions;
    uint8_t answerResponse;
    uint32_t target;
    uint32_t source;
};

// Id 6: additional info 17 (always sent as 1), source type 18, service type
// 19-24, reason 25-32, first address 33-56, second address 57-80. The second
// address is checked as the target; the source result (a check of the first
// address as an individual) is not to be relied on.
struct T3_NackResponse {
    T3_CsbkHead head;
    uint8_t additionalInfo;
    uint8_t sourceType;
    uint8_t serviceType;
    uint8_t reasonCode;
    uint32_t firstAddress;
    uint32_t secondAddress;
};

// Id 20: data follows 17 (0 = CSBKs follow), group 18, blocks to follow
// 25-32, target 33-56, source 57-80 (members in this memory order).
struct T3_PreambleCsbk {
    T3_CsbkHead head;
    uint8_t group;
    uint8_t dataFollows;
    uint8_t blocksToFollow;
    uint32_t source;
    uint32_t target;
};

// Id 30 (sent only): target 33-56, source 57-80.
struct T3_BsActivation {
    T3_CsbkHead head;
    uint32_t target;
    uint32_t source;
};

// Id 8 (sent only): FID from head.fid, kind 21-23, target, source.
struct T3_MaintFields {
    T3_CsbkHead head;
    uint8_t maintKind;
    uint32_t target;
    uint32_t source;
};

// Id 39: target 33-56, source 57-80.
struct T3_CallAlertFields {
    T3_CsbkHead head;
    uint32_t target;
    uint32_t source;
};

// Id 40: flag 17, acknowledged opcode 19-24, target, source.
struct T3_AckFields {
    T3_CsbkHead head;
    uint8_t flag;
    uint8_t code;
    uint32_t target;
    uint32_t source;
};

// Id 41: message counter 21-24, target (the group), source.
struct T3_GroupStatusFields {
    T3_CsbkHead head;
    uint8_t code;
    uint32_t target;
    uint32_t source;
};

// Id 42: check value 31-32, first address 33-56 (the asker), second address
// 57-80 (the one asked). The second is checked as the target, the first as
// the source, both as individuals.
struct T3_CheckFields {
    T3_CsbkHead head;
    uint8_t code;
    uint32_t firstAddress;
    uint32_t secondAddress;
};

// Id 43: sub-kind 17-32, target, source. For the request sub-kinds 0, 126
// and 127 the two addresses travel in each other's place: the decoder swaps
// them back, the encoder swaps them in the caller's struct before packing.
struct T3_FunctionFields {
    T3_CsbkHead head;
    uint16_t code;
    uint32_t target;
    uint32_t source;
};

typedef void T3_PduDecodeFn(const uint8_t* buffer, T3_DecodedPdu* out);
typedef uint8_t T3_PduEncodeFn(void* fields, uint8_t* buffer);

// One registry entry (constant).
struct T3_PduDescriptor {
    uint32_t pduClass;
    uint32_t fidSet;       // top byte: bit 0 FID 0x00, bit 1 0x58, bit 2 0x10; 0 = any
    uint32_t opcodeKind;   // 0, 1, 3: bits 3-8; 2: bits 75-80; 4: no check
    uint32_t opcode;       // top byte
    uint32_t extraMatch;   // top byte first bit, next width, low 16 value; 0 none
    uint32_t flags;        // top byte: decodable; next byte: encodable
    T3_PduDecodeFn* decode;
    T3_PduEncodeFn* encode;
    uint32_t messageId;
    uint32_t roles;
};

// FID set words (top byte) and flag words of a descriptor.
enum : uint32_t {
    T3_FIDSET_ANY = 0,
    T3_FIDSET_00 = 1u << 24,        // FID 0x00 only
    T3_FIDSET_00_58 = 3u << 24,     // FID 0x00 or 0x58
    T3_FIDSET_10 = 4u << 24,        // FID 0x10
    T3_PDU_DECODABLE = 1u << 24,
    T3_PDU_ENCODABLE = 1u << 16,
};
// Opcode-position kinds: 0, 1, 3 bits 3-8; 2 bits 75-80 (the UDT opcode of a
// UDT header); 4 no opcode check.
enum : uint32_t { T3_OPCODE_CSBK = 0, T3_OPCODE_UDT = 2, T3_OPCODE_LC = 3, T3_OPCODE_NONE = 4 };

// The opcode a block must hold: the position kind and the opcode in the top
// byte (the descriptor's third and fourth words).
struct T3_OpcodeMatch {
    uint32_t kind;
    uint32_t opcode;
};
// A bit field a block must hold; first bit 0 or width 0 matches anything.
struct T3_BitFieldMatch {
    uint8_t firstBit;
    uint8_t width;
    uint16_t value;
};
// The extra-match word of a descriptor (top byte first bit, next byte width,
// low 16 bits the value) as a field to check.
inline constexpr T3_BitFieldMatch T3_BitFieldFromWord(uint32_t word) {
    return T3_BitFieldMatch{static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                            static_cast<uint16_t>(word)};
}

// Builds message `id` from `fields` into a fresh zeroed heap buffer of the
// message's class, handed out in *out (the caller frees it with OS_Free).
// The result is the encoder's: non-zero built (1, or the appended blocks a
// UDT header uses); 0 not built: an unknown id (*out untouched), a message
// that is only received (reported, *out untouched), a null out (reported) or
// an encoder's refusal (*out null, no buffer left behind).
uint8_t T3_EncodePdu(uint32_t id, void* fields, uint8_t** out);
// Parses a received block of the given class that arrived on a timeslot of
// the given roles: true with a record in *out, false when nothing matches.
bool T3_DecodePdu(uint8_t* buffer, uint32_t roles, uint32_t pduClass, T3_DecodedPdu** out);
// Frees the field struct and the record; null is ignored.
void T3_FreeDecodedPdu(T3_DecodedPdu* pdu);

const T3_PduDescriptor* T3_FindPduDescriptor(uint32_t id);
const T3_PduDescriptor* T3_MatchPduDescriptor(const uint8_t* buffer, uint32_t pduClass, uint32_t roles);
// Buffer size of a class; an unknown class is reported and gives 60.
uint8_t T3_PduBufferSize(uint32_t pduClass);

// The matching steps of a received block (also used by the link-control
// table and by modules that test a block's FID before their own handling).
// FID set: bit 0 of the top byte accepts FID 0x00, bit 1 0x58, bit 2 0x10;
// an empty set accepts any FID.
bool T3_CheckFid(const uint8_t* buffer, uint32_t fidSet);
bool T3_CheckOpcode(const uint8_t* buffer, T3_OpcodeMatch match);
bool T3_CheckBitField(const uint8_t* buffer, T3_BitFieldMatch match);

// Tier III protocol level (0..5). The default applies until the network
// reports its level; T3_DecodePdu reads opcode 0x38 as C_MOVE at level 0.
// SetProtocolLevelDefault sets default and current level. SetProtocolLevel
// takes the reported kind: 0 restores the default, 1..4 give levels 2..5,
// any other kind gives 5 (reported the first time only).
void T3_SetProtocolLevelDefault(uint32_t level);
void T3_SetProtocolLevel(uint32_t kind);
bool T3_IsProtocolLevel1(void);
bool T3_ProtocolLevelAtLeast1(void);
bool T3_ProtocolLevelAtLeast2(void);
bool T3_ProtocolLevelAtLeast3(void);
bool T3_ProtocolLevelAtLeast4(void);
bool T3_ProtocolLevelAtLeast5(void);

// The lowest bit of a value; true when either value is non-zero.
uint32_t T3_LowBit(uint32_t value);
bool T3_AnyNonZero(uint32_t a, uint32_t b);

}
