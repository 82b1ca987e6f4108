// MPT1327 short data messages (see the header).
//
// Bit positions count from 1 at the most significant bit of the first byte.
// A typed message (any data kind but 0) gives up four bits of the first and
// the third data codeword of each segment to a header: the first carries the
// format code (3 bits) and the first-segment flag, the third the segments
// still to come (2 bits) and the more flag, then one spare bit. These are the
// places the short-data receive actions read them from.
#include "mpt1327/procedures/mpt_short_data.h"

#include <cstring>

#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/stack/mpt_actions.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "system/be_bytes.h"
#include "system/syserr.h"
#include "system/util_bits.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"

namespace {

constexpr uint32_t kBufferBytes = 100;
constexpr uint32_t kMaxCodewords = 16;
constexpr uint32_t kSegmentCodewords = 4;
constexpr uint32_t kSegmentBits = 176;   // message bits of a full typed segment
constexpr uint32_t kCodewordBits = 46;   // message bits of a data codeword
constexpr uint32_t kHeaderBits = 4;      // taken by a typed header
constexpr uint32_t kKindHead = 24;
constexpr uint32_t kKindData = 44;

// The short-data flags byte the encoding sets (its bits are the reception's:
// bit 2 first segment expected, bit 3 long form, bit 4 short form).
constexpr uint8_t kFlagsLongForm = 12;
constexpr uint8_t kFlagsShortForm = 20;
constexpr uint8_t kSdRunning = 0x02;     // reception running
constexpr uint8_t kSdHeaderMark = 0x08;  // second flags byte: the segment carried a header

// Data kinds and their format codes, in search order.
struct KindRow {
    uint8_t kind;
    uint8_t format;
};
constexpr KindRow kKinds[] = {{6, 0}, {1, 1}, {2, 2}, {3, 3}, {8, 6}, {4, 7}, {0, 0},
                              {30, 4}, {30, 5}, {5, 8}, {7, 8}, {9, 8}, {10, 8}};

// The data codeword count table: per n = 1..16 the most message bits for
// octet and BCD data, for character data, and the most 5-bit and 7-bit
// characters.
struct CountRow {
    uint16_t octetBits;
    uint16_t characterBits;
    uint8_t chars5;
    uint8_t chars7;
};
constexpr CountRow kCounts[kMaxCodewords] = {
    {42, 41, 8, 5},       {88, 87, 17, 12},     {130, 129, 25, 18},   {176, 175, 35, 25},
    {218, 216, 43, 30},   {264, 262, 52, 37},   {306, 304, 60, 43},   {352, 350, 70, 50},
    {394, 391, 78, 55},   {440, 437, 87, 62},   {482, 479, 95, 68},   {528, 525, 105, 75},
    {570, 566, 113, 80},  {616, 612, 122, 87},  {658, 654, 130, 93},  {704, 700, 140, 100},
};
// Character bit positions left 0: the first bit of each typed segment.
constexpr uint16_t kSkipped[] = {1, 177, 353, 529};

// The most a message can hold (16 data codewords, 704 bits = 88 bytes).
constexpr uint32_t kMaxOctets = 88;
constexpr uint32_t kMaxDigits = 176;

// Delivered records.
constexpr uint32_t kHeaderSenderAt = 4;
constexpr uint32_t kPayloadDataAt = 4;
constexpr uint32_t kPayloadLengthAt = 4 + MPT_APP_DATA_BYTES;
constexpr uint32_t kPayloadValidBitsAt = kPayloadLengthAt + 2;

// The message being sent.
struct Sending {
    uint8_t buffer[kBufferBytes];  // message bits, most significant first
    uint16_t bitCount;
    uint32_t kind;
    uint8_t format;
    uint8_t codewords;     // n
    uint8_t remaining;     // segments still to come after the current one
    uint8_t longForm;
    uint8_t typed;
    uint8_t firstSegment;  // the first-segment flag of the next header
    uint8_t sizeClass;     // 2 or 3: the size class of the last segment
    // Segment state: 0 not started, 1 start again, 2 and up = 2 + the data
    // codewords of the current segment queued so far.
    uint32_t segmentState;
    uint8_t sent;            // data codewords queued
    uint16_t cursor;         // next message bit to copy
    uint16_t savedCursor;    // the cursor, the count and the segments to come
    uint8_t savedSent;       // at the start of the current segment, for
    uint8_t savedRemaining;  // repeating it
    uint8_t segmentNumber;   // the segment last served (3 bits)
};
Sending g{};

MPT_Common& C() { return MPT_CommonState; }

bool GetBit(const uint8_t* bytes, uint32_t bit) { return (bytes[(bit - 1) / 8] & (0x80u >> ((bit - 1) % 8))) != 0; }
void SetBit(uint8_t* bytes, uint32_t bit, bool on) {
    const uint8_t mask = static_cast<uint8_t>(0x80u >> ((bit - 1) % 8));
    uint8_t& b = bytes[(bit - 1) / 8];
    b = static_cast<uint8_t>(on ? (b | mask) : (b & ~mask));
}

bool IsSkipped(uint32_t bit) {
    for (uint16_t s : kSkipped) {
        if (s == bit) return true;
    }
    return false;
}

bool IsOctetKind(uint32_t kind) { return kind == 0 || kind == 4 || kind == 6 || kind == 8; }

uint8_t FormatOfKind(uint32_t kind) {
    for (const KindRow& r : kKinds) {
        if (r.kind == kind) return r.format;
    }
    SYSERR_Fatal(kind, 0, SYSERR_CALLER());
}

uint32_t KindOfFormat(uint32_t format) {
    for (const KindRow& r : kKinds) {
        if (r.format == format) return r.kind;
    }
    SYSERR_Fatal(format, 0, SYSERR_CALLER());
}

uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

// ---- encoding

uint16_t EncodeOctets(const MPT_AppDataRecord* r) {
    const uint32_t length = Min(r->length, kMaxOctets);
    if (length == 0) return 0;
    std::memcpy(g.buffer, r->data, length);
    // The last byte keeps only its valid high bits (all of them when the
    // message was cut to what 16 data codewords hold).
    const uint8_t valid = (r->validBits > 8 || length < r->length) ? 8 : r->validBits;
    g.buffer[length - 1] = UTIL_MaskHighBits(g.buffer[length - 1], valid);
    return static_cast<uint16_t>(8 * length + valid - 8);
}

uint16_t EncodeDigits(const MPT_AppDataRecord* r) {
    const uint32_t digits = Min(r->length, kMaxDigits);
    std::memset(g.buffer, 0xFF, sizeof g.buffer);
    for (uint32_t i = 0; i < digits; ++i) {
        uint8_t& b = g.buffer[i / 2];
        const uint8_t d = static_cast<uint8_t>(r->data[i] & 0x0F);
        b = (i % 2 == 0) ? static_cast<uint8_t>(d << 4 | 0x0F) : static_cast<uint8_t>((b & 0xF0) | d);
    }
    return static_cast<uint16_t>(4 * digits);
}

uint16_t EncodeCharacters(const MPT_AppDataRecord* r, uint32_t width) {
    const uint32_t most = width == 5 ? kCounts[kMaxCodewords - 1].chars5 : kCounts[kMaxCodewords - 1].chars7;
    const uint32_t chars = Min(r->length, most);
    uint32_t bit = 1;
    for (uint32_t i = 0; i < chars; ++i) {
        for (uint32_t k = width; k-- > 0;) {
            while (IsSkipped(bit)) ++bit;
            SetBit(g.buffer, bit++, ((r->data[i] >> k) & 1u) != 0);
        }
    }
    return static_cast<uint16_t>(width * chars);
}

// ---- sending

// Builds a kind's codeword from the decoded record and queues it, leaving
// the decoded record (the message being answered) as it was.
void QueueBuilt(uint32_t kind, const uint8_t* saved) {
    uint8_t info[6];
    MPT_BuildCodeword(kind, info);
    MPT_QueueCodeword(info);
    std::memcpy(C().decoded, saved, MPT_DECODED_BYTES);
}

void QueueHead(void) {
    MPT_Common& c = C();
    uint8_t saved[MPT_DECODED_BYTES];
    std::memcpy(saved, c.decoded, sizeof saved);
    const TRK_AddressParts own = TRK_UnpackAddress(TRK_GetOwnAddress());
    const uint32_t left = Min(static_cast<uint32_t>(g.codewords - g.sent), kSegmentCodewords);
    MPT_SetDecodedU8(MPT_D_HEADER_PREFIX, c.requestPrefix);
    MPT_SetDecodedU16(MPT_D_IDENT1, c.calledIdent);
    MPT_SetDecodedU8(MPT_D_LENGTH, static_cast<uint8_t>(left - 1));
    MPT_SetDecodedU8(MPT_D_PREFIX2, static_cast<uint8_t>(own.high));
    MPT_SetDecodedU16(MPT_D_IDENT2, own.low);
    QueueBuilt(kKindHead, saved);
}

// Queues one data codeword: an optional 4-bit header, then message bits
// from the cursor up to 46 in all.
void QueueData(bool withHeader, uint8_t header) {
    MPT_Common& c = C();
    uint8_t saved[MPT_DECODED_BYTES];
    std::memcpy(saved, c.decoded, sizeof saved);
    // The 46 bits sit right-aligned in 6 bytes: bit 1 is bit 3 of the field.
    uint8_t payload[6] = {};
    constexpr uint32_t kOffset = 2;
    uint32_t at = 1;
    if (withHeader) {
        for (uint32_t k = kHeaderBits; k-- > 0;) SetBit(payload, kOffset + at++, ((header >> k) & 1u) != 0);
    }
    while (at <= kCodewordBits) {
        const bool on = g.cursor <= kBufferBytes * 8 && GetBit(g.buffer, g.cursor);
        SetBit(payload, kOffset + at++, on);
        ++g.cursor;
    }
    MPT_SetDecodedU8(MPT_D_FIRST_BIT, withHeader ? 1 : 0);
    std::memcpy(&c.decoded[MPT_D_PAYLOAD46], payload, sizeof payload);
    QueueBuilt(kKindData, saved);
    ++g.sent;
    ++g.segmentState;
}

// After a data codeword: true when it was the message's last.
bool LastQueued(void) {
    if (g.sent < g.codewords) return false;
    g.segmentState = g.longForm != 0 ? 1 : 0;
    return true;
}

// ---- delivery

void PutChar(uint8_t* data, uint32_t i, const uint8_t* bits, uint32_t* bit, uint32_t width) {
    uint8_t v = 0;
    for (uint32_t k = 0; k < width; ++k) {
        while (IsSkipped(*bit)) ++*bit;
        v = static_cast<uint8_t>(v << 1 | (GetBit(bits, (*bit)++) ? 1 : 0));
    }
    data[i] = v;
}

// The characters of a received message: as many as the count table gives
// for the received bit count; false when the bit count is in no row.
bool UnpackCharacters(uint32_t kind, uint16_t bitCount, uint8_t* data, uint16_t* length) {
    const uint32_t width = kind == 2 ? 5 : 7;
    for (const CountRow& row : kCounts) {
        if (row.octetBits != bitCount) continue;
        const uint32_t chars = width == 5 ? row.chars5 : row.chars7;
        uint32_t bit = 1;
        for (uint32_t i = 0; i < chars; ++i) PutChar(data, i, C().shortDataBuffer, &bit, width);
        *length = static_cast<uint16_t>(chars);
        return true;
    }
    return false;
}

// The digits of a received message, one per byte: up to a byte above 0xEF,
// a low nibble 0xF or the end of the received bits.
uint16_t UnpackDigits(uint16_t bitCount, uint8_t* data) {
    const uint8_t* in = C().shortDataBuffer;
    const uint32_t nibbles = Min(bitCount / 4u, kMaxDigits);
    uint32_t n = 0;
    for (uint32_t i = 0; n < nibbles && i < MPT_SHORT_DATA_BYTES; ++i) {
        if (in[i] > 0xEF) break;
        data[n++] = static_cast<uint8_t>(in[i] >> 4);
        if ((in[i] & 0x0F) == 0x0F || n >= nibbles) break;
        data[n++] = static_cast<uint8_t>(in[i] & 0x0F);
    }
    return static_cast<uint16_t>(n);
}

}  // namespace

extern "C" {

void MPT_ReadAppDataRecord(const uint8_t* image, MPT_AppDataRecord* out) {
    out->kind = be::Get32(image);
    std::memcpy(out->data, image + 4, MPT_APP_DATA_BYTES);
    out->length = be::Get16(image + 4 + MPT_APP_DATA_BYTES);
    out->validBits = image[6 + MPT_APP_DATA_BYTES];
    out->spare = image[7 + MPT_APP_DATA_BYTES];
}

void MPT_WriteAppDataRecord(const MPT_AppDataRecord* record, uint8_t* image) {
    be::Put32(image, record->kind);
    std::memcpy(image + 4, record->data, MPT_APP_DATA_BYTES);
    be::Put16(image + 4 + MPT_APP_DATA_BYTES, record->length);
    image[6 + MPT_APP_DATA_BYTES] = record->validBits;
    image[7 + MPT_APP_DATA_BYTES] = record->spare;
}

void MPT_EncodeDataMessage(const MPT_AppDataRecord* record) {
    std::memset(g.buffer, 0, sizeof g.buffer);
    g.segmentState = 0;
    const uint32_t kind = record->kind;
    uint16_t bits = 0;
    switch (kind) {
        case 0: case 4: case 6: case 8: bits = EncodeOctets(record); break;
        case 1: bits = EncodeDigits(record); break;
        case 2: bits = EncodeCharacters(record, 5); break;
        case 3: bits = EncodeCharacters(record, 7); break;
        default: SYSERR_Fatal(kind, 0, SYSERR_CALLER());
    }
    g.kind = kind;
    g.bitCount = bits;
    g.longForm = bits >= kSegmentBits + 1 ? 1 : 0;
    C().shortDataFlags = g.longForm != 0 ? kFlagsLongForm : kFlagsShortForm;
    g.typed = kind != 0 ? 1 : 0;
    g.firstSegment = 1;
    g.format = FormatOfKind(kind);

    if (g.typed != 0) {
        uint32_t last = bits;
        while (last > kSegmentBits) last -= kSegmentBits;
        g.sizeClass = last < 89 ? 2 : 3;
    } else {
        g.sizeClass = bits > 92 ? 3 : 2;
    }

    uint32_t n = kMaxCodewords;
    if (kind == 0) {
        n = bits == 0 ? 1 : (bits - 1u) / kCodewordBits + 1u;
    } else {
        const bool chars = kind == 2 || kind == 3;
        for (uint32_t i = 0; i < kMaxCodewords; ++i) {
            if ((chars ? kCounts[i].characterBits : kCounts[i].octetBits) >= bits) {
                n = i + 1;
                break;
            }
        }
    }
    g.codewords = static_cast<uint8_t>(Min(n, kMaxCodewords));
    g.remaining = static_cast<uint8_t>((g.codewords - 1u) / kSegmentCodewords);
    g.sent = 0;
}

uint32_t MPT_SendDataMessage(void) {
    if (g.codewords == 0) return 0;  // nothing encoded
    if (g.segmentState == 0) {
        g.sent = 0;
        g.cursor = 1;
        g.savedCursor = 1;
        g.savedSent = 0;
        g.segmentNumber = 4;
        g.segmentState = 1;
        g.firstSegment = 1;
        g.remaining = static_cast<uint8_t>((g.codewords - 1u) / kSegmentCodewords);
    }
    if (g.longForm != 0) {
        const uint8_t asked = static_cast<uint8_t>(MPT_DecodedU8(MPT_D_SLOTS) & 0x07);
        const uint8_t next = static_cast<uint8_t>((g.segmentNumber + 1u) & 0x07);
        if (asked == g.segmentNumber) {
            // A repeat of the segment last served (the first AHYC of a
            // message asks for the segment number it starts from): send it
            // again from its start, with the segment count it had.
            if (g.sent != 0) {
                g.cursor = g.savedCursor;
                g.sent = g.savedSent;
                g.remaining = g.savedRemaining;
                if (g.savedSent == 0) g.firstSegment = 1;
            }
        } else if (asked == next && g.sent < g.codewords) {
            g.segmentNumber = next;
        } else {
            g.segmentState = 1;
            return 0;
        }
    }

    QueueHead();
    g.savedCursor = g.cursor;
    g.savedSent = g.sent;
    g.savedRemaining = g.remaining;
    g.segmentState = 2;

    // First data codeword: the format code and the first-segment flag.
    if (g.typed != 0) {
        QueueData(true, static_cast<uint8_t>(g.format << 1 | g.firstSegment));
        g.firstSegment = 0;
    } else {
        QueueData(false, 0);
    }
    if (LastQueued()) return 1;
    QueueData(false, 0);
    if (LastQueued()) return 1;
    // Third data codeword: the segments still to come and the more flag.
    if (g.typed != 0) {
        const bool more = !(g.remaining == 0 || (g.remaining == 1 && g.sizeClass == 2));
        QueueData(true, static_cast<uint8_t>((g.remaining & 0x03) << 2 | (more ? 1 : 0) << 1));
        if (g.longForm != 0 && g.remaining != 0) --g.remaining;
    } else {
        QueueData(false, 0);
    }
    if (LastQueued()) return 1;
    QueueData(false, 0);
    (void)LastQueued();
    return 1;
}

uint32_t MPT_DeliverDataMessage(void) {
    MPT_Common& c = C();
    const TRK_PackedAddress sender =
        TRK_PackAddress({TRK_ADDRESS_FORMAT_MPT1327, MPT_DecodedU8(MPT_D_PREFIX2), MPT_DecodedU16(MPT_D_IDENT2)});
    const bool typed = (c.shortDataFlags2 & kSdHeaderMark) != 0;
    const uint32_t kind = typed ? KindOfFormat(c.shortDataFormat) : 0;
    const uint16_t bitCount = c.shortDataTotalBits;

    uint8_t payload[TRK_DATA_BLOCK_BYTES] = {};
    uint8_t* data = payload + kPayloadDataAt;
    uint16_t length = 0;
    uint8_t validBits = 8;
    if (IsOctetKind(kind)) {
        // (bit count - 1) / 8 + 1 bytes, at least one.
        const uint32_t bytes = bitCount == 0 ? 1 : Min((bitCount - 1u) / 8u + 1u, MPT_SHORT_DATA_BYTES);
        std::memcpy(data, c.shortDataBuffer, bytes);
        length = static_cast<uint16_t>(bytes);
        validBits = (bitCount % 8u) == 0 ? 8 : static_cast<uint8_t>(bitCount % 8u);
    } else if (kind == 2 || kind == 3) {
        // A conforming sender's bit count is always in a row; another one
        // delivers nothing.
        if (!UnpackCharacters(kind, bitCount, data, &length)) return 0;
    } else if (kind == 1) {
        length = UnpackDigits(bitCount, data);
        // The trace length limit serves as the size limit here.
        if (uint32_t{length} + 6u > TRK_GetTraceLengthLimit()) return 0;
    } else {
        return 0;
    }
    be::Put32(payload, kind);
    be::Put16(payload + kPayloadLengthAt, length);
    payload[kPayloadValidBitsAt] = validBits;

    uint8_t header[TRK_CALL_DESCRIPTOR_BYTES] = {};
    be::Put32(header, 1);
    be::Put32(header + kHeaderSenderAt, sender.format);
    be::Put32(header + kHeaderSenderAt + 4, sender.value);

    // The group and all-call match bits of the HEAD, as bits 6 and 7.
    const uint16_t addressing = static_cast<uint16_t>(((c.addressCheck >> 1) & 0x03u) << 6);
    if (kind == 3) TRK_NotifyCallInfo(0, 1, data, addressing, &sender);
    if (kind == 8) {
        TRK_NotifyStatusReportData(header, payload);
    } else {
        TRK_NotifyDataMessage(header, kind == 3 ? addressing : 0, payload, (c.shortDataFlags & kSdRunning) == 0 ? 1 : 0);
    }
    return 1;
}

void MPT_ResetShortData(void) {
    g.segmentState = 0;
    MPT_ClearShortDataState();
    C().shortDataFlags = 0;
}

uint32_t MPT_ShortDataIsLongForm(void) { return g.longForm; }

uint32_t MPT_ShortDataSizeClass(void) { return g.sizeClass; }

uint32_t MPT_ShortDataKind(void) { return g.kind; }

uint32_t MPT_ShortDataAllSent(void) { return g.codewords != 0 && g.sent >= g.codewords ? 1 : 0; }

}
