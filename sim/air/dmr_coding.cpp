// The host stations' own DMR codings (see dmr_coding.h).
#include "sim/air/dmr_coding.h"

#include <cstdio>

namespace sim::dmr {
namespace {

// GF(256) with x^8 + x^4 + x^3 + x^2 + 1.
struct Gf {
    // The powers of the generator element are stored over two cycles (exponents 0 to 254, then the
    // same values again), so a sum of two logarithms, 508 at most, indexes the table without a
    // reduction modulo 255.
    uint8_t exp[512];
    // The inverse of exp for 1 to 255. Zero has no logarithm, so its entry is -1 and must not be
    // used to form an index.
    int log[256];
    Gf() {
        unsigned x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = static_cast<uint8_t>(x);
            log[x] = i;
            x <<= 1;
            // Doubling can leave the 8-bit range; the XOR with the field polynomial brings it
            // back. For example 0x80 doubled is 0x100, which becomes 0x1D.
            if (x & 0x100) x ^= 0x11D;
        }
        for (int i = 255; i < 512; ++i) exp[i] = exp[i - 255];
        log[0] = -1;
    }
    // Multiplies by adding logarithms, e.g. 2 times 4 is exp[1 + 2] = 8. Zero operands are
    // answered first because log[0] would pick an unrelated power.
    uint8_t Mul(uint8_t a, uint8_t b) const { return a == 0 || b == 0 ? 0 : exp[log[a] + log[b]]; }
    // The added 255 is one full cycle and keeps the index from going negative when b has the
    // larger logarithm. b must not be zero; RsCheck tests its divisors before it calls this.
    uint8_t Div(uint8_t a, uint8_t b) const { return a == 0 ? 0 : exp[log[a] + 255 - log[b]]; }
};
const Gf& Field() {
    // The tables are built on the first call and only read afterwards.
    static const Gf gf;
    return gf;
}

// g(x) = (x + a)(x + a^2)(x + a^3), highest degree first without the leading 1.
std::array<uint8_t, 3> Generator() {
    // Multiplies the three factors out one root at a time. After a and a^2 the product is x^2 + 6x
    // + 8; the factor x + 8 makes the result 0x0E, 0x38, 0x40.
    const Gf& f = Field();
    std::array<uint8_t, 4> g{1, 0, 0, 0};  // g[0] highest
    size_t deg = 0;
    for (int r = 1; r <= 3; ++r) {
        const uint8_t root = f.exp[r];
        std::array<uint8_t, 4> n{};
        for (size_t i = 0; i <= deg; ++i) {
            // Index 0 is the highest degree, so the product with x keeps its index while the
            // degree grows by one, and the product with the root lands one index further on.
            n[i] ^= g[i];
            n[i + 1] ^= f.Mul(g[i], root);
        }
        g = n;
        ++deg;
    }
    return {g[1], g[2], g[3]};
}

// Most significant byte first; bits 24 and up of the value are dropped.
void Put24(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
}
uint32_t Get24(const uint8_t* p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }

std::string HexOf(const uint8_t* p, size_t n) {
    std::string s;
    char x[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(x, sizeof x, "%02X", unsigned{p[i]});
        s += x;
    }
    return s;
}

}  // namespace

// A message can be fed in pieces by passing the returned register back in. The inversion is left
// to Crc16, since inverting between pieces would break that chain. The single byte 0x01 from
// register 0 gives 0x1021.
uint16_t Crc16Update(uint16_t reg, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        reg = static_cast<uint16_t>(reg ^ (p[i] << 8));
        for (int b = 0; b < 8; ++b) reg = static_cast<uint16_t>(reg & 0x8000 ? (reg << 1) ^ 0x1021 : reg << 1);
    }
    return reg;
}

uint16_t Crc16(const uint8_t* p, size_t n) { return static_cast<uint16_t>(~Crc16Update(0, p, n)); }

uint16_t Crc9(const uint8_t* payload, size_t n, uint8_t serial, uint16_t rate_mask) {
    unsigned reg = 0;
    auto bit = [&reg](unsigned b) {
        // The input bit is combined with the bit about to leave the register; 0x059 holds the
        // polynomial's terms below x^9.
        const unsigned top = ((reg >> 8) & 1u) ^ b;
        reg = (reg << 1) & 0x1FF;
        if (top) reg ^= 0x059;
    };
    for (size_t i = 0; i < n; ++i)
        for (int b = 7; b >= 0; --b) bit((payload[i] >> b) & 1u);
    // The serial adds seven bits, not eight, which is why the register is stepped bit by bit. Bit
    // 7 of the serial is ignored.
    for (int b = 6; b >= 0; --b) bit((serial >> b) & 1u);
    // Inversion and mask are both XORs, so for rate 3/4 with its mask 0x1FF they cancel and the
    // plain register is returned.
    return static_cast<uint16_t>((reg ^ 0x1FF ^ rate_mask) & 0x1FF);
}

// Bytes enter in the order 1, 0, 3, 2 and so on. A message split over several calls must be split
// at even offsets, or the pairs shift and the result changes.
uint32_t Crc32Update(uint32_t reg, const uint8_t* p, size_t n) {
    auto byte = [&reg](uint8_t v) {
        reg ^= uint32_t{v} << 24;
        for (int b = 0; b < 8; ++b) reg = reg & 0x80000000u ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
    };
    size_t i = 0;
    for (; i + 1 < n; i += 2) {
        byte(p[i + 1]);
        byte(p[i]);
    }
    // An odd last byte has no partner and is taken alone.
    if (i < n) byte(p[i]);
    return reg;
}

// With a register starting at 0, leading zero bytes leave it unchanged: 00 00 00 01 gives 0x07,
// the same as 01 alone.
uint8_t Crc8(const uint8_t* p, size_t n) {
    uint8_t reg = 0;
    for (size_t i = 0; i < n; ++i) {
        reg ^= p[i];
        for (int b = 0; b < 8; ++b) reg = static_cast<uint8_t>(reg & 0x80 ? (reg << 1) ^ 0x07 : reg << 1);
    }
    return reg;
}

// Divides the nine data bytes, followed by three implied zero bytes, by the generator in a shift
// register; what remains is the parity. All-zero data therefore has all-zero parity.
std::array<uint8_t, 3> RsParity(const uint8_t* data9) {
    static const std::array<uint8_t, 3> g = Generator();
    const Gf& f = Field();
    std::array<uint8_t, 3> r{};  // remainder register, highest degree first
    for (int i = 0; i < 9; ++i) {
        const uint8_t fb = data9[i] ^ r[0];
        // The order of these three updates matters: r[0] needs the old r[1], and r[1] needs the
        // old r[2].
        r[0] = static_cast<uint8_t>(r[1] ^ f.Mul(fb, g[0]));
        r[1] = static_cast<uint8_t>(r[2] ^ f.Mul(fb, g[1]));
        r[2] = f.Mul(fb, g[2]);
    }
    return r;
}

bool RsCheck(Block12* word, uint32_t mask) {
    const Gf& f = Field();
    // The mask is taken off a copy, so a word that cannot be corrected is left exactly as the
    // caller passed it.
    Block12 w = *word;
    w[9] ^= static_cast<uint8_t>(mask >> 16);
    w[10] ^= static_cast<uint8_t>(mask >> 8);
    w[11] ^= static_cast<uint8_t>(mask);
    uint8_t s[3] = {};
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 12; ++i) {
            // A zero byte adds nothing to a syndrome and has no logarithm to look up.
            if (w[i] == 0) continue;
            // Byte i is the coefficient of x^(11 - i), so s[k] is the word's value at a^(k + 1).
            // Each of these is zero for a word divisible by the generator.
            s[k] ^= f.exp[(f.log[w[i]] + (k + 1) * (11 - i)) % 255];
        }
    }
    if (s[0] == 0 && s[1] == 0 && s[2] == 0) return true;
    // A single error e at degree d gives S1 = e a^d, S2 = e a^2d and S3 = e a^3d. They are all
    // non-zero and S1 S3 equals S2 squared; a word that breaks this has more than one wrong byte.
    if (s[0] == 0 || s[1] == 0 || f.Mul(s[0], s[2]) != f.Mul(s[1], s[1])) return false;
    const int degree = f.log[f.Div(s[1], s[0])];  // a^d = S2 / S1
    // The word has only degrees 0 to 11, so a higher one points outside it and no single byte can
    // explain the error.
    if (degree > 11) return false;
    // S1 squared over S2 cancels the position and leaves e. It can be XORed into the caller's
    // still masked word because the mask is an XOR too. Degree 11 is byte 0, degree 0 is byte 11.
    const uint8_t value = f.Div(f.Mul(s[0], s[0]), s[1]);
    (*word)[static_cast<size_t>(11 - degree)] ^= value;
    return true;
}

Block12 WithCrc(const uint8_t* ten, uint16_t mask) {
    Block12 b{};
    std::copy(ten, ten + 10, b.begin());
    // The mask ties the CRC to the kind of content: a block built with kMaskCsbk does not pass
    // CrcOk with kMaskData. The CRC goes out high byte first.
    const uint16_t c = static_cast<uint16_t>(Crc16(ten, 10) ^ mask);
    b[10] = static_cast<uint8_t>(c >> 8);
    b[11] = static_cast<uint8_t>(c);
    return b;
}

bool CrcOk(const uint8_t* twelve, uint16_t mask) {
    // The stored value is CRC XOR mask, so XORing it with a freshly computed CRC leaves the mask
    // when the ten bytes are intact.
    return static_cast<uint16_t>(Crc16(twelve, 10) ^ (twelve[10] << 8 | twelve[11])) == mask;
}

Block12 LcWord(const uint8_t* nine, uint32_t mask) {
    Block12 b{};
    std::copy(nine, nine + 9, b.begin());
    const auto p = RsParity(nine);
    // The casts keep the low byte of each shifted mask, so its top byte covers the first parity
    // byte, matching what RsCheck takes off.
    b[9] = static_cast<uint8_t>(p[0] ^ (mask >> 16));
    b[10] = static_cast<uint8_t>(p[1] ^ (mask >> 8));
    b[11] = static_cast<uint8_t>(p[2] ^ mask);
    return b;
}

std::array<uint8_t, 10> EmbeddedLc(const uint8_t* nine) {
    std::array<uint8_t, 10> e{};
    unsigned sum = 0;
    for (int i = 0; i < 9; ++i) {
        e[static_cast<size_t>(i)] = nine[i];
        sum += nine[i];
    }
    // The remainder is 0 to 30 and fits five bits. Nine bytes of 0xFF sum to 2295 and give 1.
    e[9] = static_cast<uint8_t>(sum % 31);
    return e;
}

bool EmbeddedLcOk(const uint8_t* ten) {
    unsigned sum = 0;
    for (int i = 0; i < 9; ++i) sum += ten[i];
    // Just the low five bits of byte 9 are compared; its upper three are ignored.
    return (ten[9] & 0x1F) == sum % 31;
}

const Block12& IdlePattern() {
    static const Block12 idle{0xFF, 0x83, 0xDF, 0x17, 0x32, 0x09, 0x4E, 0xD1, 0xE7, 0xCD, 0x8A, 0x91};
    return idle;
}

std::array<uint8_t, 5> ShortLc(uint32_t data28) {
    // Cut to 28 bits before the CRC, so that the CRC covers the same value that is packed.
    data28 &= 0x0FFFFFFF;
    const uint8_t d[4] = {static_cast<uint8_t>(data28 >> 24), static_cast<uint8_t>(data28 >> 16),
                          static_cast<uint8_t>(data28 >> 8), static_cast<uint8_t>(data28)};
    // Data 1 has the CRC 0x07, so v is 0x1070 and the five bytes are 00 00 00 10 70.
    const uint64_t v = (uint64_t{data28} << 8 | Crc8(d, 4)) << 4;  // 36 bits, left-aligned in 40
    std::array<uint8_t, 5> out{};
    for (int i = 0; i < 5; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (32 - 8 * i));
    return out;
}

std::optional<uint32_t> ShortLcData(const uint8_t* five) {
    uint64_t v = 0;
    for (int i = 0; i < 5; ++i) v = v << 8 | five[i];
    // Drops the four filler bits without checking them; the CRC is then the low byte and the data
    // sits above it.
    v >>= 4;
    const uint32_t data = static_cast<uint32_t>(v >> 8) & 0x0FFFFFFF;
    const uint8_t d[4] = {static_cast<uint8_t>(data >> 24), static_cast<uint8_t>(data >> 16),
                          static_cast<uint8_t>(data >> 8), static_cast<uint8_t>(data)};
    if (Crc8(d, 4) != static_cast<uint8_t>(v)) return std::nullopt;
    return data;
}

Block12 BuildCsbk(const Csbk& c) {
    uint8_t ten[10] = {};
    ten[0] = static_cast<uint8_t>((c.last_block ? 0x80 : 0) | (c.opcode & 0x3F));
    ten[1] = c.fid;
    std::copy(c.data.begin(), c.data.end(), ten + 2);
    return WithCrc(ten, kMaskCsbk);
}

Block12 BuildDataHeader(const DataHeader& h) {
    uint8_t t[10] = {};
    t[0] = static_cast<uint8_t>((h.group ? 0x80 : 0) | (h.response_requested ? 0x40 : 0) | (h.format & 0x0F));
    // A response puts its class, type and status in byte 9 and carries no pad count, full-message
    // flag or sequence number.
    if (h.format == 1) {
        t[1] = static_cast<uint8_t>(h.sap << 4);
        t[8] = static_cast<uint8_t>(h.blocks & 0x7F);
        t[9] = static_cast<uint8_t>((h.response_class_type & 0x1F) << 3 | (h.response_status & 7));
    } else {
        // The 5-bit pad count is split: bit 4 goes to byte 0, the low four bits to byte 1. A pad
        // of 21 (0x15) sets 0x10 in byte 0 and 5 in byte 1.
        t[0] = static_cast<uint8_t>(t[0] | (h.pad_octets & 0x10));
        t[1] = static_cast<uint8_t>(h.sap << 4 | (h.pad_octets & 0x0F));
        t[8] = static_cast<uint8_t>((h.full_message ? 0x80 : 0) | (h.blocks & 0x7F));
        if (h.format == 3) t[9] = static_cast<uint8_t>((h.resync ? 0x80 : 0) | (h.sequence & 7) << 4 | 0x08);
    }
    Put24(t + 2, h.destination);
    Put24(t + 5, h.source);
    return WithCrc(t, kMaskData);
}

std::optional<DataHeader> ParseDataHeader(const uint8_t* b) {
    if (!CrcOk(b, kMaskData)) return std::nullopt;
    // Fields that the format does not carry keep their defaults, so a parsed response still has
    // full_message true.
    DataHeader h;
    h.group = b[0] & 0x80;
    h.response_requested = b[0] & 0x40;
    h.format = b[0] & 0x0F;
    h.sap = b[1] >> 4;
    h.destination = Get24(b + 2);
    h.source = Get24(b + 5);
    h.blocks = b[8] & 0x7F;
    if (h.format == 1) {
        h.response_class_type = b[9] >> 3;
        h.response_status = b[9] & 7;
    } else {
        h.pad_octets = static_cast<uint8_t>((b[0] & 0x10) | (b[1] & 0x0F));
        h.full_message = b[8] & 0x80;
        if (h.format == 3) {
            h.resync = b[9] & 0x80;
            h.sequence = (b[9] >> 4) & 7;
        }
    }
    return h;
}

size_t BlockBytes(uint8_t data_type) {
    return data_type == kRateOne ? 24 : data_type == kRateThreeQuarter ? 18 : 12;
}
// A confirmed block gives up two bytes to its 7-bit serial and 9-bit CRC.
size_t BlockPayload(uint8_t data_type, bool confirmed) { return BlockBytes(data_type) - (confirmed ? 2 : 0); }
uint16_t RateMask(uint8_t data_type) {
    return data_type == kRateOne ? 0x10F : data_type == kRateThreeQuarter ? 0x1FF : 0x0F0;
}

std::vector<std::vector<uint8_t>> BuildDataBlocks(const std::vector<uint8_t>& payload, uint8_t data_type,
                                                  bool confirmed, uint8_t* pad) {
    const size_t per = BlockPayload(data_type, confirmed);
    // Rounds up to whole blocks with room for the CRC-32. Ten bytes at rate 1/2 unconfirmed: (10 +
    // 4 + 11) / 12 = 2 blocks, 20 bytes before the CRC, pad 10. An empty payload still makes one
    // block.
    const size_t count = (payload.size() + 4 + per - 1) / per;
    std::vector<uint8_t> all = payload;
    all.resize(count * per - 4, 0);
    *pad = static_cast<uint8_t>(all.size() - payload.size());
    const uint32_t crc = Crc32Update(0, all.data(), all.size());
    for (int i = 0; i < 4; ++i) all.push_back(static_cast<uint8_t>(crc >> (8 * i)));  // byte-reversed
    std::vector<std::vector<uint8_t>> blocks;
    for (size_t k = 0; k < count; ++k) {
        std::vector<uint8_t> b;
        const uint8_t* part = all.data() + k * per;
        if (confirmed) {
            const uint8_t serial = static_cast<uint8_t>(k & 0x7F);
            const uint16_t c9 = Crc9(part, per, serial, RateMask(data_type));
            // The serial shares its byte with the CRC's top bit: serial 5 with CRC 0x1A3 gives
            // 0x0B 0xA3.
            b.push_back(static_cast<uint8_t>(serial << 1 | (c9 >> 8)));
            b.push_back(static_cast<uint8_t>(c9));
        }
        b.insert(b.end(), part, part + per);
        blocks.push_back(std::move(b));
    }
    return blocks;
}

std::optional<uint8_t> ConfirmedSerial(const uint8_t* block, uint8_t data_type) {
    const size_t per = BlockPayload(data_type, true);
    const uint8_t serial = block[0] >> 1;
    const uint16_t stored = static_cast<uint16_t>((block[0] & 1) << 8 | block[1]);
    // Reads the block's full BlockBytes for this type, so the caller must supply that many.
    if (Crc9(block + 2, per, serial, RateMask(data_type)) != stored) return std::nullopt;
    return serial;
}

std::optional<std::vector<uint8_t>> JoinDataBlocks(const std::vector<std::vector<uint8_t>>& blocks,
                                                   uint8_t data_type, bool confirmed, uint8_t pad) {
    std::vector<uint8_t> all;
    const size_t skip = confirmed ? 2 : 0;
    for (const auto& b : blocks) {
        if (b.size() < skip) return std::nullopt;
        all.insert(all.end(), b.begin() + static_cast<long>(skip), b.end());
    }
    (void)data_type;
    // Keeps the two subtractions below from going under zero when the blocks are too short for the
    // CRC and the stated pad.
    if (all.size() < 4 + size_t{pad}) return std::nullopt;
    const size_t body = all.size() - 4;
    const uint32_t crc = Crc32Update(0, all.data(), body);
    uint32_t stored = 0;
    for (int i = 0; i < 4; ++i) stored |= uint32_t{all[body + static_cast<size_t>(i)]} << (8 * i);
    if (crc != stored) return std::nullopt;
    // The pad is cut off only after the check, because the CRC covers it.
    all.resize(body - pad);
    return all;
}

// Checks the burst's own CRC, parity or checksum before printing fields; most failures return a
// fixed text instead. Voice bursts are read up to byte 27.
std::string DescribeBurst(uint8_t type, const uint8_t* p) {
    char s[160];
    switch (type) {
        case kCsbk: {
            if (!CrcOk(p, kMaskCsbk)) return "CSBK with a bad CRC";
            const unsigned opcode = p[0] & 0x3Fu;
            std::snprintf(s, sizeof s, "CSBK opcode 0x%02X fid %u data %s", opcode, unsigned{p[1]},
                          HexOf(p + 2, 8).c_str());
            std::string text = s;
            if (opcode == 0x04 && p[1] == 0) {
                std::snprintf(s, sizeof s, " UU_V_Req options 0x%02X to %u from %u", unsigned{p[2]}, Get24(p + 4),
                              Get24(p + 7));
                text += s;
            } else if (opcode == 0x05 && p[1] == 0) {
                std::snprintf(s, sizeof s, " UU_Ans_Rsp options 0x%02X answer 0x%02X to %u from %u", unsigned{p[2]},
                              unsigned{p[3]}, Get24(p + 4), Get24(p + 7));
                text += s;
            }
            return text;
        }
        case kDataHeader: {
            const auto h = ParseDataHeader(p);
            if (!h) return "data header with a bad CRC";
            if (h->format == 1) {
                std::snprintf(s, sizeof s, "response class-and-type %u status %u to %u from %u blocks %u",
                              unsigned{h->response_class_type}, unsigned{h->response_status}, h->destination,
                              h->source, unsigned{h->blocks});
            } else {
                std::snprintf(s, sizeof s, "data header DPF %u SAP %u to %u%s from %u blocks %u pad %u%s N(S) %u",
                              unsigned{h->format}, unsigned{h->sap}, h->destination, h->group ? " (group)" : "",
                              h->source, unsigned{h->blocks}, unsigned{h->pad_octets},
                              h->full_message ? " F" : "", unsigned{h->sequence});
            }
            return s;
        }
        case kVoiceLcHeader:
        case kTerminator: {
            // RsCheck corrects in place, so it works on a copy, and the text shows the corrected
            // fields.
            Block12 w{};
            std::copy(p, p + 12, w.begin());
            if (!RsCheck(&w, type == kVoiceLcHeader ? kRsMaskHeader : kRsMaskTerminator))
                return type == kVoiceLcHeader ? "voice LC header, uncorrectable" : "terminator, uncorrectable";
            std::snprintf(s, sizeof s, "%s LC %s to %u from %u%s fid 0x%02X options 0x%02X",
                          type == kVoiceLcHeader ? "voice LC header" : "terminator", HexOf(w.data(), 9).c_str(),
                          Get24(w.data() + 3), Get24(w.data() + 6), (w[0] & 0x3F) == 0 ? " (group)" : "",
                          unsigned{w[1]}, unsigned{w[2]});
            return s;
        }
        case kPiHeader: {
            if (!CrcOk(p, kMaskPi)) return "PI header with a bad CRC";
            std::snprintf(s, sizeof s, "PI header key type %u key id %u IV 0x%02X%02X%02X%02X to %u%s fid 0x%02X",
                          unsigned{p[0] & 7u}, unsigned{p[2]}, unsigned{p[3]}, unsigned{p[4]}, unsigned{p[5]},
                          unsigned{p[6]}, Get24(p + 7), (p[0] & 0x20) != 0 ? " (group)" : "", unsigned{p[1]});
            return s;
        }
        case kRateHalf:
        case kRateThreeQuarter:
        case kRateOne: {
            std::snprintf(s, sizeof s, "data block rate %s", type == kRateHalf ? "1/2" : type == kRateOne ? "1" : "3/4");
            return s;
        }
        case kIdle: {
            return std::equal(IdlePattern().begin(), IdlePattern().end(), p) ? "idle" : "idle, not the pattern";
        }
        case kShortLc: {
            const auto d = ShortLcData(p);
            if (!d) return "short LC with a bad CRC";
            std::snprintf(s, sizeof s, "short LC 0x%07X", *d);
            return s;
        }
        case kVoice: {
            const bool ok = EmbeddedLcOk(p);
            std::snprintf(s, sizeof s, "voice %c%s", static_cast<char>('A' + (p[27] % 6)),
                          ok ? "" : " (embedded LC checksum bad)");
            std::string text = s;
            if (ok && p[27] == 5) text += " embedded LC " + HexOf(p, 9);  // once a superframe, whole at F
            return text;
        }
        default:
            std::snprintf(s, sizeof s, "type %u %s", unsigned{type}, HexOf(p, 12).c_str());
            return s;
    }
}

}  // namespace sim::dmr
