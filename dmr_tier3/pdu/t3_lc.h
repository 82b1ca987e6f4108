// The 72-bit voice link-control blocks (voice channel user, group and
// unit-to-unit, under FID 0x00/0x58 and FID 0x10) and the 80-bit privacy
// header (FID 0x10) of conventional DMR voice. Bit 1 is the top bit of byte 0.
// Decoded results are T3_DecodedPdu records released with T3_FreeDecodedPdu.
#pragma once

#include <cstdint>

#include "dmr_tier3/pdu/t3_pdu.h"

extern "C" {

// Voice link-control ids of a decoded LC (its messageId word).
enum : uint32_t {
    T3_LC_GROUP_VOICE = 0,        // FID 0x00 or 0x58, FLCO 0
    T3_LC_UNIT_VOICE = 1,         // FID 0x00 or 0x58, FLCO 3
    T3_LC_GROUP_VOICE_FID10 = 9,  // FID 0x10, FLCO 0
    T3_LC_UNIT_VOICE_FID10 = 10,  // FID 0x10, FLCO 3
};

inline constexpr uint32_t T3_LC_BYTES = 9;
inline constexpr uint32_t T3_PRIVACY_HEADER_BYTES = 10;

// A voice LC: PF bit 1, FLCO 3-8, FID 9-16, service options 17-24,
// destination 25-48, source 49-72 (12 bytes).
struct T3_LcVoiceFields {
    uint8_t pf;
    uint8_t flco;
    uint8_t fid;
    uint8_t serviceOptions;
    uint32_t destination;
    uint32_t source;
};
static_assert(sizeof(T3_LcVoiceFields) == 12);

// Privacy header to send: group flag bit 3, key type 6-8, FID 0x10 at 9-16
// (written whatever `fid` holds), key id 17-24, IV 25-56, destination 57-80.
struct T3_PrivacyHeaderFields {
    uint8_t group;
    uint32_t keyType;
    uint16_t keyId;
    uint32_t iv;
    uint8_t fid;
    uint32_t destination;
};

// A received privacy header's fields.
struct T3_PrivacyHeaderInfo {
    uint32_t group;
    uint32_t keyType;
    uint32_t keyId;
    uint32_t iv;
    uint32_t fid;
    uint32_t destination;
};

// Packs the LC into a fresh zeroed 9-byte heap block handed out in *out
// (the caller frees it with OS_Free); nothing with a null argument.
void T3_EncodeShortPdu46(const T3_LcVoiceFields* fields, uint8_t** out);
// Decodes a received 9-byte LC: true with a record whose fields are a
// T3_LcVoiceFields, its destination and source checked; false for another
// FID or an LC that is not a voice LC. A null out is reported.
bool T3_DecodePduSet7(const uint8_t* lc, T3_DecodedPdu** out);

// Builds the 10-byte header into a fresh heap block: 1, or 0 (reported)
// without an output pointer.
uint8_t T3_EncodePrivacyHeader(const T3_PrivacyHeaderFields* fields, uint8_t** out);
// Decodes a received header: 1 with a record whose fields are a
// T3_PrivacyHeaderInfo (its destination checked as the target: a group when
// the group flag is set, else an individual); 0 for a FID other than 0x10 or
// (reported) without an output pointer.
uint8_t T3_DecodePrivacyHeader(const uint8_t* header, T3_DecodedPdu** out);
}
