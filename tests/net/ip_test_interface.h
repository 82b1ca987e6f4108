// A test interface of the IP stack: packets written with net_packets.h are
// handed to the stack's input as if they arrived on it, and every packet
// the stack sends out of it is kept. A small TCP peer drives connections
// to the radio's listening sockets over such an interface.
//
// Usable from any test, benchmark or fuzz target that sees the stack's
// headers (tests: RADIO_LWIP_TEST_DIRS in cmake/lwip.cmake; others link
// lwip_headers). The stack's work runs in the caller's context, as the
// tests run the "CP task" by hand.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lwip/ip4.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "tests/net/net_packets.h"

namespace nettest {

class TestInterface {
public:
    TestInterface() = default;
    TestInterface(const TestInterface&) = delete;
    TestInterface& operator=(const TestInterface&) = delete;
    ~TestInterface() { Remove(); }

    // Adds the interface, up, with address and netmask (first dotted number
    // in the most significant byte); as the default route when asked.
    void Add(uint32_t address, uint32_t netmask = Ip(255, 255, 255, 0), bool as_default = false,
             uint16_t mtu = 1500) {
        ip4_addr_t a, m, gw;
        ip4_addr_set_u32(&a, lwip_htonl(address));
        ip4_addr_set_u32(&m, lwip_htonl(netmask));
        ip4_addr_set_zero(&gw);
        mtu_ = mtu;
        netif_add(&netif_, &a, &m, &gw, this, &Init, &ip4_input);
        netif_set_up(&netif_);
        netif_set_link_up(&netif_);
        if (as_default) netif_set_default(&netif_);
    }

    void SetUp(bool up) {
        if (up) {
            netif_set_up(&netif_);
        } else {
            netif_set_down(&netif_);
        }
    }

    // Takes the interface out of the stack when it is still there.
    void Remove() {
        netif* n;
        NETIF_FOREACH(n) {
            if (n == &netif_) {
                netif_remove(&netif_);
                return;
            }
        }
    }

    // Hands a packet to the stack's input on this interface.
    void Inject(const std::vector<uint8_t>& packet) {
        pbuf* p = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(packet.size()), PBUF_POOL);
        if (p == nullptr) return;
        pbuf_take(p, packet.data(), static_cast<u16_t>(packet.size()));
        if (netif_.input(p, &netif_) != ERR_OK) pbuf_free(p);
    }

    std::vector<std::vector<uint8_t>> sent;  // every packet sent out, oldest first
    netif* stack_netif() { return &netif_; }

private:
    static err_t Init(netif* n) {
        auto* self = static_cast<TestInterface*>(n->state);
        n->name[0] = 't';
        n->name[1] = 'i';
        n->mtu = self->mtu_;
        n->output = &Output;
        return ERR_OK;
    }
    static err_t Output(netif* n, pbuf* p, const ip4_addr_t*) {
        auto* self = static_cast<TestInterface*>(n->state);
        std::vector<uint8_t> bytes(p->tot_len);
        pbuf_copy_partial(p, bytes.data(), p->tot_len, 0);
        self->sent.push_back(std::move(bytes));
        return ERR_OK;
    }

    netif netif_{};
    uint16_t mtu_ = 1500;
};

// Fields of a sent packet (IPv4 with its header length; UDP or TCP).
inline uint32_t SourceOf(const std::vector<uint8_t>& p) { return Get32(p, 12); }
inline uint32_t DestinationOf(const std::vector<uint8_t>& p) { return Get32(p, 16); }
inline uint16_t SourcePortOf(const std::vector<uint8_t>& p) { return Get16(p, HeaderLength(p)); }
inline uint16_t DestinationPortOf(const std::vector<uint8_t>& p) { return Get16(p, HeaderLength(p) + 2); }
inline uint32_t TcpSeqOf(const std::vector<uint8_t>& p) { return Get32(p, HeaderLength(p) + 4); }
inline uint32_t TcpAckOf(const std::vector<uint8_t>& p) { return Get32(p, HeaderLength(p) + 8); }
inline uint8_t TcpFlagsOf(const std::vector<uint8_t>& p) { return p.at(HeaderLength(p) + 13); }
inline uint16_t TcpWindowOf(const std::vector<uint8_t>& p) { return Get16(p, HeaderLength(p) + 14); }
inline std::string PayloadOf(const std::vector<uint8_t>& p) {
    const size_t ihl = HeaderLength(p);
    const size_t total = Get16(p, 2);
    size_t at = ihl;
    if (p.at(9) == kProtoUdp) at += 8;
    if (p.at(9) == kProtoTcp) at += size_t{static_cast<uint8_t>(p.at(ihl + 12) >> 4)} * 4;
    return at >= total ? std::string() : std::string(p.begin() + static_cast<long>(at), p.begin() + static_cast<long>(total));
}

constexpr uint8_t kFin = 0x01, kSyn = 0x02, kRst = 0x04, kPsh = 0x08, kAck = 0x10;

// The remote end of one TCP connection to the radio, over a test interface.
struct TcpPeer {
    TestInterface* via;
    uint32_t address;  // the peer's
    uint16_t port;
    uint32_t radio;  // the radio's address and port
    uint16_t radio_port;
    uint32_t seq = 1000;  // next sequence number the peer sends
    uint32_t ack = 0;     // next sequence number the peer expects

    // The last packet the radio sent to this peer, or null.
    const std::vector<uint8_t>* Last() const {
        for (auto it = via->sent.rbegin(); it != via->sent.rend(); ++it) {
            if (it->at(9) == kProtoTcp && DestinationOf(*it) == address && DestinationPortOf(*it) == port) return &*it;
        }
        return nullptr;
    }
    void Send(uint8_t flags, const std::string& data = {}) {
        via->Inject(Tcp(address, port, radio, radio_port, flags, seq, ack, std::vector<uint8_t>(data.begin(), data.end())));
        seq += static_cast<uint32_t>(data.size()) + ((flags & (kSyn | kFin)) != 0 ? 1 : 0);
    }
    // SYN, the radio's SYN-ACK, ACK: true when the handshake went through.
    bool Connect() {
        const size_t before = via->sent.size();
        Send(kSyn);
        const std::vector<uint8_t>* answer = Last();
        if (via->sent.size() == before || answer == nullptr || TcpFlagsOf(*answer) != (kSyn | kAck)) return false;
        ack = TcpSeqOf(*answer) + 1;
        Send(kAck);
        return true;
    }
    // Acknowledges everything the radio has sent so far.
    void AckAll() {
        if (const std::vector<uint8_t>* last = Last()) {
            ack = TcpSeqOf(*last) + static_cast<uint32_t>(PayloadOf(*last).size()) +
                  ((TcpFlagsOf(*last) & (kSyn | kFin)) != 0 ? 1 : 0);
        }
        Send(kAck);
    }
};

}  // namespace nettest
