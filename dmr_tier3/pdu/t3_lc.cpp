/*
 * Turns 9-byte link-control blocks and the 10-byte FID 0x10 block into heap records and back, and
 * derives two further products from received LCs. Decoding walks a descriptor table to a small
 * decoder, which fills a zeroed struct from a constexpr list of bit ranges and then checks the
 * addresses. The talker alias is collected in one file-wide store: a header starts it, blocks must
 * follow in FLCO order 5, 6, 7, and the text can be read only once complete. Position records
 * combine the current LC with the last voice LC kept in file-wide state, and go to a registered
 * sender.
 */
#include "dmr_tier3/pdu/t3_lc.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "dmr_tier3/pdu/t3_address.h"
#include "dmr_tier3/pdu/t3_bits.h"
#include "system/os_heap.h"
#include "system/syserr.h"
#include "system/util_text.h"
#include "system/util_text_encoding.h"

namespace {

constexpr uint32_t kErrLcNoOut = 366;
constexpr uint32_t kErrFid10EncodeNoOut = 73;
constexpr uint32_t kErrFid10DecodeNoOut = 162;

// FID occupies bits 9-16, which is exactly byte 1, so the decoders can compare that byte directly
// without unpacking.
constexpr uint8_t kFid10 = 0x10;
constexpr uint32_t kNumeric = 1;
constexpr uint32_t kByteArray = 2;

// Bits count from 1 at the top of byte 0. The result is one 32-bit word, so width may be at most
// 32.
uint32_t Get(const uint8_t* b, uint32_t first, uint32_t width) {
    uint32_t v = 0;
    T3_UnpackBits(b, &v, static_cast<uint16_t>(first), static_cast<uint16_t>(width), kNumeric, sizeof v);
    return v;
}
void Put(uint8_t* b, uint32_t first, uint32_t width, uint32_t v) {
    T3_PackBits(&v, sizeof v, b, static_cast<uint16_t>(first), static_cast<uint16_t>(width), kNumeric);
}
// Bit 2 is not written here, so the buffer must be zeroed beforehand for it to go out as 0.
void PutHead(uint8_t* b, uint8_t pf, uint8_t flco, uint8_t fid) {
    Put(b, 1, 1, pf);
    Put(b, 3, 6, flco);
    Put(b, 9, 8, fid);
}

// Addresses in these blocks are 24 bits wide. The callers pass target 1 for a destination and 0
// for a source.
uint8_t Check(uint32_t address, uint32_t kind, uint32_t target) {
    return T3_CallAddressCheckHook(address, 24, kind, nullptr, target);
}

// ---- decoders: a member table per LC struct

struct Member {
    // One row of a decode list: which bits to take and where in the struct they land. offset and
    // size are single bytes, and brace initialisation with constants refuses to compile if a value
    // does not fit.
    uint16_t first;
    uint8_t width;
    uint8_t offset;
    uint8_t size;
    uint8_t bytes;  // non-zero: copied as that many whole bytes
};
// Takes the destination size from the struct itself, so changing a field's type needs no edit in
// the lists.
#define T3_M(T, m, first, width) Member{first, width, offsetof(T, m), sizeof(T::m), 0}
// For whole-byte runs n counts bytes and the width becomes 8 * n; ReadMembers then uses bytes and
// ignores size.
#define T3_B(T, m, first, n) Member{first, 8 * (n), offsetof(T, m), 1, n}
// The head every decoded LC begins with.
#define T3_HEAD(T) T3_M(T, pf, 1, 1), T3_M(T, flco, 3, 6), T3_M(T, fid, 9, 8)

using V = T3_LcVoiceFields;
constexpr Member kVoice[] = {T3_HEAD(V), T3_M(V, serviceOptions, 17, 8), T3_M(V, destination, 25, 24),
                             T3_M(V, source, 49, 24)};
using A4 = T3_Lc58Flco4A;
constexpr Member kFlco4A[] = {T3_HEAD(A4),         T3_M(A4, a, 17, 2), T3_M(A4, b, 19, 1), T3_M(A4, c, 20, 1),
                              T3_M(A4, d, 21, 7),  T3_M(A4, e, 28, 6), T3_M(A4, f, 34, 10), T3_M(A4, g, 44, 1),
                              T3_M(A4, h, 45, 8),  T3_M(A4, i, 53, 6), T3_M(A4, j, 59, 10)};
using B4 = T3_Lc58Flco4B;
constexpr Member kFlco4B[] = {T3_HEAD(B4), T3_M(B4, a, 17, 2), T3_M(B4, b, 19, 1), T3_M(B4, c, 20, 9),
                              T3_M(B4, d, 29, 8)};
using PL = T3_Lc58PositionLong;
constexpr Member kPosLong[] = {T3_HEAD(PL),         T3_M(PL, a, 17, 1),  T3_M(PL, b, 18, 1), T3_M(PL, c, 19, 1),
                               T3_M(PL, d, 20, 1),  T3_M(PL, e, 21, 1),  T3_M(PL, f, 22, 1), T3_M(PL, g, 23, 7),
                               T3_M(PL, h, 30, 6),  T3_M(PL, i, 36, 11), T3_M(PL, j, 47, 8), T3_M(PL, k, 55, 6),
                               T3_M(PL, l, 61, 11)};
using PS = T3_Lc58PositionShort;
constexpr Member kPosShort[] = {T3_HEAD(PS),        T3_M(PS, a, 17, 1), T3_M(PS, b, 18, 1), T3_M(PS, c, 19, 1),
                                T3_M(PS, d, 20, 1), T3_M(PS, e, 21, 6), T3_M(PS, f, 27, 7), T3_M(PS, g, 34, 6),
                                T3_M(PS, h, 40, 4), T3_M(PS, i, 44, 4), T3_M(PS, j, 48, 5)};
using B6 = T3_Lc58Flco6B;
// Bits 51 and 52 belong to no member here: j ends at bit 50 and k starts at bit 53.
constexpr Member kFlco6B[] = {T3_HEAD(B6),        T3_M(B6, a, 17, 1), T3_M(B6, b, 18, 1), T3_M(B6, c, 19, 1),
                              T3_M(B6, d, 20, 1), T3_M(B6, e, 21, 6), T3_M(B6, f, 27, 7), T3_M(B6, g, 34, 6),
                              T3_M(B6, h, 40, 1), T3_M(B6, i, 41, 8), T3_M(B6, j, 49, 2), T3_M(B6, k, 53, 10),
                              T3_M(B6, l, 63, 10)};
using R = T3_LcRawFields;
constexpr Member kRaw[] = {T3_HEAD(R), T3_B(R, payload, 17, 7)};
using G = T3_LcGrantFields;
// Bit 30 is listed twice on purpose of the layout: lateEntry and hiRate receive the same value.
// Bits 57-72 are not decoded.
constexpr Member kGrant[] = {T3_HEAD(G),          T3_M(G, lpcn, 17, 12),    T3_M(G, lcn, 29, 1),
                             T3_M(G, lateEntry, 30, 1), T3_M(G, hiRate, 30, 1), T3_M(G, offset, 31, 1),
                             T3_M(G, emergency, 32, 1), T3_M(G, target, 33, 24)};
using GPS = T3_LcGpsInfo;
constexpr Member kGps[] = {T3_HEAD(GPS), T3_M(GPS, positionError, 21, 3), T3_M(GPS, longitude, 24, 25),
                           T3_M(GPS, latitude, 49, 24)};
using AH = T3_LcTalkerAliasHeader;
// The alias data starts one bit before a byte boundary. Bit 24 goes alone into aliasData[0], so
// the remaining 48 bits fall on whole bytes 1-6, the same layout the encoder expects.
constexpr Member kAliasHeader[] = {T3_HEAD(AH), T3_M(AH, aliasFormat, 17, 2), T3_M(AH, aliasLength, 19, 5),
                                   Member{24, 1, offsetof(AH, aliasData), 1, 0},
                                   Member{25, 48, offsetof(AH, aliasData) + 1, 1, 6}};
using AB = T3_LcTalkerAliasBlock;
constexpr Member kAliasBlock[] = {T3_HEAD(AB), T3_B(AB, aliasData, 17, 7)};
#undef T3_M
#undef T3_B
#undef T3_HEAD

// Each row is independent, so list order does not matter and two rows may read the same bits. The
// rows must belong to the struct type behind rec, since offsets are applied to a raw pointer.
void ReadMembers(const uint8_t* lc, std::span<const Member> ms, void* rec) {
    auto* base = static_cast<uint8_t*>(rec);
    for (const Member& m : ms) {
        if (m.bytes != 0) {
            T3_UnpackBits(lc, base + m.offset, m.first, m.width, kByteArray, m.bytes);
        } else {
            T3_UnpackBits(lc, base + m.offset, m.first, m.width, kNumeric, m.size);
        }
    }
}

// Allocates the zeroed struct and hands it to out->fields, so the record owns it from then on. The
// returned pointer is just for reading it back. With a null lc the result is null and out is left
// untouched, which T3_DecodePduSet7 takes as failure.
template <typename T, size_t N>
T* Decode(const uint8_t* lc, T3_DecodedPdu* out, const Member (&ms)[N]) {
    if (lc == nullptr) return nullptr;
    auto* f = static_cast<T*>(OS_Calloc(1, sizeof(T)));
    ReadMembers(lc, ms, f);
    out->fields = f;
    return f;
}

// Voice channel user: the destination is a group (FLCO 0) or an individual.
void DecodeVoice(const uint8_t* lc, T3_DecodedPdu* out) {
    const V* f = Decode<V>(lc, out, kVoice);
    if (f == nullptr) return;
    // A destination is checked as a group for FLCO 0 and as an individual otherwise; the table
    // also routes FLCO 3 here. The source is checked as an individual in both cases.
    out->targetCheck = Check(f->destination, f->flco == 0 ? T3_KIND_GROUP : T3_KIND_INDIVIDUAL, 1);
    out->sourceCheck = Check(f->source, T3_KIND_INDIVIDUAL, 0);
}
void DecodeGrant(const uint8_t* lc, T3_DecodedPdu* out) {
    const G* f = Decode<G>(lc, out, kGrant);
    // The grant is checked against either kind of address, and it has no source field to check.
    if (f != nullptr) out->targetCheck = Check(f->target, T3_KIND_ANY, 1);
}
void DecodeFlco4A(const uint8_t* lc, T3_DecodedPdu* out) { Decode<A4>(lc, out, kFlco4A); }
void DecodeFlco4B(const uint8_t* lc, T3_DecodedPdu* out) { Decode<B4>(lc, out, kFlco4B); }
void DecodePosLong(const uint8_t* lc, T3_DecodedPdu* out) { Decode<PL>(lc, out, kPosLong); }
void DecodePosShort(const uint8_t* lc, T3_DecodedPdu* out) { Decode<PS>(lc, out, kPosShort); }
void DecodeFlco6B(const uint8_t* lc, T3_DecodedPdu* out) { Decode<B6>(lc, out, kFlco6B); }
void DecodeRaw(const uint8_t* lc, T3_DecodedPdu* out) { Decode<R>(lc, out, kRaw); }
void DecodeGps(const uint8_t* lc, T3_DecodedPdu* out) { Decode<GPS>(lc, out, kGps); }
void DecodeAliasHeader(const uint8_t* lc, T3_DecodedPdu* out) { Decode<AH>(lc, out, kAliasHeader); }
void DecodeAliasBlock(const uint8_t* lc, T3_DecodedPdu* out) { Decode<AB>(lc, out, kAliasBlock); }

// One bit per FID in the top byte, so sets combine by OR: 1 | 2 = 3 accepts both 0x00 and 0x58.
constexpr uint32_t kFid00 = 1u << 24;
constexpr uint32_t kFid58 = 2u << 24;
constexpr uint32_t kFid00or58 = 3u << 24;
constexpr uint32_t kFidSet10 = 4u << 24;
constexpr uint32_t Flco(uint32_t v) { return v << 24; }
// Packs an extra condition into one word. Field(17, 2, 1) gives 0x11020001: first bit 17, width 2,
// value 1. A required value of 0 still gives a non-zero word, so it stays distinct from 0, which
// means no condition.
constexpr uint32_t Field(uint32_t first, uint32_t width, uint32_t value) {
    return (first << 24) | (width << 16) | value;
}

// The search order of the LC table.
constexpr T3_LcDescriptor kLcTable[T3_LC_DESCRIPTORS] = {
    {kFid00or58, T3_OPCODE_LC, Flco(0), 0, DecodeVoice, T3_LC_GROUP_VOICE},
    {kFid00or58, T3_OPCODE_LC, Flco(3), 0, DecodeVoice, T3_LC_UNIT_VOICE},
    {kFidSet10, T3_OPCODE_LC, Flco(0), 0, DecodeVoice, T3_LC_GROUP_VOICE_FID10},
    {kFidSet10, T3_OPCODE_LC, Flco(3), 0, DecodeVoice, T3_LC_UNIT_VOICE_FID10},
    {kFid58, T3_OPCODE_LC, Flco(4), Field(17, 2, 0), DecodeFlco4A, T3_LC_58_FLCO4_A},
    {kFid58, T3_OPCODE_LC, Flco(4), Field(17, 2, 1), DecodeFlco4B, T3_LC_58_FLCO4_B},
    {kFid58, T3_OPCODE_LC, Flco(5), Field(17, 1, 0), DecodePosLong, T3_LC_58_FLCO5_A},
    {kFid58, T3_OPCODE_LC, Flco(5), Field(17, 1, 1), DecodePosShort, T3_LC_58_FLCO5_B},
    {kFid58, T3_OPCODE_LC, Flco(6), Field(17, 1, 0), DecodePosLong, T3_LC_58_FLCO6_A},
    {kFid58, T3_OPCODE_LC, Flco(6), Field(17, 1, 1), DecodeFlco6B, T3_LC_58_FLCO6_B},
    {kFid58, T3_OPCODE_LC, Flco(8), 0, DecodeRaw, T3_LC_58_RAW},
    {kFid00, T3_OPCODE_LC, Flco(8), 0, DecodeGps, T3_LC_GPS_INFO},
    {kFid58, T3_OPCODE_LC, Flco(0x31), 0, DecodeGrant, T3_LC_58_GRANT_31},
    {kFid58, T3_OPCODE_LC, Flco(0x32), 0, DecodeGrant, T3_LC_58_GRANT_32},
    {kFid58, T3_OPCODE_LC, Flco(0x34), 0, DecodeGrant, T3_LC_58_GRANT_34},
    {kFid00, T3_OPCODE_LC, Flco(4), 0, DecodeAliasHeader, T3_LC_ALIAS_HEADER},
    {kFid00, T3_OPCODE_LC, Flco(5), 0, DecodeAliasBlock, T3_LC_ALIAS_BLOCK},
    {kFid00, T3_OPCODE_LC, Flco(6), 0, DecodeAliasBlock, T3_LC_ALIAS_BLOCK},
    {kFid00, T3_OPCODE_LC, Flco(7), 0, DecodeAliasBlock, T3_LC_ALIAS_BLOCK},
};

// All three tests must hold. The extra one separates layouts sharing a FID and FLCO: FID 0x58 with
// FLCO 4 needs bits 17-18 to be 0 or 1, and values 2 and 3 match no row.
bool Matches(const uint8_t* lc, const T3_LcDescriptor& d) {
    return T3_CheckFid(lc, d.fidSet) && T3_CheckOpcode(lc, T3_OpcodeMatch{d.opcodeKind, d.flco}) &&
           T3_CheckBitField(lc, T3_BitFieldFromWord(d.extraMatch));
}

// ---- talker alias

struct AliasStore {
    // At most 31 bytes are filled. The last stays zero, so the text is always followed by a
    // terminator.
    uint8_t text[32];
    uint8_t format;
    uint8_t length;
    uint32_t state;  // 0 empty, 1 header, 2..4 after blocks 1..3, 5 complete
    bool topBit;     // a UTF-8 byte with its top bit set
};
// Kept apart from the block counts: an alias still short of data after block 3 rests at 4. For
// example, 14 UTF-16 characters need 28 bytes, but a header and three blocks carry 27.
constexpr uint32_t kAliasComplete = 5;
AliasStore g_alias;

// Bytes an alias of `length` characters takes in the store.
uint32_t AliasBytes(uint8_t format, uint8_t length) {
    return format == T3_ALIAS_UTF16 ? 2u * length : length;
}
// Copies into the store and notes UTF-8 bytes outside ASCII. g_alias.format must already be set,
// because the top-bit test depends on it.
void StoreBytes(const uint8_t* src, uint32_t offset, uint32_t n) {
    // Limits n to the room left before byte 31. The inner min keeps the subtraction from wrapping:
    // offset 20 leaves 11 bytes, offset 31 or more leaves 0.
    n = std::min<uint32_t>(n, sizeof g_alias.text - 1 - std::min<uint32_t>(offset, sizeof g_alias.text - 1));
    for (uint32_t i = 0; i < n; ++i) {
        g_alias.text[offset + i] = src[i];
        if (g_alias.format == T3_ALIAS_UTF8 && (src[i] & 0x80) != 0) g_alias.topBit = true;
    }
}
// 7-bit characters of a data stream in which character i stands at bit
// first + 7i (bit 1 = top bit of data[0]).
void StoreChars7(const uint8_t* data, uint32_t first, uint32_t offset, uint32_t n) {
    // Each 7-bit character is widened to its own byte, so offset and n count characters and bytes
    // alike.
    for (uint32_t i = 0; i < n && offset + i < sizeof g_alias.text - 1; ++i) {
        g_alias.text[offset + i] = static_cast<uint8_t>(Get(data, first + 7 * i, 7));
    }
}

// ---- embedded position records

T3_LocTextSender* g_sender = nullptr;
// The last voice LC supplies the service options and source of later position records. It starts
// zeroed, so a record made before any voice LC carries the digit '5' and source 00000000.
uint8_t g_voiceLc[T3_LC_BYTES];
uint8_t g_voiceFlco = 0;

// The longest record, the long position one, has 36 characters, 2 checksum digits and a
// terminator: 39 bytes. Adding fields means checking this size, as Char and Hex do not test it.
constexpr uint32_t kRecordBytes = 40;

// Text builder whose at is the next free position; Hex moves it to the end pointer the formatter
// returns.
struct Record {
    char text[kRecordBytes];
    uint32_t at = 0;
    void Char(char c) { text[at++] = c; }
    void Hex(uint32_t value, uint32_t digits) { at = static_cast<uint32_t>(UTIL_FormatHexFixed(value, digits, text + at) - text); }
    // The digit count is the width rounded up to whole hex digits: 3 bits take 1 digit, 25 bits
    // take 7.
    void Bits(const uint8_t* lc, uint32_t first, uint32_t width) { Hex(Get(lc, first, width), (width + 3) / 4); }
};

// The common start: 'l', the length, the service-options digit, the source
// as 8 decimal digits and the digit 2.
void RecordHead(Record& r, uint32_t length) {
    r.Char('l');
    // The length is passed in before the fields are written, so each caller's constant must agree
    // with what it appends. It counts the characters after these two digits up to the checksum.
    r.Hex(length, 2);
    // Only the low two option bits are used, giving '5' to '8'.
    const uint32_t options = Get(g_voiceLc, 17, 8) & 3u;
    r.Char(static_cast<char>('5' + options));
    uint32_t source = Get(g_voiceLc, 49, 24);
    // Digits are filled from the right with leading zeros. The largest 24-bit source, 16777215,
    // has exactly 8 digits, so none is lost.
    for (int i = 7; i >= 0; --i) {
        r.text[r.at + static_cast<uint32_t>(i)] = static_cast<char>('0' + source % 10);
        source /= 10;
    }
    r.at += 8;
    r.Char('2');
}

// Appends a checksum that brings the byte sum of the characters to zero modulo 256, then delivers
// the record. A sum of 0x6A3 gives 5D, since 0xA3 + 0x5D = 0x100. The leading 'l' and the length
// digits are included.
void RecordFinish(Record& r) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < r.at; ++i) sum += static_cast<uint8_t>(r.text[i]);
    const uint32_t checksumAt = r.at;
    char* end = UTIL_FormatHexFixed((0u - sum) & 0xFFu, 2, r.text + r.at);
    *end = '\0';
    // The text lives in the caller's local Record, so the pointer is valid only during this call;
    // a sender that needs it later must copy it.
    g_sender(r.text, static_cast<uint32_t>(end - (r.text + checksumAt)), checksumAt);
}

// The head is 13 characters and 16 follow here; less the first three, that makes the 26 (0x1A)
// passed as length.
void GpsRecord(const uint8_t* lc) {
    Record r;
    RecordHead(r, 0x1A);
    r.Char('3');
    r.Char('0');
    r.Bits(lc, 21, 3);
    // Latitude goes out before longitude, the reverse of their order in the LC.
    r.Hex(Get(lc, 49, 24), 6);
    r.Hex(Get(lc, 24, 25), 7);
    RecordFinish(r);
}

// Reads the LC directly instead of going through DecodePosShort, because it also needs bits 53-66,
// which that decode list does not hold. Its 34 characters less the first three give the length
// 0x1F.
void ShortPositionRecord(const uint8_t* lc) {
    Record r;
    RecordHead(r, 0x1F);
    r.Char('1');
    r.Char('1');
    // Each flag bit becomes a full hex digit of its own, '0' or '1'.
    for (uint32_t bit = 18; bit <= 20; ++bit) r.Bits(lc, bit, 1);
    r.Hex(Get(lc, 21, 6), 2);
    r.Hex(Get(lc, 27, 7), 2);
    r.Hex(Get(lc, 34, 6), 2);
    r.Hex(Get(lc, 40, 4), 1);
    r.Hex(Get(lc, 44, 4), 1);
    r.Hex(Get(lc, 48, 5), 2);
    r.Hex(Get(lc, 53, 1), 1);
    r.Hex(Get(lc, 54, 1), 1);
    r.Hex(Get(lc, 55, 2), 1);
    r.Hex(Get(lc, 57, 10), 3);
    RecordFinish(r);
}

// The variant for bit 17 clear. Five flags follow the type digits instead of three, and the 36
// characters less the first three give the length 0x21.
void LongPositionRecord(const uint8_t* lc) {
    Record r;
    RecordHead(r, 0x21);
    r.Char('1');
    r.Char('0');
    for (uint32_t bit = 18; bit <= 22; ++bit) r.Bits(lc, bit, 1);
    r.Hex(Get(lc, 23, 7), 2);
    r.Hex(Get(lc, 30, 6), 2);
    // The value is sent multiplied by 5. The 11-bit maximum 2047 becomes 10235 (0x27FB), so four
    // digits hold every result.
    r.Hex(Get(lc, 36, 11) * 5, 4);
    r.Hex(Get(lc, 47, 8), 2);
    r.Hex(Get(lc, 55, 6), 2);
    r.Hex(Get(lc, 61, 11) * 5, 4);
    RecordFinish(r);
}

}  // namespace

extern "C" {

const T3_LcDescriptor* T3_LcDescriptors(void) { return kLcTable; }

void T3_EncodeShortPdu46(const T3_LcVoiceFields* fields, uint8_t** out) {
    if (fields == nullptr || out == nullptr) return;
    // Zeroed memory matters because bit 2 is not written; the puts below cover the rest.
    auto* b = static_cast<uint8_t*>(OS_Calloc(1, T3_LC_BYTES));
    PutHead(b, fields->pf, fields->flco, fields->fid);
    Put(b, 17, 8, fields->serviceOptions);
    Put(b, 25, 24, fields->destination);
    Put(b, 49, 24, fields->source);
    *out = b;
}

bool T3_DecodePduSet7(const uint8_t* lc, T3_DecodedPdu** out) {
    if (lc == nullptr) return false;
    // The FID test comes before the out test, so an LC with another FID is turned away without an
    // error report even when out is null.
    const uint8_t fid = lc[1];
    if (fid != 0x00 && fid != 0x58 && fid != kFid10) return false;
    if (out == nullptr) {
        SYSERR_Report(kErrLcNoOut, SYSERR_CALLER(), 0, 0);
        return false;
    }
    // The first matching row decides the result: its decoder either fills the record or the call
    // fails, and later rows are not tried. On every false return *out keeps its old value.
    for (const T3_LcDescriptor& d : kLcTable) {
        if (d.decode == nullptr || !Matches(lc, d)) continue;
        auto* rec = static_cast<T3_DecodedPdu*>(OS_Calloc(1, sizeof(T3_DecodedPdu)));
        rec->messageId = d.lcId;
        d.decode(lc, rec);
        // No fields means the decoder produced nothing, so the bare record is freed here and not
        // handed out.
        if (rec->fields == nullptr) {
            OS_Free(rec);
            return false;
        }
        *out = rec;
        return true;
    }
    return false;
}

void T3_EncodeLcRaw(const T3_LcRawFields* fields, T3_LcBlock* out) {
    if (fields == nullptr || out == nullptr) return;
    // The block may be reused from an earlier LC, and packing writes just the named bits, so old
    // contents have to be cleared first.
    std::memset(out->lc, 0, sizeof out->lc);
    PutHead(out->lc, fields->pf, fields->flco, fields->fid);
    T3_PackBits(fields->payload, sizeof fields->payload, out->lc, 17, 56, kByteArray);
    out->kind = T3_LC_BLOCK_FILLED;
}

bool T3_EncodeGpsInfoLc(const T3_LcGpsInfo* fields, T3_LcBlock* out) {
    if (fields == nullptr || out == nullptr) return false;
    std::memset(out->lc, 0, sizeof out->lc);
    PutHead(out->lc, fields->pf, fields->flco, fields->fid);
    // Bits 17-20 have no field and go out as the zeros left by the memset.
    Put(out->lc, 21, 3, fields->positionError);
    Put(out->lc, 24, 25, fields->longitude);
    Put(out->lc, 49, 24, fields->latitude);
    out->kind = T3_LC_BLOCK_FILLED;
    return true;
}

bool T3_EncodeTalkerAliasHeader(const T3_LcTalkerAliasHeader* fields, T3_LcBlock* out) {
    if (fields == nullptr || out == nullptr) return false;
    std::memset(out->lc, 0, sizeof out->lc);
    PutHead(out->lc, fields->pf, fields->flco, fields->fid);
    Put(out->lc, 17, 2, fields->aliasFormat);
    Put(out->lc, 19, 5, fields->aliasLength);
    // The lone bit before the byte boundary; it is used by the first 7-bit character and is 0 for
    // the formats built from whole bytes.
    Put(out->lc, 24, 1, fields->aliasData[0]);
    T3_PackBits(fields->aliasData + 1, 6, out->lc, 25, 48, kByteArray);
    out->kind = T3_LC_BLOCK_FILLED;
    return true;
}

bool T3_EncodeTalkerAliasBlock(const T3_LcTalkerAliasBlock* fields, T3_LcBlock* out) {
    if (fields == nullptr || out == nullptr) return false;
    std::memset(out->lc, 0, sizeof out->lc);
    PutHead(out->lc, fields->pf, fields->flco, fields->fid);
    T3_PackBits(fields->aliasData, sizeof fields->aliasData, out->lc, 17, 56, kByteArray);
    out->kind = T3_LC_BLOCK_FILLED;
    return true;
}

// Lays the characters out as one continuous bit stream, then cuts it into 7-byte pieces, the first
// for the header and one for each block. Ten ISO characters need two LCs: six in the header, four
// in the block, and three zero bytes of padding.
uint32_t T3_BuildTalkerAlias(uint32_t format, const uint8_t* text, uint32_t length, T3_LcBlock* out,
                             uint32_t maxBlocks) {
    if (text == nullptr || out == nullptr || length == 0) return 0;
    uint32_t needed = 0;
    switch (format) {
        // The header has 49 data bits (24-72), enough for 7 characters, and each block adds 56
        // bits, or 8 more: 7, 15, 23, 31. Beyond 31 needed stays 0.
        case T3_ALIAS_7BIT: needed = length <= 7 ? 1 : length <= 15 ? 2 : length <= 23 ? 3 : length <= 31 ? 4 : 0; break;
        case T3_ALIAS_ISO8:
        // Whole bytes cannot use bit 24, so the header holds 6 and each block 7 more: 6, 13, 20,
        // 27.
        case T3_ALIAS_UTF8: needed = length <= 6 ? 1 : length <= 13 ? 2 : length <= 20 ? 3 : length <= 27 ? 4 : 0; break;
        // The same byte capacities halved and rounded down, as a character takes two bytes: 3, 6,
        // 10, 13.
        case T3_ALIAS_UTF16: needed = length <= 3 ? 1 : length <= 6 ? 2 : length <= 10 ? 3 : length <= 13 ? 4 : 0; break;
        default: break;
    }
    // Refused before anything is written, so out is unchanged when the text does not fit or the
    // format is unknown.
    if (needed == 0 || maxBlocks < needed) return 0;

    // The stream's first byte holds one bit (bit 8 of the stream): the
    // header's bit 24.
    uint8_t stream[30] = {};
    for (uint32_t i = 0; i < length; ++i) {
        switch (format) {
            // Character 0 takes bits 8-14: the low bit of stream[0] and the top six bits of
            // stream[1]. Character 30 ends at bit 224, the last bit of byte 27.
            case T3_ALIAS_7BIT: Put(stream, 8 + 7 * i, 7, text[i]); break;
            case T3_ALIAS_UTF16: stream[1 + 2 * i + 1] = text[i]; break;  // high byte 0
            default: stream[1 + i] = text[i]; break;
        }
    }
    T3_LcTalkerAliasHeader h{};
    h.flco = 4;
    h.aliasFormat = static_cast<uint8_t>(format);
    h.aliasLength = static_cast<uint8_t>(length);
    std::memcpy(h.aliasData, stream, sizeof h.aliasData);
    if (!T3_EncodeTalkerAliasHeader(&h, &out[0])) return 0;
    // Block k carries stream bytes 7k to 7k + 6 under FLCO 4 + k, the numbering
    // T3_TalkerAliasOnBlock uses to find its place.
    for (uint32_t k = 1; k < needed; ++k) {
        T3_LcTalkerAliasBlock blk{};
        blk.flco = static_cast<uint8_t>(4 + k);
        std::memcpy(blk.aliasData, stream + 7 * k, sizeof blk.aliasData);
        if (!T3_EncodeTalkerAliasBlock(&blk, &out[k])) return 0;
    }
    return needed;
}

// Starts a new alias and stores what the header itself carries. A short alias, including one of
// length 0, is complete at once; otherwise state 1 means block 1 is expected.
bool T3_TalkerAliasOnHeader(const T3_LcTalkerAliasHeader* header) {
    if (header == nullptr) return false;
    // A new header abandons whatever was collected, so no bytes or topBit of the previous alias
    // remain.
    if (g_alias.state != 0) T3_TalkerAliasReset();
    g_alias.format = header->aliasFormat;
    g_alias.length = header->aliasLength;
    const uint8_t* d = header->aliasData;
    const uint32_t len = g_alias.length;
    switch (g_alias.format) {
        case T3_ALIAS_7BIT:
            // Character 1 is bit 24 and the top six bits of the next byte.
            StoreChars7(d, 8, 0, std::min<uint32_t>(len, 6));
            if (len < 7) {
                g_alias.state = kAliasComplete;
            } else {
                // The seventh character would start at stream bit 50, which makes it exactly the
                // low seven bits of d[6].
                g_alias.text[6] = d[6] & 0x7F;
                g_alias.state = len == 7 ? kAliasComplete : 1;
            }
            break;
        case T3_ALIAS_UTF16:
            StoreBytes(d + 1, 0, std::min<uint32_t>(2 * len, 6));
            // Three two-byte characters fill the header's six bytes; a fourth needs a block.
            g_alias.state = len < 4 ? kAliasComplete : 1;
            break;
        default:  // ISO 8-bit and UTF-8
            StoreBytes(d + 1, 0, std::min<uint32_t>(len, 6));
            g_alias.state = len < 7 ? kAliasComplete : 1;
            break;
    }
    return g_alias.state == kAliasComplete;
}

// Appends the next block in sequence. Lengths come from the header, so padding at the end of the
// last block is not stored.
bool T3_TalkerAliasOnBlock(const T3_LcTalkerAliasBlock* block) {
    if (block == nullptr) return false;
    const uint32_t k = block->flco >= 5 && block->flco <= 7 ? block->flco - 4u : 0u;
    // Only the block directly after the last accepted one is taken. A repeated, skipped or early
    // block clears the store and a new header is needed. This also holds after completion, so read
    // the alias before passing on another block.
    if (k == 0 || g_alias.state != k) {
        T3_TalkerAliasReset();
        return false;
    }
    if (g_alias.format == T3_ALIAS_7BIT) {
        const uint32_t f = 8 * k - 1;  // 7, 15, 23
        const uint32_t missing = g_alias.length > f ? g_alias.length - f : 0;
        const uint32_t n = std::min<uint32_t>(missing, 8);
        StoreChars7(block->aliasData, 1, f, n);
        // With 20 characters, block 1 stores 8 from position 7 and reaches 15, so block 2 is
        // awaited; block 2 stores the last 5 and completes it.
        g_alias.state = f + n >= g_alias.length ? kAliasComplete : k + 1;
    } else {
        // A 7-byte block can end in the middle of a UTF-16 character: block 1 stops after byte 12,
        // the first half of the seventh. Counting in bytes lets the next block supply the other
        // half right behind it.
        const uint32_t f = 7 * k - 1;  // 6, 13, 20
        const uint32_t total = AliasBytes(g_alias.format, g_alias.length);
        const uint32_t missing = total > f ? total - f : 0;
        const uint32_t n = std::min<uint32_t>(missing, 7);
        StoreBytes(block->aliasData, f, n);
        g_alias.state = f + n >= total ? kAliasComplete : k + 1;
    }
    return g_alias.state == kAliasComplete;
}

uint8_t T3_TalkerAliasGet(char* text, uint32_t size) {
    if (text == nullptr || size == 0) return 0;
    text[0] = '\0';
    if (g_alias.state != kAliasComplete) return 0;
    auto* out = reinterpret_cast<uint8_t*>(text);
    if (g_alias.format == T3_ALIAS_UTF16) {
        // No source length is passed, so the zero bytes after the text in the store have to mark
        // its end.
        UTIL_ConvertTextZ(out, UTIL_ENCODING_UTF16BE, UTIL_ENCODING_PAGE, g_alias.text, size);
    } else if (g_alias.format == T3_ALIAS_UTF8 && g_alias.topBit) {
        UTIL_ConvertTextZ(out, UTIL_ENCODING_UTF8, UTIL_ENCODING_PAGE, g_alias.text, size);
    } else {
        // UTF-8 without top bits is plain ASCII and is copied unchanged, like the 7-bit and ISO
        // formats. One byte of the output is reserved for the terminator, and longer text is cut.
        const uint32_t n = std::min<uint32_t>(AliasBytes(g_alias.format, g_alias.length), size - 1);
        std::memcpy(out, g_alias.text, n);
        out[n] = 0;
    }
    // Counted from the finished text, so truncation, conversion and a zero byte inside the alias
    // are all reflected in the result.
    return static_cast<uint8_t>(std::strlen(text));
}

void T3_TalkerAliasReset(void) { g_alias = AliasStore{}; }

bool T3_EncodeFid10Block(const T3_Fid10Fields* fields, uint8_t** out) {
    // The output is tested first, so a null out is reported even when fields is null too.
    if (out == nullptr) {
        SYSERR_Report(kErrFid10EncodeNoOut, SYSERR_CALLER(), 0, 0);
        return false;
    }
    if (fields == nullptr) return false;
    auto* b = static_cast<uint8_t*>(OS_Calloc(1, T3_FID10_BLOCK_BYTES));
    // Bits 1, 2, 4 and 5 have no field and stay 0 from the zeroed allocation.
    Put(b, 3, 1, fields->group);
    Put(b, 6, 3, fields->keyType);
    Put(b, 9, 8, kFid10);
    Put(b, 17, 8, fields->keyId);
    Put(b, 25, 32, fields->iv);
    Put(b, 57, 24, fields->destination);
    *out = b;
    return true;
}

bool T3_DecodeFid10Block(const uint8_t* block, T3_DecodedPdu** out) {
    if (out == nullptr) {
        SYSERR_Report(kErrFid10DecodeNoOut, SYSERR_CALLER(), 0, 0);
        return false;
    }
    if (block == nullptr || block[1] != kFid10) return false;
    auto* f = static_cast<T3_Fid10Fields*>(OS_Calloc(1, sizeof(T3_Fid10Fields)));
    f->group = static_cast<uint8_t>(Get(block, 3, 1));
    f->keyType = Get(block, 6, 3);
    f->fid = static_cast<uint8_t>(Get(block, 9, 8));
    f->keyId = static_cast<uint16_t>(Get(block, 17, 8));
    f->iv = Get(block, 25, 32);
    f->destination = Get(block, 57, 24);
    auto* rec = static_cast<T3_DecodedPdu*>(OS_Calloc(1, sizeof(T3_DecodedPdu)));
    // This value equals T3_LC_GROUP_VOICE, so the id alone does not tell the two apart; the caller
    // must know which decoder made the record before casting fields.
    rec->messageId = 0;
    rec->fields = f;
    rec->targetCheck = Check(f->destination, f->group != 0 ? T3_KIND_GROUP : T3_KIND_INDIVIDUAL, 1);
    *out = rec;
    return true;
}

void T3_SetLocTextSender(T3_LocTextSender* sender) { g_sender = sender; }

void T3_OnEmbeddedLc(const uint8_t* lc) {
    // Without a sender even voice LCs are not remembered, so a sender set in mid-call has no
    // source until the next voice LC arrives.
    if (g_sender == nullptr || lc == nullptr) return;
    const uint8_t fid = lc[1];
    const auto flco = static_cast<uint8_t>(Get(lc, 3, 6));
    if ((fid == 0x00 || fid == kFid10) && (flco == 0 || flco == 3)) {
        // The LC is copied because its bytes are needed again when a later position LC comes in.
        // Voice LCs under FID 0x58 are not kept.
        std::memcpy(g_voiceLc, lc, T3_LC_BYTES);
        g_voiceFlco = flco;
        return;
    }
    if (g_voiceFlco != 0 && g_voiceFlco != 3) return;
    if (fid == 0x00 && flco == 8) {
        GpsRecord(lc);
    } else if (fid == 0x58 && flco == 5) {
        // Bit 17 selects the layout, the same split the decode table makes for FLCO 5.
        if (Get(lc, 17, 1) != 0) {
            ShortPositionRecord(lc);
        } else {
            LongPositionRecord(lc);
        }
    }
}
}
