// Trunked addresses, packed (format and one 32-bit value, as the network
// record and the requests keep them) and split (format and two 16-bit
// parts: prefix and ident for MPT1327). Pure functions, any task.
#pragma once

#include <cstdint>

// Format 2: a 24-bit address split 9 + 15 bits; any other format (1 =
// MPT1327): 7-bit prefix and 13-bit ident, with an escape above 0xFF1FFF
// (8-bit high part, 16-bit low part).
inline constexpr uint32_t TRK_ADDRESS_FORMAT_MPT1327 = 1;
inline constexpr uint32_t TRK_ADDRESS_FORMAT_24BIT = 2;

struct TRK_PackedAddress {
    uint32_t format;
    uint32_t value;
};

struct TRK_AddressParts {
    uint32_t format;
    uint16_t high;
    uint16_t low;
};

extern "C" {
// The format is copied unchanged. Bits above bit 23 of the value (above
// bit 19 for a prefix/ident value up to 0xFF1FFF) are dropped.
TRK_AddressParts TRK_UnpackAddress(TRK_PackedAddress packed);
// The parts are not masked: a high part above 127 (prefix/ident form) or a
// low part above 0x7FFF (format 2) spreads into the neighbouring bits.
TRK_PackedAddress TRK_PackAddress(TRK_AddressParts parts);
}
