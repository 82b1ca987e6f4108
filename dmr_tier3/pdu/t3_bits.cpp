/*
 * Moves bit fields between packed PDU buffers and ordinary integers or byte arrays. The two main
 * directions share one range check, which also works out which buffer bytes the field touches.
 * Those bytes are then handled in a local work area, shifted as one big-endian number: unpacking
 * brings the field to the right edge, packing moves it from there to its place and merges it under
 * a mask. The convenience forms skip all this and walk bit by bit, with the buffer size as their
 * limit.
 */
#include "dmr_tier3/pdu/t3_bits.h"

#include <array>
#include <cstring>

#include "system/syserr.h"

namespace {

using Work = std::array<uint8_t, T3_BITS_WORK_BYTES>;

// Where a field lies in the buffer.
struct Span {
    uint32_t firstByte;  // (firstBit - 1) / 8
    uint32_t offset;     // (firstBit - 1) mod 8: bits before the field in its first byte
    uint32_t bytes;      // buffer bytes the field touches
};

// The range check of both directions: positions 1..480, the field inside a
// 60-byte buffer and within the work area.
bool InRange(uint16_t firstBit, uint16_t width, Span* span) {
    // Position 0 and width 0 wrap to 65535 here, so the one upper-limit test below refuses them
    // too.
    const uint16_t first0 = static_cast<uint16_t>(firstBit - 1);
    const uint16_t width0 = static_cast<uint16_t>(width - 1);
    if (first0 >= T3_BITS_MAX_POSITION || width0 >= T3_BITS_MAX_POSITION) return false;
    // The last bit is firstBit + width - 1: 473 with width 8 ends at 480 and passes, 474 is
    // refused.
    if (static_cast<uint32_t>(firstBit) + width > T3_BITS_MAX_POSITION + 1) return false;
    span->firstByte = first0 / 8u;
    span->offset = first0 % 8u;
    // For firstBit 13 and width 10: firstByte 1, offset 4, bytes (4 + 10 - 1) / 8 + 1 = 2.
    span->bytes = (span->offset + width - 1u) / 8u + 1u;
    // A 192-bit field fits when it starts on a byte boundary; at any other offset it touches 25
    // bytes and is refused.
    return span->bytes <= T3_BITS_WORK_BYTES;
}

// Shifts the first n bytes of the work area as one big-endian number.
void ShiftLeft(Work& w, uint32_t n, uint32_t bits) {
    if (bits == 0) return;
    // Runs upwards so that w[i + 1] is still unshifted when its top bits are taken.
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t next = i + 1 < n ? w[i + 1] : 0u;
        w[i] = static_cast<uint8_t>((w[i] << bits) | (next >> (8u - bits)));
    }
}
void ShiftRight(Work& w, uint32_t n, uint32_t bits) {
    if (bits == 0) return;
    // Runs downwards for the mirrored reason: w[i - 1] must still hold its old low bits.
    for (uint32_t i = n; i-- > 0;) {
        const uint32_t prev = i > 0 ? w[i - 1] : 0u;
        w[i] = static_cast<uint8_t>((w[i] >> bits) | (prev << (8u - bits)));
    }
}

constexpr uint32_t WholeBytes(uint32_t width) { return (width + 7u) / 8u; }
// The mask of the low `width mod 8` bits (all 8 when a multiple of 8).
constexpr uint8_t FirstByteMask(uint32_t width) {
    // Width 10 gives 0x03. A multiple of 8 needs its own case, as the formula would give 0 and
    // wipe the byte.
    return width % 8u == 0 ? uint8_t{0xFF} : static_cast<uint8_t>((1u << (width % 8u)) - 1u);
}

}  // namespace

extern "C" {

bool T3_UnpackBits(const uint8_t* buffer, void* destination, uint16_t firstBit, uint16_t width,
                   uint32_t mode, uint32_t destinationSize) {
    Span s{};
    if (buffer == nullptr || destination == nullptr || !InRange(firstBit, width, &s)) {
        SYSERR_Report(T3_ERR_UNPACK_RANGE, SYSERR_CALLER(), firstBit, width);
        return false;
    }
    Work w{};
    // The range check knows nothing of the buffer's real length; the caller must provide the bytes
    // the field touches.
    std::memcpy(w.data(), buffer + s.firstByte, s.bytes);
    // The left shift drops the bits before the field, the right shift those after it. With offset
    // 4 and width 10, bytes 5A BC become AB C0, then 02 AF: the value 0x2AF.
    ShiftLeft(w, s.bytes, s.offset);
    if (width % 8u != 0) ShiftRight(w, s.bytes, 8u - width % 8u);
    // The field now stands right-aligned in its first ceil(width / 8) bytes.

    if (mode != T3_BITS_NUMBER) {
        // destinationSize is not consulted in this mode, so the destination needs room for width /
        // 8 bytes.
        std::memcpy(destination, w.data(), width / 8u);
        return true;
    }
    uint32_t value = 0;
    bool ok = true;
    if (width > 32) {
        SYSERR_Report(T3_ERR_UNPACK_WIDE, SYSERR_CALLER(), width, 0);
        // The store below still runs, so the destination gets 0 rather than keeping an old value,
        // while the result is false.
        ok = false;
    } else {
        for (uint32_t i = 0; i < WholeBytes(width); ++i) value = (value << 8) | w[i];
    }
    switch (destinationSize) {
        case 1: *static_cast<uint8_t*>(destination) = static_cast<uint8_t>(value); break;
        case 2: *static_cast<uint16_t*>(destination) = static_cast<uint16_t>(value); break;
        case 4: *static_cast<uint32_t*>(destination) = value; break;
        default:
            SYSERR_Report(T3_ERR_UNPACK_DST_SIZE, SYSERR_CALLER(), destinationSize, 0);
            return false;
    }
    return ok;
}

bool T3_PackBits(const void* source, uint32_t sourceSize, uint8_t* buffer, uint16_t firstBit,
                 uint16_t width, uint32_t mode) {
    Span s{};
    if (source == nullptr || buffer == nullptr || !InRange(firstBit, width, &s)) {
        SYSERR_Report(T3_ERR_PACK_RANGE, SYSERR_CALLER(), firstBit, width);
        return false;
    }
    const uint32_t k = WholeBytes(width);
    Work w{};
    if (mode == T3_BITS_NUMBER) {
        uint32_t value = 0;
        switch (sourceSize) {
            case 1: value = *static_cast<const uint8_t*>(source); break;
            case 2: value = *static_cast<const uint16_t*>(source); break;
            case 4: value = *static_cast<const uint32_t*>(source); break;
            default: SYSERR_Fatal(0, sourceSize, SYSERR_HERE());
        }
        if (width > 32) SYSERR_Fatal(0, width, SYSERR_HERE());
        // Lays the number out most significant byte first, independent of the CPU's byte order:
        // 0x2AF with k = 2 becomes 02 AF.
        for (uint32_t i = 0; i < k; ++i) w[i] = static_cast<uint8_t>(value >> (8u * (k - 1u - i)));
    } else {
        std::memcpy(w.data(), source, k);
    }
    // Cuts off what exceeds the width: 0xFFFF for a 10-bit field becomes 03 FF.
    w[0] &= FirstByteMask(width);

    // Align the field to its offset in the first buffer byte.
    const uint32_t r = width % 8u;
    const uint32_t o = s.offset;
    // The right-aligned field has 8 - r spare bits in front and needs o of them. Width 10 leaves
    // 6: offset 4 shifts left by 2 (02 AF becomes 0A BC), offset 7 shifts right by 1 into a third
    // byte.
    if (r != 0 && o < 8u - r) {
        ShiftLeft(w, s.bytes, 8u - r - o);
    } else if (r != 0) {
        ShiftRight(w, s.bytes, o + r - 8u);
    } else {
        ShiftRight(w, s.bytes, o);
    }

    // Merge, keeping every buffer bit outside the field.
    uint32_t bit = 0;  // bit index within the span, 0 = top bit of its first byte
    const uint32_t end = o + width;
    for (uint32_t i = 0; i < s.bytes; ++i, bit += 8) {
        uint8_t mask = 0xFF;
        // The two cuts can meet in one byte: offset 2 and width 3 give 0x3F, then 0x38. Bytes
        // wholly inside the field keep 0xFF.
        if (bit < o) mask = static_cast<uint8_t>(mask >> (o - bit));
        if (bit + 8u > end) mask = static_cast<uint8_t>(mask & ~(0xFFu >> (end - bit)));
        uint8_t& b = buffer[s.firstByte + i];
        b = static_cast<uint8_t>((b & ~mask) | (w[i] & mask));
    }
    return true;
}

uint32_t T3_GetBits(const uint8_t* buffer, uint32_t size, uint32_t firstBit, uint32_t width) {
    // Bad arguments give 0 without a report, so the caller cannot tell them from a field holding
    // 0.
    if (buffer == nullptr || firstBit == 0 || width == 0 || width > 32) return 0;
    uint32_t v = 0;
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t bit = firstBit - 1 + i;
        const uint32_t byte = bit / 8;
        // Bits past the end still take their place as zeros: 8 bits from position 5 of the single
        // byte FF read as 0xF0.
        const uint32_t set = byte < size ? (buffer[byte] >> (7 - bit % 8)) & 1u : 0u;
        v = (v << 1) | set;
    }
    return v;
}

void T3_PutBits(uint8_t* buffer, uint32_t size, uint32_t firstBit, uint32_t width, uint32_t value) {
    if (buffer == nullptr || firstBit == 0 || width == 0 || width > 32) return;
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t bit = firstBit - 1 + i;
        const uint32_t byte = bit / 8;
        // Bits already placed stay written: 0xAB put at position 5 of a one-byte buffer leaves A
        // in its low half.
        if (byte >= size) return;
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit % 8));
        if ((value >> (width - 1 - i)) & 1u) {
            buffer[byte] = static_cast<uint8_t>(buffer[byte] | mask);
        } else {
            buffer[byte] = static_cast<uint8_t>(buffer[byte] & ~mask);
        }
    }
}
}
