// Hand-written IPv4 packets for the network tests, and an independent
// checksum check of what the stack sends. Written from the RFCs, not from
// the stack, so that a fault in the stack's own checksum code shows.
#pragma once

#include <cstdint>
#include <vector>

namespace nettest {

constexpr uint8_t kProtoIcmp = 1;
constexpr uint8_t kProtoTcp = 6;
constexpr uint8_t kProtoUdp = 17;

constexpr uint32_t Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}

inline uint16_t Get16(const std::vector<uint8_t>& p, size_t at) {
    return static_cast<uint16_t>((p.at(at) << 8) | p.at(at + 1));
}
inline uint32_t Get32(const std::vector<uint8_t>& p, size_t at) {
    return (uint32_t{Get16(p, at)} << 16) | Get16(p, at + 2);
}
inline void Put16(std::vector<uint8_t>& p, size_t at, uint16_t v) {
    p.at(at) = static_cast<uint8_t>(v >> 8);
    p.at(at + 1) = static_cast<uint8_t>(v);
}
inline void Put32(std::vector<uint8_t>& p, size_t at, uint32_t v) {
    Put16(p, at, static_cast<uint16_t>(v >> 16));
    Put16(p, at + 2, static_cast<uint16_t>(v));
}

// One's-complement sum of 16-bit words (an odd last byte padded with 0).
inline uint32_t SumWords(const uint8_t* d, size_t n, uint32_t sum = 0) {
    for (size_t i = 0; i + 1 < n; i += 2) sum += (uint32_t{d[i]} << 8) | d[i + 1];
    if (n & 1) sum += uint32_t{d[n - 1]} << 8;
    return sum;
}
inline uint16_t Fold(uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

inline size_t HeaderLength(const std::vector<uint8_t>& p) { return size_t{p.at(0) & 0x0Fu} * 4; }

// Fills in the IP header checksum and the transport checksum (UDP, TCP or
// ICMP) of a complete packet.
inline void FixChecksums(std::vector<uint8_t>& p) {
    const size_t ihl = HeaderLength(p);
    Put16(p, 10, 0);
    Put16(p, 10, Fold(SumWords(p.data(), ihl)));
    const size_t total = Get16(p, 2);
    const size_t tl = total - ihl;
    const uint8_t proto = p.at(9);
    if (proto == kProtoIcmp) {
        Put16(p, ihl + 2, 0);
        Put16(p, ihl + 2, Fold(SumWords(p.data() + ihl, tl)));
        return;
    }
    const size_t at = ihl + (proto == kProtoUdp ? 6 : 16);
    if (proto != kProtoUdp && proto != kProtoTcp) return;
    Put16(p, at, 0);
    uint32_t sum = SumWords(p.data() + 12, 8);  // source and destination
    sum += proto;
    sum += static_cast<uint32_t>(tl);
    uint16_t c = Fold(SumWords(p.data() + ihl, tl, sum));
    if (proto == kProtoUdp && c == 0) c = 0xFFFF;
    Put16(p, at, c);
}

// True when the IP header checksum and the transport checksum are valid
// (a UDP checksum of 0 means none and is valid).
inline bool ChecksumsValid(const std::vector<uint8_t>& p) {
    if (p.size() < 20) return false;
    const size_t ihl = HeaderLength(p);
    const size_t total = Get16(p, 2);
    if (ihl < 20 || total < ihl || total > p.size()) return false;
    if (Fold(SumWords(p.data(), ihl)) != 0) return false;
    const size_t tl = total - ihl;
    const uint8_t proto = p.at(9);
    if (proto == kProtoIcmp) return Fold(SumWords(p.data() + ihl, tl)) == 0;
    if (proto == kProtoUdp && tl >= 8 && Get16(p, ihl + 6) == 0) return true;
    if (proto != kProtoUdp && proto != kProtoTcp) return true;
    uint32_t sum = SumWords(p.data() + 12, 8) + proto + static_cast<uint32_t>(tl);
    return Fold(SumWords(p.data() + ihl, tl, sum)) == 0;
}

struct IpFields {
    uint32_t src = 0;
    uint32_t dst = 0;
    uint8_t proto = kProtoUdp;
    uint8_t ttl = 64;
    bool dont_fragment = false;
    uint16_t id = 1;
};

// A packet with a 20-byte IP header around the given transport bytes.
inline std::vector<uint8_t> Ipv4(const IpFields& f, const std::vector<uint8_t>& transport) {
    std::vector<uint8_t> p(20 + transport.size());
    p[0] = 0x45;
    Put16(p, 2, static_cast<uint16_t>(p.size()));
    Put16(p, 4, f.id);
    Put16(p, 6, f.dont_fragment ? 0x4000 : 0);
    p[8] = f.ttl;
    p[9] = f.proto;
    Put32(p, 12, f.src);
    Put32(p, 16, f.dst);
    std::copy(transport.begin(), transport.end(), p.begin() + 20);
    FixChecksums(p);
    return p;
}

inline std::vector<uint8_t> Udp(uint32_t src, uint16_t sport, uint32_t dst, uint16_t dport,
                                const std::vector<uint8_t>& payload, uint8_t ttl = 64) {
    std::vector<uint8_t> t(8 + payload.size());
    Put16(t, 0, sport);
    Put16(t, 2, dport);
    Put16(t, 4, static_cast<uint16_t>(t.size()));
    std::copy(payload.begin(), payload.end(), t.begin() + 8);
    return Ipv4({src, dst, kProtoUdp, ttl}, t);
}

// A TCP segment with a 20-byte header; flags as in the header (0x02 SYN,
// 0x10 ACK, 0x04 RST, 0x01 FIN).
inline std::vector<uint8_t> Tcp(uint32_t src, uint16_t sport, uint32_t dst, uint16_t dport, uint8_t flags,
                                uint32_t seq = 1000, uint32_t ack = 0,
                                const std::vector<uint8_t>& payload = {}) {
    std::vector<uint8_t> t(20 + payload.size());
    Put16(t, 0, sport);
    Put16(t, 2, dport);
    Put32(t, 4, seq);
    Put32(t, 8, ack);
    t[12] = 0x50;
    t[13] = flags;
    Put16(t, 14, 2144);
    std::copy(payload.begin(), payload.end(), t.begin() + 20);
    return Ipv4({src, dst, kProtoTcp}, t);
}

// ICMP echo request (type 8) or reply (type 0).
inline std::vector<uint8_t> Echo(uint32_t src, uint32_t dst, uint16_t ident, uint16_t seq, uint8_t type = 8,
                                 uint8_t ttl = 64) {
    std::vector<uint8_t> t(16, 0xA5);
    t[0] = type;
    t[1] = 0;
    Put16(t, 4, ident);
    Put16(t, 6, seq);
    return Ipv4({src, dst, kProtoIcmp, ttl}, t);
}

// An ICMP error (type, code) from src to dst quoting the first 28 bytes
// (or fewer, when the offending packet is shorter) of an offending packet.
inline std::vector<uint8_t> IcmpError(uint32_t src, uint32_t dst, uint8_t type, uint8_t code,
                                      const std::vector<uint8_t>& offending, size_t quote = 28) {
    std::vector<uint8_t> t(8, 0);
    t[0] = type;
    t[1] = code;
    t.insert(t.end(), offending.begin(), offending.begin() + std::min(quote, offending.size()));
    return Ipv4({src, dst, kProtoIcmp}, t);
}

}  // namespace nettest
