// DMR control PDU registry: builds and parses the CSBKs that the conventional
// DMR services exchange (unit-to-unit set-up, NACK, preamble, activation,
// poll and the FID-0x10 alert, acknowledgement, status, check and function
// messages). Each message id maps to a constant descriptor with its codec
// pair; a received block is matched by class, channel role, FID and opcode.
//
// Buffers are most significant bit first; bit 1 is the top bit of byte 0.
// In a CSBK: bit 1 LB, bit 2 PF, bits 3-8 opcode, bits 9-16 FID, bits 17-80
// the message, bits 81-96 left zero (the CRC is layer 2's).
//
// Everything runs in the "CP task"; the registry keeps no state.
#pragma once

#include <cstdint>

#include "dmr_tier3/pdu/t3_bits.h"

extern "C" {

// Message ids served here.
enum : uint32_t {
    T3_MSG_UU_ANS_RSP = 1,       // unit-to-unit answer response (opcode 0x05)
    T3_MSG_NACK_RSP = 6,         // negative acknowledgement (opcode 0x26)
    T3_MSG_P_MAINT = 8,          // maintenance (opcode 0x2A; sent as the poll)
    T3_MSG_PREAMBLE = 20,        // preamble CSBK (opcode 0x3D)
    T3_MSG_UU_V_REQ = 21,        // unit-to-unit voice request (opcode 0x04)
    T3_MSG_BS_ACTIVATION = 30,   // base-station activation request (opcode 0x38)
    T3_MSG_CALL_ALERT = 39,      // FID 0x10 opcode 0x1F
    T3_MSG_ACK = 40,             // FID 0x10 opcode 0x20
    T3_MSG_GROUP_STATUS = 41,    // FID 0x10 opcode 0x27
    T3_MSG_CHECK = 42,           // FID 0x10 opcode 0x1D
    T3_MSG_FUNCTION = 43,        // FID 0x10 opcode 0x24
};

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

// Builds message `id` from `fields` into a fresh heap buffer handed out in
// *out (the caller frees it with OS_Free): 1 built, 0 not (unknown id, a
// message that is only received, or a null out, which is reported).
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

}
