// The IP side of the host computer on the dial-up link: IPv4 (RFC 791),
// UDP (RFC 768) and ICMP echo (RFC 792) over a sim::PppPeer, with its own
// checksums, written apart from the radio's IP stack so that each checks the
// other.
//
// Packets for the radio go out through the PPP peer (or any function given);
// packets from the radio come in through OnPacket. Echo-Requests are
// answered; UDP datagrams go to the function bound to their destination
// port; anything else (other protocols, unbound ports, bad checksums) is
// counted and kept for inspection.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace sim {

class PppPeer;

namespace ipwire {
using Bytes = std::vector<uint8_t>;
constexpr uint8_t kProtoIcmp = 1, kProtoUdp = 17;
// The Internet checksum (RFC 1071) of bytes, folded and complemented, over
// an initial 32-bit sum.
uint16_t Checksum(const uint8_t* bytes, size_t length, uint32_t sum = 0);
// A 20-byte IPv4 header (no options, DF clear, TTL 64) and the payload.
Bytes Ipv4(uint32_t source, uint32_t destination, uint8_t protocol, const Bytes& payload, uint16_t id = 0);
// A UDP datagram in IPv4 with its checksum over the pseudo-header.
Bytes Udp(uint32_t source, uint16_t source_port, uint32_t destination, uint16_t destination_port,
          const Bytes& payload, uint16_t id = 0);
// An ICMP echo request (type 8) or reply (type 0) in IPv4.
Bytes Echo(uint32_t source, uint32_t destination, uint8_t type, uint16_t ident, uint16_t sequence,
           const Bytes& data, uint16_t id = 0);

// A received IPv4 packet taken apart; valid is false for a bad header,
// checksum or length.
struct Ipv4Packet {
    bool valid = false;
    uint32_t source = 0, destination = 0;
    uint8_t protocol = 0;
    uint8_t ttl = 0;
    Bytes payload;
};
Ipv4Packet ParseIpv4(const Bytes& packet);
// The UDP header of an IPv4 packet's payload; false for a short datagram or
// a wrong checksum (a checksum of 0 is not checked).
struct UdpDatagram {
    uint16_t source_port = 0, destination_port = 0;
    Bytes payload;
};
bool ParseUdp(const Ipv4Packet& ip, UdpDatagram* out);
}  // namespace ipwire

class IpHost {
public:
    using Bytes = std::vector<uint8_t>;
    using SendFn = std::function<bool(const Bytes& packet)>;
    // source address, source port, payload
    using UdpFn = std::function<void(uint32_t, uint16_t, const Bytes&)>;
    struct EchoReply {
        uint32_t from;
        uint16_t ident, sequence;
        Bytes data;
    };
    struct IcmpError {
        uint32_t from;
        uint8_t type, code;
        Bytes quote;  // the IP header and first bytes of our packet
    };

    // address: the host's own IPv4 address (host order).
    IpHost(uint32_t address, SendFn send);
    // Over a PPP peer: packets go out with SendIp, the peer's received IP
    // packets come here; the address is the peer's once IPCP is up.
    explicit IpHost(PppPeer& ppp);

    void OnPacket(const Bytes& packet);

    void BindUdp(uint16_t port, UdpFn fn) { udp_[port] = std::move(fn); }
    bool SendUdp(uint32_t destination, uint16_t source_port, uint16_t destination_port, const Bytes& payload);
    bool Ping(uint32_t destination, uint16_t ident, uint16_t sequence, const Bytes& data);

    uint32_t address() const;
    const std::vector<EchoReply>& echo_replies() const { return echo_replies_; }
    const std::vector<IcmpError>& icmp_errors() const { return icmp_errors_; }
    const std::vector<Bytes>& unclaimed() const { return unclaimed_; }
    uint64_t bad_packets() const { return bad_; }
    uint64_t echo_requests_answered() const { return echo_answered_; }

private:
    bool Send(const Bytes& packet);

    uint32_t address_ = 0;
    PppPeer* ppp_ = nullptr;
    SendFn send_;
    uint16_t next_id_ = 1;
    std::map<uint16_t, UdpFn> udp_;
    std::vector<EchoReply> echo_replies_;
    std::vector<IcmpError> icmp_errors_;
    std::vector<Bytes> unclaimed_;
    uint64_t bad_ = 0, echo_answered_ = 0;
};

}  // namespace sim
