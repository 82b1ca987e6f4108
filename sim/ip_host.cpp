// IPv4, UDP and ICMP echo of the host computer on the dial-up link.
#include "sim/ip_host.h"

#include "sim/ppp_peer.h"

namespace sim {
namespace ipwire {

namespace {
// Builds and parses IPv4, UDP and ICMP echo packets byte by byte, and runs a small host on top of
// them. Outgoing data is wrapped by the ipwire builders, transport header first and IPv4 header
// around it, and leaves through send_. Incoming packets enter at OnPacket, which parses them and
// then answers, stores, counts or passes them to a bound UDP function. Addresses and ports are
// plain integers in memory and become high byte first only in the packet bytes.
void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    Put16(b, at, static_cast<uint16_t>(v >> 16));
    Put16(b, at + 2, static_cast<uint16_t>(v));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Get32(const uint8_t* p) { return static_cast<uint32_t>(Get16(p)) << 16 | Get16(p + 2); }

// Adds 16-bit words high byte first without folding; the carries collect in the upper half of the
// 32-bit sum. An odd last byte counts as the high half of a word padded with zero: 12 34 56 (hex)
// gives 0x1234 + 0x5600 = 0x6834.
uint32_t Sum(const uint8_t* bytes, size_t length, uint32_t sum) {
    for (size_t i = 0; i + 1 < length; i += 2) sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    if (length & 1) sum += static_cast<uint32_t>(bytes[length - 1] << 8);
    return sum;
}

// The UDP pseudo-header's sum: addresses, protocol, UDP length.
uint32_t PseudoSum(uint32_t source, uint32_t destination, uint16_t udp_length) {
    return (source >> 16) + (source & 0xFFFF) + (destination >> 16) + (destination & 0xFFFF) + kProtoUdp +
           udp_length;
}
}  // namespace

// Folding repeats because adding the carry can carry again: 0x1FFFF becomes 0x10000, then 1, and
// the result is 0xFFFE. Run over data that already holds its correct checksum, the sum folds to
// 0xFFFF and the result is 0, which is what the parsers test for.
uint16_t Checksum(const uint8_t* bytes, size_t length, uint32_t sum) {
    sum = Sum(bytes, length, sum);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

Bytes Ipv4(uint32_t source, uint32_t destination, uint8_t protocol, const Bytes& payload, uint16_t id) {
    // The vector starts zeroed, so fields not written below, such as the fragment word, stay 0.
    Bytes p(20);
    // Version 4 and a header of 5 words, 5 * 4 = 20 bytes.
    p[0] = 0x45;
    Put16(p, 2, static_cast<uint16_t>(20 + payload.size()));
    Put16(p, 4, id);
    p[8] = 64;
    p[9] = protocol;
    Put32(p, 12, source);
    Put32(p, 16, destination);
    // Computed last, once the other header fields are in place and while bytes 10 and 11 are still
    // 0.
    Put16(p, 10, Checksum(p.data(), 20));
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

Bytes Udp(uint32_t source, uint16_t source_port, uint32_t destination, uint16_t destination_port,
          const Bytes& payload, uint16_t id) {
    const auto length = static_cast<uint16_t>(8 + payload.size());
    Bytes u(8);
    Put16(u, 0, source_port);
    Put16(u, 2, destination_port);
    Put16(u, 4, length);
    u.insert(u.end(), payload.begin(), payload.end());
    uint16_t c = Checksum(u.data(), u.size(), PseudoSum(source, destination, length));
    // The swap keeps the datagram valid: 0xFFFF added to a sum of 0xFFFF folds back to 0xFFFF.
    if (c == 0) c = 0xFFFF;  // 0 means "no checksum"
    Put16(u, 6, c);
    return Ipv4(source, destination, kProtoUdp, u, id);
}

Bytes Echo(uint32_t source, uint32_t destination, uint8_t type, uint16_t ident, uint16_t sequence,
           const Bytes& data, uint16_t id) {
    Bytes m(8);
    m[0] = type;
    Put16(m, 4, ident);
    Put16(m, 6, sequence);
    m.insert(m.end(), data.begin(), data.end());
    // The ICMP checksum covers header and data but no pseudo-header, unlike UDP's. The code byte
    // stays 0.
    Put16(m, 2, Checksum(m.data(), m.size()));
    return Ipv4(source, destination, kProtoIcmp, m, id);
}

// Each failed check returns out with valid still false. The fragment mask 0x3FFF covers the
// more-fragments bit and the offset, so a packet with only don't-fragment set passes.
Ipv4Packet ParseIpv4(const Bytes& packet) {
    Ipv4Packet out;
    if (packet.size() < 20 || (packet[0] >> 4) != 4) return out;
    const size_t header = static_cast<size_t>(packet[0] & 0x0F) * 4;
    const size_t total = Get16(&packet[2]);
    // These bounds must hold before the checksum reads header bytes and the payload is cut out.
    // Bytes beyond the total length are tolerated and dropped; options (a first byte of 0x46 means
    // 24 bytes) are skipped.
    if (header < 20 || total < header || total > packet.size()) return out;
    if (Checksum(packet.data(), header) != 0) return out;
    // Fragments are not reassembled here: the radio sends none this small.
    if ((Get16(&packet[6]) & 0x3FFF) != 0) return out;
    out.ttl = packet[8];
    out.protocol = packet[9];
    out.source = Get32(&packet[12]);
    out.destination = Get32(&packet[16]);
    out.payload.assign(packet.begin() + static_cast<long>(header), packet.begin() + static_cast<long>(total));
    out.valid = true;
    return out;
}

bool ParseUdp(const Ipv4Packet& ip, UdpDatagram* out) {
    const Bytes& u = ip.payload;
    if (!ip.valid || ip.protocol != kProtoUdp || u.size() < 8) return false;
    const uint16_t length = Get16(&u[4]);
    // The UDP length may be shorter than the IP payload; the checksum and the copied payload then
    // stop at that length.
    if (length < 8 || length > u.size()) return false;
    if (Get16(&u[6]) != 0 && Checksum(u.data(), length, PseudoSum(ip.source, ip.destination, length)) != 0)
        return false;
    out->source_port = Get16(&u[0]);
    out->destination_port = Get16(&u[2]);
    out->payload.assign(u.begin() + 8, u.begin() + length);
    return true;
}

}  // namespace ipwire

IpHost::IpHost(uint32_t address, SendFn send) : address_(address), send_(std::move(send)) {}

// Both functions capture this object's address and ppp_ is a plain pointer, so the peer must
// outlive any sending, and this object must stay in place while the peer can still deliver
// packets.
IpHost::IpHost(PppPeer& ppp) : ppp_(&ppp) {
    send_ = [this](const Bytes& p) { return ppp_->SendIp(p); };
    ppp.OnIp([this](const std::vector<uint8_t>& p) { OnPacket(p); });
}

// Over PPP the address is asked for at each use, since the peer may not know it yet at
// construction.
uint32_t IpHost::address() const { return ppp_ ? ppp_->local_address() : address_; }

bool IpHost::Send(const Bytes& packet) { return send_ && send_(packet); }

bool IpHost::SendUdp(uint32_t destination, uint16_t source_port, uint16_t destination_port, const Bytes& payload) {
    // next_id_ is shared by datagrams, pings and echo answers; it advances even when sending fails
    // and wraps from 65535 to 0.
    return Send(ipwire::Udp(address(), source_port, destination, destination_port, payload, next_id_++));
}

bool IpHost::Ping(uint32_t destination, uint16_t ident, uint16_t sequence, const Bytes& data) {
    return Send(ipwire::Echo(address(), destination, 8, ident, sequence, data, next_id_++));
}

void IpHost::OnPacket(const Bytes& packet) {
    const ipwire::Ipv4Packet ip = ipwire::ParseIpv4(packet);
    if (!ip.valid) {
        ++bad_;
        return;
    }
    if (ip.protocol == ipwire::kProtoIcmp) {
        const Bytes& m = ip.payload;
        // The size test also makes the reads of m[0] to m[7] and the copy from byte 8 valid.
        if (m.size() < 8 || ipwire::Checksum(m.data(), m.size()) != 0) {
            ++bad_;
            return;
        }
        const uint16_t ident = static_cast<uint16_t>(m[4] << 8 | m[5]);
        const uint16_t sequence = static_cast<uint16_t>(m[6] << 8 | m[7]);
        const Bytes data(m.begin() + 8, m.end());
        switch (m[0]) {
        case 0:
            // Replies are stored without being matched to a Ping; the caller compares ident and
            // sequence.
            echo_replies_.push_back({ip.source, ident, sequence, data});
            return;
        case 8:
            ++echo_answered_;
            // The reply returns the request's ident, sequence and data unchanged to its sender, so
            // the other side can match it.
            Send(ipwire::Echo(address(), ip.source, 0, ident, sequence, data, next_id_++));
            return;
        case 3:
        case 4:
        case 5:
        case 11:
        case 12:
            // Destination unreachable, source quench, redirect, time exceeded and parameter
            // problem share this layout: the quoted packet starts at byte 8.
            icmp_errors_.push_back({ip.source, m[0], m[1], data});
            return;
        default:
            unclaimed_.push_back(packet);
            return;
        }
    }
    ipwire::UdpDatagram udp;
    if (ip.protocol == ipwire::kProtoUdp) {
        if (!ipwire::ParseUdp(ip, &udp)) {
            ++bad_;
            return;
        }
        auto it = udp_.find(udp.destination_port);
        if (it != udp_.end()) {
            // The bound function runs before OnPacket returns and gets a reference to a local
            // payload, so it must copy what it wants to keep.
            it->second(ip.source, udp.source_port, udp.payload);
            return;
        }
    }
    // Reached by valid UDP for an unbound port and by protocols other than ICMP and UDP; the whole
    // packet is kept, IP header included.
    unclaimed_.push_back(packet);
}

}  // namespace sim
