// Bit tools over big-endian bit streams and 16-bit word bit arrays.
#include "system/util_bits.h"

#include <array>
#include <cstring>

#include "system/syserr.h"

namespace {

// Both tables are indexed by a number of bits, 0 to 8: entry 3 is 0x07 in the low table and 0xE0
// in the high one. An index above 8 would read past the end, so callers bound it first.
constexpr std::array<uint8_t, 9> kLowMasks = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};
constexpr std::array<uint8_t, 9> kHighMasks = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};

// Shifting a 64-bit value by 64 is undefined in C++, so a full-width field takes the all-ones
// branch.
uint64_t LowBitsMask64(uint32_t bits) { return bits >= 64 ? ~uint64_t{0} : ((uint64_t{1} << bits) - 1); }

// Writes the low 'count' bits of value (count 1..64) at bit 'position' of dst,
// most significant bit first, byte by byte.
void WriteBits(uint8_t* dst, uint32_t position, uint32_t count, uint64_t value) {
    uint32_t bit = position;
    uint32_t remaining = count;
    while (remaining > 0) {
        const uint32_t offset = bit % 8;
        // Each pass stays within one byte. Writing the 6 bits 110101 at position 5 puts 110 in the
        // low three bits of byte 0, then 101 in the top three bits of byte 1.
        const uint32_t take = (8 - offset < remaining) ? 8 - offset : remaining;
        const uint32_t shiftInByte = 8 - offset - take;
        const auto chunk = static_cast<uint8_t>((value >> (remaining - take)) & kLowMasks[take]);
        // The mask covers just the bits taken in this byte, so neighbouring fields keep their
        // values.
        const auto mask = static_cast<uint8_t>(kLowMasks[take] << shiftInByte);
        uint8_t& byte = dst[bit / 8];
        byte = static_cast<uint8_t>((byte & ~mask) | (chunk << shiftInByte));
        bit += take;
        remaining -= take;
    }
}

// Reads 'count' bits (0..64) at bit 'position' of src, most significant first.
uint64_t ReadBits(const uint8_t* src, uint32_t position, uint32_t count) {
    // With a count of 0 the loop is skipped: src is not read and the result is 0.
    uint64_t value = 0;
    uint32_t bit = position;
    uint32_t remaining = count;
    while (remaining > 0) {
        const uint32_t offset = bit % 8;
        const uint32_t take = (8 - offset < remaining) ? 8 - offset : remaining;
        const uint32_t shiftInByte = 8 - offset - take;
        const uint32_t chunk = (static_cast<uint32_t>(src[bit / 8]) >> shiftInByte) & kLowMasks[take];
        value = (value << take) | chunk;
        bit += take;
        remaining -= take;
    }
    return value;
}

// Going through memcpy lets p be unaligned; the bytes are taken in the processor's own order.
template <typename T>
T LoadNative(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void StoreNative(void* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace

extern "C" void UTIL_PackBitField(uint32_t bitPosition, uint32_t bitCount, bool isArray, const void* src,
                                  uint8_t* dst) {
    if (bitCount > UTIL_BIT_FIELD_MAX_BITS) {
        SYSERR_Report(UTIL_ERR_PACK_BIT_FIELD, SYSERR_CALLER(), bitCount, bitPosition);
        return;
    }
    if (bitCount == 0) {
        return;
    }
    uint64_t value = 0;
    if (isArray) {
        const auto* bytes = static_cast<const uint8_t*>(src);
        // Array bytes are big-endian and right-aligned: 12 bits from AB CD load both bytes, and
        // the mask at the end drops the top four bits, so 0xBCD is written.
        const uint32_t n = ((bitCount - 1) / 8) + 1;
        for (uint32_t i = 0; i < n; ++i) {
            value = (value << 8) | bytes[i];
        }
    } else if (bitCount <= 8) {
        // Here the count decides how wide an integer is read from src, so a 12-bit field must be
        // supplied as a uint16_t and a 20-bit one as a uint32_t.
        value = LoadNative<uint8_t>(src);
    } else if (bitCount <= 16) {
        value = LoadNative<uint16_t>(src);
    } else if (bitCount <= 32) {
        value = LoadNative<uint32_t>(src);
    } else {
        value = LoadNative<uint64_t>(src);
    }
    WriteBits(dst, bitPosition, bitCount, value & LowBitsMask64(bitCount));
}

extern "C" void UTIL_ExtractBitField(uint32_t bitPosition, uint32_t bitCount, bool isArray, const uint8_t* src,
                                     void* dst, uint32_t dstSize) {
    if (bitCount > UTIL_BIT_FIELD_MAX_BITS) {
        SYSERR_Report(UTIL_ERR_EXTRACT_BIT_COUNT, SYSERR_CALLER(), bitCount, bitPosition);
        return;
    }
    const uint64_t value = ReadBits(src, bitPosition, bitCount);
    // For an array, dstSize is a capacity and may exceed the field; a 24-bit value 0x123456 is
    // stored as 12 34 56. If it does not fit, dst is left untouched.
    if (isArray) {
        const uint32_t n = bitCount / 8;
        if (n > dstSize) {
            SYSERR_Report(UTIL_ERR_EXTRACT_DST_SIZE, SYSERR_CALLER(), dstSize, bitCount);
            return;
        }
        auto* bytes = static_cast<uint8_t*>(dst);
        for (uint32_t i = 0; i < n; ++i) {
            bytes[i] = static_cast<uint8_t>(value >> (8 * (n - 1 - i)));
        }
        return;
    }
    // For an integer, dstSize must be the exact width of the destination; shorter fields are
    // zero-extended, never sign-extended.
    switch (dstSize) {
        case 1:
            StoreNative(dst, static_cast<uint8_t>(value));
            break;
        case 2:
            StoreNative(dst, static_cast<uint16_t>(value));
            break;
        case 4:
            StoreNative(dst, static_cast<uint32_t>(value));
            break;
        case 8:
            StoreNative(dst, value);
            break;
        default:
            SYSERR_Report(UTIL_ERR_EXTRACT_DST_SIZE, SYSERR_CALLER(), dstSize, bitCount);
            break;
    }
}

// Bits count from the least significant end of each word: n = 17 is mask 0x0002 in words[1]. The
// update is a plain read-modify-write with no bounds check, so callers sharing the array must
// serialise.
extern "C" void UTIL_SetBit16(uint16_t* words, uint32_t n) {
    words[n / 16] = static_cast<uint16_t>(words[n / 16] | (1u << (n % 16)));
}

extern "C" void UTIL_ClearBit16(uint16_t* words, uint32_t n) {
    words[n / 16] = static_cast<uint16_t>(words[n / 16] & ~(1u << (n % 16)));
}

extern "C" bool UTIL_TestBit16(const uint16_t* words, uint32_t n) { return ((words[n / 16] >> (n % 16)) & 1u) != 0; }

// The count is the end index, not a length from start: start 4 with count 10 tests bits 4 to 9. A
// result equal to count means no match, also when start is already at or past it.
extern "C" uint32_t UTIL_FindFirstBit16(const uint16_t* words, uint32_t start, uint32_t count, bool findSet) {
    for (uint32_t n = start; n < count; ++n) {
        if (UTIL_TestBit16(words, n) == findSet) {
            return n;
        }
    }
    return count;
}

// Treats the buffer as one big-endian number and fills with zeros: 12 34 56 shifted by 12 becomes
// 45 60 00.
extern "C" void UTIL_ShiftBytesLeft(uint8_t* buffer, uint32_t length, uint32_t count) {
    if (length == 0 || count == 0) {
        return;
    }
    const uint32_t byteShift = count / 8;
    const uint32_t bitShift = count % 8;
    if (byteShift >= length) {
        std::memset(buffer, 0, length);
        return;
    }
    // Ascending order is what makes the in-place shift work: each byte is built from itself or
    // later bytes, which have not been overwritten yet.
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t from = i + byteShift;
        const uint32_t hi = from < length ? buffer[from] : 0;
        const uint32_t lo = from + 1 < length ? buffer[from + 1] : 0;
        buffer[i] = static_cast<uint8_t>(bitShift == 0 ? hi : (hi << bitShift) | (lo >> (8 - bitShift)));
    }
}

// The mirror of the left shift: 12 34 56 shifted by 12 becomes 00 01 23.
extern "C" void UTIL_ShiftBytesRight(uint8_t* buffer, uint32_t length, uint32_t count) {
    if (length == 0 || count == 0) {
        return;
    }
    const uint32_t byteShift = count / 8;
    const uint32_t bitShift = count % 8;
    if (byteShift >= length) {
        std::memset(buffer, 0, length);
        return;
    }
    // Runs from the last byte down, because each result needs earlier bytes that must still hold
    // their old values. Testing before the decrement lets the unsigned index reach 0 and stop.
    for (uint32_t i = length; i-- > 0;) {
        const uint32_t lo = i >= byteShift ? buffer[i - byteShift] : 0;
        const uint32_t hi = i >= byteShift + 1 ? buffer[i - byteShift - 1] : 0;
        buffer[i] = static_cast<uint8_t>(bitShift == 0 ? lo : (lo >> bitShift) | (hi << (8 - bitShift)));
    }
}

extern "C" uint8_t UTIL_MaskLowBits(uint8_t value, uint32_t n) {
    if (n > 8) {
        SYSERR_Report(UTIL_ERR_MASK_LOW_BITS, SYSERR_CALLER(), n, value);
        return 0;
    }
    return static_cast<uint8_t>(value & kLowMasks[n]);
}

extern "C" uint8_t UTIL_MaskHighBits(uint8_t value, uint32_t n) {
    if (n > 8) {
        SYSERR_Report(UTIL_ERR_MASK_HIGH_BITS, SYSERR_CALLER(), n, value);
        return 0;
    }
    return static_cast<uint8_t>(value & kHighMasks[n]);
}

// Bit numbers start at 1 here, so bits 1 to 8 lie in byte 0 and bit 9 in byte 1. The 0 returned
// for an invalid number equals a valid index; only the report tells them apart.
extern "C" uint32_t UTIL_BitByteIndex(uint32_t bitNumber) {
    if (bitNumber == 0) {
        SYSERR_Report(UTIL_ERR_BIT_BYTE_INDEX, SYSERR_CALLER(), 0, 0);
        return 0;
    }
    return (bitNumber - 1) / 8;
}

extern "C" uint8_t UTIL_BitMaskInByte(uint32_t bitNumber) {
    if (bitNumber == 0) {
        SYSERR_Report(UTIL_ERR_BIT_MASK_IN_BYTE, SYSERR_CALLER(), 0, 0);
        return 0;
    }
    // Negating modulo 8 counts from the top bit down: bit 1 gives shift 7 and 0x80, bit 3 gives
    // 0x20, bit 8 gives 0x01.
    return static_cast<uint8_t>(1u << ((0u - bitNumber) % 8));
}

// Uses the same numbering from 1. A zero count is reported like a zero bit number, and nothing is
// copied.
extern "C" void UTIL_CopyBits(UTIL_CopyBitsJob* job) {
    if (job->count == 0 || job->sourceBit == 0 || job->destinationBit == 0) {
        SYSERR_Report(UTIL_ERR_COPY_BITS, SYSERR_CALLER(), job->sourceBit, job->destinationBit);
        return;
    }
    while (job->count > 0) {
        const uint32_t s = job->sourceBit;
        const uint32_t d = job->destinationBit;
        // Set bits are ORed in and clear source bits leave the destination as it was, so an exact
        // copy needs a cleared destination.
        if ((job->source[(s - 1) / 8] & (1u << ((0u - s) % 8))) != 0) {
            job->destination[(d - 1) / 8] = static_cast<uint8_t>(job->destination[(d - 1) / 8] | (1u << ((0u - d) % 8)));
        }
        // The job itself is the cursor: afterwards both positions point past the copied run and
        // count is 0, so a caller can continue by setting a new count.
        ++job->sourceBit;
        ++job->destinationBit;
        --job->count;
    }
}
