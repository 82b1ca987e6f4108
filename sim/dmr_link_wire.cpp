// The far end's codec of the external link's messages (see the header).
#include "sim/dmr_link_wire.h"

#include <algorithm>

namespace sim {

namespace {

// The bytes of one voice block, and below it the most data bytes one message carries.
constexpr size_t kBlock = 9;
constexpr size_t kPayload = 24;

// Bit-field access, bit 0 the most significant bit of byte 0.
void PutBits(std::vector<uint8_t>& m, uint32_t bit, uint32_t width, uint32_t value) {
    // Writes the field from its top bit down and drops value bits above width. It only sets bits,
    // so the field must still be zero, as Message leaves it.
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t b = bit + i;
        const bool one = (value >> (width - 1 - i)) & 1;
        // Bit 36, for example, is byte 4 with mask 0x80 >> 4 = 0x08.
        if (one) m[b / 8] |= static_cast<uint8_t>(0x80 >> (b % 8));
    }
}
// Does not check the message's size; callers do that before reading. Bit 16 with width 24 reads
// bytes 2 to 4.
uint32_t GetBits(const std::vector<uint8_t>& m, uint32_t bit, uint32_t width) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t b = bit + i;
        v = v << 1 | ((m[b / 8] >> (7 - b % 8)) & 1);
    }
    return v;
}

// Whole-byte big-endian access to the records, whose fields start on byte boundaries, unlike some
// of the messages' fields.
uint32_t Get(const std::vector<uint8_t>& r, size_t at, size_t bytes) {
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v = v << 8 | r[at + i];
    return v;
}
void Put(std::vector<uint8_t>& r, size_t at, size_t bytes, uint32_t v) {
    for (size_t i = 0; i < bytes; ++i) r[at + i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}

// Byte 1 holds the length of the whole message, these two head bytes included. It must fit one
// byte; the longest built here is 7 + 24 = 31.
std::vector<uint8_t> Message(uint8_t type, size_t length) {
    std::vector<uint8_t> m(length, 0);
    m[0] = type;
    m[1] = static_cast<uint8_t>(length);
    return m;
}

// The address and value that open every message the radio sends.
void DecodeHead(const std::vector<uint8_t>& m, std::vector<uint8_t>& r) {
    // Message bytes 2 to 4 widen to four record bytes, so r[0] is always 0; bytes 5 and 6 go to
    // r[4] and r[5]. Needs a message of at least 7 bytes and a record of at least 6.
    Put(r, 0, 4, GetBits(m, 16, 24));
    Put(r, 4, 2, GetBits(m, 40, 16));
}

}  // namespace

// Turns a body image of the peer into a message. A body whose size is not exactly that of its
// type, or an unknown type, gives an empty vector.
std::vector<uint8_t> DmrLinkWireEncode(uint8_t type, const std::vector<uint8_t>& r) {
    switch (type) {
        case 3: {
            // The message has no place for r[3]: 2 head bytes, 2 of word, 1 of code and 2 of level
            // make 7.
            if (r.size() != 6) return {};
            std::vector<uint8_t> m = Message(3, 7);
            PutBits(m, 16, 16, Get(r, 0, 2));
            PutBits(m, 32, 8, r[2]);
            PutBits(m, 40, 16, Get(r, 4, 2));
            return m;
        }
        case 6:
        case 7: {
            if (r.size() != 13) return {};
            std::vector<uint8_t> m = Message(type, 15);
            PutBits(m, 16, 16, Get(r, 0, 2));
            PutBits(m, 32, 16, Get(r, 2, 2));
            std::copy(r.begin() + 4, r.begin() + 4 + kBlock, m.begin() + 6);
            return m;
        }
        case 9: {
            if (r.size() != 33) return {};
            // The body has a fixed size but the message does not: only the n bytes in use are
            // sent, and the far end learns n from the message's length.
            const size_t n = std::min<size_t>(r[32], kPayload);
            std::vector<uint8_t> m = Message(9, 7 + n);
            PutBits(m, 16, 16, Get(r, 0, 2));
            // Four fields share byte 4: link type 6, rate 2, more 1 and error 0 pack as 0110 10 1
            // 0, or 0x6A.
            PutBits(m, 32, 4, r[2]);
            PutBits(m, 36, 2, r[3]);
            PutBits(m, 38, 1, r[4]);
            PutBits(m, 39, 1, r[5]);
            PutBits(m, 40, 16, Get(r, 6, 2));
            std::copy(r.begin() + 8, r.begin() + 8 + static_cast<std::ptrdiff_t>(n), m.begin() + 7);
            return m;
        }
        default: return {};
    }
}

// Builds the record image that DmrLinkPeer::OnRecord reads. The outputs hold a result only when it
// returns true; type may already be set on a false return.
bool DmrLinkWireDecode(const std::vector<uint8_t>& m, uint8_t* type, std::vector<uint8_t>* out) {
    // The length byte must equal the bytes received, so a line that lost or gained whole bytes is
    // refused.
    if (m.size() < 2 || m[1] != m.size()) return false;
    *type = m[0];
    std::vector<uint8_t>& r = *out;
    switch (m[0]) {
        case 1:
            if (m.size() < 8) return false;
            r.assign(8, 0);
            DecodeHead(m, r);
            // Byte 7 holds two 4-bit fields: 0x25 gives r[6] = 2 and r[7] = 5.
            r[6] = static_cast<uint8_t>(GetBits(m, 56, 4));
            r[7] = static_cast<uint8_t>(GetBits(m, 60, 4));
            return true;
        case 2:
        case 5:
            if (m.size() < 7) return false;
            r.assign(6, 0);
            DecodeHead(m, r);
            return true;
        case 4: {
            if (m.size() < 9) return false;
            // Zero-filled, so a voice block that is not copied below reads as zeros.
            r.assign(28, 0);
            DecodeHead(m, r);
            r[8] = static_cast<uint8_t>(GetBits(m, 56, 4));
            // The two lowest bits of byte 7 tell which of the two blocks are present.
            r[6] = static_cast<uint8_t>(GetBits(m, 62, 1));
            r[7] = static_cast<uint8_t>(GetBits(m, 63, 1));
            r[9] = static_cast<uint8_t>(GetBits(m, 64, 8));
            // Each block keeps its place: bytes 9..17 and 18..26.
            if (r[6] != 0 && m.size() >= 18) std::copy(m.begin() + 9, m.begin() + 18, r.begin() + 10);
            // The size test keeps the copy inside the message when the flag is set but the bytes
            // are not there.
            if (r[7] != 0 && m.size() >= 27) std::copy(m.begin() + 18, m.begin() + 27, r.begin() + 19);
            return true;
        }
        case 8: {
            // 13 head bytes plus at most 24 of data. The upper bound keeps the copy below within
            // r[21] to r[44], clear of the length at r[45].
            if (m.size() < 13 || m.size() > 13 + kPayload) return false;
            r.assign(48, 0);
            DecodeHead(m, r);
            r[6] = static_cast<uint8_t>(GetBits(m, 56, 4));
            r[7] = static_cast<uint8_t>(GetBits(m, 60, 4));
            // The flags and rate of byte 8 land in a different order in the record: 0x1A, or 0001
            // 1010, gives confirmed 1, rate 2, r[11] = 1 and r[12] = 0.
            r[8] = static_cast<uint8_t>(GetBits(m, 66, 1));
            r[9] = static_cast<uint8_t>(GetBits(m, 68, 2));   // rate code
            r[10] = static_cast<uint8_t>(GetBits(m, 67, 1));  // confirmed
            r[11] = static_cast<uint8_t>(GetBits(m, 70, 1));
            r[12] = static_cast<uint8_t>(GetBits(m, 71, 1));
            Put(r, 16, 4, GetBits(m, 72, 24));
            r[20] = static_cast<uint8_t>(GetBits(m, 96, 8));
            const size_t n = m.size() - 13;
            std::copy(m.begin() + 13, m.end(), r.begin() + 21);
            // The data length is not a field of the message; it is what remains after the 13 head
            // bytes.
            r[45] = static_cast<uint8_t>(n);
            return true;
        }
        default: return false;
    }
}

// Two lower-case digits a byte, closed by CR: bytes 03 07 become "0307" and CR.
std::string DmrLinkWireLine(const std::vector<uint8_t>& message) {
    static const char kHex[] = "0123456789abcdef";
    std::string line;
    for (uint8_t b : message) {
        line += kHex[b >> 4];
        line += kHex[b & 15];
    }
    line += '\r';
    return line;
}

// digits_ and bad_ live on between calls, so a line split over two reads is joined. Returns the
// messages completed by this call, in order.
std::vector<std::vector<uint8_t>> DmrLinkLineReader::Feed(const uint8_t* bytes, size_t count) {
    std::vector<std::vector<uint8_t>> out;
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < count; ++i) {
        const char c = static_cast<char>(bytes[i]);
        // Either character ends a line. An empty line, an odd number of digits or a stray
        // character yields no message.
        if (c == '\r' || c == '#') {
            if (!bad_ && !digits_.empty() && digits_.size() % 2 == 0) {
                std::vector<uint8_t> m;
                for (size_t k = 0; k < digits_.size(); k += 2) {
                    m.push_back(static_cast<uint8_t>(digit(digits_[k]) << 4 | digit(digits_[k + 1])));
                }
                out.push_back(std::move(m));
            }
            // Cleared after dropped lines too, so one bad line does not spoil the next.
            digits_.clear();
            bad_ = false;
        } else if (digit(c) >= 0) {
            digits_ += c;
        } else if (c != '\n') {
            // Line feeds are skipped, so lines ending in CR LF also work; any other character that
            // is not a hex digit spoils the line up to its end.
            bad_ = true;
        }
    }
    return out;
}

}  // namespace sim
