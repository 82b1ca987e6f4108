// The application API's call record (API_CallRecord): one 616-byte
// big-endian image, the bytes the application side sends in 0x1C13 and
// 0x1C1B and the bytes settings item 107 stores. The MMI never casts it to
// a struct: every field is read and written at its byte position through
// the accessors below. A cleared record is all zeros with half 604 = 0xFFFF.
// Any task: inline functions on the caller's bytes, no state.
#pragma once

#include <cstdint>
#include <cstring>

#include "mmi/uimmi_records.h"  // API_CallRecord (the 616-byte image)
#include "system/be_bytes.h"

namespace callrec {

// Byte positions from the start of the record.
inline constexpr uint32_t kWord4 = 4;
inline constexpr uint32_t kFlagsA = 12;      // flag word A: bits 0, 1, 7, 8
inline constexpr uint32_t kState = 16;       // word 16: the call state
inline constexpr uint32_t kWord20 = 20;
inline constexpr uint32_t kWord24 = 24;
inline constexpr uint32_t kFlagsB = 28;      // call flag half B
inline constexpr uint32_t kForm = 32;        // word 32: record form 0 or 1
inline constexpr uint32_t kCallId = 36;      // byte
inline constexpr uint32_t kByte41 = 41;
inline constexpr uint32_t kIdA = 48;         // half
inline constexpr uint32_t kIdB = 50;         // half
inline constexpr uint32_t kText61 = 61;      // name text, up to byte 108
inline constexpr uint32_t kWord108 = 108;
inline constexpr uint32_t kText113 = 113;    // number text, up to byte 129
inline constexpr uint32_t kText129 = 129;
inline constexpr uint32_t kAliasFlag = 244;  // byte
inline constexpr uint32_t kAliasText = 245;  // up to byte 292
inline constexpr uint32_t kPartyNumber = 292;
inline constexpr uint32_t kNumberLen = 296;  // byte: length of the number text
inline constexpr uint32_t kNumberText = 297; // 15 characters and a NUL
inline constexpr uint32_t kNumberTextMax = 15;
inline constexpr uint32_t kHalf604 = 604;    // 0xFFFF when the record is cleared
inline constexpr uint32_t kSize = 616;

// Fields the trunked application fills (the call views' call records), by
// byte position; big-endian like the rest of the image:
//   0 u32 kind; 4 u32 class; 8 u32 permission value; 16 the call state;
//   20 u32 direction (6 = a peer event); 24 u32 session unit; 28 the
//   attributes (flag half B); 36 the pending-slot byte (call id); 44 u32
//   record type 1..8; 48 u16 unit field (0xFFFE); 52 the other party
//   packed {u32 format, u32 value}; 61 its formatted text (45 characters);
//   113 its short text (15 characters); 132 the own party packed; 140 its
//   formatted text (45 characters); 192 its short text (15 characters);
//   245 the call's text (45 characters, alias); 600 and 601 the privacy
//   pair (one byte each).
inline constexpr uint32_t kKind = 0;
inline constexpr uint32_t kClass = 4;
inline constexpr uint32_t kPermission = 8;
inline constexpr uint32_t kDirection = kWord20;
inline constexpr uint32_t kUnit = kWord24;
inline constexpr uint32_t kRecordType = 44;
inline constexpr uint32_t kUnitField = kIdA;
inline constexpr uint32_t kOtherParty = 52;
inline constexpr uint32_t kOtherText = kText61;
inline constexpr uint32_t kOtherShort = kText113;
inline constexpr uint32_t kOwnParty = 132;
inline constexpr uint32_t kOwnText = 140;
inline constexpr uint32_t kOwnShort = 192;
inline constexpr uint32_t kCallText = kAliasText;
inline constexpr uint32_t kPrivacyA = 600;
inline constexpr uint32_t kPrivacyB = 601;
inline constexpr uint32_t kFormattedMax = 45;  // characters of a formatted address
inline constexpr uint32_t kShortMax = 15;

// Field sizes of the texts (characters kept, the NUL included).
inline constexpr uint32_t kText61Size = kWord108 - kText61;
inline constexpr uint32_t kText113Size = kText129 - kText113;
inline constexpr uint32_t kAliasTextSize = kPartyNumber - kAliasText;
inline constexpr uint32_t kNumberTextSize = kNumberTextMax + 1;

// The party block that a call-party update (0x1C20) copies to kAliasFlag.
inline constexpr uint32_t kPartyBlockSize = 184;

static_assert(sizeof(API_CallRecord) == kSize);
static_assert(kNumberText + kNumberTextSize <= kHalf604);
static_assert(kAliasFlag + kPartyBlockSize <= kHalf604);

inline const uint8_t* Bytes(const API_CallRecord& r) { return r.raw; }
inline uint8_t* Bytes(API_CallRecord& r) { return r.raw; }

inline uint32_t Word(const API_CallRecord& r, uint32_t at) { return be::Get32(r.raw + at); }
inline uint16_t Half(const API_CallRecord& r, uint32_t at) { return be::Get16(r.raw + at); }
inline void SetWord(API_CallRecord& r, uint32_t at, uint32_t v) { be::Put32(r.raw + at, v); }
inline void SetHalf(API_CallRecord& r, uint32_t at, uint16_t v) { be::Put16(r.raw + at, v); }

inline uint32_t Word4(const API_CallRecord& r) { return Word(r, kWord4); }
inline uint32_t FlagsA(const API_CallRecord& r) { return Word(r, kFlagsA); }
inline uint32_t State(const API_CallRecord& r) { return Word(r, kState); }
inline uint32_t Word20(const API_CallRecord& r) { return Word(r, kWord20); }
inline uint32_t Word24(const API_CallRecord& r) { return Word(r, kWord24); }
inline uint16_t FlagsB(const API_CallRecord& r) { return Half(r, kFlagsB); }
inline uint32_t Form(const API_CallRecord& r) { return Word(r, kForm); }
inline uint8_t CallId(const API_CallRecord& r) { return r.raw[kCallId]; }
inline uint8_t Byte41(const API_CallRecord& r) { return r.raw[kByte41]; }
inline uint16_t IdA(const API_CallRecord& r) { return Half(r, kIdA); }
inline uint16_t IdB(const API_CallRecord& r) { return Half(r, kIdB); }
inline uint32_t Word108(const API_CallRecord& r) { return Word(r, kWord108); }
inline uint8_t AliasFlag(const API_CallRecord& r) { return r.raw[kAliasFlag]; }
inline uint32_t PartyNumber(const API_CallRecord& r) { return Word(r, kPartyNumber); }
inline uint8_t NumberLen(const API_CallRecord& r) { return r.raw[kNumberLen]; }
inline uint16_t Half604(const API_CallRecord& r) { return Half(r, kHalf604); }

inline void SetFlagsB(API_CallRecord& r, uint16_t v) { SetHalf(r, kFlagsB, v); }
inline void SetNumberLen(API_CallRecord& r, uint8_t v) { r.raw[kNumberLen] = v; }

// Texts inside the image (NUL-terminated within their fields).
inline const char* Text61(const API_CallRecord& r) { return reinterpret_cast<const char*>(r.raw + kText61); }
inline const char* Text113(const API_CallRecord& r) { return reinterpret_cast<const char*>(r.raw + kText113); }
inline const char* Text129(const API_CallRecord& r) { return reinterpret_cast<const char*>(r.raw + kText129); }
inline const char* AliasText(const API_CallRecord& r) { return reinterpret_cast<const char*>(r.raw + kAliasText); }
inline const char* NumberText(const API_CallRecord& r) { return reinterpret_cast<const char*>(r.raw + kNumberText); }
inline char* NumberText(API_CallRecord& r) { return reinterpret_cast<char*>(r.raw + kNumberText); }

// Bit tests of flag half B and flag word A.
inline bool FlagBBit(const API_CallRecord& r, unsigned bit) { return (FlagsB(r) >> bit & 1u) != 0; }
inline uint32_t FlagBField3(const API_CallRecord& r) { return FlagsB(r) >> 1 & 7u; }   // bits 1..3
inline uint32_t FlagBField2(const API_CallRecord& r) { return FlagsB(r) >> 9 & 3u; }   // bits 9..10
inline bool FlagABit(const API_CallRecord& r, unsigned bit) { return (FlagsA(r) >> bit & 1u) != 0; }

// A cleared record: zeros with half 604 = 0xFFFF.
inline void Clear(API_CallRecord& r) {
    std::memset(r.raw, 0, sizeof r.raw);
    SetHalf(r, kHalf604, 0xFFFF);
}

}  // namespace callrec
