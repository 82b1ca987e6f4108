// The OTAP datagram codec of the host's server (see the header).
#include "sim/otap/otap_wire.h"

#include <algorithm>
#include <cstdio>

namespace sim::otapwire {
namespace {

// Converts OTAP datagrams between bytes and structs, and renders them as log text. The top bit of
// the first byte splits the format in two: set means a unicast command or response with a 6-byte
// header, clear means a broadcast data block or control message. Encoders build a zeroed
// big-endian buffer, so reserved bits stay zero, and mask values to their field widths. Decoders
// check lengths before reading and write their output only on success. The dump functions run on
// top of the decoders and keep to a size limit. Nothing here holds state between calls.
struct TypeRow {
    const char* name;
    uint8_t body;
};
// Indexed by the type number on the wire, so the order of rows is part of the protocol. The number
// is the shortest body in bytes: Encode pads up to it and Decode refuses less.
constexpr TypeRow kTypes[] = {
    {"OTAP_INVALID_DATAGRAM", 0},
    {"OTAP_REGISTER_COMMAND", 4},
    {"OTAP_REGISTER_RESPONSE", 1},
    {"OTAP_ACTIVATE_COMMAND", 5},
    {"OTAP_GET_FILE_COMMAND", 6},
    {"OTAP_PUT_FILE_COMMAND", 8},
    {"OTAP_GET_DATA_COMMAND", 6},
    {"OTAP_SET_GROUP_MEMBERSHIP_COMMAND", 4},
    {"OTAP_QUERY_DEVICES_COMMAND", 1},
    {"OTAP_QUERY_DEVICES_RESPONSE", 1},
    {"OTAP_ROLLBACK_COMMAND", 5},
    {"OTAP_QUERY_STATUS_COMMAND", 0},
    {"OTAP_QUERY_STATUS_RESPONSE", 9},
    {"OTAP_ACTIVATE_RESPONSE", 5},
    {"OTAP_ROLLBACK_RESPONSE", 5},
};
// Must stay the index of the last row of kTypes, since lookups are bounded by it.
constexpr uint8_t kMaxType = 14;
constexpr size_t kHeader = 6;

// The Put helpers write high byte first and drop bits above their width. They do not grow the
// buffer, so the caller must have sized it.
void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
void Put24(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 16);
    Put16(b, at + 1, v);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 24);
    Put24(b, at + 1, v);
}
uint32_t Get16(const Bytes& b, size_t at) { return static_cast<uint32_t>(b[at] << 8 | b[at + 1]); }
uint32_t Get24(const Bytes& b, size_t at) { return static_cast<uint32_t>(b[at]) << 16 | Get16(b, at + 1); }
uint32_t Get32(const Bytes& b, size_t at) { return static_cast<uint32_t>(b[at]) << 24 | Get24(b, at + 1); }

// Text of snprintf into a buffer of size bytes (at most size - 1 kept).
template <typename... Args>
std::string Format(size_t size, const char* format, Args... args) {
    // Returning here also keeps size - 1 below from wrapping around.
    if (size == 0) return {};
    std::vector<char> text(size);
    int n = 0;
    if constexpr (sizeof...(Args) == 0) {
        // Text without arguments goes through "%s", so a percent sign in it is printed and not
        // read as a conversion.
        n = std::snprintf(text.data(), size, "%s", format);
    } else {
        n = std::snprintf(text.data(), size, format, args...);
    }
    if (n <= 0) return {};
    // snprintf returns the length the full text would have had, which can exceed the buffer; the
    // minimum keeps the copy inside it.
    return std::string(text.data(), std::min(static_cast<size_t>(n), size - 1));
}

}  // namespace

// Polynomial 0x1021, high bit first, starting from 0 and inverted at the end. Empty input
// therefore gives 0xFFFF.
uint16_t Crc16(const uint8_t* bytes, size_t length) {
    uint16_t reg = 0;
    for (size_t i = 0; i < length; ++i) {
        reg = static_cast<uint16_t>(reg ^ (bytes[i] << 8));
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & 0x8000) ? static_cast<uint16_t>(reg << 1 ^ 0x1021) : static_cast<uint16_t>(reg << 1);
        }
    }
    return static_cast<uint16_t>(~reg);
}

// The common reflected CRC-32, low bit first; empty input gives 0.
uint32_t Crc32(const uint8_t* bytes, size_t length) {
    uint32_t reg = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        reg ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return ~reg;
}

Bytes OtapFile(uint32_t sufi, uint8_t format, const Bytes& data) {
    Bytes b(18, 0);
    Put32(b, 1, sufi);
    b[5] = format;
    Put32(b, 6, static_cast<uint32_t>(data.size()));
    Put32(b, 10, Crc32(data.data(), data.size()));
    // The checksum is computed before Put16 stores it, so it covers all 18 header bytes with bytes
    // 16 and 17 still zero. A reader has to zero those two before comparing. The fields above must
    // be filled in first.
    Put16(b, 16, Crc16(b.data(), 18));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Unknown types share row 0's name, so the result is never null.
const char* TypeName(uint8_t type) { return type <= kMaxType ? kTypes[type].name : kTypes[0].name; }

uint8_t TypeFromName(const std::string& name) {
    for (uint8_t t = 1; t <= kMaxType; ++t) {
        const std::string full = kTypes[t].name;
        // Matches with or without the prefix: "REGISTER_COMMAND" and "OTAP_REGISTER_COMMAND" both
        // give 1. The comparison is case-sensitive.
        if (name == full || "OTAP_" + name == full) return t;
    }
    return kInvalid;
}

size_t BodyLength(uint8_t type) { return type <= kMaxType ? kTypes[type].body : 0; }

// Counts the significant bits of the seconds, up to 15, which rounds up to the next window of the
// form 2^n - 1. For example 5 s gives 3, which WindowSeconds turns back into 7 s; anything above
// 32767 s becomes 32767 s.
uint8_t WindowExponent(uint32_t seconds) {
    uint8_t n = 0;
    while (seconds != 0 && n < 15) {
        ++n;
        seconds >>= 1;
    }
    return n;
}

uint32_t WindowSeconds(uint8_t exponent) { return (1u << (exponent & 0x0F)) - 1; }

Bytes Encode(const Unicast& d) {
    // A short body is padded with zeros, a longer one is kept whole. Decoding a padded datagram
    // returns the padding as part of the body.
    const size_t body = std::max(d.body.size(), BodyLength(d.type));
    const size_t trailer = d.check == kCheckCrc16 ? 2 : 0;
    Bytes b(kHeader + body + trailer, 0);
    b[0] = static_cast<uint8_t>(0x80 | (d.type & 0x1F));
    b[1] = static_cast<uint8_t>((d.check & 3) << 5 | (d.window & 0x0F) << 1 | (d.response ? 1 : 0));
    b[2] = static_cast<uint8_t>(d.ns & 0x3F);
    Put24(b, 3, d.target & 0xFFFFFF);
    std::copy(d.body.begin(), d.body.end(), b.begin() + kHeader);
    // Must come last, as the CRC covers the finished header and body.
    if (trailer != 0) Put16(b, b.size() - 2, Crc16(b.data(), b.size() - 2));
    return b;
}

bool Decode(const Bytes& b, Unicast* d) {
    if (b.size() < kHeader || (b[0] & 0x80) == 0) return false;
    if ((b[0] & 0x60) != 0) return false;
    const uint8_t check = (b[1] >> 5) & 3;
    size_t trailer = 0;
    if (check == kCheckCrc16) {
        // The trailer follows the header: a shorter datagram has none.
        if (b.size() < kHeader + 2) return false;
        // Compared before any field is stored, so a damaged datagram leaves *d as it was.
        if (Crc16(b.data(), b.size() - 2) != Get16(b, b.size() - 2)) return false;
        trailer = 2;
    } else if (check != kCheckNone) {
        return false;
    }
    const uint8_t type = b[0] & 0x1F;
    if (type < 1 || type > kMaxType) return false;
    // Cannot wrap: the checks above guarantee room for the header and the trailer. Bytes beyond
    // the type's minimum stay in the body.
    const size_t body = b.size() - kHeader - trailer;
    if (body < BodyLength(type)) return false;
    d->type = type;
    d->check = check;
    d->window = (b[1] >> 1) & 0x0F;
    d->response = (b[1] & 1) != 0;
    d->ns = b[2] & 0x3F;
    d->target = Get24(b, 3);
    d->body.assign(b.begin() + kHeader, b.begin() + static_cast<std::ptrdiff_t>(kHeader + body));
    return true;
}

// The id fills the first three bytes; the fourth stays zero to reach the 4-byte body.
Bytes RegisterCommandBody(uint32_t entity) {
    Bytes b(4, 0);
    Put24(b, 0, entity & 0xFFFFFF);
    return b;
}

uint32_t RegisterCommandEntity(const Unicast& d) { return d.body.size() >= 3 ? Get24(d.body, 0) : 0; }

Bytes RegisterResponseBody(bool registered) { return Bytes{static_cast<uint8_t>(registered ? 1 : 0)}; }

// After the SUFI come 1 manifest bit, 11 bits of block size and 20 bits of block count. Block size
// 165 (0x0A5) and 300 blocks (0x0012C) without a manifest give 0A 50 01 2C; the manifest flag
// turns 0A into 8A.
Bytes PutFileBody(const PutFile& p) {
    Bytes b(8, 0);
    Put32(b, 0, p.sufi);
    const uint32_t size = p.block_size & 0x7FF;
    const uint32_t blocks = p.blocks & 0xFFFFF;
    b[4] = static_cast<uint8_t>((p.manifest ? 0x80 : 0) | size >> 4);
    b[5] = static_cast<uint8_t>((size & 0x0F) << 4 | blocks >> 16);
    Put16(b, 6, blocks & 0xFFFF);
    return b;
}

// A short body gives a default PutFile with no error signal, so callers that care must check the
// length themselves.
PutFile ReadPutFile(const Unicast& d) {
    PutFile p;
    if (d.body.size() < 8) return p;
    p.sufi = Get32(d.body, 0);
    p.manifest = (d.body[4] & 0x80) != 0;
    p.block_size = static_cast<uint16_t>((d.body[4] & 0x7F) << 4 | d.body[5] >> 4);
    p.blocks = static_cast<uint32_t>(d.body[5] & 0x0F) << 16 | Get16(d.body, 6);
    return p;
}

Bytes SufiByteBody(uint32_t sufi, uint8_t value) {
    Bytes b(5, 0);
    Put32(b, 0, sufi);
    b[4] = value;
    return b;
}

// Returns 0 for a short body, which looks the same as a SUFI of 0.
uint32_t BodySufi(const Unicast& d) { return d.body.size() >= 4 ? Get32(d.body, 0) : 0; }

Status ReadStatus(const Unicast& d) {
    Status s;
    if (d.body.size() < 9) return s;
    s.active_sufi = Get32(d.body, 0);
    s.response_sufi = Get32(d.body, 4);
    s.code = d.body[8];
    return s;
}

// Bits 0x80 and 0x10 of the first byte stay clear, which is how DecodeBroadcast recognises a data
// block. The block number has 20 bits; higher ones are lost.
Bytes EncodeDataBlock(uint32_t block, uint32_t sufi, const Bytes& payload) {
    Bytes b(7, 0);
    b[0] = static_cast<uint8_t>((block >> 16) & 0x0F);
    Put16(b, 1, block & 0xFFFF);
    Put32(b, 3, sufi);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Packs two 20-bit numbers into 5 bytes, sharing the middle one: first 1 and last 3 give 00 00 10
// 00 03.
Bytes HoleEntry(const Range& r) {
    const uint32_t f = r.first & 0xFFFFF, l = r.last & 0xFFFFF;
    return Bytes{static_cast<uint8_t>(f >> 12), static_cast<uint8_t>(f >> 4),
                 static_cast<uint8_t>((f & 0x0F) << 4 | l >> 16), static_cast<uint8_t>(l >> 8),
                 static_cast<uint8_t>(l)};
}

namespace {
// The length must be at least 5 to hold the type byte and the SUFI; the caller fills in the rest.
Bytes Control(uint8_t type, uint32_t sufi, size_t length) {
    Bytes b(length, 0);
    b[0] = static_cast<uint8_t>(0x10 | type);
    Put32(b, 1, sufi);
    return b;
}
}  // namespace

// No ranges gives just the 5-byte head. Length is not limited here, so the caller must keep the
// list within a datagram.
Bytes EncodeHoleList(uint32_t sufi, const std::vector<Range>& ranges) {
    Bytes b = Control(kControlHoleList, sufi, 5);
    for (const Range& r : ranges) {
        const Bytes e = HoleEntry(r);
        b.insert(b.end(), e.begin(), e.end());
    }
    return b;
}

Bytes EncodeDone(uint32_t sufi, uint32_t transfer) {
    Bytes b = Control(kControlDone, sufi, 8);
    Put24(b, 5, transfer & 0xFFFFFF);
    return b;
}

// The transfer sits at the same offset as in Done, so the decoder reads both alike; the reason
// follows it.
Bytes EncodeAbort(uint32_t sufi, uint8_t reason, uint32_t transfer) {
    Bytes b = Control(kControlAbort, sufi, 9);
    Put24(b, 5, transfer & 0xFFFFFF);
    b[8] = reason;
    return b;
}

bool DecodeBroadcast(const Bytes& b, Broadcast* out) {
    // At least 5 bytes remain after this, enough for the SUFI of a hole list without another
    // check.
    if (b.size() <= 4 || (b[0] & 0x80) != 0 || (b[0] & 0x60) != 0) return false;
    Broadcast d;
    d.control = (b[0] & 0x10) != 0;
    if (!d.control) {
        if (b.size() < 7) return false;
        d.block = static_cast<uint32_t>(b[0] & 0x0F) << 16 | Get16(b, 1);
        d.sufi = Get32(b, 3);
        d.payload.assign(b.begin() + 7, b.end());
        *out = std::move(d);
        return true;
    }
    d.control_type = b[0] & 0x0F;
    switch (d.control_type) {
        case kControlHoleList:
            d.sufi = Get32(b, 1);
            // Takes whole 5-byte entries only: a 13-byte datagram yields one range and its last 3
            // bytes are ignored.
            for (size_t at = 5; at + 5 <= b.size(); at += 5) {
                d.holes.push_back({Get16(b, at) << 4 | b[at + 2] >> 4,
                                   static_cast<uint32_t>(b[at + 2] & 0x0F) << 16 | Get16(b, at + 3)});
            }
            break;
        case kControlDone:
        case kControlAbort:
            if (b.size() < (d.control_type == kControlDone ? 8u : 9u)) return false;
            d.sufi = Get32(b, 1);
            d.transfer = Get24(b, 5);
            if (d.control_type == kControlAbort) d.reason = b[8];
            break;
        default: return false;
    }
    *out = std::move(d);
    return true;
}

std::string DumpUnicast(const Unicast& d, size_t size) {
    return Format(size, "%s Ns=%u T=%06X %c %u s", TypeName(d.type), static_cast<unsigned>(d.ns),
                  static_cast<unsigned>(d.target), d.response ? 'R' : '-',
                  static_cast<unsigned>(WindowSeconds(d.window)));
}

std::string DumpBroadcast(const Broadcast& b, size_t size) {
    if (b.control) {
        switch (b.control_type) {
            case kControlHoleList: {
                std::string text = Format(size, "HoleList sufi=%08X ", static_cast<unsigned>(b.sufi));
                for (const Range& r : b.holes) {
                    const std::string e = Format(32, "(%d,%d),", static_cast<int>(r.first), static_cast<int>(r.last));
                    // The first test keeps size - 11 from wrapping. The list stops at the first
                    // range that does not fit, with no mark that it was cut.
                    if (size < 11 || text.size() + e.size() >= size - 11) break;
                    text += e;
                }
                return text;
            }
            case kControlDone: return Format(size, "Done sufi=0x%08X", static_cast<unsigned>(b.sufi));
            case kControlAbort:
                return Format(size, "Abort(%d) sufi=%08X", static_cast<int>(b.reason), static_cast<unsigned>(b.sufi));
            default: return Format(size, "unknown broadcast control");
        }
    }
    std::string text = Format(size, "Data[%d]: sufi=%08X, block=%d ", static_cast<int>(b.payload.size()),
                              static_cast<unsigned>(b.sufi), static_cast<int>(b.block));
    size_t shown = 0;
    for (; shown < b.payload.size(); ++shown) {
        // Each byte takes three characters, and the margin leaves room for the closing dots. With
        // size 124 and a 34-character head, 27 bytes are shown before "...".
        if (size < 6 || text.size() + 3 >= size - 6) break;
        text += Format(4, "%02X ", static_cast<unsigned>(b.payload[shown]));
    }
    if (shown < b.payload.size()) text += Format(size - text.size(), "...");
    return text;
}

std::string Dump(const Bytes& datagram, size_t size) {
    // The top bit alone picks the decoder, so a unicast datagram with a bad CRC is reported as
    // undecodable and not tried as a broadcast. An empty datagram takes the other branch and is
    // refused there.
    if (!datagram.empty() && (datagram[0] & 0x80) != 0) {
        Unicast d;
        if (Decode(datagram, &d)) return DumpUnicast(d, size);
    } else {
        Broadcast b;
        if (DecodeBroadcast(datagram, &b)) return DumpBroadcast(b, size);
    }
    return Format(size, "undecodable datagram (%u bytes)", static_cast<unsigned>(datagram.size()));
}

std::string LogLine(const std::string& prefix, const Bytes& datagram) {
    constexpr size_t kLine = 128, kKept = 125;
    // What is left of 128 after the prefix and its space, counting the terminating zero. A prefix
    // too long for that gets 1, which yields an empty dump and avoids wrapping.
    const size_t room = prefix.size() + 1 < kLine ? kLine - prefix.size() - 1 : 1;
    std::string line = prefix + " " + Dump(datagram, room);
    // A second, tighter cut: with a 4-character prefix the line could reach 127 characters, and a
    // long prefix is shortened here too.
    if (line.size() > kKept) line.resize(kKept);
    return line;
}

}  // namespace sim::otapwire
