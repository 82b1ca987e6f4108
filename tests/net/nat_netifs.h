// Two stack interfaces for the NAT tests, the fuzz target and the
// benchmark: "x0", the outside radio interface (10.0.0.1, netmask 0, as
// the radio interfaces are), and "pp", the inside point-to-point link to
// the computer (192.168.7.1, its peer 192.168.7.2 as gateway, as the PPP
// link is set up). What the stack sends through either is captured.
// Packets go in and out of the NAT as stack buffers.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "lwip/init.h"
#include "lwip/ip4_addr.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"

#include "net/ipnat.h"
#include "tests/net/net_packets.h"

namespace nattest {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kOutside = nettest::Ip(10, 0, 0, 1);    // x0's address
constexpr uint32_t kInsideIf = nettest::Ip(192, 168, 7, 1);
constexpr uint32_t kHost = nettest::Ip(192, 168, 7, 2);    // the computer
constexpr uint32_t kPeer = nettest::Ip(198, 51, 100, 7);
constexpr uint32_t kPeer2 = nettest::Ip(198, 51, 100, 8);

struct Captured {
    const netif* itf;
    Bytes bytes;
};
inline std::vector<Captured>& Sent() {
    static std::vector<Captured> sent;
    return sent;
}

inline Bytes Flatten(const pbuf* p) {
    Bytes b(p->tot_len);
    pbuf_copy_partial(p, b.data(), p->tot_len, 0);
    return b;
}

inline err_t CaptureOutput(netif* itf, pbuf* p, const ip4_addr_t*) {
    Sent().push_back({itf, Flatten(p)});
    return ERR_OK;
}

inline err_t InitNetif(netif* itf) {
    itf->output = CaptureOutput;
    itf->mtu = 1500;
    itf->flags = NETIF_FLAG_LINK_UP;
    return ERR_OK;
}

inline ip4_addr_t Addr(uint32_t host_order) {
    ip4_addr_t a;
    ip4_addr_set_u32(&a, lwip_htonl(host_order));
    return a;
}

struct Netifs {
    netif x0{};
    netif in{};

    // Starts the stack and adds both interfaces, up; the inside one first,
    // as when the dial-up link comes before the bearer.
    void Add() {
        lwip_init();
        Sent().clear();
        ip4_addr_t a = Addr(kInsideIf), m = Addr(0xFFFFFFFF), g = Addr(kHost);
        netif_add(&in, &a, &m, &g, nullptr, InitNetif, netif_input);
        in.name[0] = 'p';
        in.name[1] = 'p';
        a = Addr(kOutside);
        m = Addr(0);
        g = Addr(0);
        netif_add(&x0, &a, &m, &g, nullptr, InitNetif, netif_input);
        x0.name[0] = 'x';
        x0.name[1] = '0';
        netif_set_up(&in);
        netif_set_up(&x0);
    }
    void Remove() {
        ipnat_remove(&x0);
        netif_remove(&x0);
        netif_remove(&in);
    }
};

// A stack buffer holding the bytes, from the stack's pool as a link's
// receive path takes it; split > 0 puts them in a chain whose first buffer
// holds only the first `split` bytes.
inline pbuf* ToPbuf(const Bytes& b, size_t split = 0) {
    if (split == 0 || split >= b.size()) {
        pbuf* p = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(b.size()), PBUF_POOL);
        if (p != nullptr) pbuf_take(p, b.data(), static_cast<u16_t>(b.size()));
        return p;
    }
    pbuf* head = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(split), PBUF_POOL);
    pbuf* tail = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(b.size() - split), PBUF_POOL);
    if (head == nullptr || tail == nullptr || head->next != nullptr) {
        if (head != nullptr) pbuf_free(head);
        if (tail != nullptr) pbuf_free(tail);
        return nullptr;
    }
    pbuf_cat(head, tail);
    pbuf_take(head, b.data(), static_cast<u16_t>(b.size()));
    return head;
}

// One pass of a packet through ipnat_input_trans or ipnat_output_trans;
// the packet's bytes afterwards replace `b`. Returns the NAT's answer.
inline int Through(bool outgoing, netif* itf, Bytes& b, size_t split = 0) {
    pbuf* p = ToPbuf(b, split);
    if (p == nullptr) return -1;
    const int r = outgoing ? ipnat_output_trans(p, itf) : ipnat_input_trans(p, itf);
    b = Flatten(p);
    pbuf_free(p);
    return r;
}

}  // namespace nattest
