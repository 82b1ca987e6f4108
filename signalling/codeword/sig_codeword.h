// The 64-bit MPT1327 codeword: its check field, the check field over blocks
// of 16-bit words (the FFSK codeword link), decoding with correction of one
// bit or two adjacent bits, and the classifier that tells the MPT1327 stack
// which message type a received codeword carries.
//
// Codeword layout (bytes 0..7, most significant bit of byte 0 sent first;
// bit n below counts in that order): bits 0..47 information, bits 48..62
// the 15 check bits, the remainder of the information times x^15 divided by
// x^15 + x^14 + x^13 + x^11 + x^4 + x^2 + 1 (0x6815) with bit 62 sent
// inverted, bit 63 even parity over the whole codeword. Bytes 6-7 as a
// big-endian u16 are the check field. Every function here keeps no state
// and may run in any task.
#pragma once

#include <cstdint>

#include "system/os_ptr32.h"

inline constexpr uint16_t SIG_CODEWORD_GENERATOR = 0x6815;
inline constexpr uint32_t SIG_CODEWORD_SYNDROMES = 127;
inline constexpr uint32_t SIG_CODEWORD_CLASS_ROWS = 45;

// SIG_CodewordDecode results.
inline constexpr uint32_t SIG_DECODE_FAILED = 0;
inline constexpr uint32_t SIG_DECODE_VALID = 1;
inline constexpr uint32_t SIG_DECODE_CORRECTED = 3;

struct SIG_Codeword {
    uint8_t bytes[8];
};

// One correctable error pattern: the syndrome the decoder computes for it
// (bit 15 parity mismatch, bits 14..0 remainder) and the byte/mask pairs
// that undo it (the second pair 0/0 for a single bit).
struct SIG_CodewordSyndromeEntry {
    uint16_t syndrome;
    uint8_t byte1;
    uint8_t mask1;
    uint8_t byte2;
    uint8_t mask2;
};
static_assert(sizeof(SIG_CodewordSyndromeEntry) == 6);

// The start of an MPT1327 message descriptor: the match mask and pattern over
// the 6 information bytes (the pattern is also the transmit template).
struct SIG_CodewordMatch {
    uint8_t mask[6];
    uint8_t pattern[6];
};

// flags of a class row.
inline constexpr uint32_t SIG_CLASS_RX = 1u << 31;       // classifies received codewords
inline constexpr uint32_t SIG_CLASS_TX = 1u << 30;       // a transmit template
inline constexpr uint32_t SIG_CLASS_CONTROL = 1u << 29;  // admitted on a control channel
inline constexpr uint32_t SIG_CLASS_TRAFFIC = 1u << 28;  // admitted off it
inline constexpr uint32_t SIG_CLASS_CONTROL_MODE = 1u << 31;  // controlModeWord bit

struct SIG_CodewordClass {
    uint32_t classId;          // the MPT1327 stack's message type, 1..44
    uint32_t flags;            // SIG_CLASS_*
    uint32_t trafficModeWord;  // non-zero: kept off the control channel under its filter
    uint32_t controlModeWord;  // bit 31: kept on the control channel under its filter
    OS_Ptr32<const SIG_CodewordMatch> descriptor;
};
static_assert(sizeof(SIG_CodewordClass) == 20);

extern "C" {
// The check field of 6 information bytes (store it big-endian as bytes 6-7).
uint16_t SIG_CodewordCheckBits(const uint8_t* data);
// The same field over count words, each most significant bit first; for
// three words it equals SIG_CodewordCheckBits over their six bytes, for
// none it is 0x0003.
uint16_t SIG_CheckWordCrc15(const uint16_t* words, uint16_t count);
// Checks 8 bytes and corrects one bit or two adjacent bits in place:
// SIG_DECODE_VALID, SIG_DECODE_CORRECTED, or SIG_DECODE_FAILED with the
// buffer unchanged.
uint32_t SIG_CodewordDecode(uint8_t* codeword);
// The class row of the 6 information bytes on the current channel, or null:
// the first receive row whose masked bytes equal its pattern, when the
// on-control-channel flag (TRK_IsOnControlChannel) and the MPT1327 stack's
// filter flags admit it; a refused first match is not passed on to later rows.
const SIG_CodewordClass* SIG_CodewordClassify(const uint8_t* info);

// The constant tables (tests and the MPT1327 stack's codeword builder).
const SIG_CodewordSyndromeEntry* SIG_CodewordSyndromeTable(void);  // 127 entries, ascending
const SIG_CodewordClass* SIG_CodewordClassTable(void);              // 45 rows
}
