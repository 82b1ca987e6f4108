// Byte-wise table CRCs. The constant tables are generated at compile time from
// their polynomials; only the CRC-8 table lives in writable memory because it
// is rebuilt for whichever polynomial was used last.
#include "system/util_crc.h"

#include <array>

namespace {

// Table of a CRC register of 'width' bits processed most significant bit
// first, with the register aligned to the top of a 'regBits'-bit word. Entry i
// is the remainder of i followed by eight zero bits.
template <typename T, unsigned RegBits>
constexpr std::array<T, 256> MakeMsbTable(T alignedPoly) {
    std::array<T, 256> table{};
    constexpr T top = static_cast<T>(T{1} << (RegBits - 1));
    for (unsigned i = 0; i < 256; ++i) {
        T reg = static_cast<T>(static_cast<T>(i) << (RegBits - 8));
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & top) ? static_cast<T>((reg << 1) ^ alignedPoly) : static_cast<T>(reg << 1);
        }
        table[i] = reg;
    }
    return table;
}

constexpr std::array<uint32_t, 256> MakeReflectedTable32(uint32_t poly) {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t reg = i;
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & 1u) ? (reg >> 1) ^ poly : reg >> 1;
        }
        table[i] = reg;
    }
    return table;
}

constexpr auto kCrc32Table = MakeReflectedTable32(0xEDB88320u);
constexpr auto kCrc32MsbTable = MakeMsbTable<uint32_t, 32>(0x04C11DB7u);
constexpr auto kCrc16Table = MakeMsbTable<uint16_t, 16>(0x1021u);
// The 9-bit register sits in bits 15..7 of a 16-bit word, so the generator's
// low nine bits (0x059) are shifted up by 7.
constexpr auto kCrc9Table = MakeMsbTable<uint16_t, 16>(static_cast<uint16_t>(0x059u << 7));

static_assert(kCrc32Table[1] == 0x77073096u);
static_assert(kCrc32MsbTable[1] == 0x04C11DB7u);
static_assert(kCrc16Table[1] == 0x1021u);
static_assert(kCrc9Table[1] == 0x2C80u);

// The shared CRC-8 table and the polynomial it was built for.
std::array<uint8_t, 256> g_crc8Table = MakeMsbTable<uint8_t, 8>(0x07u);
uint8_t g_crc8Poly = 0x07;

}  // namespace

extern "C" void UTIL_Crc8BuildTable(uint8_t poly) {
    if (poly == g_crc8Poly) {
        return;
    }
    for (unsigned i = 0; i < 256; ++i) {
        uint8_t reg = static_cast<uint8_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & 0x80u) ? static_cast<uint8_t>((reg << 1) ^ poly) : static_cast<uint8_t>(reg << 1);
        }
        g_crc8Table[i] = reg;
    }
    g_crc8Poly = poly;
}

extern "C" uint8_t UTIL_Crc8(const uint8_t* data, uint32_t count, uint8_t poly, uint8_t xorValue, uint8_t crc) {
    if (poly != g_crc8Poly) {
        UTIL_Crc8BuildTable(poly);
    }
    uint8_t reg = static_cast<uint8_t>(crc ^ xorValue);
    for (uint32_t i = 0; i < count; ++i) {
        reg = g_crc8Table[static_cast<uint8_t>(reg ^ data[i])];
    }
    return static_cast<uint8_t>(reg ^ xorValue);
}

extern "C" uint16_t UTIL_Crc9Update(const uint8_t* data, uint32_t count, uint16_t crc) {
    uint16_t reg = static_cast<uint16_t>((~crc & 0x1FFu) << 7);
    for (uint32_t i = 0; i < count; ++i) {
        reg = static_cast<uint16_t>((reg << 8) ^ kCrc9Table[static_cast<uint8_t>((reg >> 8) ^ data[i])]);
    }
    return static_cast<uint16_t>(((reg >> 7) ^ 0x1FFu) & 0x1FFu);
}

extern "C" uint16_t UTIL_Crc16Update(const uint8_t* data, uint32_t count, uint32_t crc) {
    uint16_t reg = static_cast<uint16_t>(~crc);
    for (uint32_t i = 0; i < count; ++i) {
        reg = static_cast<uint16_t>((reg << 8) ^ kCrc16Table[static_cast<uint8_t>((reg >> 8) ^ data[i])]);
    }
    return static_cast<uint16_t>(~reg);
}

extern "C" uint16_t UTIL_Crc16(const uint8_t* data, uint32_t count) {
    return UTIL_Crc16Update(data, count, 0xFFFFu);
}

extern "C" uint32_t UTIL_Crc32MsbUpdate(const uint8_t* data, uint32_t count, uint32_t crc, uint32_t xorValue) {
    uint32_t reg = crc ^ xorValue;
    for (uint32_t i = 0; i < count; ++i) {
        reg = (reg << 8) ^ kCrc32MsbTable[static_cast<uint8_t>((reg >> 24) ^ data[i])];
    }
    return reg ^ xorValue;
}

extern "C" uint32_t UTIL_Crc32Update(const uint8_t* data, uint32_t count, uint32_t crc) {
    uint32_t reg = ~crc;
    for (uint32_t i = 0; i < count; ++i) {
        reg = (reg >> 8) ^ kCrc32Table[(reg ^ data[i]) & 0xFFu];
    }
    return ~reg;
}
