// Table-driven CRCs: CRC-8 (any polynomial), CRC-9, CRC-16, CRC-32 in both
// bit orders.
//
// Every update routine chains: passing the result of one call as the starting
// value of the next gives the same result as one call over the concatenated
// data. All routines are reentrant except UTIL_Crc8, which keeps one shared
// table built for the most recently used polynomial: callers that use
// different polynomials from different tasks must serialise their calls.
#pragma once

#include <cstdint>

extern "C" {
// 8-bit CRC, most significant bit first, no reflection. The register starts
// at crc XOR xorValue and the result is register XOR xorValue, so a fresh
// computation with initial register R passes crc = R XOR xorValue. Rebuilds
// the shared table first when poly differs from the cached polynomial.
uint8_t UTIL_Crc8(const uint8_t* data, uint32_t count, uint8_t poly, uint8_t xorValue, uint8_t crc);
// Rebuilds the shared CRC-8 table for poly unless it already holds that
// polynomial's table (the table of 0x07 is there from start).
void UTIL_Crc8BuildTable(uint8_t poly);

// 9-bit CRC, generator x^9 + x^6 + x^4 + x^3 + 1, most significant bit first.
// The register starts at NOT crc and the result is inverted (9 bits), so
// crc = 0x1FF starts from a zero register. Used for DMR confirmed data blocks.
uint16_t UTIL_Crc9Update(const uint8_t* data, uint32_t count, uint16_t crc);

// CRC-16 with polynomial 0x1021, most significant bit first. The register
// starts at NOT crc (16 bits) and the result is inverted.
uint16_t UTIL_Crc16Update(const uint8_t* data, uint32_t count, uint32_t crc);
// UTIL_Crc16Update with crc 0xFFFF: register from 0, result inverted
// (CRC-16/GSM).
uint16_t UTIL_Crc16(const uint8_t* data, uint32_t count);

// CRC-32 with polynomial 0x04C11DB7, most significant bit first, no
// reflection. The register starts at crc XOR xorValue and the result is
// register XOR xorValue.
uint32_t UTIL_Crc32MsbUpdate(const uint8_t* data, uint32_t count, uint32_t crc, uint32_t xorValue);

// The standard reflected CRC-32 (polynomial 0xEDB88320 reflected), inverted
// on entry and exit; crc 0 starts a fresh computation.
uint32_t UTIL_Crc32Update(const uint8_t* data, uint32_t count, uint32_t crc);
}
