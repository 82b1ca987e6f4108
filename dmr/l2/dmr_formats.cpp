// DMR layer-2 burst formats and their checks (see dmr_formats.h).
#include "dmr/l2/dmr_formats.h"

#include <array>

#include "dmr/l2/dmr_l2_crc.h"
#include "system/be_bytes.h"
#include "system/syserr.h"

namespace {

// ---- GF(256) with field polynomial x^8 + x^4 + x^3 + x^2 + 1.

constexpr uint16_t kLogZero = 999;  // the logarithm of 0 (never an exponent)

struct GfTables {
    std::array<uint16_t, 256> antilog;  // a^0 .. a^254, a^255 = 1
    std::array<uint16_t, 256> log;      // log[0] = kLogZero
};

// Walks x through the powers of a = 2, filling both tables in one pass. When a doubling leaves 8
// bits, the field polynomial is taken off: a^7 = 0x80 doubles to 0x100, and 0x100 ^ 0x11D = 0x1D =
// a^8.
constexpr GfTables MakeGfTables() {
    GfTables t{};
    uint32_t x = 1;
    for (uint32_t i = 0; i < 255; ++i) {
        t.antilog[i] = static_cast<uint16_t>(x);
        t.log[x] = static_cast<uint16_t>(i);
        x <<= 1;
        if (x & 0x100u) x ^= 0x11Du;
    }
    // Set outside the loop because running the loop on to 255 would overwrite log[1] with 255
    // instead of 0.
    t.antilog[255] = 1;
    // 999 lies outside both tables, so code must test for kLogZero before using a logarithm as an
    // index.
    t.log[0] = kLogZero;
    return t;
}

constexpr GfTables kGf = MakeGfTables();
static_assert(kGf.antilog[8] == 0x1D && kGf.log[2] == 1 && kGf.antilog[255] == 1);

// Row j: the remainder of x^(11-j) divided by
// g(x) = (x + a)(x + a^2)(x + a^3) = x^3 + 0x0E x^2 + 0x38 x + 0x40.
constexpr uint8_t kRsParity[9][3] = {
    {0x1C, 0xBC, 0xFD}, {0x89, 0x31, 0x08}, {0xAD, 0x41, 0x36}, {0x7D, 0x71, 0x16}, {0xF3, 0xA6, 0x3A},
    {0x08, 0x83, 0x7B}, {0x3F, 0x6F, 0x02}, {0x6C, 0x0D, 0xA7}, {0x0E, 0x38, 0x40},
};

// Product of two values in logarithm form (kLogZero for zero).
constexpr uint16_t LogMul(uint16_t a, uint16_t b) {
    // Exponents add modulo 255 because a^255 = 1: logarithms 200 and 100 give 300 % 255 = 45.
    return (a == kLogZero || b == kLogZero) ? kLogZero : static_cast<uint16_t>((a + b) % 255u);
}
// Quotient a / b in logarithm form; b is never zero here.
constexpr uint16_t LogDiv(uint16_t a, uint16_t b) {
    // Adding 255 before subtracting keeps the unsigned value from wrapping: 3 - 10 becomes 248.
    return a == kLogZero ? kLogZero : static_cast<uint16_t>((a + 255u - b) % 255u);
}
// Sum of two values in logarithm form.
uint16_t LogAdd(uint16_t a, uint16_t b) {
    // Addition is XOR and has no logarithm rule, so both values go through antilog and back. Two
    // equal values cancel to 0, which log[0] turns into kLogZero.
    if (a == kLogZero) return b;
    if (b == kLogZero) return a;
    return kGf.log[kGf.antilog[a] ^ kGf.antilog[b]];
}

uint8_t GfMul(uint8_t a, uint8_t b) {
    // Zero has no logarithm; without this test the marker 999 would be reduced modulo 255 and give
    // a nonzero product.
    if (a == 0 || b == 0) return 0;
    return static_cast<uint8_t>(kGf.antilog[(kGf.log[a] + kGf.log[b]) % 255u]);
}

// ---- Reverse channel CRC-7 (generator x^7 + x^5 + x^2 + x + 1), one entry
// per value of the 4 RC bits: the remainder of bits(x) x^7 over g(x).
constexpr std::array<uint8_t, 16> MakeCrc7Nibbles() {
    std::array<uint8_t, 16> t{};
    for (uint32_t n = 0; n < 16; ++n) {
        uint32_t reg = 0;
        for (int bit = 3; bit >= 0; --bit) {
            const uint32_t in = (n >> bit) & 1u;
            // Feeding the data bit in at the top of the register multiplies by x^7 implicitly, so
            // no extra zero bits have to be shifted through. For n = 1 only the last step reduces
            // and the entry is 0x27; for n = 2 one further shift makes it 0x4E.
            const uint32_t top = ((reg >> 6) & 1u) ^ in;
            reg = (reg << 1) & 0x7Fu;
            if (top) reg ^= 0x27u;
        }
        t[n] = static_cast<uint8_t>(reg);
    }
    return t;
}
constexpr std::array<uint8_t, 16> kCrc7Nibbles = MakeCrc7Nibbles();

// This table and kBlockBytes are indexed by rate; the functions below turn away rates above
// DMR_RATE_ONE before indexing.
constexpr uint16_t kCrc9RateMask[3] = {0x0F0, 0x1FF, 0x10F};
constexpr uint32_t kBlockBytes[3] = {12, 18, 24};

// Stores the low 24 bits, high byte first; bits 24 to 31 of v are dropped.
void Put24(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
}
uint32_t Get24(const uint8_t* p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }

uint32_t ByteReverse(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

}  // namespace

const uint8_t DMR_IDLE_PATTERN[12] = {0xFF, 0x83, 0xDF, 0x17, 0x32, 0x09, 0x4E, 0xD1, 0xE7, 0xCD, 0x8A, 0x91};

// ---- Reed-Solomon (12,9)

extern "C" void DMR_RsEncode1209(uint8_t word[12], uint32_t mask) {
    // Taking remainders is linear, so the parity is the sum of each data byte times the remainder
    // of its own power of x. With only word[8] = 1 it is the last row, 0E 38 40, before the mask.
    uint8_t parity[3] = {0, 0, 0};
    for (uint32_t j = 0; j < 9; ++j) {
        for (uint32_t k = 0; k < 3; ++k) parity[k] ^= GfMul(word[j], kRsParity[j][k]);
    }
    for (uint32_t k = 0; k < 3; ++k) {
        // The mask's highest byte goes to word[9]: mask 0x112233 is applied as 11, 22, 33.
        word[9 + k] = static_cast<uint8_t>(parity[k] ^ (mask >> (16 - 8 * k)));
    }
}

// Corrects at most one wrong byte in place and returns 1 for a good or corrected word, 0
// otherwise. The mask is removed from bytes 9 to 11 and not put back, whatever the result, so a
// second call on the same buffer would apply it again.
extern "C" uint32_t DMR_RsDecode1209(uint8_t word[12], uint32_t mask) {
    for (uint32_t k = 0; k < 3; ++k) word[9 + k] = static_cast<uint8_t>(word[9 + k] ^ (mask >> (16 - 8 * k)));

    // Syndromes S1..S3: the received polynomial at a, a^2, a^3 (byte i has
    // degree 11 - i), kept as logarithms. Zero bytes add nothing and are
    // skipped, so the logarithm of 0 never serves as an exponent.
    uint8_t syn[3] = {0, 0, 0};
    bool anyByte = false;
    for (uint32_t i = 0; i < 12; ++i) {
        if (word[i] == 0) continue;
        anyByte = true;
        const uint32_t lr = kGf.log[word[i]];
        for (uint32_t j = 0; j < 3; ++j) {
            // Multiplying by a power of a adds to the logarithm: byte 9 has degree 2, so for S2 it
            // contributes with its logarithm plus 2 * 2.
            syn[j] = static_cast<uint8_t>(syn[j] ^ kGf.antilog[(lr + (j + 1) * (11 - i)) % 255u]);
        }
    }
    // The all-zero word is a valid code word, and its syndromes are all zero.
    if (!anyByte) return 1;
    const uint16_t s[3] = {kGf.log[syn[0]], kGf.log[syn[1]], kGf.log[syn[2]]};
    if (s[0] == kLogZero && s[1] == kLogZero && s[2] == kLogZero) return 1;

    // Berlekamp-Massey over the three syndromes, every value in logarithm
    // form: c is the error locator, b the previous locator.
    uint16_t c[4] = {0, kLogZero, kLogZero, kLogZero};
    // Both locators start as the constant 1, whose logarithm is 0; the other coefficients are
    // zero.
    uint16_t b[4] = {0, kLogZero, kLogZero, kLogZero};
    uint32_t len = 0;
    uint32_t shift = 1;
    // The logarithm of 1, so the first division leaves the discrepancy as it is.
    uint16_t lastDiscrepancy = 0;
    for (uint32_t n = 0; n < 3; ++n) {
        uint16_t d = s[n];
        // The discrepancy is the syndrome plus what the present locator predicts from earlier
        // ones. The length never exceeds n here, so s[n - i] stays inside the array.
        for (uint32_t i = 1; i <= len; ++i) d = LogAdd(d, LogMul(c[i], s[n - i]));
        // The prediction held, so the locator stays; b only falls one more power of x behind.
        if (d == kLogZero) {
            ++shift;
            continue;
        }
        const uint16_t scale = LogDiv(d, lastDiscrepancy);
        uint16_t next[4];
        for (uint32_t i = 0; i < 4; ++i) {
            next[i] = c[i];
            // The previous locator is scaled and moved up by shift places to cancel the
            // discrepancy. Lower coefficients have no counterpart in b and are only copied.
            if (i >= shift) next[i] = LogAdd(c[i], LogMul(scale, b[i - shift]));
        }
        if (2 * len <= n) {
            // b must take the locator from before this update, which is why the new one is built
            // in next and copied to c only at the end of the step.
            for (uint32_t i = 0; i < 4; ++i) b[i] = c[i];
            len = n + 1 - len;
            lastDiscrepancy = d;
            shift = 1;
        } else {
            ++shift;
        }
        for (uint32_t i = 0; i < 4; ++i) c[i] = next[i];
    }

    // One error: locator 1 + X x with X = a^p; the error value is S1 / X.
    if (len != 1 || c[1] == kLogZero || c[2] != kLogZero || c[3] != kLogZero) return 0;
    const uint32_t position = c[1];
    // Exponents run to 254 but the word has only 12 bytes, so a higher position means the damage
    // was more than one byte.
    if (position >= 12) return 0;
    const uint16_t value = LogDiv(s[0], c[1]);
    // An error of 1 in byte 9 gives S1 = a^2 and X = a^2: position 2 selects word[11 - 2], and the
    // value a^0 = 1 flips the bit back.
    word[11 - position] = static_cast<uint8_t>(word[11 - position] ^ kGf.antilog[value]);
    return 1;
}

// ---- Headers

extern "C" uint16_t DMR_HeaderCrc(const uint8_t header[12]) { return UTIL_Crc16(header, 10); }

// Covers bytes 0 to 9, so it must run after they are final; changing one later needs a new seal.
extern "C" void DMR_HeaderSeal(uint8_t header[12], uint16_t mask) {
    be::Put16(header + 10, static_cast<uint16_t>(DMR_HeaderCrc(header) ^ mask));
}

extern "C" bool DMR_HeaderValid(const uint8_t header[12], uint16_t mask) {
    // XOR of the computed and the stored CRC leaves just the mask in an intact header, so one
    // sealed for another type fails when the masks differ.
    return static_cast<uint16_t>(DMR_HeaderCrc(header) ^ be::Get16(header + 10)) == mask;
}

// Fills all 12 bytes. Fields too wide for their place are mostly cut to size without a report, so
// callers must keep them in range.
extern "C" void DMR_BuildDataHeader(uint8_t h[12], const DMR_DataHeaderFields* f) {
    const uint8_t gi = f->group ? 0x80 : 0;
    const uint8_t a = f->responseRequested ? 0x40 : 0;
    const uint8_t sap = static_cast<uint8_t>(f->sap << 4);
    Put24(h + 2, f->destination);
    Put24(h + 5, f->source);
    // Used by the short forms except raw status: 3 pad octets with 5 trailing pad bits give 24 - 5
    // + 8 = 27.
    const uint8_t bitPadding = static_cast<uint8_t>(8u * f->padOctets - f->trailingPadBits + 8u);
    switch (f->dpf) {
        case DMR_DPF_DEFINED_SHORT:
        case DMR_DPF_RAW_SHORT: {
            const uint8_t ab = f->statusForm ? 0 : static_cast<uint8_t>(f->appendedBlocks & 0x3F);
            // The six-bit block count is split: its upper two bits keep their place in byte 0 and
            // its lower four go to byte 1, so 0x25 becomes 0x20 and 0x05.
            h[0] = static_cast<uint8_t>(gi | a | (ab & 0x30) | f->dpf);
            h[1] = static_cast<uint8_t>(sap | (ab & 0x0F));
            if (f->dpf == DMR_DPF_DEFINED_SHORT) {
                h[8] = static_cast<uint8_t>((f->ddFormat & 0x3F) << 2 | (f->sarq ? 2 : 0) | (f->fullMessage ? 1 : 0));
                h[9] = bitPadding;
            } else if (f->statusForm) {
                // The status has 10 bits, the top two here and the rest in byte 9: 0x2A5 is stored
                // as 2 and 0xA5.
                h[8] = static_cast<uint8_t>((f->sp & 7) << 5 | (f->dp & 7) << 2 | ((f->status >> 8) & 3));
                h[9] = static_cast<uint8_t>(f->status);
            } else {
                h[8] = static_cast<uint8_t>((f->sp & 7) << 5 | (f->dp & 7) << 2 | (f->sarq ? 2 : 0) |
                                            (f->fullMessage ? 1 : 0));
                h[9] = bitPadding;
            }
            break;
        }
        default:  // unconfirmed or confirmed
            // The pad count has five bits: 19 puts 0x10 here and 3 in the low half of byte 1.
            h[0] = static_cast<uint8_t>(gi | a | (f->padOctets & 0x10) | (f->dpf & 0x0F));
            h[1] = static_cast<uint8_t>(sap | (f->padOctets & 0x0F));
            h[8] = static_cast<uint8_t>((f->fullMessage ? 0x80 : 0) | (f->blocksToFollow & 0x7F));
            // Only the confirmed format carries the send sequence: 5 gives 0x58.
            h[9] = f->dpf == DMR_DPF_CONFIRMED ? static_cast<uint8_t>((f->sendSequence & 7) << 4 | 0x08) : 0;
            break;
    }
    DMR_HeaderSeal(h, DMR_MASK_DATA_HEADER);
}

extern "C" void DMR_BuildResponseHeader(uint8_t h[12], const DMR_ResponseHeaderFields* f) {
    h[0] = DMR_DPF_RESPONSE;
    h[1] = static_cast<uint8_t>(f->sap << 4);
    Put24(h + 2, f->destination);
    Put24(h + 5, f->source);
    h[8] = static_cast<uint8_t>(f->blocksToFollow & 0x7F);
    // Class and type take the upper five bits and status the lower three: 1 and 2 give 0x0A.
    h[9] = static_cast<uint8_t>((f->classType & 0x1F) << 3 | (f->status & 7));
    DMR_HeaderSeal(h, DMR_MASK_DATA_HEADER);
}

extern "C" bool DMR_ParseResponseHeader(const uint8_t h[12], DMR_ResponseHeaderFields* f) {
    // Format and CRC are tested before anything is written, so on false the caller's fields keep
    // their old contents.
    if ((h[0] & 0x0F) != DMR_DPF_RESPONSE || !DMR_HeaderValid(h, DMR_MASK_DATA_HEADER)) return false;
    f->sap = static_cast<uint8_t>(h[1] >> 4);
    f->destination = Get24(h + 2);
    f->source = Get24(h + 5);
    f->blocksToFollow = static_cast<uint8_t>(h[8] & 0x7F);
    f->classType = static_cast<uint8_t>(h[9] >> 3);
    f->status = static_cast<uint8_t>(h[9] & 7);
    return true;
}

extern "C" void DMR_SealUdtHeader(uint8_t header[12]) { DMR_HeaderSeal(header, DMR_MASK_DATA_HEADER); }

// The field holds the count less one, so 0 to 3 mean 1 to 4 blocks.
extern "C" uint32_t DMR_UdtAppendedBlocks(const uint8_t header[12]) { return (header[8] & 3u) + 1u; }

// ---- Data blocks

extern "C" uint32_t DMR_BlockPayloadBytes(uint32_t rate, bool confirmed) {
    if (rate > DMR_RATE_ONE) return 0;
    // A confirmed block gives two bytes to its serial number and CRC-9: 12 becomes 10. The 0
    // returned above marks an unknown rate.
    return kBlockBytes[rate] - (confirmed ? 2u : 0u);
}

extern "C" uint16_t DMR_ConfirmedBlockCrc9(const uint8_t* block, uint32_t rate) {
    const uint32_t n = DMR_BlockPayloadBytes(rate, true);
    if (n == 0) return 0;
    // A zero bit, the payload, then the 7-bit serial number: n + 1 bytes.
    uint8_t bits[23];
    const uint8_t* payload = block + 2;
    // Payload and serial make 8n + 7 bits, so one leading zero bit fills whole bytes and
    // everything moves right by one. For a 12-byte block that is 80 + 7 + 1 bits, or 11 bytes.
    bits[0] = static_cast<uint8_t>(payload[0] >> 1);
    for (uint32_t i = 1; i < n; ++i) bits[i] = static_cast<uint8_t>(payload[i - 1] << 7 | payload[i] >> 1);
    // The shift drops bit 0 of block[0], which belongs to the CRC, so the result does not depend
    // on the CRC already stored.
    bits[n] = static_cast<uint8_t>(payload[n - 1] << 7 | block[0] >> 1);
    const uint16_t crc = UTIL_Crc9(bits, n + 1, 0x1FF);
    return static_cast<uint16_t>((crc ^ kCrc9RateMask[rate]) & 0x1FF);
}

extern "C" void DMR_ConfirmedBlockSeal(uint8_t* block, uint32_t rate, uint8_t serial) {
    // The serial must be in place before the CRC is computed, since the CRC covers it. This also
    // clears bit 0, where the CRC's ninth bit is then ORed in.
    block[0] = static_cast<uint8_t>((serial & 0x7F) << 1);
    const uint16_t crc = DMR_ConfirmedBlockCrc9(block, rate);
    block[0] = static_cast<uint8_t>(block[0] | (crc >> 8));
    block[1] = static_cast<uint8_t>(crc);
}

extern "C" bool DMR_ConfirmedBlockValid(const uint8_t* block, uint32_t rate, uint8_t* serial) {
    if (rate > DMR_RATE_ONE) return false;
    // Handed out before the check, so with a valid rate the caller gets a serial even when the
    // result is false.
    if (serial != nullptr) *serial = static_cast<uint8_t>(block[0] >> 1);
    const uint16_t stored = static_cast<uint16_t>((block[0] & 1u) << 8 | block[1]);
    return DMR_ConfirmedBlockCrc9(block, rate) == stored;
}

// The message CRC fills the last four bytes of a block: offsets 8, 14 and 20 for the three sizes,
// 0 for an unknown rate.
extern "C" uint32_t DMR_MessageCrcOffset(uint32_t rate) { return rate > DMR_RATE_ONE ? 0 : kBlockBytes[rate] - 4u; }

extern "C" uint32_t DMR_MessageCrc32Update(const uint8_t* data, uint32_t count, uint32_t running) {
    // The running value is byte-reversed on entry and again on return, so one call's result can go
    // straight into the next. All calls but the last need an even count; otherwise the byte pairs
    // of the message shift.
    uint32_t reg = ByteReverse(running);
    uint8_t chunk[64];  // even, so that no pair straddles two chunks
    while (count > 0) {
        const uint32_t n = count < sizeof chunk ? count : static_cast<uint32_t>(sizeof chunk);
        uint32_t i = 0;
        for (; i + 1 < n; i += 2) {
            // Bytes enter the CRC with each pair swapped: 1 2 3 4 5 is processed as 2 1 4 3 5.
            chunk[i] = data[i + 1];
            chunk[i + 1] = data[i];
        }
        if (i < n) chunk[i] = data[i];  // an odd last byte stays
        reg = UTIL_Crc32(chunk, n, reg, 0);
        data += n;
        count -= n;
    }
    return ByteReverse(reg);
}

extern "C" void DMR_MessageCrc32Put(uint8_t crcBytes[4], uint32_t running) { be::Put32(crcBytes, running); }

extern "C" bool DMR_MessageCrc32Matches(const uint8_t crcBytes[4], uint32_t running) {
    return be::Get32(crcBytes) == running;
}

extern "C" uint16_t DMR_BlockCrcUpdate(const uint8_t* data, uint32_t count, uint16_t running) {
    return UTIL_Crc16Update(data, count, running);
}

extern "C" void DMR_BlockCrcSealLast(uint8_t lastBlock[12], uint16_t running) {
    // The running value must already cover all earlier blocks; the last block adds its first 10
    // bytes. No mask is applied, unlike in the headers.
    be::Put16(lastBlock + 10, DMR_BlockCrcUpdate(lastBlock, 10, running));
}

extern "C" bool DMR_BlockCrcLastValid(const uint8_t lastBlock[12], uint16_t running) {
    return DMR_BlockCrcUpdate(lastBlock, 10, running) == be::Get16(lastBlock + 10);
}

extern "C" bool DMR_MbcBlockIsLast(const uint8_t block[12]) { return (block[0] & 0x80) != 0; }

// ---- Link-control words

extern "C" void DMR_BuildDataTerminator(uint8_t w[12], const DMR_DataTerminatorFields* f) {
    uint8_t ns = f->sendSequence;
    // A sequence above 7 would spill into the flag bits of byte 8. It is reported and reduced, 9
    // to 1 for example, and the word is still built.
    if (ns > 7) {
        SYSERR_Report(DMR_ERR_TERMINATOR_SEQUENCE, SYSERR_CALLER(), ns, 0);
        ns &= 7;
    }
    w[0] = 0x30;
    w[1] = 0;
    Put24(w + 2, f->destination);
    Put24(w + 5, f->source);
    w[8] = static_cast<uint8_t>((f->group ? 0x80 : 0) | (f->responseRequested ? 0x40 : 0) |
                                (f->fullMessage ? 0x20 : 0) | (f->resync ? 0x08 : 0) | ns);
    DMR_RsEncode1209(w, DMR_RS_MASK_TERMINATOR);
}

extern "C" bool DMR_IsDataTerminator(const uint8_t word[12], bool receptionRunning) {
    // The top two bits of byte 0 are ignored. While a reception runs, the word is not taken as a
    // data terminator even if the code matches.
    return (word[0] & 0x3F) == 0x30 && !receptionRunning;
}

// Only unpacks; the Reed-Solomon check and DMR_IsDataTerminator have to come first.
extern "C" void DMR_ParseDataTerminator(const uint8_t w[12], DMR_DataTerminatorFields* f) {
    f->destination = Get24(w + 2);
    f->source = Get24(w + 5);
    f->group = (w[8] & 0x80) != 0;
    f->responseRequested = (w[8] & 0x40) != 0;
    f->fullMessage = (w[8] & 0x20) != 0;
    f->resync = (w[8] & 0x08) != 0;
    f->sendSequence = static_cast<uint8_t>(w[8] & 7);
}

extern "C" uint8_t DMR_EmbeddedLcChecksum(const uint8_t lc[9]) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 9; ++i) sum += lc[i];
    // Modulo 31 keeps the checksum within five bits: nine bytes of 0xFF sum to 2295 and give 1.
    return static_cast<uint8_t>(sum % 31u);
}

extern "C" void DMR_EmbeddedLcSeal(uint8_t lc[10]) { lc[9] = DMR_EmbeddedLcChecksum(lc); }

// Only the low five bits of the stored byte count; the upper three may hold anything.
extern "C" bool DMR_EmbeddedLcValid(const uint8_t lc[10]) { return (lc[9] & 0x1F) == DMR_EmbeddedLcChecksum(lc); }

namespace {
// Sender and receiver both pass the right-aligned form, four zero bits and then the 28 data bits,
// so both compute the CRC over the same bytes.
uint8_t ShortLcCrc(const uint8_t shifted[4]) { return DMR_L2Crc8(shifted, 4, 0x07, 0, 0); }
}  // namespace

extern "C" void DMR_ShortLcBuild(uint32_t data28, uint8_t out[5]) {
    uint8_t shifted[4];
    be::Put32(shifted, data28 & 0x0FFFFFFFu);
    const uint8_t crc = ShortLcCrc(shifted);
    // 28 data bits, 8 CRC bits, 4 padding bits.
    const uint32_t top = (data28 & 0x0FFFFFFFu) << 4 | crc >> 4;
    // The data moves up four bits to make room for the CRC's upper half: data 0x1234567 with a CRC
    // of 0xAB is sent as 12 34 56 7A B0.
    be::Put32(out, top);
    out[4] = static_cast<uint8_t>(crc << 4);
}

// Undoes the four-bit shift of the sent form, so that the CRC gets a byte of its own: 12 34 56 7A
// B0 becomes 01 23 45 67 AB. The output is written even when the check fails.
extern "C" bool DMR_ShortLcReceive(const uint8_t in[5], uint8_t out[5]) {
    out[4] = static_cast<uint8_t>(in[3] << 4 | in[4] >> 4);
    out[3] = static_cast<uint8_t>(in[2] << 4 | in[3] >> 4);
    out[2] = static_cast<uint8_t>(in[1] << 4 | in[2] >> 4);
    out[1] = static_cast<uint8_t>(in[0] << 4 | in[1] >> 4);
    out[0] = static_cast<uint8_t>(in[0] >> 4);
    return ShortLcCrc(out) == out[4];
}

extern "C" uint8_t DMR_ReverseChannelCrc7(uint8_t rcBits) { return kCrc7Nibbles[rcBits & 0x0F]; }

extern "C" void DMR_ReverseChannelBuild(uint8_t rcBits, uint8_t out[2]) {
    const uint8_t check = static_cast<uint8_t>(DMR_ReverseChannelCrc7(rcBits) ^ 0x7A);
    // Four RC bits and seven check bits are packed from the top, leaving five zero bits. For RC 1
    // the check is 0x27 ^ 0x7A = 0x5D and the bytes are 1B A0.
    out[0] = static_cast<uint8_t>((rcBits & 0x0F) << 4 | check >> 3);
    out[1] = static_cast<uint8_t>((check & 7) << 5);
}

extern "C" bool DMR_ReverseChannelValid(const uint8_t rc[2]) {
    // Joins the two parts of the check again, 0x0B and 5 to 0x5D; the five padding bits are not
    // looked at.
    const uint8_t check = static_cast<uint8_t>((rc[0] & 0x0F) << 3 | rc[1] >> 5);
    return check == (DMR_ReverseChannelCrc7(static_cast<uint8_t>(rc[0] >> 4)) ^ 0x7A);
}

// ---- Whole bursts

namespace {
// The CRC-CCITT mask of a 12-byte header type; 0 for types without one.
uint16_t HeaderMask(uint32_t type) {
    // Sealing and checking both read 0 as "not a masked header", so a type added here needs a
    // nonzero mask.
    switch (type) {
        case DMR_L2_BURST_PI: return DMR_MASK_PI_HEADER;
        case DMR_L2_BURST_CK: return DMR_MASK_CSBK;
        case DMR_L2_BURST_MH: return DMR_MASK_MBC_HEADER;
        case DMR_L2_BURST_DH: return DMR_MASK_DATA_HEADER;
        case DMR_L2_BURST_US: return DMR_MASK_USBD;
        default: return 0;
    }
}
}  // namespace

// Completes the payload in place according to its type, so the content must be final before the
// call. A type with no branch here keeps its payload unchanged.
extern "C" void DMR_L2SealBurst(DMR_L2Burst* burst) {
    if (const uint16_t mask = HeaderMask(burst->type); mask != 0) {
        DMR_HeaderSeal(burst->payload, mask);
    } else if (burst->type == DMR_L2_BURST_LC) {
        DMR_RsEncode1209(burst->payload, DMR_RS_MASK_VOICE_LC);
    } else if (burst->type == DMR_L2_BURST_TC) {
        DMR_RsEncode1209(burst->payload, DMR_RS_MASK_TERMINATOR);
    } else if (burst->type == DMR_L2_BURST_ES) {
        DMR_EmbeddedLcSeal(burst->payload);
    } else if (burst->type == DMR_L2_BURST_ID) {
        // An idle burst has no content of its own; whatever the payload's 12 bytes held is
        // replaced.
        for (uint32_t i = 0; i < sizeof DMR_IDLE_PATTERN; ++i) burst->payload[i] = DMR_IDLE_PATTERN[i];
    }
}

// May change the payload as well as test it: the LC and TC types are unmasked and corrected, and
// CS is realigned. It should therefore run once per received burst, before the payload is read.
extern "C" bool DMR_L2CheckBurst(DMR_L2Burst* burst) {
    if (const uint16_t mask = HeaderMask(burst->type); mask != 0) return DMR_HeaderValid(burst->payload, mask);
    switch (burst->type) {
        case DMR_L2_BURST_LC: return DMR_RsDecode1209(burst->payload, DMR_RS_MASK_VOICE_LC) == 1;
        case DMR_L2_BURST_TC: return DMR_RsDecode1209(burst->payload, DMR_RS_MASK_TERMINATOR) == 1;
        case DMR_L2_BURST_ES: return DMR_EmbeddedLcValid(burst->payload);
        case DMR_L2_BURST_RC: return DMR_ReverseChannelValid(burst->payload);
        case DMR_L2_BURST_CS: {
            // Delivered in the shifted form.
            uint8_t received[5];
            // The copy keeps the received bits apart from the output, which replaces the payload's
            // first five bytes.
            for (uint32_t i = 0; i < 5; ++i) received[i] = burst->payload[i];
            return DMR_ShortLcReceive(received, burst->payload);
        }
        // Types without a check of their own in this layer pass as good.
        default: return true;
    }
}
