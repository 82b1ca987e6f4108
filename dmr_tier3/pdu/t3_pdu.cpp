/*
 * Turns field structs into 12-byte control blocks and back, driven by one constant table. Sending
 * looks up a row by message id, runs its encoder on a zeroed buffer and hands that buffer to the
 * caller. Receiving takes the first decodable row whose class, role, FID and opcode fit the block
 * and runs its decoder, which allocates the field struct and stores the address-check results
 * beside it. The codecs share small bit helpers, so a decoder and its encoder have to name the
 * same bit positions. Nothing is kept between calls; what a successful call hands out belongs to
 * the caller.
 */
#include "dmr_tier3/pdu/t3_pdu.h"

#include <cstring>

#include "dmr_tier3/pdu/t3_address.h"
#include "system/os_heap.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kErrEncodeNoOut = 49;
constexpr uint32_t kErrNoEncoder = 67;
constexpr uint32_t kErrDecodeNoOut = 54;
constexpr uint32_t kErrNoDecoder = 108;
constexpr uint32_t kErrBadClass = 56;

// Every row of the registry is of class 1, for which T3_PduBufferSize gives 12 bytes; the bit
// helpers below rely on this size.
constexpr uint32_t kCsbkBytes = 12;

// FID sets (top byte of the descriptor word).
constexpr uint32_t kFid00or58 = 3u << 24;
constexpr uint32_t kFid10 = 4u << 24;
// Flags of a row: T3_MatchPduDescriptor asks for a non-zero top byte, T3_EncodePdu for a non-zero
// second byte, so both together are 0x01010000.
constexpr uint32_t kDecodable = 1u << 24;
constexpr uint32_t kEncodable = 1u << 16;

constexpr uint8_t kFidStandard = 0x00;
constexpr uint8_t kFidConventional = 0x10;

// For fields of up to 8 bits. A wider one would lose its high bits in the cast, so DecodeFunction
// calls T3_GetBits itself for its 16-bit code.
uint8_t Get8(const uint8_t* b, uint32_t first, uint32_t width) {
    return static_cast<uint8_t>(T3_GetBits(b, kCsbkBytes, first, width));
}
uint32_t Get24(const uint8_t* b, uint32_t first) { return T3_GetBits(b, kCsbkBytes, first, 24); }
void Put(uint8_t* b, uint32_t first, uint32_t width, uint32_t v) {
    T3_PutBits(b, kCsbkBytes, first, width, v);
}

void ReadHead(const uint8_t* b, T3_CsbkHead* h) {
    h->lb = Get8(b, 1, 1);
    h->pf = Get8(b, 2, 1);
    h->opcode = Get8(b, 3, 6);
    h->fid = Get8(b, 9, 8);
}
// LB 1 and PF 0 make the first byte 0x80 plus the opcode: opcode 0x26 gives 0xA6, from which
// ReadHead gets 1, 0 and 0x26 back.
void WriteHead(uint8_t* b, uint8_t opcode, uint8_t fid) {
    Put(b, 1, 1, 1);
    Put(b, 2, 1, 0);
    Put(b, 3, 6, opcode);
    Put(b, 9, 8, fid);
}

uint8_t Check(uint32_t address, uint32_t kind, uint32_t target_flag) {
    return T3_CallAddressCheckHook(address, 24, kind, nullptr, target_flag);
}

// Allocates the zeroed field struct of a decoder and fills its head.
template <typename T>
T* NewFields(const uint8_t* b, T3_DecodedPdu* out) {
    // T needs a T3_CsbkHead member named head. The record owns the struct once fields is set, and
    // T3_FreeDecodedPdu releases both.
    T* f = static_cast<T*>(OS_Calloc(1, sizeof(T)));
    ReadHead(b, &f->head);
    out->fields = f;
    return f;
}

// ---- unit-to-unit set-up
void DecodeUuVoiceRequest(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_UuVoiceRequest>(b, out);
    f->serviceOptions = Get8(b, 17, 8);
    f->target = Get24(b, 33);
    f->source = Get24(b, 57);
    out->targetCheck = Check(f->target, T3_KIND_ANY, 1);
    out->sourceCheck = Check(f->source, T3_KIND_INDIVIDUAL, 0);
}
uint8_t EncodeUuVoiceRequest(void* fields, uint8_t* b) {
    const auto* f = static_cast<const T3_UuVoiceRequest*>(fields);
    WriteHead(b, 0x04, kFidStandard);
    // Bits 25-32 are not written here and stay 0 because T3_EncodePdu supplies a zeroed buffer;
    // the encoders depend on that for the bits they leave out.
    Put(b, 17, 8, f->serviceOptions);
    Put(b, 33, 24, f->target);
    Put(b, 57, 24, f->source);
    return 1;
}

void DecodeUuAnswer(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_UuAnswerResponse>(b, out);
    f->serviceOptions = Get8(b, 17, 8);
    f->answerResponse = Get8(b, 25, 8);
    f->target = Get24(b, 33);
    f->source = Get24(b, 57);
    out->targetCheck = Check(f->target, T3_KIND_ANY, 1);
    out->sourceCheck = Check(f->source, T3_KIND_INDIVIDUAL, 0);
}
uint8_t EncodeUuAnswer(void* fields, uint8_t* b) {
    const auto* f = static_cast<const T3_UuAnswerResponse*>(fields);
    WriteHead(b, 0x05, kFidStandard);
    Put(b, 17, 8, f->serviceOptions);
    Put(b, 25, 8, f->answerResponse);
    Put(b, 33, 24, f->target);
    Put(b, 57, 24, f->source);
    return 1;
}

// ---- NACK
void DecodeNack(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_NackResponse>(b, out);
    f->additionalInfo = Get8(b, 17, 1);
    f->sourceType = Get8(b, 18, 1);
    f->serviceType = Get8(b, 19, 6);
    f->reasonCode = Get8(b, 25, 8);
    f->firstAddress = Get24(b, 33);
    f->secondAddress = Get24(b, 57);
    // Crossed compared with the set-up messages, where the address at bit 33 is the target: here
    // it is the one at bit 57.
    out->targetCheck = Check(f->secondAddress, T3_KIND_ANY, 1);
    out->sourceCheck = Check(f->firstAddress, T3_KIND_INDIVIDUAL, 0);
}
uint8_t EncodeNack(void* fields, uint8_t* b) {
    const auto* f = static_cast<const T3_NackResponse*>(fields);
    WriteHead(b, 0x26, kFidStandard);
    // Fixed at 1 whatever additionalInfo holds, so a struct filled by DecodeNack and encoded again
    // may differ from the block it came from.
    Put(b, 17, 1, 1);
    Put(b, 18, 1, f->sourceType);
    Put(b, 19, 6, f->serviceType);
    Put(b, 25, 8, f->reasonCode);
    Put(b, 33, 24, f->firstAddress);
    Put(b, 57, 24, f->secondAddress);
    return 1;
}

// ---- preamble
void DecodePreamble(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_PreambleCsbk>(b, out);
    f->group = Get8(b, 18, 1);
    f->dataFollows = Get8(b, 17, 1);
    f->blocksToFollow = Get8(b, 25, 8);
    f->source = Get24(b, 57);
    f->target = Get24(b, 33);
    out->targetCheck = Check(f->target, f->group != 0 ? T3_KIND_GROUP : T3_KIND_INDIVIDUAL, 1);
    out->sourceCheck = Check(f->source, T3_KIND_INDIVIDUAL, 0);
}
uint8_t EncodePreamble(void* fields, uint8_t* b) {
    const auto* f = static_cast<const T3_PreambleCsbk*>(fields);
    WriteHead(b, 0x3D, kFidStandard);
    Put(b, 17, 1, f->dataFollows);
    Put(b, 18, 1, f->group);
    Put(b, 25, 8, f->blocksToFollow);
    Put(b, 33, 24, f->target);
    Put(b, 57, 24, f->source);
    return 1;
}

// ---- sent only: activation request and maintenance (poll)
uint8_t EncodeBsActivation(void* fields, uint8_t* b) {
    const auto* f = static_cast<const T3_BsActivation*>(fields);
    WriteHead(b, 0x38, kFidStandard);
    Put(b, 33, 24, f->target);
    Put(b, 57, 24, f->source);
    return 1;
}
uint8_t EncodeMaint(void* fields, uint8_t* b) {
    const auto* f = static_cast<const T3_MaintFields*>(fields);
    // The only encoder that takes its FID from the caller's struct, so head.fid must be set
    // beforehand; a zeroed head goes out with FID 0x00.
    WriteHead(b, 0x2A, f->head.fid);
    Put(b, 21, 3, f->maintKind);
    Put(b, 33, 24, f->target);
    Put(b, 57, 24, f->source);
    return 1;
}

// ---- FID 0x10 messages: target 33-56 checked as any, source 57-80 as individual
template <typename T>
void CheckTargetSource(const T* f, T3_DecodedPdu* out) {
    out->targetCheck = Check(f->target, T3_KIND_ANY, 1);
    out->sourceCheck = Check(f->source, T3_KIND_INDIVIDUAL, 0);
}

void DecodeCallAlert(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_CallAlertFields>(b, out);
    f->target = Get24(b, 33);
    f->source = Get24(b, 57);
    CheckTargetSource(f, out);
}
uint8_t EncodeCallAlert(void* fields, uint8_t* b) {
    const auto* f = static_cast<const T3_CallAlertFields*>(fields);
    WriteHead(b, 0x1F, kFidConventional);
    Put(b, 33, 24, f->target);
    Put(b, 57, 24, f->source);
    return 1;
}

void DecodeAck(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_AckFields>(b, out);
    f->flag = Get8(b, 17, 1);
    f->code = Get8(b, 19, 6);
    f->target = Get24(b, 33);
    f->source = Get24(b, 57);
    CheckTargetSource(f, out);
}
uint8_t EncodeAck(void* fields, uint8_t* b) {
    const auto* f = static_cast<const T3_AckFields*>(fields);
    WriteHead(b, 0x20, kFidConventional);
    Put(b, 17, 1, f->flag);
    Put(b, 19, 6, f->code);
    Put(b, 33, 24, f->target);
    Put(b, 57, 24, f->source);
    return 1;
}

void DecodeGroupStatus(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_GroupStatusFields>(b, out);
    f->code = Get8(b, 21, 4);
    f->target = Get24(b, 33);
    f->source = Get24(b, 57);
    CheckTargetSource(f, out);
}
uint8_t EncodeGroupStatus(void* fields, uint8_t* b) {
    const auto* f = static_cast<const T3_GroupStatusFields*>(fields);
    WriteHead(b, 0x27, kFidConventional);
    Put(b, 21, 4, f->code);
    Put(b, 33, 24, f->target);
    Put(b, 57, 24, f->source);
    return 1;
}

void DecodeCheck(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_CheckFields>(b, out);
    f->code = Get8(b, 31, 2);
    f->firstAddress = Get24(b, 33);
    f->secondAddress = Get24(b, 57);
    out->targetCheck = Check(f->secondAddress, T3_KIND_INDIVIDUAL, 1);
    out->sourceCheck = Check(f->firstAddress, T3_KIND_INDIVIDUAL, 0);
}
uint8_t EncodeCheck(void* fields, uint8_t* b) {
    const auto* f = static_cast<const T3_CheckFields*>(fields);
    WriteHead(b, 0x1D, kFidConventional);
    Put(b, 31, 2, f->code);
    Put(b, 33, 24, f->firstAddress);
    Put(b, 57, 24, f->secondAddress);
    return 1;
}

// Both directions ask this one function, so they cannot disagree about which codes swap. A request
// with code 0, target A and source B is sent with B at bit 33 and A at bit 57, and the decoder
// gives back target A and source B.
bool FunctionSwapsAddresses(uint16_t code) { return code == 0 || code == 126 || code == 127; }

void DecodeFunction(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_FunctionFields>(b, out);
    f->code = static_cast<uint16_t>(T3_GetBits(b, kCsbkBytes, 17, 16));
    f->target = Get24(b, 33);
    f->source = Get24(b, 57);
    // Has to come before CheckTargetSource, or the two results would belong to the wrong
    // addresses.
    if (FunctionSwapsAddresses(f->code)) {
        const uint32_t t = f->target;
        f->target = f->source;
        f->source = t;
    }
    CheckTargetSource(f, out);
}
uint8_t EncodeFunction(void* fields, uint8_t* b) {
    // Not const, unlike in the other encoders: the swap stays in the caller's struct after the
    // call, so the struct has to be filled anew before it is encoded a second time.
    auto* f = static_cast<T3_FunctionFields*>(fields);
    if (FunctionSwapsAddresses(f->code)) {
        const uint32_t t = f->target;
        f->target = f->source;
        f->source = t;
    }
    WriteHead(b, 0x24, kFidConventional);
    Put(b, 17, 16, f->code);
    Put(b, 33, 24, f->target);
    Put(b, 57, 24, f->source);
    return 1;
}

constexpr uint32_t Op(uint32_t opcode) { return opcode << 24; }

// The entries in search order (the order of the full registry, of which
// these are the conventional messages).
const T3_PduDescriptor kRegistry[] = {
    {1, kFid00or58, 0, Op(0x05), 0, kDecodable | kEncodable, DecodeUuAnswer, EncodeUuAnswer, 1, 6},
    {1, kFid00or58, 0, Op(0x04), 0, kDecodable | kEncodable, DecodeUuVoiceRequest,
     EncodeUuVoiceRequest, 21, 6},
    {1, kFid00or58, 0, Op(0x26), 0, kDecodable | kEncodable, DecodeNack, EncodeNack, 6, 4},
    {1, kFid00or58, 0, Op(0x3D), 0, kDecodable | kEncodable, DecodePreamble, EncodePreamble, 20, 6},
    {1, kFid00or58, 0, Op(0x38), 0, kEncodable, nullptr, EncodeBsActivation, 30, 6},
    {1, kFid00or58, 0, Op(0x2A), 0, kEncodable, nullptr, EncodeMaint, 8, 2},
    {1, kFid10, 0, Op(0x1F), 0, kDecodable | kEncodable, DecodeCallAlert, EncodeCallAlert, 39, 4},
    {1, kFid10, 0, Op(0x20), 0, kDecodable | kEncodable, DecodeAck, EncodeAck, 40, 4},
    {1, kFid10, 0, Op(0x27), 0, kDecodable | kEncodable, DecodeGroupStatus, EncodeGroupStatus, 41, 4},
    {1, kFid10, 0, Op(0x1D), 0, kDecodable | kEncodable, DecodeCheck, EncodeCheck, 42, 4},
    {1, kFid10, 0, Op(0x24), 0, kDecodable | kEncodable, DecodeFunction, EncodeFunction, 43, 4},
};

// Byte 1 holds bits 9-16, the FID. With the set 3, FID 0x00 tests bit 0 and FID 0x58 tests bit 1,
// so both pass while 0x10 fails. A FID outside these three passes only with the empty set.
bool CheckFid(const uint8_t* b, uint32_t fid_set) {
    const uint32_t set = fid_set >> 24;
    if (set == 0) return true;
    switch (b[1]) {
        case 0x00: return (set & 1u) != 0;
        case 0x58: return (set & 2u) != 0;
        case 0x10: return (set & 4u) != 0;
        default: return false;
    }
}

// True also when there is nothing to compare: a first bit or a width of 0 switches the test off,
// so a row with extraMatch 0 passes.
bool CheckField(const uint8_t* b, uint32_t size, uint32_t first, uint32_t width, uint32_t value) {
    if (first == 0 || width == 0) return true;
    return T3_GetBits(b, size, first, width) == value;
}

bool CheckOpcode(const uint8_t* b, uint32_t size, uint32_t kind, uint32_t opcode) {
    const uint32_t want = opcode >> 24;
    switch (kind) {
        case 2: return CheckField(b, size, 75, 6, want);
        case 4: return true;
        default: return CheckField(b, size, 3, 6, want);
    }
}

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

// Relies on ids being unique in the table; a second row with the same id would not be reached from
// here.
const T3_PduDescriptor* T3_FindPduDescriptor(uint32_t id) {
    for (const auto& d : kRegistry) {
        if (d.messageId == id) return &d;
    }
    return nullptr;
}

// The first row that fits wins, so a narrower row has to stand before a wider one. For bytes A6 00
// of class 1 with role 4, the two rows ahead fail on the opcode, then the NACK row passes with FID
// 0x00 and opcode 0x26. The buffer must hold the full size of its class; only null is tested.
const T3_PduDescriptor* T3_MatchPduDescriptor(const uint8_t* buffer, uint32_t pduClass, uint32_t roles) {
    if (buffer == nullptr) return nullptr;
    for (const auto& d : kRegistry) {
        // Rows that can only be sent drop out first. Roles need just one bit in common: 6 fits
        // both payload (2) and conventional (4).
        if ((d.flags >> 24) == 0 || d.pduClass != pduClass || (d.roles & roles) == 0) continue;
        const uint32_t size = T3_PduBufferSize(d.pduClass);
        if (!CheckFid(buffer, d.fidSet) || !CheckOpcode(buffer, size, d.opcodeKind, d.opcode)) continue;
        if (!CheckField(buffer, size, d.extraMatch >> 24, (d.extraMatch >> 16) & 0xFFu,
                        d.extraMatch & 0xFFFFu)) {
            continue;
        }
        return &d;
    }
    return nullptr;
}

// The result is the encoder's return value, which T3_SendUplinkPdu uses as the number of blocks,
// so an encoder must return its block count and not just a truth value.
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

// *out is written only on success; when the result is false, the caller's pointer keeps its old
// value.
bool T3_DecodePdu(uint8_t* buffer, uint32_t roles, uint32_t pduClass, T3_DecodedPdu** out) {
    if (out == nullptr) {
        SYSERR_Report(kErrDecodeNoOut, SYSERR_CALLER(), pduClass, 0);
        return false;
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
    // The field struct goes first, since its pointer is read from the record. Both must come from
    // the heap, as T3_DecodePdu makes them.
    OS_Free(pdu->fields);
    OS_Free(pdu);
}
}
