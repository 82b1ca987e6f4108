/*
 * Turns the packed bits of Tier III signalling messages into field structs and back. A decoder has
 * NewFields allocate a zeroed struct and hang it on the result, reads the message's bit ranges
 * into it, and most then run the address checks whose results tell the receiver whom the message
 * concerns. An encoder checks its two pointers, writes the common head and then its fields, and
 * returns 1, or 0 when a pointer is null. The grant decoders also take the message id from the
 * result, so it must be set before they run, and they consult the location answers for emergency
 * group calls.
 */
#include "dmr_tier3/pdu/t3_formats.h"

#include "dmr_tier3/pdu/t3_address.h"
#include "dmr_tier3/pdu/t3_bits.h"
#include "dmr_tier3/procedures/t3_location_answers.h"
#include "system/os_heap.h"
#include "system/syserr.h"

namespace {

// Error numbers: each codec reports a null buffer with its own number; the
// grant decoders report a message id outside their family.
enum : uint32_t {
    // The decoder and encoder of one message share its number, and the two grant decoders share
    // kErrNullGrant, so a report tells which message was involved but not which direction.
    kErrNullUuVoiceRequest = 3701,
    kErrNullUuAnswer = 3702,
    kErrNullNack = 3703,
    kErrNullPreamble = 3704,
    kErrNullBsActivation = 3705,
    kErrNullMaint = 3706,
    kErrNullChannelTiming = 3707,
    kErrNullCallAlert = 3708,
    kErrNullAck = 3709,
    kErrNullGroupStatus = 3710,
    kErrNullCheck = 3711,
    kErrNullFunction = 3712,
    kErrNullAloha = 3713,
    kErrNullAhoy = 3714,
    kErrNullBcast = 3715,
    kErrNullPClear = 3716,
    kErrNullPProtect = 3717,
    kErrNullMove = 3718,
    kErrNullAckd = 3719,
    kErrNullGrant = 3720,
    kErrNullRandomAccess = 3721,
    kErrNullAckvit = 3722,
    kErrNullAcku = 3723,
    kErrGrantId = 363,          // one-block grant decoder, id outside 11-17
    kErrGrantAbsoluteId = 404,  // two-block grant decoder, id outside 31-37
};

constexpr uint8_t kFidStandard = 0x00;
constexpr uint8_t kFidConventional = 0x10;

// Message ids of the grant families.
enum : uint32_t {
    kPvGrant = 11,
    kTvGrant = 12,
    kBtvGrant = 13,
    kPdGrant = 14,
    kTdGrant = 15,
    kPdGrantMi = 16,
    kTdGrantMi = 17,
    kAbsoluteOffset = 20,  // ids 31-37 are the two-block forms of 11-17
};

// The slot flags sit above the 12-bit channel number, so a channel word is formed by a plain OR:
// channel 0x123 on timeslot 2 gives 0x8123, and on both slots 0xC123.
constexpr uint16_t kSlot1 = 0x4000;
constexpr uint16_t kSlot2 = 0x8000;
constexpr uint16_t kBothSlots = 0xC000;
constexpr uint32_t kBroadcastAddress = 0xFFFFFF;
constexpr uint32_t kHzPerMhz = 1000000;
constexpr uint32_t kHzPerUnit = 125;

// ---- bit access: every member is a numeric field, read into and written
// from its own storage size.
template <typename T>
void Get(const uint8_t* b, T& member, uint16_t first, uint16_t width) {
    // The member's own size goes to the unpacker as the storage size, so changing a field's type
    // in its struct changes this call with it; a type of another size stops the build.
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4);
    T3_UnpackBits(b, &member, first, width, T3_BITS_NUMBER, sizeof(T));
}
// The value is taken by copy because the packer wants an address; T is deduced from the struct
// member, so the size passed always matches the value.
template <typename T>
void Put(uint8_t* b, T value, uint16_t first, uint16_t width) {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4);
    T3_PackBits(&value, sizeof(T), b, first, width, T3_BITS_NUMBER);
}
// Fixes the type to one byte, since a bare literal would be deduced as int and packed from four
// bytes. Constants must therefore fit in 8 bits.
void PutConst(uint8_t* b, uint8_t value, uint16_t first, uint16_t width) { Put<uint8_t>(b, value, first, width); }

// Bit positions count from 1 throughout, so the head fills bits 1-16 and the message's own fields
// start at bit 17.
void ReadHead(const uint8_t* b, T3_CsbkHead* h) {
    Get(b, h->lb, 1, 1);
    Get(b, h->pf, 2, 1);
    Get(b, h->opcode, 3, 6);
    Get(b, h->fid, 9, 8);
}
// Bits 1 and 2 are sent as 1 and 0 whatever the caller's head struct holds. The opcode has six
// bits, so it must stay at or below 0x3F; the highest one used here is 0x3D.
void WriteHead(uint8_t* b, uint8_t opcode, uint8_t fid) {
    PutConst(b, 1, 1, 1);
    PutConst(b, 0, 2, 1);
    PutConst(b, opcode, 3, 6);
    PutConst(b, fid, 9, 8);
}

// The fixed 24 stands where the aloha and move decoders pass the mask received in the message, and
// the null pointer says that no matched address is wanted.
uint8_t Check(uint32_t address, uint32_t kind, uint32_t targetFlag) {
    return T3_CallAddressCheckHook(address, 24, kind, nullptr, targetFlag);
}
// The two wrappers differ only in the last argument, 1 for a target and 0 for a source; keep them
// apart, as the hook is told which role the address has.
uint8_t CheckTarget(uint32_t address, uint32_t kind) { return Check(address, kind, 1); }
uint8_t CheckSource(uint32_t address, uint32_t kind) { return Check(address, kind, 0); }

// Allocates the zeroed field struct of a decoder and fills its head; null
// (reported with the codec's number) for a null buffer.
template <typename T>
T* NewFields(const uint8_t* b, T3_DecodedPdu* out, uint32_t errNull) {
    // Either pointer may be null. The message id goes into the report only when there is a result
    // struct to read it from, otherwise 0 is reported.
    if (b == nullptr || out == nullptr) {
        SYSERR_Report(errNull, SYSERR_CALLER(), out != nullptr ? out->messageId : 0, 0);
        return nullptr;
    }
    // The zeroing matters: decoders skip fields that do not apply to a message kind or protocol
    // level, and those must read as 0 afterwards.
    T* f = static_cast<T*>(OS_Calloc(1, sizeof(T)));
    // A failed allocation gives null without a report and leaves out->fields as it was; every
    // decoder returns at once on null, so the check results stay untouched too.
    if (f == nullptr) return nullptr;
    ReadHead(b, &f->head);
    // From here the struct belongs to whoever holds the result; no decoder frees it.
    out->fields = f;
    return f;
}

// An encoder's buffer check.
bool BufferOk(const uint8_t* b, const void* fields, uint32_t errNull) {
    if (b != nullptr && fields != nullptr) return true;
    // The detail value names the missing pointer: 0 for the bit buffer (also when both are null),
    // 1 for the field struct.
    SYSERR_Report(errNull, SYSERR_CALLER(), b == nullptr ? 0 : 1, 0);
    return false;
}

template <typename T>
void Swap(T& a, T& b) {
    const T t = a;
    a = b;
    b = t;
}

// ---- the FID-0x10 messages: target 33-56 checked as any, source 57-80 as
// an individual.
template <typename T>
void CheckTargetSource(const T* f, T3_DecodedPdu* out) {
    // Works for any struct with target and source members. A decoder that exchanges addresses must
    // do so before calling this, because the results are computed from the members as they stand.
    out->targetCheck = CheckTarget(f->target, T3_KIND_ANY);
    out->sourceCheck = CheckSource(f->source, T3_KIND_INDIVIDUAL);
}

// Function sub-kinds whose two addresses travel in each other's place.
bool FunctionSwapsAddresses(uint16_t code) { return code == 0 || code == 126 || code == 127; }

// ---- channel grants

bool IsGroupGrant(uint32_t id) {
    // These helpers expect ids in the 11-17 range. The two-block decoder subtracts 20 first; a raw
    // id such as 32 would match none of them and be treated as an individual voice call.
    return id == kTvGrant || id == kBtvGrant || id == kTdGrant || id == kTdGrantMi;
}
bool IsDataGrant(uint32_t id) {
    return id == kPdGrant || id == kTdGrant || id == kPdGrantMi || id == kTdGrantMi;
}
bool IsLateEntryGrant(uint32_t id) { return id == kTvGrant || id == kBtvGrant; }

// Timeslot bits of a channel word: lcn 0 is timeslot 1; a data grant at the
// high rate takes both.
uint16_t SlotBits(const T3_CallRecord* r, uint32_t id) {
    // The rate wins over lcn for data grants, so both slots result even with lcn 1. For a voice
    // grant hiRate is ignored, and lcn alone chooses 0x4000 or 0x8000.
    if (IsDataGrant(id) && r->hiRate != 0) return kBothSlots;
    return r->lcn != 0 ? kSlot2 : kSlot1;
}

// The first block of a grant (bits 17-80), shared by both forms; `hiRateRead`
// says whether bit 30 is the rate (else, for TV and BTV, late entry).
void ReadGrantBlock(const uint8_t* b, T3_CallRecord* r, uint32_t id, bool hiRateRead) {
    Get(b, r->lpcn, 17, 12);
    Get(b, r->lcn, 29, 1);
    // Bit 30 has two meanings, so just one of the two fields is filled and the other keeps its
    // zero. With hiRateRead false and no late-entry id, the bit is not read at all.
    if (IsLateEntryGrant(id)) {
        Get(b, r->lateEntry, 30, 1);
    } else if (hiRateRead) {
        Get(b, r->hiRate, 30, 1);
    }
    Get(b, r->emergency, 31, 1);
    Get(b, r->offset, 32, 1);
    Get(b, r->target, 33, 24);
    Get(b, r->source, 57, 24);
    r->group = IsGroupGrant(id) ? 1 : 0;
    // Needs the target read above. A grant with id 12 counts as broadcast only when sent to
    // 0xFFFFFF, while id 13 is broadcast whatever its target.
    r->broadcast = (id == kBtvGrant || (id == kTvGrant && r->target == kBroadcastAddress)) ? 1 : 0;
    r->data = IsDataGrant(id) ? 1 : 0;
}

// Address checks of a grant: the target as a group or an individual by the
// call kind, the source as an individual; then, on an emergency group call,
// the location answers may claim it (the grant is to a requester whose area
// call this radio belongs to, or one whose decision is still pending).
void CheckGrant(T3_CallRecord* r, T3_DecodedPdu* out) {
    // r->group must already be set by ReadGrantBlock, since it selects the kind of address the
    // target is compared with.
    out->targetCheck = CheckTarget(r->target, r->group != 0 ? T3_KIND_GROUP : T3_KIND_INDIVIDUAL);
    out->sourceCheck = CheckSource(r->source, T3_KIND_INDIVIDUAL);
    // Outside emergency group calls the plain address results stand and the location answers are
    // not asked.
    if (r->emergency == 0 || r->group == 0) return;
    // The pending answer is tested first and excludes the second test. It overrides the target
    // result with a group match, so the grant counts as addressed to the radio even if the check
    // above found otherwise.
    if (T3_IsPendingAnswerTarget(r)) {
        out->targetCheck = T3_ADDR_GROUP;
    } else if (T3_IsWaitingRequester(r)) {
        // The record is handed on for the later decision; targetCheck keeps what the address check
        // gave.
        T3_HoldLocationGrant(r);
    }
}

// The absolute channel of the appended block (bits 109-176), read only when
// the channel kind is 0. Returns whether it was read.
template <typename T>
bool ReadAbsoluteChannel(const uint8_t* b, T* r) {
    // Reads up to bit 176, so the buffer must hold at least 22 bytes, unlike the first block's 80
    // bits.
    Get(b, r->code4, 109, 4);
    Get(b, r->channelKind, 113, 2);
    // With another channel kind the channel number and both frequencies stay at their allocated
    // zero; the caller learns this from the false result.
    if (r->channelKind != 0) return false;
    Get(b, r->absLpcn, 119, 12);
    Get(b, r->firstMhz, 131, 10);
    Get(b, r->firstUnits, 141, 13);
    Get(b, r->secondMhz, 154, 10);
    Get(b, r->secondUnits, 164, 13);
    // The MHz part plus steps of 125 Hz: 451 and 4100 give 451000000 + 512500 = 451512500 Hz. The
    // largest field values, 1023 and 8191, give 1024023875, which still fits in 32 bits.
    r->firstFrequencyHz = r->firstMhz * kHzPerMhz + r->firstUnits * kHzPerUnit;
    r->secondFrequencyHz = r->secondMhz * kHzPerMhz + r->secondUnits * kHzPerUnit;
    return true;
}

// C_MOVE, both forms: the first block.
T3_MoveFields* ReadMove(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_MoveFields>(b, out, kErrNullMove);
    if (f == nullptr) return nullptr;
    // The mask starts at bit 26 here, one bit later than in the aloha message, so the two layouts
    // cannot share a reader.
    Get(b, f->mask, 26, 5);
    Get(b, f->reg, 36, 1);
    Get(b, f->backoff, 37, 4);
    Get(b, f->lpcn, 45, 12);
    Get(b, f->msAddress, 57, 24);
    // The channel comes from the first block for both forms; the absolute form adds its own number
    // in absLpcn and does not replace this one.
    f->channel = f->lpcn;
    return f;
}
void CheckMove(const T3_MoveFields* f, T3_DecodedPdu* out) {
    // The mask received with the message is used in place of the full 24 bits. sourceCheck is not
    // written, as the message carries no source address.
    out->targetCheck = T3_CallAddressCheckHook(f->msAddress, f->mask, T3_KIND_INDIVIDUAL, nullptr, 1);
}

// C_ACKU and P_ACKU.
uint8_t EncodeAcku(void* fields, uint8_t* b, bool controlChannel) {
    if (!BufferOk(b, fields, kErrNullAcku)) return 0;
    const auto* f = static_cast<const T3_AckuFields*>(fields);
    // The two forms have the same layout and differ only in opcode, 0x21 on the control channel
    // and 0x23 otherwise.
    WriteHead(b, controlChannel ? 0x21 : 0x23, kFidStandard);
    Put(b, f->responseInfo, 17, 7);
    Put(b, f->reasonCode, 24, 8);
    Put(b, f->target, 33, 24);
    Put(b, f->source, 57, 24);
    return 1;
}

// The C_BCAST parameters of announcement types 2 and 6 from level 2 on.
void ReadSiteParams(const uint8_t* b, T3_BcastSite* s) {
    // Bits 65-68 lie between value2 and the channel and are not read.
    Get(b, s->flag1, 57, 1);
    Get(b, s->flag2, 58, 1);
    Get(b, s->value1, 59, 3);
    Get(b, s->value2, 62, 3);
    Get(b, s->channel, 69, 12);
}

}  // namespace

extern "C" {

// ---- unit-to-unit set-up

void T3_DecodeUuVoiceRequest(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_UuVoiceRequest>(b, out, kErrNullUuVoiceRequest);
    if (f == nullptr) return;
    Get(b, f->serviceOptions, 17, 8);
    Get(b, f->target, 33, 24);
    Get(b, f->source, 57, 24);
    // No group flag is read from this message, so the target is accepted as any kind of address,
    // while the source must be an individual.
    out->targetCheck = CheckTarget(f->target, T3_KIND_ANY);
    out->sourceCheck = CheckSource(f->source, T3_KIND_INDIVIDUAL);
}
uint8_t T3_EncodeUuVoiceRequest(void* fields, uint8_t* b) {
    if (!BufferOk(b, fields, kErrNullUuVoiceRequest)) return 0;
    const auto* f = static_cast<const T3_UuVoiceRequest*>(fields);
    // The encoder writes bits 1-24 and 33-80 only. Bits 25-32 are left to the buffer, so the
    // caller has to pass one prepared with the content it wants there.
    WriteHead(b, 0x04, kFidStandard);
    Put(b, f->serviceOptions, 17, 8);
    Put(b, f->target, 33, 24);
    Put(b, f->source, 57, 24);
    return 1;
}

void T3_DecodeUuAnswerResponse(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_UuAnswerResponse>(b, out, kErrNullUuAnswer);
    if (f == nullptr) return;
    Get(b, f->serviceOptions, 17, 8);
    Get(b, f->answerResponse, 25, 8);
    Get(b, f->target, 33, 24);
    Get(b, f->source, 57, 24);
    out->targetCheck = CheckTarget(f->target, T3_KIND_ANY);
    out->sourceCheck = CheckSource(f->source, T3_KIND_INDIVIDUAL);
}
uint8_t T3_EncodeUuAnswerResponse(void* fields, uint8_t* b) {
    if (!BufferOk(b, fields, kErrNullUuAnswer)) return 0;
    const auto* f = static_cast<const T3_UuAnswerResponse*>(fields);
    WriteHead(b, 0x05, kFidStandard);
    Put(b, f->serviceOptions, 17, 8);
    // The answer fills bits 25-32, which the request leaves unwritten; otherwise the two layouts
    // match.
    Put(b, f->answerResponse, 25, 8);
    Put(b, f->target, 33, 24);
    Put(b, f->source, 57, 24);
    return 1;
}

// ---- NACK: the second address is the target; the source result checks the
// first address as an individual (users must not rely on it).
void T3_DecodeNackResponse(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_NackResponse>(b, out, kErrNullNack);
    if (f == nullptr) return;
    Get(b, f->additionalInfo, 17, 1);
    Get(b, f->sourceType, 18, 1);
    Get(b, f->serviceType, 19, 6);
    Get(b, f->reasonCode, 25, 8);
    Get(b, f->firstAddress, 33, 24);
    Get(b, f->secondAddress, 57, 24);
    // The check uses the second address because the roles are reversed against most messages here,
    // where bits 33-56 hold the target.
    out->targetCheck = CheckTarget(f->secondAddress, T3_KIND_ANY);
    out->sourceCheck = CheckSource(f->firstAddress, T3_KIND_INDIVIDUAL);
}
uint8_t T3_EncodeNackResponse(void* fields, uint8_t* b) {
    if (!BufferOk(b, fields, kErrNullNack)) return 0;
    const auto* f = static_cast<const T3_NackResponse*>(fields);
    WriteHead(b, 0x26, kFidStandard);
    // Bit 17 is sent as 1 whatever additionalInfo says; the decoder, in contrast, stores the bit
    // it received.
    PutConst(b, 1, 17, 1);
    Put(b, f->sourceType, 18, 1);
    Put(b, f->serviceType, 19, 6);
    Put(b, f->reasonCode, 25, 8);
    Put(b, f->firstAddress, 33, 24);
    Put(b, f->secondAddress, 57, 24);
    return 1;
}

// ---- preamble
void T3_DecodePreamble(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_PreambleCsbk>(b, out, kErrNullPreamble);
    if (f == nullptr) return;
    Get(b, f->group, 18, 1);
    Get(b, f->dataFollows, 17, 1);
    Get(b, f->blocksToFollow, 25, 8);
    Get(b, f->source, 57, 24);
    Get(b, f->target, 33, 24);
    // The group flag must be read before this line, since it decides whether the target is
    // compared with groups or with the radio's individual address.
    out->targetCheck = CheckTarget(f->target, f->group != 0 ? T3_KIND_GROUP : T3_KIND_INDIVIDUAL);
    out->sourceCheck = CheckSource(f->source, T3_KIND_INDIVIDUAL);
}
uint8_t T3_EncodePreamble(void* fields, uint8_t* b) {
    if (!BufferOk(b, fields, kErrNullPreamble)) return 0;
    const auto* f = static_cast<const T3_PreambleCsbk*>(fields);
    WriteHead(b, 0x3D, kFidStandard);
    Put(b, f->dataFollows, 17, 1);
    Put(b, f->group, 18, 1);
    Put(b, f->blocksToFollow, 25, 8);
    Put(b, f->target, 33, 24);
    Put(b, f->source, 57, 24);
    return 1;
}

// ---- sent only: activation request and maintenance
uint8_t T3_EncodeBsActivation(void* fields, uint8_t* b) {
    if (!BufferOk(b, fields, kErrNullBsActivation)) return 0;
    const auto* f = static_cast<const T3_BsActivation*>(fields);
    WriteHead(b, 0x38, kFidStandard);
    Put(b, f->target, 33, 24);
    Put(b, f->source, 57, 24);
    return 1;
}
uint8_t T3_EncodeMaint(void* fields, uint8_t* b) {
    if (!BufferOk(b, fields, kErrNullMaint)) return 0;
    const auto* f = static_cast<const T3_MaintFields*>(fields);
    // The fid comes from the caller's head struct, so head.fid has to be filled in before
    // encoding; the other head fields are ignored.
    WriteHead(b, 0x2A, f->head.fid);
    Put(b, f->maintKind, 21, 3);
    Put(b, f->target, 33, 24);
    Put(b, f->source, 57, 24);
    return 1;
}

// ---- channel timing (no address checks)
void T3_DecodeChannelTiming(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_ChannelTimingFields>(b, out, kErrNullChannelTiming);
    if (f == nullptr) return;
    Get(b, f->syncAge, 17, 11);
    Get(b, f->generation, 28, 5);
    Get(b, f->leaderId, 33, 20);
    Get(b, f->leaderDynamicId, 54, 2);
    Get(b, f->newLeader, 53, 1);
    Get(b, f->op0, 56, 1);
    Get(b, f->op1, 80, 1);
    // The operation is split over two distant bits, 56 as the high one and 80 as the low one: op0
    // = 1 and op1 = 0 give 2.
    f->channelTimingOp = static_cast<uint8_t>(f->op0 << 1 | f->op1);
    Get(b, f->sourceId, 57, 20);
    Get(b, f->sourceDynamicId, 78, 2);
}
uint8_t T3_EncodeChannelTiming(void* fields, uint8_t* b) {
    if (!BufferOk(b, fields, kErrNullChannelTiming)) return 0;
    auto* f = static_cast<T3_ChannelTimingFields*>(fields);
    // channelTimingOp is the source for both bits, so values the caller put in op0 and op1 are
    // overwritten in its own struct. Operation 2 becomes 1 and 0; anything above 3 loses its upper
    // bits.
    f->op0 = static_cast<uint8_t>((f->channelTimingOp >> 1) & 1u);
    f->op1 = static_cast<uint8_t>(f->channelTimingOp & 1u);
    WriteHead(b, 0x07, kFidStandard);
    Put(b, f->syncAge, 17, 11);
    Put(b, f->generation, 28, 5);
    Put(b, f->leaderId, 33, 20);
    Put(b, f->leaderDynamicId, 54, 2);
    Put(b, f->newLeader, 53, 1);
    Put(b, f->op0, 56, 1);
    Put(b, f->op1, 80, 1);
    Put(b, f->sourceId, 57, 20);
    Put(b, f->sourceDynamicId, 78, 2);
    return 1;
}

// ---- FID-0x10 messages
void T3_DecodeCallAlert(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_CallAlertFields>(b, out, kErrNullCallAlert);
    if (f == nullptr) return;
    Get(b, f->target, 33, 24);
    Get(b, f->source, 57, 24);
    CheckTargetSource(f, out);
}
uint8_t T3_EncodeCallAlert(void* fields, uint8_t* b) {
    if (!BufferOk(b, fields, kErrNullCallAlert)) return 0;
    const auto* f = static_cast<const T3_CallAlertFields*>(fields);
    // Opcode 0x1F is also used by the random access request, so the fid is what tells the two
    // apart.
    WriteHead(b, 0x1F, kFidConventional);
    Put(b, f->target, 33, 24);
    Put(b, f->source, 57, 24);
    return 1;
}

void T3_DecodeAck(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_AckFields>(b, out, kErrNullAck);
    if (f == nullptr) return;
    Get(b, f->flag, 17, 1);
    // Bit 18, between the flag and the code, is neither read here nor written by the encoder.
    Get(b, f->code, 19, 6);
    Get(b, f->target, 33, 24);
    Get(b, f->source, 57, 24);
    CheckTargetSource(f, out);
}
uint8_t T3_EncodeAck(void* fields, uint8_t* b) {
    if (!BufferOk(b, fields, kErrNullAck)) return 0;
    const auto* f = static_cast<const T3_AckFields*>(fields);
    WriteHead(b, 0x20, kFidConventional);
    Put(b, f->flag, 17, 1);
    Put(b, f->code, 19, 6);
    Put(b, f->target, 33, 24);
    Put(b, f->source, 57, 24);
    return 1;
}

void T3_DecodeGroupStatus(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_GroupStatusFields>(b, out, kErrNullGroupStatus);
    if (f == nullptr) return;
    Get(b, f->code, 21, 4);
    Get(b, f->target, 33, 24);
    Get(b, f->source, 57, 24);
    CheckTargetSource(f, out);
}
uint8_t T3_EncodeGroupStatus(void* fields, uint8_t* b) {
    if (!BufferOk(b, fields, kErrNullGroupStatus)) return 0;
    const auto* f = static_cast<const T3_GroupStatusFields*>(fields);
    WriteHead(b, 0x27, kFidConventional);
    Put(b, f->code, 21, 4);
    Put(b, f->target, 33, 24);
    Put(b, f->source, 57, 24);
    return 1;
}

// The check: the second address (the one asked) is the target, the first
// (the asker) the source, both individuals.
void T3_DecodeCheck(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_CheckFields>(b, out, kErrNullCheck);
    if (f == nullptr) return;
    Get(b, f->code, 31, 2);
    Get(b, f->firstAddress, 33, 24);
    Get(b, f->secondAddress, 57, 24);
    // Both checks name the individual kind, so CheckTargetSource, which accepts any kind of
    // target, is not used.
    out->targetCheck = CheckTarget(f->secondAddress, T3_KIND_INDIVIDUAL);
    out->sourceCheck = CheckSource(f->firstAddress, T3_KIND_INDIVIDUAL);
}
uint8_t T3_EncodeCheck(void* fields, uint8_t* b) {
    if (!BufferOk(b, fields, kErrNullCheck)) return 0;
    const auto* f = static_cast<const T3_CheckFields*>(fields);
    WriteHead(b, 0x1D, kFidConventional);
    Put(b, f->code, 31, 2);
    Put(b, f->firstAddress, 33, 24);
    Put(b, f->secondAddress, 57, 24);
    return 1;
}

void T3_DecodeFunction(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_FunctionFields>(b, out, kErrNullFunction);
    if (f == nullptr) return;
    Get(b, f->code, 17, 16);
    Get(b, f->target, 33, 24);
    Get(b, f->source, 57, 24);
    // Must come before the checks. For code 126, bits 33-56 end up in source and bits 57-80 in
    // target, so the radio's own address is looked for in the second place.
    if (FunctionSwapsAddresses(f->code)) Swap(f->target, f->source);
    CheckTargetSource(f, out);
}
// The swap happens in the caller's struct, which keeps the exchanged pair.
uint8_t T3_EncodeFunction(void* fields, uint8_t* b) {
    if (!BufferOk(b, fields, kErrNullFunction)) return 0;
    auto* f = static_cast<T3_FunctionFields*>(fields);
    // A second encode of the same struct would swap the pair back and send the addresses in the
    // opposite places, so the caller must fill in target and source again before reusing it.
    if (FunctionSwapsAddresses(f->code)) Swap(f->target, f->source);
    WriteHead(b, 0x24, kFidConventional);
    Put(b, f->code, 17, 16);
    Put(b, f->target, 33, 24);
    Put(b, f->source, 57, 24);
    return 1;
}

// ---- Tier III control channel

void T3_DecodeAloha(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_AlohaFields>(b, out, kErrNullAloha);
    if (f == nullptr) return;
    Get(b, f->reserved, 18, 1);
    Get(b, f->siteTsSync, 19, 1);
    Get(b, f->version, 20, 3);
    Get(b, f->offset, 23, 1);
    Get(b, f->activeConnection, 24, 1);
    Get(b, f->mask, 25, 5);
    Get(b, f->serviceFunction, 30, 2);
    Get(b, f->nRandWait, 32, 4);
    Get(b, f->reg, 36, 1);
    Get(b, f->systemCode, 41, 16);
    Get(b, f->backoff, 37, 4);
    Get(b, f->msAddress, 57, 24);
    // The mask comes from the message, and this decoder alone gives the hook a place for the
    // matched address. The message has no source address, so sourceCheck is left as the caller set
    // it.
    out->targetCheck =
        T3_CallAddressCheckHook(f->msAddress, f->mask, T3_KIND_INDIVIDUAL, &f->matchedAddress, 1);
}

void T3_DecodeAhoy(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_AhoyFields>(b, out, kErrNullAhoy);
    if (f == nullptr) return;
    // Only seven bits here, against eight in the unit-to-unit messages, because bit 24 is a field
    // of its own.
    Get(b, f->serviceOptions, 17, 7);
    Get(b, f->serviceKindFlag, 24, 1);
    Get(b, f->ambientListening, 25, 1);
    Get(b, f->ig, 26, 1);
    Get(b, f->appendedBlocks, 27, 2);
    Get(b, f->serviceKind, 29, 4);
    Get(b, f->target, 33, 24);
    Get(b, f->source, 57, 24);
    out->targetCheck = CheckTarget(f->target, f->ig != 0 ? T3_KIND_GROUP : T3_KIND_INDIVIDUAL);
    out->sourceCheck = CheckSource(f->source, T3_KIND_INDIVIDUAL);
}

// The announcement parameters depend on the type and, for types 2, 6 and 7,
// on the protocol level; both check results are 8 (nothing is addressed).
void T3_DecodeBcast(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_BcastFields>(b, out, kErrNullBcast);
    if (f == nullptr) return;
    Get(b, f->announcementType, 17, 5);
    Get(b, f->reg, 36, 1);
    Get(b, f->backoff, 37, 4);
    Get(b, f->systemCode, 41, 16);
    auto& p = f->params;
    // Each type lays its parameters over the same two ranges, bits 22-35 and 57-80, so only the
    // union member that belongs to announcementType has meaning.
    switch (f->announcementType) {
        case T3_BCAST_ANNOUNCE_WITHDRAW:
            Get(b, p.announce.colourCode1, 26, 4);
            Get(b, p.announce.colourCode2, 30, 4);
            Get(b, p.announce.announceWithdraw1, 34, 1);
            Get(b, p.announce.announceWithdraw2, 35, 1);
            Get(b, p.announce.channel1, 57, 12);
            Get(b, p.announce.channel2, 69, 12);
            break;
        case T3_BCAST_TIMERS:
            Get(b, p.timers.timer1, 22, 9);
            Get(b, p.timers.timer2, 31, 5);
            Get(b, p.timers.timer3, 57, 12);
            Get(b, p.timers.timer4, 69, 12);
            break;
        case T3_BCAST_VOTE_NOW:
        case T3_BCAST_ADJACENT_SITE: {
            uint16_t identity = 0;
            Get(b, identity, 22, 14);
            // The message carries 14 bits, which become the upper part of a 16-bit identity with
            // the lowest two bits 0: 0x1234 becomes 0x48D0, and the maximum 0x3FFF becomes 0xFFFC.
            p.site.systemIdentity = static_cast<uint16_t>(identity * 4u);
            // Below level 2 a single parameter is read and the others stay 0: the channel for a
            // vote-now message, flag2 for an adjacent site.
            if (T3_ProtocolLevelAtLeast2()) {
                ReadSiteParams(b, &p.site);
            } else if (f->announcementType == T3_BCAST_VOTE_NOW) {
                Get(b, p.site.channel, 69, 12);
            } else {
                // At this level flag2 comes from bit 57, the place that holds flag1 from level 2
                // on, where flag2 moves to bit 58.
                Get(b, p.site.flag2, 57, 1);
            }
            break;
        }
        case T3_BCAST_LOCAL_TIME:
            // The time fields are stored as received, with no range check; a consumer has to judge
            // the values itself.
            Get(b, p.time.day, 22, 5);
            Get(b, p.time.month, 27, 4);
            Get(b, p.time.utcOffset, 31, 5);
            Get(b, p.time.hours, 57, 5);
            Get(b, p.time.minutes, 62, 6);
            Get(b, p.time.seconds, 68, 6);
            Get(b, p.time.dayOfWeek, 74, 3);
            Get(b, p.time.utcOffsetFraction, 77, 2);
            break;
        case T3_BCAST_MASS_REG:
            // The address and mask are only stored; no address check is made with them here.
            Get(b, p.massReg.value, 27, 4);
            Get(b, p.massReg.mask, 31, 5);
            Get(b, p.massReg.msAddress, 57, 24);
            break;
        case T3_BCAST_TYPE7:
            // Below level 4 both flags stay 0, which looks the same as received flags that are 0.
            if (T3_ProtocolLevelAtLeast4()) {
                Get(b, p.type7.flagA, 58, 1);
                Get(b, p.type7.flagB, 73, 1);
            }
            break;
        // An unknown type is not reported: the common fields are handed out with the parameters at
        // 0.
        default: break;
    }
    out->targetCheck = 8;
    out->sourceCheck = 8;
}

void T3_DecodePClear(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_PClearFields>(b, out, kErrNullPClear);
    if (f == nullptr) return;
    Get(b, f->lpcn, 17, 12);
    Get(b, f->ig, 32, 1);
    Get(b, f->target, 33, 24);
    Get(b, f->source, 57, 24);
    out->targetCheck = CheckTarget(f->target, f->ig != 0 ? T3_KIND_GROUP : T3_KIND_INDIVIDUAL);
    // The source may be any kind of address here, whereas the protect message below insists on an
    // individual.
    out->sourceCheck = CheckSource(f->source, T3_KIND_ANY);
}

void T3_DecodePProtect(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_PProtectFields>(b, out, kErrNullPProtect);
    if (f == nullptr) return;
    Get(b, f->protectKind, 29, 3);
    Get(b, f->ig, 32, 1);
    Get(b, f->target, 33, 24);
    Get(b, f->source, 57, 24);
    out->targetCheck = CheckTarget(f->target, f->ig != 0 ? T3_KIND_GROUP : T3_KIND_INDIVIDUAL);
    out->sourceCheck = CheckSource(f->source, T3_KIND_INDIVIDUAL);
}

void T3_DecodeMove(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = ReadMove(b, out);
    if (f == nullptr) return;
    CheckMove(f, out);
}

void T3_DecodeMoveAbsolute(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = ReadMove(b, out);
    if (f == nullptr) return;
    // The result is not needed: with another channel kind the absolute fields stay 0, and the
    // address check is made either way.
    ReadAbsoluteChannel(b, f);
    CheckMove(f, out);
}

// C_ACKD and P_ACKD: the source of a registration-kind answer (0x62, 0x63,
// 0x65) is an individual; otherwise responseInfo bit 6 marks a group.
void T3_DecodeAckd(const uint8_t* b, T3_DecodedPdu* out) {
    auto* f = NewFields<T3_AckdFields>(b, out, kErrNullAckd);
    if (f == nullptr) return;
    Get(b, f->responseInfo, 17, 7);
    Get(b, f->reasonCode, 24, 8);
    Get(b, f->target, 33, 24);
    Get(b, f->source, 57, 24);
    out->targetCheck = CheckTarget(f->target, T3_KIND_INDIVIDUAL);
    const uint8_t r = f->reasonCode;
    uint32_t sourceKind = T3_KIND_INDIVIDUAL;
    // With responseInfo 0x41, reason 0x60 gives a group source, while reason 0x62 gives an
    // individual one, because the three registration reasons override the bit.
    if (r != 0x62 && r != 0x63 && r != 0x65 && (f->responseInfo & 0x40u) != 0) sourceKind = T3_KIND_GROUP;
    out->sourceCheck = CheckSource(f->source, sourceKind);
}

// One-block grants, ids 11-17. Another id is reported and checked as any
// address, the record still handed out.
void T3_DecodeGrant(const uint8_t* b, T3_DecodedPdu* out) {
    auto* r = NewFields<T3_CallRecord>(b, out, kErrNullGrant);
    if (r == nullptr) return;
    const uint32_t id = out->messageId;
    if (id < kPvGrant || id > kTdGrantMi) {
        SYSERR_Report(kErrGrantId, SYSERR_CALLER(), id, 0);
        // With an id outside the family no id test matches, so group, broadcast and data become 0
        // and bit 30 is not read; the slot then depends on lcn alone.
        ReadGrantBlock(b, r, id, false);
        r->channelWord = static_cast<uint16_t>(r->lpcn | SlotBits(r, id));
        // CheckGrant is bypassed, so the location answers cannot claim a record whose kind is
        // unknown.
        out->targetCheck = CheckTarget(r->target, T3_KIND_ANY);
        out->sourceCheck = CheckSource(r->source, T3_KIND_INDIVIDUAL);
        return;
    }
    // A voice grant's bit 30 is not taken as a rate in this form; the two-block decoder does read
    // it for id 11.
    ReadGrantBlock(b, r, id, IsDataGrant(id));
    // Needs lpcn, lcn and hiRate from the block just read: channel 0x123 with lcn 0 gives 0x4123,
    // and a high-rate data grant gives 0xC123.
    r->channelWord = static_cast<uint16_t>(r->lpcn | SlotBits(r, id));
    CheckGrant(r, out);
}

// Two-block grants, ids 31-37: the absolute channel of the appended block
// names the channel; a channel kind other than 0 leaves it (and the channel
// word) at 0. Another id is refused.
void T3_DecodeGrantAbsolute(const uint8_t* b, T3_DecodedPdu* out) {
    // Null pointers are passed over here so that NewFields reports them with its own number. The
    // range is tested before the allocation, so a refused id leaves out->fields and both check
    // results unchanged.
    if (out != nullptr && b != nullptr &&
        (out->messageId < kPvGrant + kAbsoluteOffset || out->messageId > kTdGrantMi + kAbsoluteOffset)) {
        SYSERR_Report(kErrGrantAbsoluteId, SYSERR_CALLER(), out->messageId, 0);
        return;
    }
    auto* r = NewFields<T3_CallRecord>(b, out, kErrNullGrant);
    if (r == nullptr) return;
    // Maps the id to its one-block form, 31 to 11 and 37 to 17, which the grant helpers rely on.
    const uint32_t id = out->messageId - kAbsoluteOffset;
    ReadGrantBlock(b, r, id, IsDataGrant(id) || id == kPvGrant);
    if (ReadAbsoluteChannel(b, r)) {
        // The channel number comes from the appended block, not from lpcn, but the slot bits still
        // come from the first block.
        r->channelWord = static_cast<uint16_t>(r->absLpcn | SlotBits(r, id));
    }
    CheckGrant(r, out);
}

// ---- uplink

uint8_t T3_EncodeRandomAccess(void* fields, uint8_t* b) {
    if (!BufferOk(b, fields, kErrNullRandomAccess)) return 0;
    const auto* f = static_cast<const T3_RandomAccessFields*>(fields);
    // The fid is taken from the request's own fid member and not from a head struct, so the caller
    // chooses it per request.
    WriteHead(b, 0x1F, f->fid);
    Put(b, f->serviceOptions, 17, 7);
    Put(b, f->proxy, 24, 1);
    Put(b, f->appendedSupplementary, 25, 2);
    Put(b, f->appendedBlocks, 27, 2);
    Put(b, f->serviceKind, 29, 4);
    Put(b, f->target, 33, 24);
    Put(b, f->source, 57, 24);
    return 1;
}

// The authentication answer: service kind 13, no options, no blocks.
uint8_t T3_EncodeAckvit(void* fields, uint8_t* b) {
    if (!BufferOk(b, fields, kErrNullAckvit)) return 0;
    const auto* f = static_cast<const T3_AckvitFields*>(fields);
    WriteHead(b, 0x1E, kFidStandard);
    // Bits 25 and 26, which the random access request uses for appendedSupplementary, are not
    // written here.
    PutConst(b, 0, 17, 7);
    Put(b, f->flag, 24, 1);
    PutConst(b, 0, 27, 2);
    PutConst(b, 13, 29, 4);
    Put(b, f->target, 33, 24);
    Put(b, f->source, 57, 24);
    return 1;
}

// Both wrappers keep the signature shared by the encoders and fix the channel choice, so callers
// need not pass it.
uint8_t T3_EncodeCAcku(void* fields, uint8_t* b) { return EncodeAcku(fields, b, true); }
uint8_t T3_EncodePAcku(void* fields, uint8_t* b) { return EncodeAcku(fields, b, false); }
}
