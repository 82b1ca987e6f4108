/*
 * Converts UDT headers with their appended data, and single appended blocks, between packed bits
 * and records in both directions. Decoding allocates a zeroed record, reads the header members
 * first and then lets the format choose how the data from byte 12 on is read, with appendedBlocks
 * and padNibbles setting the amount; the record is handed over through out->fields. Encoding lets
 * the format write data and padding first and completes the header from the number of appended
 * blocks it returns, 0 meaning refused. T3_UdtBlocksNeeded supplies that number except for the
 * location and format 9. Bits count from 1 at the top of byte 0, bytes from 0, and some layouts
 * depend on the protocol level at the time of the call.
 */
#include "dmr_tier3/pdu/t3_udt.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "dmr_tier3/pdu/t3_address.h"
#include "dmr_tier3/pdu/t3_bits.h"
#include "system/os_heap.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kErrEncode = 262;
constexpr uint32_t kErrIpLength = 325;
constexpr uint32_t kErrBinaryMarker = 589;
constexpr uint32_t kErrFormat9Kind = 207;
constexpr uint32_t kErrBlocksKind8 = 1475;
constexpr uint32_t kErrBlocksOther = 1502;
constexpr uint32_t kErrBlocksKind = 1524;

constexpr uint32_t kNumeric = 1;
constexpr uint32_t kByteArray = 2;
constexpr uint32_t kChunk = 24;  // the bit engine's work area

// The appended data starts at byte 12 (bit 97); each appended block is 12
// bytes, the last ending in the 2-byte CRC, so a blocks carry 12a - 2 bytes.
constexpr uint32_t kDataByte = 12;
// 8 * kDataByte + 1: the same place as kDataByte, in the 1-based bit numbering Get and Put take.
constexpr uint32_t kDataBit = 97;
constexpr uint32_t Capacity(uint32_t a) { return 12 * a - 2; }

uint32_t Get(const uint8_t* b, uint32_t first, uint32_t width) {
    uint32_t v = 0;
    T3_UnpackBits(b, &v, static_cast<uint16_t>(first), static_cast<uint16_t>(width), kNumeric, sizeof v);
    return v;
}
void Put(uint8_t* b, uint32_t first, uint32_t width, uint32_t v) {
    T3_PackBits(&v, sizeof v, b, static_cast<uint16_t>(first), static_cast<uint16_t>(width), kNumeric);
}
// Whole bytes from a byte-aligned position, in pieces the engine takes.
void PutBytes(uint8_t* b, uint32_t byte, const uint8_t* src, uint32_t n) {
    for (uint32_t done = 0; done < n;) {
        const uint32_t k = std::min(kChunk, n - done);
        T3_PackBits(src + done, k, b, static_cast<uint16_t>(8 * (byte + done) + 1), static_cast<uint16_t>(8 * k),
                    kByteArray);
        done += k;
    }
}
void GetBytes(const uint8_t* b, uint32_t byte, uint8_t* dst, uint32_t n) {
    for (uint32_t done = 0; done < n;) {
        const uint32_t k = std::min(kChunk, n - done);
        T3_UnpackBits(b, dst + done, static_cast<uint16_t>(8 * (byte + done) + 1), static_cast<uint16_t>(8 * k),
                      kByteArray, k);
        done += k;
    }
}
// Covers bytes from up to but not including to. With from equal to to nothing is written, so
// callers need no special case when the data fills its blocks exactly.
void Fill(uint8_t* b, uint32_t from, uint32_t to, uint8_t value) {
    for (uint32_t i = from; i < to; ++i) Put(b, 8 * i + 1, 8, value);
}

// All 24 address bits count and no matched address is asked for. The target argument is 1 for a
// destination and 0 for a source.
uint8_t Check(uint32_t address, uint32_t kind, uint32_t target) {
    return T3_CallAddressCheckHook(address, 24, kind, nullptr, target);
}

// A member of a per-format record: its bits and where it lives.
struct Member {
    // A 1-based bit number in the message. The offset and size below are bytes in the record, so
    // one table serves both reading and writing and the two directions cannot drift apart.
    uint16_t first;
    uint8_t width;
    uint8_t offset;
    uint8_t size;
};
// The braces reject narrowing, so a member whose offset or size does not fit in a byte stops the
// build instead of being cut short.
#define T3_M(T, m, first, width) Member{first, width, offsetof(T, m), sizeof(T::m)}

void ReadMembers(const uint8_t* b, std::span<const Member> ms, void* rec) {
    auto* base = static_cast<uint8_t*>(rec);
    for (const Member& m : ms) {
        T3_UnpackBits(b, base + m.offset, m.first, m.width, kNumeric, m.size);
    }
}
void WriteMembers(uint8_t* b, std::span<const Member> ms, const void* rec) {
    const auto* base = static_cast<const uint8_t*>(rec);
    for (const Member& m : ms) {
        T3_PackBits(base + m.offset, m.size, b, m.first, m.width, kNumeric);
    }
}

using L = T3_UdtLocation;
// The part common to the one-block and two-block forms, bits 97 to 173. What follows from bit 174
// depends on the block count and the protocol level.
constexpr Member kLocation[] = {
    T3_M(L, encrypted, 97, 1),  T3_M(L, ns, 98, 1),          T3_M(L, ew, 99, 1),
    T3_M(L, quality, 100, 1),   T3_M(L, speed, 101, 7),      T3_M(L, latDeg, 108, 7),
    T3_M(L, latMin, 115, 6),    T3_M(L, latMinFrac, 121, 14), T3_M(L, lonDeg, 135, 8),
    T3_M(L, lonMin, 143, 6),    T3_M(L, lonMinFrac, 149, 14), T3_M(L, utcHours, 163, 5),
    T3_M(L, utcMinutes, 168, 6),
};
// Bits 174 to 176 are the last three before the CRC of a single appended block, which is why the
// one-block form has this tail in place of the six bits of seconds.
constexpr Member kLocationShort[] = {T3_M(L, shortTail, 174, 3)};
constexpr Member kLocationLong[] = {T3_M(L, utcSeconds, 174, 6)};
// Both members lie in the second appended block, which starts at bit 193. Level 2 and above use
// bits 200 to 208 alone.
constexpr Member kLocationLevel1[] = {T3_M(L, extra7, 193, 7), T3_M(L, extra9, 200, 9)};
constexpr Member kLocationLevel2[] = {T3_M(L, extra9, 200, 9)};

// Format 9 members: offsets are within the sub-kind's struct, which stands
// at the union's offset in T3_UdtFormat9.
using K1 = T3_UdtF9Kind1;
// Ends exactly at bit 176, the last data bit of one appended block. A further member would need a
// second block and a changed count in F9LayoutOf.
constexpr Member kF9Kind1[] = {
    T3_M(K1, a, 102, 1), T3_M(K1, b, 103, 1),  T3_M(K1, c, 104, 1),  T3_M(K1, d, 105, 1),
    T3_M(K1, e, 106, 7), T3_M(K1, f, 113, 7),  T3_M(K1, g, 120, 6),  T3_M(K1, h, 126, 11),
    T3_M(K1, i, 137, 8), T3_M(K1, j, 145, 6),  T3_M(K1, k, 151, 11), T3_M(K1, l, 162, 6),
    T3_M(K1, m, 168, 1), T3_M(K1, n, 169, 4),  T3_M(K1, o, 173, 4),
};
using K2 = T3_UdtF9Kind2;
// Runs to bit 224, past the first block's 176 data bits, hence the two blocks. Bits 206 to 208
// belong to no member and are left alone when writing.
constexpr Member kF9Kind2[] = {
    T3_M(K2, a, 102, 1),  T3_M(K2, b, 103, 1),  T3_M(K2, c, 104, 1),  T3_M(K2, d, 105, 1),
    T3_M(K2, e, 106, 7),  T3_M(K2, f, 113, 7),  T3_M(K2, g, 120, 6),  T3_M(K2, h, 126, 11),
    T3_M(K2, i, 137, 8),  T3_M(K2, j, 145, 6),  T3_M(K2, k, 151, 11), T3_M(K2, l, 162, 6),
    T3_M(K2, m, 168, 1),  T3_M(K2, n, 169, 8),  T3_M(K2, o, 177, 6),  T3_M(K2, p, 183, 10),
    T3_M(K2, q, 193, 10), T3_M(K2, r, 203, 2),  T3_M(K2, s, 205, 1),  T3_M(K2, t, 209, 16),
};
using K3 = T3_UdtF9Kind3;
constexpr Member kF9Kind3[] = {T3_M(K3, a, 102, 3), T3_M(K3, b, 105, 24), T3_M(K3, c, 129, 8)};
using K8 = T3_UdtF9Kind8;
constexpr Member kF9Kind8[] = {
    T3_M(K8, a, 102, 3), T3_M(K8, b, 105, 8), T3_M(K8, c, 113, 8), T3_M(K8, d, 121, 8),
    T3_M(K8, e, 129, 3), T3_M(K8, f, 132, 1), T3_M(K8, g, 133, 1), T3_M(K8, h, 134, 3),
    T3_M(K8, i, 137, 4), T3_M(K8, j, 141, 3), T3_M(K8, k, 144, 1),
};
using K9 = T3_UdtF9Kind9;
constexpr Member kF9Kind9[] = {
    T3_M(K9, a, 103, 10), T3_M(K9, b, 113, 6), T3_M(K9, c, 119, 10), T3_M(K9, d, 129, 12),
    T3_M(K9, e, 141, 1),  T3_M(K9, f, 142, 6), T3_M(K9, g, 148, 13), T3_M(K9, h, 161, 16),
};
using K11 = T3_UdtF9Kind11;
constexpr Member kF9Kind11[] = {
    T3_M(K11, a, 102, 1), T3_M(K11, b, 103, 1),  T3_M(K11, c, 104, 1),  T3_M(K11, d, 105, 7),
    T3_M(K11, e, 112, 6), T3_M(K11, f, 118, 11), T3_M(K11, g, 129, 8),  T3_M(K11, h, 137, 6),
    T3_M(K11, i, 143, 11), T3_M(K11, j, 154, 7), T3_M(K11, k, 161, 10), T3_M(K11, l, 171, 1),
};
#undef T3_M

// The member table and blocks of a fixed format-9 sub-kind (the texts 4-7
// are handled apart); empty for an unknown one.
struct F9Layout {
    std::span<const Member> members;
    uint8_t blocks;
};
// A block count of 0 marks a sub-kind that has no fixed layout, and both callers test it before
// using the members. Sub-kind 11 has a layout for decoding only, so encoding it is refused.
F9Layout F9LayoutOf(uint32_t sub, bool decoding) {
    switch (sub) {
        case 1: return {kF9Kind1, 1};
        case 2: return {kF9Kind2, 2};
        case 3: return {kF9Kind3, 1};
        case 8: return {kF9Kind8, 1};
        case 9: return {kF9Kind9, 1};
        case 11: return decoding ? F9Layout{kF9Kind11, 1} : F9Layout{{}, 0};
        default: return {{}, 0};
    }
}
constexpr bool IsF9Text(uint32_t sub) { return sub >= 4 && sub <= 7; }
constexpr uint32_t kF9TextMax = 44;  // bytes 14..57 of four appended blocks

// ---- decoding by format (n = appended blocks - 1)

void DecodeBinary(const uint8_t* b, uint32_t n, T3_UdtFields* f) {
    uint8_t* p = f->payload.bytes;
    // Everything in the appended blocks but the CRC: 10 bytes for one block, 46 for four. The
    // header carries no length for this format; it is found from the end marker, by dropping
    // trailing 0xFF bytes and then trailing 1 bits.
    uint32_t len = 12 * n + 10;
    GetBytes(b, kDataByte, p, len);
    while (len > 0 && p[len - 1] == 0xFF) --len;
    if (len == 0) {  // no end marker at all
        SYSERR_Report(kErrBinaryMarker, SYSERR_CALLER(), 0, 0);
        f->length = 0;
        f->lastByteBits = 8;
        return;
    }
    // The data ends before the last 0 bit, which only 1 bits follow.
    uint32_t ones = 0;
    while ((p[len - 1] >> ones) & 1u) ++ones;
    // The marker takes one bit and the 1 bits after it the rest. A last byte of 0xA7 (1010 0111)
    // has three trailing ones, so four data bits remain.
    uint32_t bits = 7 - ones;
    // A byte of 0x7F is nothing but the marker, so the data ended with the byte before it, which
    // is full. If no byte is before it, the result is length 0 with 8 bits, as EncodeBinary writes
    // for empty data.
    if (bits == 0) {
        p[--len] = 0;
        bits = 8;
    } else {
        // Keeps the top bits of the byte and clears marker and filler: with 4 bits the mask's low
        // byte is 0xF0, and 0xA7 becomes 0xA0.
        p[len - 1] = static_cast<uint8_t>(p[len - 1] & (0xFF00u >> bits));
    }
    std::memset(p + len, 0, sizeof f->payload.bytes - len);
    f->length = static_cast<uint8_t>(len);
    f->lastByteBits = static_cast<uint8_t>(bits);
}

// The pad count has five bits and can exceed what the blocks hold: 31 pad nibbles against the 20
// of one block give -11. Taken as unsigned, that would become a huge length.
uint32_t NonNegative(int32_t v) { return v < 0 ? 0u : static_cast<uint32_t>(v); }

void DecodeBody(const uint8_t* b, T3_UdtFields* f) {
    // 0 to 3, one less than the number of appended blocks, since the header field has two bits.
    const uint32_t n = f->appendedBlocks;
    const auto pad = static_cast<int32_t>(f->padNibbles);
    T3_UdtPayload& pl = f->payload;
    switch (f->format) {
        case T3_UDT_BINARY: DecodeBinary(b, n, f); break;
        case T3_UDT_ADDRESSES: {
            if (T3_ProtocolLevelAtLeast3()) {
                // From level 3 on only bit 104 is read; below that, bits 99 to 104 form one value.
                // EncodeBody makes the same choice, so a record has to be filled in to suit the
                // current level.
                pl.list.flag = static_cast<uint8_t>(Get(b, 104, 1));
            } else {
                pl.list.headerValue = static_cast<uint8_t>(Get(b, 99, 6));
            }
            // One block holds three addresses after the leading byte, and each further block adds
            // four, so up to 15 are read. The count comes from the blocks alone; unused places are
            // not told apart here.
            for (uint32_t i = 0; i < 4 * n + 3; ++i) pl.list.addresses[i] = Get(b, 105 + 24 * i, 24);
            f->length = static_cast<uint8_t>(12 * n + 10);
            f->lastByteBits = 8;
            break;
        }
        case T3_UDT_BCD: {
            // Digits beyond the received length read as 0xF, the same filler the encoder uses.
            std::memset(pl.bytes, 0xFF, sizeof pl.bytes);
            // Nibbles in the blocks less the padding, rounded up to bytes. One block with 3 pad
            // nibbles holds 17 digits, giving 9 bytes; the odd pad count then says that only the
            // upper half of the last byte is a digit.
            const uint32_t len = NonNegative(static_cast<int32_t>(24 * n + 20) - pad + 1) / 2;
            GetBytes(b, kDataByte, pl.bytes, len);
            f->length = static_cast<uint8_t>(len);
            f->lastByteBits = (pad & 1) != 0 ? 4 : 8;
            break;
        }
        case T3_UDT_TEXT7: {
            // Data bits less padding, divided into whole characters; leftover bits are dropped.
            // One block with 2 pad nibbles has 72 bits and so 10 characters, while without padding
            // its 80 bits give 11.
            const uint32_t chars = NonNegative(static_cast<int32_t>(96 * (n + 1) - 16) - 4 * pad) / 7;
            for (uint32_t i = 0; i < chars; ++i) pl.bytes[i] = static_cast<uint8_t>(Get(b, kDataBit + 7 * i, 7));
            f->length = static_cast<uint8_t>(chars);
            f->lastByteBits = 8;
            break;
        }
        case T3_UDT_TEXT8: {
            const uint32_t len = NonNegative(static_cast<int32_t>(24 * n + 20) - pad + 1) / 2;
            GetBytes(b, kDataByte, pl.bytes, len);
            f->length = static_cast<uint8_t>(len);
            f->lastByteBits = 8;
            break;
        }
        case T3_UDT_LOCATION:
            ReadMembers(b, kLocation, &pl.location);
            if (n == 0) {
                ReadMembers(b, kLocationShort, &pl.location);
            } else {
                // Six bits from 174 reach bit 179, which a single block gives to its CRC, so the
                // seconds exist only with a second block.
                ReadMembers(b, kLocationLong, &pl.location);
                if (T3_IsProtocolLevel1()) {
                    ReadMembers(b, kLocationLevel1, &pl.location);
                } else if (T3_ProtocolLevelAtLeast2()) {
                    ReadMembers(b, kLocationLevel2, &pl.location);
                }
            }
            f->length = 24;
            break;
        case T3_UDT_IP_ADDRESS:
            // Two appended blocks are enough for 16 bytes. More are reported, and payload and
            // length stay as the caller's record had them, zero for a fresh one.
            if (n > 1) {
                SYSERR_Report(kErrIpLength, SYSERR_CALLER(), n, 0);
                break;
            }
            GetBytes(b, kDataByte, pl.bytes, 16);
            // Tells how many of the 16 copied bytes count: 4 with one appended block, 16 with two.
            f->length = n == 0 ? 4 : 16;
            break;
        case T3_UDT_UTF16: {
            const uint32_t len = NonNegative(static_cast<int32_t>(24 * n + 20) - pad + 1) / 2;
            for (uint32_t i = 0; i < len / 2; ++i) {
                pl.chars[i] = static_cast<uint16_t>(Get(b, kDataBit + 16 * i, 16));
            }
            // The length stays in bytes, not characters; EncodePadded halves it again.
            f->length = static_cast<uint8_t>(len);
            break;
        }
        case T3_UDT_FORMAT8: {
            const uint32_t len = NonNegative(static_cast<int32_t>(12 * n + 10) - pad / 2);
            GetBytes(b, kDataByte, pl.bytes, len);
            f->length = static_cast<uint8_t>(len);
            break;
        }
        case T3_UDT_FORMAT9: T3_UdtFormat9Decode(b, f); break;
        case T3_UDT_FORMAT10: {
            pl.f10.flag = static_cast<uint8_t>(Get(b, 104, 1));
            pl.f10.address = Get(b, 105, 24);
            // Counts byte pairs beyond the first three. Two blocks with 4 pad nibbles give v = 6 -
            // 1 = 5, so the length is 20: 4 bytes of flag and address and 16 of data.
            const uint32_t v = NonNegative(static_cast<int32_t>(6 * n) - pad / 4);
            f->length = static_cast<uint8_t>(2 * (v + 5));
            GetBytes(b, 16, pl.f10.data, std::min<uint32_t>(2 * (v + 3), sizeof pl.f10.data));
            break;
        }
        case T3_UDT_FORMAT11: {
            const uint32_t len = 12 * n + 10;
            GetBytes(b, kDataByte, pl.bytes, len & ~1u);
            f->length = static_cast<uint8_t>(len);
            break;
        }
        default: break;  // only the header members
    }
}

// ---- encoding by format: the appended blocks used, 0 when refused

uint8_t Refuse(uint32_t code, uint32_t value) {
    SYSERR_Report(code, SYSERR_CALLER(), value, 0);
    return 0;
}

uint8_t EncodeBinary(const T3_UdtFields* f, uint8_t* b) {
    const uint32_t len = f->length;
    const uint32_t last = f->lastByteBits;
    // The limit of 46 bytes is the room of four appended blocks. The marker needs one bit of it,
    // which the check on bits below takes into account.
    if (last == 0 || last > 8 || len > 46) return Refuse(kErrEncode, len);
    // Empty data still takes one block: the marker is the first bit, and all the bits after it are
    // 1.
    if (len == 0) {
        Fill(b, kDataByte, kDataByte + Capacity(1), 0xFF);
        Put(b, 8 * kDataByte + 1, 8, 0x7F);
        return 1;
    }
    const uint32_t bits = 8 * (len - 1) + last;
    // The limits for kind 6 lie one bit below the block's data, at 79 of 80 bits, so that the
    // marker fits too. Ten full bytes are 80 bits and therefore take two blocks.
    const uint8_t a = T3_UdtBlocksNeeded(6, len, last);
    // Room for the data and the end marker (a 0 bit after the data).
    if (bits > 367 || len > Capacity(a) || (len == Capacity(a) && last > 7)) return Refuse(kErrEncode, len);
    PutBytes(b, kDataByte, f->payload.bytes, len);
    const uint32_t end = kDataByte + len;  // the byte after the data
    Fill(b, end, kDataByte + Capacity(a), 0xFF);
    // With 4 bits used, the low four become 0xFF >> 5, that is 0111: the marker and three ones.
    // With 7 used, the marker alone remains. This must follow PutBytes, which writes the whole
    // last byte.
    if (last < 8) {
        // Unused low bits of the last byte are 1 but for the marker bit.
        Put(b, 8 * (end - 1) + 1 + last, 8 - last, 0xFFu >> (last + 1));
    } else {
        // A full last byte has no room for the marker, so it becomes the top bit of the next byte.
        // Fill has already set that byte, hence this order.
        Put(b, 8 * end + 1, 8, 0x7F);
    }
    return a;
}

// Shared by the formats that pad in whole bytes. The kind is T3_UdtBlocksNeeded's own number, not
// the format, and 5 selects 16-bit characters, for which the length still counts bytes.
uint8_t EncodePadded(const T3_UdtFields* f, uint8_t* b, uint32_t kind) {
    const uint32_t len = f->length;
    if (len > 46) return Refuse(kErrEncode, len);
    const uint8_t a = T3_UdtBlocksNeeded(kind, len, 8);
    if (kind == 5) {
        for (uint32_t i = 0; i < len / 2; ++i) Put(b, kDataBit + 16 * i, 16, f->payload.chars[i]);
    } else {
        PutBytes(b, kDataByte, f->payload.bytes, len);
    }
    Fill(b, kDataByte + len, kDataByte + Capacity(a), 0xFF);
    // Each block has 24 nibbles and the CRC takes 4 of them once. Seven bytes in one block leave
    // 24 - 4 - 14 = 6 pad nibbles, from which the decoder gets back (20 - 6 + 1) / 2 = 7.
    Put(b, 65, 5, 24 * a - 4 - 2 * len);
    return a;
}

uint8_t EncodeBody(const T3_UdtFields* f, uint8_t* b) {
    const T3_UdtPayload& pl = f->payload;
    const uint32_t len = f->length;
    switch (f->format) {
        case T3_UDT_BINARY: return EncodeBinary(f, b);
        case T3_UDT_ADDRESSES: {
            // The length member counts 3 bytes per address and one more.
            const uint8_t a = T3_UdtBlocksNeeded(10, len, 8);
            if (T3_ProtocolLevelAtLeast3()) {
                Put(b, 104, 1, pl.list.flag);
            } else {
                Put(b, 99, 6, pl.list.headerValue);
            }
            // Fills every address place of the blocks, 3, 7, 11 or 15, whatever the length says
            // within the last block. Entries beyond the real addresses are sent as they stand in
            // the record, so they must be set too.
            for (uint32_t i = 0; i < 4u * a - 1; ++i) Put(b, 105 + 24 * i, 24, pl.list.addresses[i]);
            return a;
        }
        case T3_UDT_BCD: {
            const uint8_t a = T3_UdtBlocksNeeded(1, len, f->lastByteBits);
            if (len > Capacity(a)) return Refuse(kErrEncode, len);
            PutBytes(b, kDataByte, pl.bytes, len);
            uint32_t pad = 0;
            // A half-used last byte has its lower nibble overwritten with filler and counted as
            // padding. Nine bytes with 4 bits in the last give 1 + 2 * (10 - 9) = 3 pad nibbles.
            if (len > 0 && (f->lastByteBits & 4) != 0) {
                Put(b, 8 * (kDataByte + len - 1) + 5, 4, 0xF);
                pad = 1;
            }
            Fill(b, kDataByte + len, kDataByte + Capacity(a), 0xFF);
            pad += 2 * (Capacity(a) - len);
            Put(b, 65, 5, pad);
            return a;
        }
        case T3_UDT_TEXT7: {
            if (len > 52) return Refuse(kErrEncode, len);
            const uint8_t a = T3_UdtBlocksNeeded(3, len, 8);
            for (uint32_t i = 0; i < len; ++i) Put(b, kDataBit + 7 * i, 7, pl.bytes[i]);
            // Nibbles touched by the characters, rounded up: ten characters are 70 bits, so 18
            // nibbles, leaving 2 of padding in one block.
            const uint32_t used = (7 * len + 3) / 4;
            const uint32_t pad = 24 * a - 4 - used;
            // With an odd count the padding starts in the middle of a byte. Fill works on whole
            // bytes only, so the lower nibble is written here and Fill starts at the byte after
            // it.
            if (pad & 1u) Put(b, kDataBit + 4 * used, 4, 0xF);
            Fill(b, kDataByte + (used + 1) / 2, kDataByte + Capacity(a), 0xFF);
            Put(b, 65, 5, pad);
            return a;
        }
        case T3_UDT_TEXT8: return EncodePadded(f, b, 4);
        case T3_UDT_UTF16: return EncodePadded(f, b, 5);
        case T3_UDT_LOCATION: {
            WriteMembers(b, kLocation, &pl.location);
            // Length 9 selects the one-block form, and any other length takes two blocks. Decoding
            // sets 24 for both forms, so a decoded record shows its form by appendedBlocks and not
            // by length.
            if (len == 9) {
                WriteMembers(b, kLocationShort, &pl.location);
                return 1;
            }
            WriteMembers(b, kLocationLong, &pl.location);
            if (T3_IsProtocolLevel1()) {
                WriteMembers(b, kLocationLevel1, &pl.location);
            } else if (T3_ProtocolLevelAtLeast2()) {
                WriteMembers(b, kLocationLevel2, &pl.location);
            }
            return 2;
        }
        case T3_UDT_IP_ADDRESS: {
            if (len > 16) return Refuse(kErrIpLength, len);
            const uint8_t a = T3_UdtBlocksNeeded(9, len, 8);
            PutBytes(b, kDataByte, pl.bytes, 16);
            return a;
        }
        case T3_UDT_FORMAT8: {
            const uint8_t a = T3_UdtBlocksNeeded(8, len, 8);
            if (len > Capacity(a)) return Refuse(kErrEncode, len);
            Put(b, 65, 5, 2 * (Capacity(a) - len));
            PutBytes(b, kDataByte, pl.bytes, len);
            Fill(b, kDataByte + len, kDataByte + Capacity(a), 0xFF);
            return a;
        }
        case T3_UDT_FORMAT9: return T3_UdtFormat9Encode(f, b);
        case T3_UDT_FORMAT10: {
            // Bytes 12-15 hold the flag and the address; 42 data bytes fit
            // after them in four appended blocks.
            if (len < 4 || len - 4 > sizeof pl.f10.data) return Refuse(kErrEncode, len);
            const uint32_t data = len - 4;
            // Counts the data without the 4 leading bytes, while the padding below uses the whole
            // length. Length 20 means 16 data bytes, two blocks and 48 - 4 - 40 = 4 pad nibbles.
            const uint8_t a = T3_UdtBlocksNeeded(26, data, 8);
            Put(b, 104, 1, pl.f10.flag);
            Put(b, 105, 24, pl.f10.address);
            PutBytes(b, 16, pl.f10.data, data);
            Put(b, 65, 5, 24 * a - 4 - 2 * len);
            Fill(b, 16 + data, kDataByte + Capacity(a), 0xFF);
            return a;
        }
        case T3_UDT_FORMAT11: {
            const uint8_t a = T3_UdtBlocksNeeded(29, len, 8);
            if (len > Capacity(a)) return Refuse(kErrEncode, len);
            PutBytes(b, kDataByte, pl.bytes, len);
            return a;
        }
        default: return Refuse(kErrEncode, f->format);
    }
}

// Blocks by steps: the first limit the count stays at or below gives 1, the
// next 2 and so on; above the last, 4.
uint8_t ByLimits(uint32_t count, uint32_t l1, uint32_t l2, uint32_t l3) {
    if (count <= l1) return 1;
    if (count <= l2) return 2;
    if (count <= l3) return 3;
    return 4;
}

}  // namespace

extern "C" {

const T3_UdtFieldPos T3_UDT_POS_FIRST_FLAG = {1, 1};
const T3_UdtFieldPos T3_UDT_POS_DESTINATION = {17, 24};

// Without a buffer or a result record nothing is allocated and out stays untouched. Otherwise
// out->fields is overwritten with the new record, so a pointer already there must have been dealt
// with before.
void T3_DecodeUdtHeader(const uint8_t* buffer, T3_DecodedPdu* out) {
    if (buffer == nullptr || out == nullptr) return;
    auto* f = static_cast<T3_UdtFields*>(OS_Calloc(1, sizeof(T3_UdtFields)));
    const uint8_t* b = buffer;
    f->ig = static_cast<uint8_t>(Get(b, 1, 1));
    f->ackRequested = static_cast<uint8_t>(Get(b, 2, 1));
    f->emergency = static_cast<uint8_t>(Get(b, 3, 1));
    f->option = static_cast<uint8_t>(Get(b, 4, 1));
    f->dpf = static_cast<uint8_t>(Get(b, 5, 4));
    f->sap = static_cast<uint8_t>(Get(b, 9, 4));
    f->format = static_cast<uint8_t>(Get(b, 13, 4));
    f->destination = Get(b, 17, 24);
    f->source = Get(b, 41, 24);
    f->padNibbles = static_cast<uint8_t>(Get(b, 65, 5));
    f->appendedBlocks = static_cast<uint8_t>(Get(b, 71, 2));
    f->sf = static_cast<uint8_t>(Get(b, 73, 1));
    f->pf = static_cast<uint8_t>(Get(b, 74, 1));
    f->opcode = static_cast<uint8_t>(Get(b, 75, 6));
    out->targetCheck = Check(f->destination, f->ig != 0 ? T3_KIND_GROUP : T3_KIND_INDIVIDUAL, 1);
    out->sourceCheck = Check(f->source, T3_KIND_INDIVIDUAL, 0);
    // Format, pad nibbles and block count must be in the record by now, as the body decoders take
    // them from there. An unknown format leaves just the header members, and the record is still
    // handed over.
    DecodeBody(b, f);
    out->fields = f;
}

// Returns the blocks written, header included, or 0 when refused. A refusal can leave the buffer
// partly written, so its contents count only with a non-zero result. Bit 70 and bits 81 to 96 are
// never written here and keep what the buffer held.
uint8_t T3_EncodeUdtHeader(T3_UdtFields* fields, uint8_t* buffer, uint8_t opcode) {
    if (fields == nullptr || buffer == nullptr) return Refuse(kErrEncode, 0);
    uint8_t* b = buffer;
    Put(b, 3, 1, 0);   // emergency
    Put(b, 5, 4, 0);   // DPF
    Put(b, 9, 4, 0);   // SAP
    Put(b, 74, 1, 0);  // PF
    Put(b, 75, 6, opcode);
    Put(b, 65, 5, 0);  // pad nibbles unless the format sets them
    // Comes after the clearing of the pad field, because several formats write their own count
    // into those bits; clearing later would lose it.
    const uint8_t a = EncodeBody(fields, b);
    if (a == 0) return 0;
    // The two-bit field holds one less than the number of appended blocks, so 1 to 4 are sent as 0
    // to 3.
    Put(b, 71, 2, a - 1u);
    Put(b, 1, 1, fields->ig);
    Put(b, 2, 1, fields->ackRequested);
    Put(b, 13, 4, fields->format);
    Put(b, 17, 24, fields->destination);
    Put(b, 41, 24, fields->source);
    Put(b, 73, 1, fields->sf);
    // Taken from optionToSend, not from the option member that decoding fills, so re-encoding a
    // received record does not carry the bit over by itself. Below level 2 it is sent as 0.
    Put(b, 4, 1, T3_ProtocolLevelAtLeast2() ? fields->optionToSend : 0u);
    return static_cast<uint8_t>(a + 1);
}

uint8_t T3_EncodeUdtHeader1B(void* fields, uint8_t* buffer) {
    return T3_EncodeUdtHeader(static_cast<T3_UdtFields*>(fields), buffer, T3_UDT_OP_UPLINK);
}
uint8_t T3_EncodeUdtHeader25(void* fields, uint8_t* buffer) {
    return T3_EncodeUdtHeader(static_cast<T3_UdtFields*>(fields), buffer, T3_UDT_OP_UPLINK_ALT);
}

void T3_DecodeUdtAppendedBlock(const uint8_t* buffer, T3_DecodedPdu* out) {
    if (buffer == nullptr || out == nullptr) return;
    auto* f = static_cast<T3_UdtAppendedBlock*>(OS_Calloc(1, sizeof(T3_UdtAppendedBlock)));
    f->kind = static_cast<uint8_t>(Get(buffer, 1, 4));
    f->value = static_cast<uint8_t>(Get(buffer, 5, 2));
    f->rawFollows = static_cast<uint8_t>(Get(buffer, 7, 1));
    // The raw bytes are copied only when the flag is set; otherwise the zeroed record leaves them
    // 0. The address is read from bit 57 in both cases.
    if (f->rawFollows == 1) GetBytes(buffer, 1, f->raw, sizeof f->raw);  // bits 9-56
    f->address = Get(buffer, 57, 24);
    out->targetCheck = Check(f->address, T3_KIND_INDIVIDUAL, 1);
    out->fields = f;
}

// Encodes kind 0 only; any other kind, or a null argument, returns 0 with the buffer untouched.
// The members fill bits 7 to 80 without a gap, a different division from the one
// T3_DecodeUdtAppendedBlock reads.
uint8_t T3_EncodeUdtAppendedBlock(void* fields, uint8_t* buffer) {
    const auto* f = static_cast<const T3_UdtAppendedBlock*>(fields);
    if (f == nullptr || buffer == nullptr || f->kind != 0) return 0;
    Put(buffer, 1, 4, f->kind);
    Put(buffer, 5, 2, f->value);
    Put(buffer, 7, 25, f->a);
    Put(buffer, 32, 24, f->b);
    Put(buffer, 56, 3, f->c);
    Put(buffer, 59, 7, f->d);
    Put(buffer, 66, 4, f->e);
    Put(buffer, 70, 3, f->f);
    Put(buffer, 73, 8, f->g);
    return 1;
}

// The kind is a numbering of its own: BCD digits use 1, for example, and 7-bit text 3. The unit of
// count follows the kind, mostly bytes, but characters for kind 3. Several kinds return 4 for a
// count too large for four blocks, so callers check the length themselves.
uint8_t T3_UdtBlocksNeeded(uint32_t kind, uint32_t count, uint32_t lastByteBits) {
    switch (kind) {
        case 0:
        case 6: {
            const int32_t bits = 8 * (static_cast<int32_t>(count) - 1) + static_cast<int32_t>(lastByteBits);
            // Signed, because a count of 0 gives a negative number of bits. Returning here keeps
            // that from being converted to a huge unsigned value that would ask for four blocks.
            if (bits < 80) return 1;
            return ByLimits(static_cast<uint32_t>(bits), 79, 175, 271);
        }
        case 1: {
            const int32_t nibbles = 2 * (static_cast<int32_t>(count) - 1) + static_cast<int32_t>(lastByteBits / 4);
            return nibbles <= 20 ? 1 : ByLimits(static_cast<uint32_t>(nibbles), 20, 44, 68);
        }
        // Characters of 7 bits that fit in the data bits: 11 take 77 of 80, 25 take 175 of 176 and
        // 38 take 266 of 272.
        case 3: return ByLimits(count, 11, 25, 38);
        case 4:
        case 29: return ByLimits(count, 10, 22, 34);
        case 5: return ByLimits(count, 10, 22, 34);
        case 7: return count <= 10 ? 1 : 2;
        // Only the full 16 bytes need a second block; any other count gets one, matching the 4 and
        // 16 the decoder reports.
        case 9: return count == 16 ? 2 : 1;
        case 11:
        case 19: return 1;
        case 16: return 2;
        // The usual byte limits of 10, 22 and 34 less the 4 bytes that flag and address take up.
        case 26: return ByLimits(count, 6, 18, 30);
        case 8:
        case 10:
        case 20:
        case 21:
        case 22:
        case 23:
        case 24: break;
        // An unknown kind is reported and then handled as kind 8, with the plain byte limits.
        default: SYSERR_Report(kErrBlocksKind, SYSERR_CALLER(), kind, 0); kind = 8; break;
    }
    // More than four blocks hold is reported and answered with 1. For format 8 the caller then
    // finds the length above that one block's 10 bytes and refuses it.
    if (count > 46) {
        SYSERR_Report(kind == 8 ? kErrBlocksKind8 : kErrBlocksOther, SYSERR_CALLER(), count, 0);
        return 1;
    }
    return ByLimits(count, 10, 22, 34);
}

uint8_t T3_UdtFormat9Encode(const T3_UdtFields* fields, uint8_t* buffer) {
    if (fields == nullptr || buffer == nullptr) return 0;
    const T3_UdtFormat9& f9 = fields->payload.f9;
    const uint32_t sub = f9.subKind;
    if (IsF9Text(sub)) {
        const uint32_t len = f9.text.length;
        if (len > kF9TextMax) return Refuse(kErrEncode, len);
        Put(buffer, 97, 5, sub);
        Put(buffer, 102, 3, 0);
        Put(buffer, 8 * 13 + 1, 8, len);
        PutBytes(buffer, 14, f9.text.text, len);
        // Sub-kind and length bytes, the characters, and the 16-bit CRC that
        // ends the last block: 9 or 10 characters already need a second
        // block, or the CRC would overwrite the last of them.
        return static_cast<uint8_t>((len + 4 + 11) / 12);
    }
    const F9Layout lay = F9LayoutOf(sub, false);
    if (lay.blocks == 0) return Refuse(kErrFormat9Kind, sub);
    Put(buffer, 97, 5, sub);
    // The sub-kind structs share one place in the union, so the address of k1 serves for whichever
    // one the member table describes.
    WriteMembers(buffer, lay.members, &f9.k1);
    return lay.blocks;
}

void T3_UdtFormat9Decode(const uint8_t* buffer, T3_UdtFields* fields) {
    if (buffer == nullptr || fields == nullptr) return;
    const uint32_t sub = Get(buffer, 97, 5);
    const F9Layout lay = F9LayoutOf(sub, true);
    if (!IsF9Text(sub) && lay.blocks == 0) return;  // 0, 10, above 11: left as it was
    T3_UdtFormat9& f9 = fields->payload.f9;
    // Clearing waits until the sub-kind is known to have a layout. It covers the whole payload, so
    // subKind has to be stored after it.
    std::memset(&fields->payload, 0, sizeof fields->payload);
    f9.subKind = static_cast<uint8_t>(sub);
    if (IsF9Text(sub)) {
        // The received length byte is limited to what the blocks carry, 8 characters for one and
        // 44 for four. A length of 200 with one block is cut to 8. appendedBlocks must therefore
        // be set before the call.
        const uint32_t room = 12 * (fields->appendedBlocks + 1u) - 4;
        const uint32_t len = std::min(Get(buffer, 8 * 13 + 1, 8), room);
        GetBytes(buffer, 14, f9.text.text, len);
        // The terminator goes right after the characters, so the text member needs room for one
        // more than the longest text, 45 bytes in all.
        f9.text.text[len] = 0;
        f9.text.length = static_cast<uint8_t>(len);
        return;
    }
    ReadMembers(buffer, lay.members, &f9.k1);
}
}
