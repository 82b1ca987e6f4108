// The IP stack additions (see the header) and the hooks the stack calls
// from its IPv4 input, forwarding and routing paths.
#include "net/ipstack.h"

#include "lwip/def.h"
#include "lwip/inet_chksum.h"
#include "lwip/ip.h"
#include "lwip/ip4.h"
#include "lwip/ip4_addr.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/prot/icmp.h"
#include "lwip/prot/ip.h"
#include "lwip/prot/ip4.h"
#include "lwip_hooks.h"

#include "net/ipnat.h"
#include "system/syserr.h"

#include <atomic>

namespace {

constexpr uint32_t kNoBufferReport = 307;
constexpr uint16_t kIpHeaderBytes = 20;
constexpr uint16_t kIcmpHeaderBytes = 8;
// The offending packet's IP header and the first 8 bytes of its data.
constexpr uint16_t kQuoteBytes = 28;
constexpr uint8_t kIcmpEchoRequest = 8;

// The switches: bytes set from any task, read by the stack in the "CP task".
std::atomic<uint8_t> g_echo{1};
std::atomic<uint8_t> g_forwarding{0};
std::atomic<uint32_t> g_lcpEchoSeconds{0};
std::atomic<uint32_t> g_echoDropped{0};

// The IPv4 header of a packet as the stack's input got it: the hook runs
// before the stack's own length and checksum checks, so it makes them
// itself. Header length in bytes, 0 when the header is not sound.
uint16_t SoundHeader(const pbuf* p) {
    if (p->len < kIpHeaderBytes) return 0;
    const auto* h = static_cast<const ip_hdr*>(p->payload);
    const uint16_t hlen = static_cast<uint16_t>(IPH_HL_BYTES(h));
    const uint16_t total = lwip_ntohs(IPH_LEN(h));
    if (IPH_V(h) != 4 || hlen < kIpHeaderBytes || hlen > p->len || total < hlen || total > p->tot_len) return 0;
    if (inet_chksum(p->payload, hlen) != 0) return 0;
    return hlen;
}

// True when the destination is one of the radio's own addresses: an
// interface that is up carries it, or it is a broadcast address of one.
bool IsLocal(const ip4_addr_t* dest) {
    netif* n;
    NETIF_FOREACH(n) {
        if (!netif_is_up(n) || ip4_addr_isany_val(*netif_ip4_addr(n))) continue;
        if (ip4_addr_cmp(dest, netif_ip4_addr(n)) || ip4_addr_isbroadcast(dest, n)) return true;
    }
    return false;
}

// A link with one peer (the PPP link): netmask 255.255.255.255 and the
// peer's address as gateway.
bool IsPointToPoint(const netif* n) {
    return ip4_addr_get_u32(netif_ip4_netmask(n)) == IPADDR_BROADCAST && !ip4_addr_isany_val(*netif_ip4_gw(n));
}

}  // namespace

extern "C" {

void icmp_set_echo_enabled(uint8_t on) { g_echo = on != 0 ? 1 : 0; }
void ip_set_forwarding(uint8_t on) { g_forwarding = on != 0 ? 1 : 0; }
uint8_t ip_get_forwarding(void) { return g_forwarding; }
void lcp_set_echo_interval(uint32_t seconds) { g_lcpEchoSeconds = seconds; }
uint32_t lcp_get_echo_interval(void) { return g_lcpEchoSeconds; }
uint32_t icmp_get_echo_dropped(void) { return g_echoDropped; }

struct pbuf* icmp_build_dest_unreach(struct pbuf* offending, const struct ip4_addr* source, uint8_t type,
                                     uint8_t code) {
    if (offending == nullptr) return nullptr;
    uint8_t offendingSource[4] = {};
    pbuf_copy_partial(offending, offendingSource, sizeof offendingSource, 12);
    const uint16_t quote = offending->tot_len < kQuoteBytes ? offending->tot_len : kQuoteBytes;
    const auto total = static_cast<uint16_t>(kIpHeaderBytes + kIcmpHeaderBytes + quote);
    pbuf* q = pbuf_alloc(PBUF_RAW, total, PBUF_RAM);
    if (q == nullptr) {
        SYSERR_Report(kNoBufferReport, SYSERR_CALLER(), type, code);
        return nullptr;
    }
    auto* b = static_cast<uint8_t*>(q->payload);  // one piece (heap buffer)
    for (uint16_t i = 0; i < total; ++i) b[i] = 0;
    auto* h = reinterpret_cast<ip_hdr*>(b);
    IPH_VHL_SET(h, 4, kIpHeaderBytes / 4);
    IPH_TOS_SET(h, 0);
    IPH_LEN_SET(h, lwip_htons(total));
    IPH_ID_SET(h, 0);
    IPH_OFFSET_SET(h, 0);
    IPH_TTL_SET(h, 255);
    IPH_PROTO_SET(h, IP_PROTO_ICMP);
    if (source != nullptr) ip4_addr_copy(h->src, *source);
    for (int i = 0; i < 4; ++i) reinterpret_cast<uint8_t*>(&h->dest)[i] = offendingSource[i];
    IPH_CHKSUM_SET(h, 0);
    IPH_CHKSUM_SET(h, inet_chksum(h, kIpHeaderBytes));
    uint8_t* icmp = b + kIpHeaderBytes;
    icmp[0] = type;
    icmp[1] = code;
    pbuf_copy_partial(offending, icmp + kIcmpHeaderBytes, quote, 0);
    const u16_t sum = inet_chksum(icmp, static_cast<u16_t>(kIcmpHeaderBytes + quote));
    icmp[2] = reinterpret_cast<const uint8_t*>(&sum)[0];  // in network order already
    icmp[3] = reinterpret_cast<const uint8_t*>(&sum)[1];
    return q;
}

// Input: NAT first (so pings through the NAT work while the radio itself
// does not answer), then the echo switch. 0 lets the stack go on.
int radio_ip4_input_hook(struct pbuf* p, struct netif* inp) {
    const uint16_t hlen = SoundHeader(p);
    if (hlen == 0) return 0;  // the stack drops it
    const auto* h = static_cast<const ip_hdr*>(p->payload);
    ip4_addr_t dest;
    ip4_addr_copy(dest, h->dest);
    if (!IsLocal(&dest)) return 0;
    if (ipnat_input_trans(p, inp) != 0) return 0;  // now for an inside host: forwarded
    if (g_echo == 0 && IPH_PROTO(h) == IP_PROTO_ICMP && pbuf_get_at(p, hlen) == kIcmpEchoRequest &&
        p->tot_len > hlen) {
        g_echoDropped++;
        pbuf_free(p);
        return 1;
    }
    return 0;
}

int radio_ip4_canforward_hook(struct pbuf*, u32_t) { return g_forwarding != 0 ? -1 : 0; }

// Which interface a packet leaves by, before the stack's routing by
// destination (null lets that decide):
// - the radio's own packets (a socket's bound address): the first
//   interface that is up and carries the source address;
// - the peer of a point-to-point link (the dial-up computer) is reached
//   over that link: the radio interfaces' netmask 0 would take every
//   destination, and the stack puts the newest interface first;
// - a forwarded packet is routed by its destination, whatever its source:
//   the radio's own ICMP errors are fed into a radio interface with its
//   address as source and must reach their sender, not go back there.
struct netif* radio_ip4_route_src_hook(const struct ip4_addr* src, const struct ip4_addr* dest) {
    netif* n;
    const bool forwarded = src == ip4_current_src_addr();
    if (!forwarded && src != nullptr && !ip4_addr_isany(src)) {
        NETIF_FOREACH(n) {
            if (netif_is_up(n) && ip4_addr_cmp(src, netif_ip4_addr(n))) return n;
        }
    }
    if (dest == nullptr || ip4_addr_isany(dest)) return nullptr;
    NETIF_FOREACH(n) {
        if (netif_is_up(n) && IsPointToPoint(n) && ip4_addr_cmp(dest, netif_ip4_gw(n))) return n;
    }
    return nullptr;
}

}  // extern "C"
