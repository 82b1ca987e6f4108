// Bit tools: bit fields in big-endian bit streams, bit arrays of 16-bit words,
// shifts of byte arrays and bit copies.
//
// In a bit stream, bit position 0 is the most significant bit of byte 0.
// Bad sizes raise a non-fatal error report (codes below) and give 0 or write
// nothing. All functions are reentrant.
#pragma once

#include <cstdint>

// Error report codes of this module.
inline constexpr uint32_t UTIL_ERR_MASK_LOW_BITS = 255;
inline constexpr uint32_t UTIL_ERR_MASK_HIGH_BITS = 1201;
inline constexpr uint32_t UTIL_ERR_BIT_BYTE_INDEX = 1202;
inline constexpr uint32_t UTIL_ERR_BIT_MASK_IN_BYTE = 1203;
inline constexpr uint32_t UTIL_ERR_COPY_BITS = 1204;
inline constexpr uint32_t UTIL_ERR_PACK_BIT_FIELD = 1205;
inline constexpr uint32_t UTIL_ERR_EXTRACT_BIT_COUNT = 1206;
inline constexpr uint32_t UTIL_ERR_EXTRACT_DST_SIZE = 1207;

// The widest bit field the pack and extract routines handle.
inline constexpr uint32_t UTIL_BIT_FIELD_MAX_BITS = 64;

// A bit copy in progress: bit numbers count from 1, most significant bit of
// byte 0 first. UTIL_CopyBits advances both bit numbers and counts down.
struct UTIL_CopyBitsJob {
    const uint8_t* source;
    uint8_t* destination;
    uint16_t sourceBit;
    uint16_t destinationBit;
    uint16_t count;
};

extern "C" {
// Writes the low bitCount bits of a value at bitPosition of dst; all other
// bits of dst stay as they are.
// Integer form (isArray false): src points to a uint8_t (bitCount 1..8),
// uint16_t (9..16), uint32_t (17..32) or uint64_t (33..64).
// Byte-array form: src holds ((bitCount - 1) / 8) + 1 bytes, most significant
// first, right-aligned (the first byte carries the top bitCount mod 8 bits, or
// 8 when bitCount is a multiple of 8).
// bitCount above 64 is reported and nothing is written.
void UTIL_PackBitField(uint32_t bitPosition, uint32_t bitCount, bool isArray, const void* src, uint8_t* dst);
// Reads a field of bitCount bits at bitPosition of src.
// Integer form: stores the value by dstSize as uint8_t (1), uint16_t (2),
// uint32_t (4) or uint64_t (8); any other dstSize is reported.
// Byte-array form: stores bitCount / 8 bytes, most significant first, holding
// the low bits of the field (callers use multiples of 8); a dstSize smaller
// than that is reported and nothing is written.
// bitCount above 64 is reported and nothing is written.
void UTIL_ExtractBitField(uint32_t bitPosition, uint32_t bitCount, bool isArray, const uint8_t* src, void* dst,
                          uint32_t dstSize);

// Bit n mod 16 (bit 0 the least significant) of word n / 16.
void UTIL_SetBit16(uint16_t* words, uint32_t n);
void UTIL_ClearBit16(uint16_t* words, uint32_t n);
bool UTIL_TestBit16(const uint16_t* words, uint32_t n);
// The first bit number in [start, count) that is set (findSet true) or clear
// (findSet false), numbered as UTIL_SetBit16; count when there is none.
uint32_t UTIL_FindFirstBit16(const uint16_t* words, uint32_t start, uint32_t count, bool findSet);

// Shift a big-endian byte array by count bits, shifting in zeros.
void UTIL_ShiftBytesLeft(uint8_t* buffer, uint32_t length, uint32_t count);
void UTIL_ShiftBytesRight(uint8_t* buffer, uint32_t length, uint32_t count);

// value AND the low / the top n bits of a byte; n above 8 is reported and
// gives 0.
uint8_t UTIL_MaskLowBits(uint8_t value, uint32_t n);
uint8_t UTIL_MaskHighBits(uint8_t value, uint32_t n);

// For 1-based bit numbers (bit 1 = the most significant bit of byte 0): the
// byte index (bitNumber - 1) / 8, and the mask of the bit in its byte
// (bit 1 -> 0x80, bit 8 -> 0x01). Bit number 0 is reported and gives 0.
uint32_t UTIL_BitByteIndex(uint32_t bitNumber);
uint8_t UTIL_BitMaskInByte(uint32_t bitNumber);

// ORs count source bits into the destination bits one by one (a clear source
// bit leaves its destination bit unchanged), advancing the job. A count or
// bit number of 0 is reported and nothing is copied.
void UTIL_CopyBits(UTIL_CopyBitsJob* job);
}
