#include "dmr_tier3/pdu/t3_pdu.h"

#include <cstring>
#include <iterator>

#include "dmr_tier3/pdu/t3_address.h"
#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_udt.h"
#include "system/os_heap.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kErrEncodeNoOut = 49;
constexpr uint32_t kErrNoEncoder = 67;
constexpr uint32_t kErrDecodeNoOut = 54;
constexpr uint32_t kErrNoDecoder = 108;
constexpr uint32_t kErrBadClass = 56;
constexpr uint32_t kErrLevelKind = 81;

constexpr uint32_t Op(uint32_t opcode) { return opcode << 24; }
constexpr uint32_t Field(uint32_t first, uint32_t width, uint32_t value) {
    return first << 24 | width << 16 | value;
}

constexpr uint32_t kAnyFid = T3_FIDSET_ANY;
constexpr uint32_t kFid00or58 = T3_FIDSET_00_58;
constexpr uint32_t kFid00 = T3_FIDSET_00;
constexpr uint32_t kFid10 = T3_FIDSET_10;
constexpr uint32_t kD = T3_PDU_DECODABLE;
constexpr uint32_t kE = T3_PDU_ENCODABLE;
constexpr uint32_t kDE = kD | kE;
constexpr uint32_t kCsbk = T3_OPCODE_CSBK;
constexpr uint32_t kUdt = T3_OPCODE_UDT;
constexpr uint32_t kNoOpcode = T3_OPCODE_NONE;

// Extra matches: the channel field of a grant's first block and of C_MOVE
// holds 0xFFF when absolute channel parameters follow; a UDT header's data
// packet format (bits 5-8) is 0; C_ACKD/P_ACKD carry 0 in bit 32, C_ACKU/P_ACKU 1.
constexpr uint32_t kAbsChannel = Field(17, 12, 0xFFF);
constexpr uint32_t kMoveAbsChannel = Field(45, 12, 0xFFF);
constexpr uint32_t kUdtFormat = Field(5, 4, 0);
constexpr uint32_t kAckDown = Field(32, 1, 0);
constexpr uint32_t kAckUp = Field(32, 1, 1);

constexpr T3_PduDecodeFn* kNoDecoder = nullptr;
constexpr T3_PduEncodeFn* kNoEncoder = nullptr;

// The registry in search order. Where two entries share an opcode the
// two-block form (absolute channel) is told apart by its extra match and the
// class the receiver passes.
constexpr T3_PduDescriptor kRegistry[] = {
    {1, kFid00or58, kCsbk, Op(0x28), 0, kD, T3_DecodeBcast, kNoEncoder, T3_MSG_C_BCAST, 9},
    {1, kFid00or58, kCsbk, Op(0x1F), 0, kE, kNoDecoder, T3_EncodeRandomAccess, T3_MSG_C_RAND, 3},
    {1, kFid00or58, kCsbk, Op(0x05), 0, kDE, T3_DecodeUuAnswerResponse, T3_EncodeUuAnswerResponse,
     T3_MSG_UU_ANS_RSP, 6},
    {1, kFid00or58, kCsbk, Op(0x31), 0, kD, T3_DecodeGrant, kNoEncoder, T3_MSG_TV_GRANT, 3},
    {2, kFid00or58, kCsbk, Op(0x31), kAbsChannel, kD, T3_DecodeGrantAbsolute, kNoEncoder, T3_MSG_TV_GRANT_ABS, 3},
    {1, kFid00or58, kCsbk, Op(0x30), 0, kD, T3_DecodeGrant, kNoEncoder, T3_MSG_PV_GRANT, 3},
    {2, kFid00or58, kCsbk, Op(0x30), kAbsChannel, kD, T3_DecodeGrantAbsolute, kNoEncoder, T3_MSG_PV_GRANT_ABS, 3},
    {1, kFid00or58, kCsbk, Op(0x32), 0, kD, T3_DecodeGrant, kNoEncoder, T3_MSG_BTV_GRANT, 3},
    {2, kFid00or58, kCsbk, Op(0x32), kAbsChannel, kD, T3_DecodeGrantAbsolute, kNoEncoder, T3_MSG_BTV_GRANT_ABS, 3},
    {1, kFid00or58, kCsbk, Op(0x33), 0, kD, T3_DecodeGrant, kNoEncoder, T3_MSG_PD_GRANT, 3},
    {2, kFid00or58, kCsbk, Op(0x33), kAbsChannel, kD, T3_DecodeGrantAbsolute, kNoEncoder, T3_MSG_PD_GRANT_ABS, 3},
    {1, kFid00or58, kCsbk, Op(0x37), 0, kD, T3_DecodeGrant, kNoEncoder, T3_MSG_PD_GRANT_MI, 3},
    {2, kFid00or58, kCsbk, Op(0x37), kAbsChannel, kD, T3_DecodeGrantAbsolute, kNoEncoder, T3_MSG_PD_GRANT_MI_ABS, 3},
    {1, kFid00or58, kCsbk, Op(0x34), 0, kD, T3_DecodeGrant, kNoEncoder, T3_MSG_TD_GRANT, 3},
    {2, kFid00or58, kCsbk, Op(0x34), kAbsChannel, kD, T3_DecodeGrantAbsolute, kNoEncoder, T3_MSG_TD_GRANT_ABS, 3},
    {1, kFid00or58, kCsbk, Op(0x38), 0, kD, T3_DecodeGrant, kNoEncoder, T3_MSG_TD_GRANT_MI, 3},
    {2, kFid00or58, kCsbk, Op(0x38), kAbsChannel, kD, T3_DecodeGrantAbsolute, kNoEncoder, T3_MSG_TD_GRANT_MI_ABS, 3},
    {3, kAnyFid, kUdt, Op(0x1A), kUdtFormat, kD, T3_DecodeUdtHeader, kNoEncoder, T3_MSG_UDT_HEADER_OUT, 1},
    {3, kAnyFid, kUdt, Op(0x1B), kUdtFormat, kE, kNoDecoder, T3_EncodeUdtHeader1B, T3_MSG_UDT_HEADER_IN, 1},
    {1, kFid00or58, kCsbk, Op(0x04), 0, kDE, T3_DecodeUuVoiceRequest, T3_EncodeUuVoiceRequest, T3_MSG_UU_V_REQ, 6},
    {1, kFid00or58, kCsbk, Op(0x1C), 0, kD, T3_DecodeAhoy, kNoEncoder, T3_MSG_C_AHOY, 3},
    {1, kFid00or58, kCsbk, Op(0x20), kAckDown, kD, T3_DecodeAckd, kNoEncoder, T3_MSG_C_ACKD, 1},
    {1, kFid00or58, kCsbk, Op(0x22), kAckDown, kD, T3_DecodeAckd, kNoEncoder, T3_MSG_P_ACKD, 2},
    {1, kFid00or58, kCsbk, Op(0x21), kAckUp, kE, kNoDecoder, T3_EncodeCAcku, T3_MSG_C_ACKU, 1},
    {1, kFid00or58, kCsbk, Op(0x23), kAckUp, kE, kNoDecoder, T3_EncodePAcku, T3_MSG_P_ACKU, 2},
    {1, kFid00or58, kCsbk, Op(0x26), 0, kDE, T3_DecodeNackResponse, T3_EncodeNackResponse, T3_MSG_NACK_RSP, 4},
    {1, kFid00or58, kCsbk, Op(0x3D), 0, kDE, T3_DecodePreamble, T3_EncodePreamble, T3_MSG_PREAMBLE, 6},
    {1, kFid00or58, kCsbk, Op(0x38), 0, kE, kNoDecoder, T3_EncodeBsActivation, T3_MSG_BS_ACTIVATION, 6},
    {1, kFid00or58, kCsbk, Op(0x2E), 0, kD, T3_DecodePClear, kNoEncoder, T3_MSG_P_CLEAR, 2},
    {1, kFid00or58, kCsbk, Op(0x2A), 0, kE, kNoDecoder, T3_EncodeMaint, T3_MSG_P_MAINT, 2},
    {1, kFid00or58, kCsbk, Op(0x2F), 0, kD, T3_DecodePProtect, kNoEncoder, T3_MSG_P_PROTECT, 2},
    {1, kFid00or58, kCsbk, Op(0x19), 0, kD, T3_DecodeAloha, kNoEncoder, T3_MSG_C_ALOHA, 1},
    {1, kFid00or58, kCsbk, Op(0x39), 0, kD, T3_DecodeMove, kNoEncoder, T3_MSG_C_MOVE, 1},
    {2, kFid00or58, kCsbk, Op(0x39), kMoveAbsChannel, kD, T3_DecodeMoveAbsolute, kNoEncoder, T3_MSG_C_MOVE_ABS, 1},
    {1, kFid00or58, kCsbk, Op(0x1E), 0, kE, kNoDecoder, T3_EncodeAckvit, T3_MSG_C_ACKVIT, 1},
    {1, kFid10, kCsbk, Op(0x1F), 0, kDE, T3_DecodeCallAlert, T3_EncodeCallAlert, T3_MSG_CALL_ALERT, 4},
    {1, kFid10, kCsbk, Op(0x20), 0, kDE, T3_DecodeAck, T3_EncodeAck, T3_MSG_ACK, 4},
    {1, kFid10, kCsbk, Op(0x27), 0, kDE, T3_DecodeGroupStatus, T3_EncodeGroupStatus, T3_MSG_GROUP_STATUS, 4},
    {1, kFid10, kCsbk, Op(0x1D), 0, kDE, T3_DecodeCheck, T3_EncodeCheck, T3_MSG_CHECK, 4},
    {1, kFid10, kCsbk, Op(0x24), 0, kDE, T3_DecodeFunction, T3_EncodeFunction, T3_MSG_FUNCTION, 4},
    {1, kFid00, kCsbk, Op(0x07), 0, kDE, T3_DecodeChannelTiming, T3_EncodeChannelTiming, T3_MSG_CHANNEL_TIMING, 4},
    {3, kAnyFid, kUdt, Op(0x24), kUdtFormat, kD, T3_DecodeUdtHeader, kNoEncoder, T3_MSG_UDT_FORM24_OUT, 1},
    {3, kAnyFid, kUdt, Op(0x25), kUdtFormat, kE, kNoDecoder, T3_EncodeUdtHeader25, T3_MSG_UDT_FORM25_IN, 1},
    {18, kAnyFid, kNoOpcode, 0, 0, kDE, T3_DecodeUdtAppendedBlock, T3_EncodeUdtAppendedBlock, T3_MSG_APPENDED_DATA, 9},
};

static_assert(std::size(kRegistry) == T3_PDU_REGISTRY_SIZE);

// Where each opcode-position kind finds the opcode: {first bit, width}.
struct OpcodePlace {
    uint8_t firstBit;
    uint8_t width;
};
constexpr OpcodePlace kOpcodePlaces[] = {{3, 6}, {3, 6}, {75, 6}, {3, 6}, {0, 0}};

// The Tier III protocol level.
struct Level {
    uint32_t current = 0;
    uint32_t fallback = 0;  // the default
    bool kindReported = false;
};
Level g_level;

constexpr uint8_t kOpcodeTdGrantMi = 0x38;
constexpr uint8_t kOpcodeMove = 0x39;

}  // namespace

extern "C" {

uint8_t T3_PduBufferSize(uint32_t pduClass) {
    switch (pduClass) {
        case T3_CLASS_BLOCK: return 12;
        case T3_CLASS_TWO_BLOCKS: return 24;
        case T3_CLASS_UDT: return 60;
        case T3_CLASS_APPENDED: return 12;
        default:
            SYSERR_Report(kErrBadClass, SYSERR_CALLER(), pduClass, 0);
            return 60;
    }
}

const T3_PduDescriptor* T3_FindPduDescriptor(uint32_t id) {
    for (const auto& d : kRegistry) {
        if (d.messageId == id) return &d;
    }
    return nullptr;
}

const T3_PduDescriptor* T3_MatchPduDescriptor(const uint8_t* buffer, uint32_t pduClass, uint32_t roles) {
    if (buffer == nullptr) return nullptr;
    for (const auto& d : kRegistry) {
        if ((d.flags >> 24) == 0 || d.pduClass != pduClass || (d.roles & roles) == 0) continue;
        if (!T3_CheckFid(buffer, d.fidSet)) continue;
        if (!T3_CheckOpcode(buffer, T3_OpcodeMatch{d.opcodeKind, d.opcode})) continue;
        if (!T3_CheckBitField(buffer, T3_BitFieldFromWord(d.extraMatch))) continue;
        return &d;
    }
    return nullptr;
}

bool T3_CheckFid(const uint8_t* buffer, uint32_t fidSet) {
    const uint32_t set = fidSet >> 24;
    if (set == 0) return true;
    uint8_t fid = 0;
    if (!T3_UnpackBits(buffer, &fid, 9, 8, T3_BITS_NUMBER, 1)) return false;
    switch (fid) {
        case 0x00: return (set & 1u) != 0;
        case 0x58: return (set & 2u) != 0;
        case 0x10: return (set & 4u) != 0;
        default: return false;
    }
}

bool T3_CheckOpcode(const uint8_t* buffer, T3_OpcodeMatch match) {
    if (match.kind >= std::size(kOpcodePlaces)) return false;
    const OpcodePlace p = kOpcodePlaces[match.kind];
    return T3_CheckBitField(buffer, T3_BitFieldMatch{p.firstBit, p.width, static_cast<uint16_t>(match.opcode >> 24)});
}

bool T3_CheckBitField(const uint8_t* buffer, T3_BitFieldMatch match) {
    if (match.firstBit == 0 || match.width == 0) return true;
    uint16_t v = 0;
    if (!T3_UnpackBits(buffer, &v, match.firstBit, match.width, T3_BITS_NUMBER, 2)) return false;
    return v == match.value;
}

void T3_SetProtocolLevelDefault(uint32_t level) {
    g_level.fallback = level;
    g_level.current = level;
    g_level.kindReported = false;
}

void T3_SetProtocolLevel(uint32_t kind) {
    if (kind == 0) {
        g_level.current = g_level.fallback;
    } else if (kind <= 4) {
        g_level.current = kind + 1;
    } else {
        if (!g_level.kindReported) {
            g_level.kindReported = true;
            SYSERR_Report(kErrLevelKind, SYSERR_CALLER(), kind, 0);
        }
        g_level.current = 5;
    }
}

bool T3_IsProtocolLevel1(void) { return g_level.current == 1; }
bool T3_ProtocolLevelAtLeast1(void) { return g_level.current >= 1; }
bool T3_ProtocolLevelAtLeast2(void) { return g_level.current >= 2; }
bool T3_ProtocolLevelAtLeast3(void) { return g_level.current >= 3; }
bool T3_ProtocolLevelAtLeast4(void) { return g_level.current >= 4; }
bool T3_ProtocolLevelAtLeast5(void) { return g_level.current >= 5; }

uint32_t T3_LowBit(uint32_t value) { return value & 1u; }
bool T3_AnyNonZero(uint32_t a, uint32_t b) { return a != 0 || b != 0; }

uint8_t T3_EncodePdu(uint32_t id, void* fields, uint8_t** out) {
    if (out == nullptr) {
        SYSERR_Report(kErrEncodeNoOut, SYSERR_CALLER(), id, 0);
        return 0;
    }
    const T3_PduDescriptor* d = T3_FindPduDescriptor(id);
    if (d == nullptr) return 0;
    if (d->encode == nullptr || ((d->flags >> 16) & 0xFFu) == 0) {
        SYSERR_Report(kErrNoEncoder, SYSERR_CALLER(), id, 0);
        return 0;
    }
    if (fields == nullptr) return 0;
    auto* buf = static_cast<uint8_t*>(OS_Calloc(1, T3_PduBufferSize(d->pduClass)));
    const uint8_t r = d->encode(fields, buf);
    if (r == 0) {
        OS_Free(buf);
        *out = nullptr;
    } else {
        *out = buf;
    }
    return r;
}

bool T3_DecodePdu(uint8_t* buffer, uint32_t roles, uint32_t pduClass, T3_DecodedPdu** out) {
    if (out == nullptr) {
        SYSERR_Report(kErrDecodeNoOut, SYSERR_CALLER(), pduClass, 0);
        return false;
    }
    // Before protocol level 1 the network sends C_MOVE with opcode 0x38:
    // read it as 0x39. Only CSBK and MBC blocks hold an opcode at bits 3-8;
    // an appended data block is user data and is left as it came.
    if (buffer != nullptr && g_level.current == 0 &&
        (pduClass == T3_CLASS_BLOCK || pduClass == T3_CLASS_TWO_BLOCKS)) {
        uint8_t opcode = 0;
        T3_UnpackBits(buffer, &opcode, 3, 6, T3_BITS_NUMBER, 1);
        if (opcode == kOpcodeTdGrantMi) T3_PackBits(&kOpcodeMove, 1, buffer, 3, 6, T3_BITS_NUMBER);
    }
    const T3_PduDescriptor* d = T3_MatchPduDescriptor(buffer, pduClass, roles);
    if (d == nullptr) return false;
    if (d->decode == nullptr) {
        SYSERR_Report(kErrNoDecoder, SYSERR_CALLER(), d->messageId, 0);
        return false;
    }
    auto* rec = static_cast<T3_DecodedPdu*>(OS_Calloc(1, sizeof(T3_DecodedPdu)));
    rec->messageId = d->messageId;
    d->decode(buffer, rec);
    if (rec->fields == nullptr) {
        OS_Free(rec);
        return false;
    }
    *out = rec;
    return true;
}

void T3_FreeDecodedPdu(T3_DecodedPdu* pdu) {
    if (pdu == nullptr) return;
    OS_Free(pdu->fields);
    OS_Free(pdu);
}
}
