// The 72-bit link-control (LC) blocks that travel with voice (ETSI TS 102
// 361-2 full LC: voice channel user, talker alias header and blocks, GPS
// information, and further LCs under FID 0x58 and FID 0x10), the talker
// alias received and sent, position records made from LCs for a registered
// consumer, and the 80-bit FID-0x10 block (the privacy header of
// conventional voice). Bit 1 is the top bit of byte 0.
//
// LC bits: 1 PF, 2 reserved, 3-8 FLCO, 9-16 FID, 17-72 payload. Decoded
// results are T3_DecodedPdu records (messageId = the LC id) released with
// T3_FreeDecodedPdu. Everything runs in the "CP task".
#pragma once

#include <cstddef>
#include <cstdint>

#include "dmr_tier3/pdu/t3_pdu.h"

extern "C" {

// LC ids of a decoded LC (its messageId word).
enum : uint32_t {
    T3_LC_GROUP_VOICE = 0,        // FID 0x00 or 0x58, FLCO 0
    T3_LC_UNIT_VOICE = 1,         // FID 0x00 or 0x58, FLCO 3
    T3_LC_58_FLCO4_A = 2,         // FID 0x58, FLCO 4, bits 17-18 = 0
    T3_LC_58_FLCO4_B = 3,         // FID 0x58, FLCO 4, bits 17-18 = 1
    T3_LC_58_FLCO5_A = 4,         // FID 0x58, FLCO 5, bit 17 = 0
    T3_LC_58_FLCO5_B = 5,         // FID 0x58, FLCO 5, bit 17 = 1
    T3_LC_58_GRANT_31 = 6,        // FID 0x58, FLCO 0x31
    T3_LC_58_GRANT_32 = 7,        // FID 0x58, FLCO 0x32
    T3_LC_58_GRANT_34 = 8,        // FID 0x58, FLCO 0x34
    T3_LC_GROUP_VOICE_FID10 = 9,  // FID 0x10, FLCO 0
    T3_LC_UNIT_VOICE_FID10 = 10,  // FID 0x10, FLCO 3
    T3_LC_58_RAW = 11,            // FID 0x58, FLCO 8
    T3_LC_58_FLCO6_A = 12,        // FID 0x58, FLCO 6, bit 17 = 0
    T3_LC_58_FLCO6_B = 13,        // FID 0x58, FLCO 6, bit 17 = 1
    T3_LC_GPS_INFO = 14,          // FID 0x00, FLCO 8
    T3_LC_ALIAS_HEADER = 15,      // FID 0x00, FLCO 4
    T3_LC_ALIAS_BLOCK = 16,       // FID 0x00, FLCO 5, 6, 7
};

inline constexpr uint32_t T3_LC_BYTES = 9;
inline constexpr uint32_t T3_FID10_BLOCK_BYTES = 10;
inline constexpr uint32_t T3_PRIVACY_HEADER_BYTES = T3_FID10_BLOCK_BYTES;
inline constexpr uint32_t T3_LC_DESCRIPTORS = 19;

// An encoded LC: kind 12 once an encoder filled it (callers mark an absent
// block with 255).
struct T3_LcBlock {
    uint32_t kind;
    uint8_t lc[9];
};
inline constexpr uint32_t T3_LC_BLOCK_FILLED = 12;
inline constexpr uint32_t T3_LC_BLOCK_ABSENT = 255;

typedef void T3_LcDecodeFn(const uint8_t* lc, T3_DecodedPdu* out);

// One entry of the LC decode table (constant).
struct T3_LcDescriptor {
    uint32_t fidSet;      // top byte: bit 0 FID 0x00, bit 1 0x58, bit 2 0x10
    uint32_t opcodeKind;  // always 3 (FLCO at bits 3-8)
    uint32_t flco;        // top byte
    uint32_t extraMatch;  // top byte first bit, next width, low 16 value; 0 none
    T3_LcDecodeFn* decode;
    uint32_t lcId;
};

// Ids 0, 1, 9, 10 (voice channel user): service options 17-24, destination
// 25-48, source 49-72.
struct T3_LcVoiceFields {
    uint8_t pf;
    uint8_t flco;
    uint8_t fid;
    uint8_t serviceOptions;
    uint32_t destination;
    uint32_t source;
};
static_assert(sizeof(T3_LcVoiceFields) == 12);

// Id 2: a 17-18, b 19, c 20, d 21-27, e 28-33, f 34-43, g 44, h 45-52,
// i 53-58, j 59-68.
struct T3_Lc58Flco4A {
    uint8_t pf, flco, fid;
    uint8_t a, b, c, d, e;
    uint16_t f;
    uint8_t g, h, i;
    uint16_t j;
};
// Id 3: a 17-18, b 19, c 20-28, d 29-36.
struct T3_Lc58Flco4B {
    uint8_t pf, flco, fid;
    uint8_t a, b;
    uint16_t c;
    uint8_t d;
};
// Ids 4 and 12: a 17, b 18, c 19, d 20, e 21, f 22, g 23-29, h 30-35,
// i 36-46, j 47-54, k 55-60, l 61-71.
struct T3_Lc58PositionLong {
    uint8_t pf, flco, fid;
    uint8_t a, b, c, d, e, f, g, h;
    uint16_t i;
    uint8_t j, k;
    uint16_t l;
};
// Id 5: a 17, b 18, c 19, d 20, e 21-26, f 27-33, g 34-39, h 40-43,
// i 44-47, j 48-52.
struct T3_Lc58PositionShort {
    uint8_t pf, flco, fid;
    uint8_t a, b, c, d, e, f, g, h, i, j;
};
// Id 13: a 17, b 18, c 19, d 20, e 21-26, f 27-33, g 34-39, h 40, i 41-48,
// j 49-50, k 53-62, l 63-72.
struct T3_Lc58Flco6B {
    uint8_t pf, flco, fid;
    uint8_t a, b, c, d, e, f, g, h, i, j;
    uint16_t k;
    uint16_t l;
};
// Id 11 and the raw encoder: payload 17-72 as bytes.
struct T3_LcRawFields {
    uint8_t pf, flco, fid;
    uint8_t payload[7];
};
// Ids 6, 7, 8 (FID 0x58 channel grants within voice): lpcn 17-28, lcn 29,
// lateEntry and hiRate both bit 30, offset 31, emergency 32, target 33-56.
struct T3_LcGrantFields {
    uint8_t pf, flco, fid;
    uint16_t lpcn;
    uint8_t lcn;
    uint8_t lateEntry;
    uint8_t hiRate;
    uint8_t offset;
    uint8_t emergency;
    uint32_t target;
};
// Id 14 and the GPS encoder: position error 21-23, longitude 24-48 (25
// bits), latitude 49-72.
struct T3_LcGpsInfo {
    uint8_t pf, flco, fid;
    uint8_t positionError;
    uint32_t longitude;
    uint32_t latitude;
};
// Id 15 and the header encoder: format 17-18, length in characters 19-23;
// aliasData[0] holds bit 24 alone (its low bit), the other six bytes bits
// 25-72.
struct T3_LcTalkerAliasHeader {
    uint8_t pf, flco, fid;
    uint8_t aliasFormat;
    uint8_t aliasLength;
    uint8_t aliasData[7];
};
// Id 16 and the block encoder: seven data bytes at 17-72.
struct T3_LcTalkerAliasBlock {
    uint8_t pf, flco, fid;
    uint8_t aliasData[7];
};

// Talker alias formats.
enum : uint32_t { T3_ALIAS_7BIT = 0, T3_ALIAS_ISO8 = 1, T3_ALIAS_UTF8 = 2, T3_ALIAS_UTF16 = 3 };

// The 80-bit FID-0x10 block: flag bit 3 (group), type 6-8, FID 0x10 at 9-16
// (written whatever `fid` holds), value 17-24, 32-bit value 25-56, address
// 57-80. As the privacy header: key type, key id, IV, destination.
struct T3_Fid10Fields {
    uint8_t group;
    uint32_t keyType;
    uint16_t keyId;
    uint32_t iv;
    uint8_t fid;
    uint32_t destination;
};
using T3_PrivacyHeaderFields = T3_Fid10Fields;
using T3_PrivacyHeaderInfo = T3_Fid10Fields;

// Packs the LC into a fresh zeroed 9-byte heap block handed out in *out
// (the caller frees it with OS_Free); nothing with a null argument.
void T3_EncodeShortPdu46(const T3_LcVoiceFields* fields, uint8_t** out);
// Decodes a received 9-byte LC through the 19-entry table: true with a
// record in *out; false for another FID, an LC the table does not know, or
// (reported) a null out.
bool T3_DecodePduSet7(const uint8_t* lc, T3_DecodedPdu** out);
// The LC decode table (19 entries, search order).
const T3_LcDescriptor* T3_LcDescriptors(void);

// LC encoders into a T3_LcBlock (zeroed first, kind 12).
void T3_EncodeLcRaw(const T3_LcRawFields* fields, T3_LcBlock* out);
bool T3_EncodeGpsInfoLc(const T3_LcGpsInfo* fields, T3_LcBlock* out);
bool T3_EncodeTalkerAliasHeader(const T3_LcTalkerAliasHeader* fields, T3_LcBlock* out);
bool T3_EncodeTalkerAliasBlock(const T3_LcTalkerAliasBlock* fields, T3_LcBlock* out);

// Builds the header and blocks of an alias of `length` characters: the LCs
// built (1..4), 0 when the text needs more than four, the format is unknown
// or maxBlocks is too small.
uint32_t T3_BuildTalkerAlias(uint32_t format, const uint8_t* text, uint32_t length, T3_LcBlock* out,
                             uint32_t maxBlocks);

// The received talker alias: each returns true once the alias is complete.
bool T3_TalkerAliasOnHeader(const T3_LcTalkerAliasHeader* header);
bool T3_TalkerAliasOnBlock(const T3_LcTalkerAliasBlock* block);
// Copies the complete alias (terminated, in the radio's text encoding) to
// text: its length in bytes, or 0 with an empty text when not complete.
uint8_t T3_TalkerAliasGet(char* text, uint32_t size);
void T3_TalkerAliasReset(void);

// The FID-0x10 block: the encoder hands out a fresh 10-byte heap block
// (false, reported, without an output); the decoder accepts FID 0x10 only
// and checks the address as the target (a group when the flag is set), its
// record's message id 0.
bool T3_EncodeFid10Block(const T3_Fid10Fields* fields, uint8_t** out);
bool T3_DecodeFid10Block(const uint8_t* block, T3_DecodedPdu** out);
// The privacy header of conventional voice is the FID-0x10 block.
inline uint8_t T3_EncodePrivacyHeader(const T3_PrivacyHeaderFields* fields, uint8_t** out) {
    return T3_EncodeFid10Block(fields, out) ? 1 : 0;
}
inline uint8_t T3_DecodePrivacyHeader(const uint8_t* header, T3_DecodedPdu** out) {
    return T3_DecodeFid10Block(header, out) ? 1 : 0;
}

// Position records from received LCs. The sender gets the finished record
// (terminated), the checksum formatter's result (the digits written) and
// the checksum's index in the record.
typedef void T3_LocTextSender(const char* text, uint32_t formatted, uint32_t checksumAt);
void T3_SetLocTextSender(T3_LocTextSender* sender);
void T3_OnEmbeddedLc(const uint8_t* lc);
}
