// The IP stack in tests: a fresh start of the stack for each test boot, a
// test interface that records what the stack sends through it (the inside
// link of a computer, or any other network), and packets injected as if
// received. Needs the stack's headers (the test folder is listed in
// RADIO_LWIP_TEST_DIRS).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lwip/init.h"
#include "lwip/ip4.h"
#include "lwip/ip4_addr.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"

#include "net/ipif.h"
#include "net/ipstack.h"
#include "tests/net/net_packets.h"

namespace nettest {

using Packet = std::vector<uint8_t>;

inline ip4_addr_t Addr(uint32_t value) {
    ip4_addr_t a;
    ip4_addr_set_u32(&a, lwip_htonl(value));
    return a;
}

// The stack as at start-up: no interfaces, empty pools, forwarding on,
// pings answered. Interfaces of an earlier test boot are forgotten.
inline void StartStack() {
    netif_list = nullptr;
    netif_default = nullptr;
    lwip_init();
    IPLINK_Init();
    ip_set_forwarding(1);
    icmp_set_echo_enabled(1);
}

// The stack's interface list and the radio interfaces forgotten at the end
// of every test of a program that uses this helper: a test boot's
// interfaces (and a fatal stop's half-done set-up) never reach the next
// test, whatever fixture that one uses.
class StackForgetter : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        netif_list = nullptr;
        netif_default = nullptr;
        IPLINK_Init();
    }
};
inline const bool kStackForgetterInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new StackForgetter);
    return true;
}();

// A single-piece stack buffer with the bytes.
inline pbuf* Buffer(const Packet& bytes) {
    pbuf* p = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(bytes.size()), PBUF_RAM);
    if (p != nullptr) pbuf_take(p, bytes.data(), static_cast<u16_t>(bytes.size()));
    return p;
}

inline Packet Bytes(const pbuf* p) {
    Packet b(p->tot_len);
    pbuf_copy_partial(p, b.data(), p->tot_len, 0);
    return b;
}

// A test interface of the stack. As the inside link it has a point-to-point
// form: its own address, netmask 255.255.255.255 and the peer (the
// computer) as gateway.
struct Wire {
    netif nif{};
    std::vector<Packet> sent;

    static err_t Output(netif* n, pbuf* p, const ip4_addr_t*) {
        static_cast<Wire*>(n->state)->sent.push_back(Bytes(p));
        return ERR_OK;
    }
    static err_t Init(netif* n) {
        n->output = Output;
        n->mtu = 1500;
        n->flags = NETIF_FLAG_LINK_UP;
        return ERR_OK;
    }

    // name: two letters ("pp" for the dial-up link).
    void Add(uint32_t address, uint32_t netmask, uint32_t gateway, const char* name = "pp") {
        const ip4_addr_t a = Addr(address), m = Addr(netmask), g = Addr(gateway);
        netif_add(&nif, &a, &m, &g, this, Init, ip4_input);
        nif.name[0] = name[0];
        nif.name[1] = name[1];
        netif_set_up(&nif);
    }
    void Remove() { netif_remove(&nif); }
    // A packet arrives on this interface.
    void Inject(const Packet& bytes) {
        pbuf* p = Buffer(bytes);
        if (p != nullptr) nif.input(p, &nif);
    }
    std::vector<Packet> Take() { return std::exchange(sent, {}); }
};

// A packet arrives on radio interface `index`.
inline void InjectRadio(uint16_t index, const Packet& bytes) { IPLINK_Input(index, Buffer(bytes)); }

// Fields of a sent packet.
inline uint8_t Proto(const Packet& p) { return p.at(9); }
inline uint32_t Src(const Packet& p) { return Get32(p, 12); }
inline uint32_t Dst(const Packet& p) { return Get32(p, 16); }
// ICMP type and code as type << 8 | code (0xFFFF when not ICMP).
inline uint16_t IcmpTypeCode(const Packet& p) {
    if (p.size() < 22 || Proto(p) != kProtoIcmp) return 0xFFFF;
    const size_t at = HeaderLength(p);
    return static_cast<uint16_t>(p.at(at) << 8 | p.at(at + 1));
}
// The packet an ICMP error quotes (its first bytes).
inline Packet Quoted(const Packet& p) { return Packet(p.begin() + static_cast<long>(HeaderLength(p)) + 8, p.end()); }

}  // namespace nettest
