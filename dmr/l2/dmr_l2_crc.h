// The CRCs of DMR layer 2 under the names and argument orders layer 2 calls
// them by, each bound onto the system's table-driven CRCs (system/util_crc.h).
// Any task or context: inline, no state (the CRC-8 table is shared, see
// UTIL_Crc8).
#pragma once

#include <cstdint>

#include "system/util_crc.h"

// 9-bit CRC (generator 0x059, most significant bit first); crc = 0x1FF starts
// from a zero register and the 9-bit result is inverted.
inline uint16_t UTIL_Crc9(const uint8_t* data, uint32_t count, uint16_t crc) {
    return UTIL_Crc9Update(data, count, crc);
}

// CRC-32 with generator 0x04C11DB7, most significant bit first: the register
// starts at `reg` and the result is the register XOR finalXor. Layer 2
// passes finalXor 0 and chains blocks through the register.
inline uint32_t UTIL_Crc32(const uint8_t* data, uint32_t count, uint32_t reg, uint32_t finalXor) {
    return UTIL_Crc32MsbUpdate(data, count, reg ^ finalXor, finalXor);
}

// 8-bit CRC, most significant bit first, with the register starting at
// `initial` and the result XOR finalXor. The system's UTIL_Crc8 takes
// (poly, final XOR, initial XOR final XOR); this is that call with layer 2's
// argument order (generator, initial, final XOR).
inline uint8_t DMR_L2Crc8(const uint8_t* data, uint32_t count, uint8_t generator, uint8_t initial, uint8_t finalXor) {
    return UTIL_Crc8(data, count, generator, finalXor, static_cast<uint8_t>(initial ^ finalXor));
}
