// The IP NAT: address and port translation between the inside (the
// dial-up computer) and an outside radio interface.
//
// Every header field is read and written through a bounds-checked view of
// the packet's first buffer; a packet whose headers are not wholly in that
// buffer, or whose lengths disagree, is left as it is. Checksums follow
// every change by incremental update (RFC 1624); a UDP checksum of 0 (none)
// stays 0. A rewritten ICMP error gets its ICMP checksum computed again
// over the whole message.
#include "net/ipnat.h"

#include "lwip/def.h"
#include "lwip/err.h"
#include "lwip/ip4_addr.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"

#include "system/os_heap.h"

#include <cstddef>
#include <cstring>

extern "C" {

void ipnat_config_add_entry(ipnat_config* config, const ipnat_static_entry* entry) {
    if (config == nullptr || entry == nullptr) return;
    if (config->count == IPNAT_STATIC_ENTRIES) {
        config->dropped++;
        return;
    }
    config->entries[config->count++] = *entry;
}

}  // extern "C"

namespace {

// Entry lifetimes: compared, never counted down.
constexpr uint32_t kFree = 0;
constexpr uint32_t kDynamic = 300;
constexpr uint32_t kStatic = 0x80000000u;

constexpr uint8_t kIcmp = 1;
constexpr uint8_t kTcp = 6;
constexpr uint8_t kUdp = 17;

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kEchoRequest = 8;

constexpr size_t kIpHeader = 20;  // without options
constexpr size_t kTcpHeader = 20;
constexpr size_t kUdpHeader = 8;
constexpr size_t kIcmpHeader = 8;
constexpr size_t kNoSum = ~size_t{0};

// Addresses in host order.
struct PortEntry {
    uint32_t lifetime;
    uint32_t inside;
    uint32_t remote;  // 0: any (static forwards)
    uint16_t outside_port;
    uint16_t inside_port;
    uint16_t remote_port;
};

struct EchoEntry {
    uint32_t lifetime;
    uint32_t inside;
    uint32_t remote;
    uint16_t ident;
    uint16_t sequence;
};

struct Config {
    Config* next;
    netif* outside;
    uint8_t strict_ports;
    EchoEntry echo[IPNAT_ECHO_ENTRIES];
    PortEntry tcp[IPNAT_PORT_ENTRIES];
    PortEntry udp[IPNAT_PORT_ENTRIES];
};

Config* g_configs = nullptr;

Config* Find(const netif* itf) {
    if (itf == nullptr) return nullptr;
    for (Config* c = g_configs; c != nullptr; c = c->next) {
        if (c->outside == itf) return c;
    }
    return nullptr;
}

PortEntry* Table(Config* c, uint8_t proto) { return proto == kTcp ? c->tcp : c->udp; }

uint32_t OutsideAddress(const netif* itf) { return lwip_ntohl(ip4_addr_get_u32(netif_ip4_addr(itf))); }

bool IsError(uint8_t icmp_type) { return icmp_type == 3 || icmp_type == 4 || icmp_type == 11 || icmp_type == 12; }

// The bytes of the packet's first buffer. Reads outside give 0 and writes
// outside do nothing; callers check Has first.
class View {
public:
    explicit View(pbuf* p) : d_(static_cast<uint8_t*>(p->payload)), n_(p->len) {}
    bool Has(size_t at, size_t len) const { return at <= n_ && len <= n_ - at; }
    uint8_t U8(size_t at) const { return Has(at, 1) ? d_[at] : 0; }
    uint16_t U16(size_t at) const {
        return Has(at, 2) ? static_cast<uint16_t>((d_[at] << 8) | d_[at + 1]) : 0;
    }
    uint32_t U32(size_t at) const { return (uint32_t{U16(at)} << 16) | U16(at + 2); }
    void Put16(size_t at, uint16_t v) {
        if (!Has(at, 2)) return;
        d_[at] = static_cast<uint8_t>(v >> 8);
        d_[at + 1] = static_cast<uint8_t>(v);
    }
    void Put32(size_t at, uint32_t v) {
        if (!Has(at, 4)) return;
        Put16(at, static_cast<uint16_t>(v >> 16));
        Put16(at + 2, static_cast<uint16_t>(v));
    }

private:
    uint8_t* d_;
    size_t n_;
};

// RFC 1624, eqn. 3: HC' = ~(~HC + ~m + m').
uint16_t Adjust(uint16_t check, uint16_t old_word, uint16_t new_word) {
    uint32_t sum = uint32_t{static_cast<uint16_t>(~check)} + static_cast<uint16_t>(~old_word) + new_word;
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// A checksum field to keep valid; udp: 0 means none and stays, and a
// result of 0 is sent as 0xFFFF.
struct Sum {
    size_t at = kNoSum;
    bool udp = false;
};

void AdjustSum(View& v, Sum s, uint16_t old_word, uint16_t new_word) {
    if (s.at == kNoSum || !v.Has(s.at, 2)) return;
    uint16_t c = v.U16(s.at);
    if (s.udp && c == 0) return;
    c = Adjust(c, old_word, new_word);
    if (s.udp && c == 0) c = 0xFFFF;
    v.Put16(s.at, c);
}

void SetPort(View& v, size_t at, uint16_t port, Sum transport) {
    const uint16_t old = v.U16(at);
    v.Put16(at, port);
    AdjustSum(v, transport, old, port);
}

// An address field of the IP header at ip (12 source, 16 destination):
// the header checksum and the transport checksum (pseudo header) follow.
void SetAddress(View& v, size_t ip, size_t field, uint32_t address, Sum transport) {
    const uint32_t old = v.U32(ip + field);
    v.Put32(ip + field, address);
    const Sum header{ip + 10, false};
    for (int half = 0; half < 2; ++half) {
        const uint16_t o = static_cast<uint16_t>(half == 0 ? old >> 16 : old);
        const uint16_t n = static_cast<uint16_t>(half == 0 ? address >> 16 : address);
        AdjustSum(v, header, o, n);
        AdjustSum(v, transport, o, n);
    }
}

// The Internet checksum of bytes [from, to) of a chain.
uint16_t ChainChecksum(const pbuf* p, size_t from, size_t to) {
    uint32_t sum = 0;
    size_t base = 0;
    for (const pbuf* q = p; q != nullptr && base < to; base += q->len, q = q->next) {
        const auto* d = static_cast<const uint8_t*>(q->payload);
        for (size_t i = 0; i < q->len; ++i) {
            const size_t at = base + i;
            if (at < from) continue;
            if (at >= to) break;
            sum += ((at - from) & 1) != 0 ? d[i] : uint32_t{d[i]} << 8;
            if (sum >= 0x80000000u) sum = (sum & 0xFFFF) + (sum >> 16);
        }
    }
    while ((sum >> 16) != 0) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// The outer IPv4 header of a packet, checked: header and lengths agree
// with the buffers, and the transport bytes in the first buffer.
struct Packet {
    pbuf* p;
    size_t ihl;
    size_t total;       // the IP total length
    size_t transport;   // total - ihl
    uint8_t proto;
    uint32_t src;
    uint32_t dst;
};

bool Parse(pbuf* p, View& v, Packet& out) {
    if (!v.Has(0, kIpHeader) || (v.U8(0) >> 4) != 4) return false;
    const size_t ihl = size_t{v.U8(0) & 0x0Fu} * 4;
    const size_t total = v.U16(2);
    if (ihl < kIpHeader || !v.Has(0, ihl) || total < ihl || total > p->tot_len) return false;
    // A later fragment carries no transport header to translate.
    if ((v.U16(6) & 0x1FFF) != 0) return false;
    out = Packet{p, ihl, total, total - ihl, v.U8(9), v.U32(12), v.U32(16)};
    return true;
}

// True when the first n transport bytes are in the packet and in the first buffer.
bool HasTransport(const View& v, const Packet& pk, size_t n) { return pk.transport >= n && v.Has(pk.ihl, n); }

Sum TransportSum(uint8_t proto, size_t transport_at) {
    if (proto == kTcp) return Sum{transport_at + 16, false};
    if (proto == kUdp) return Sum{transport_at + 6, true};
    return Sum{};
}

// The packet an ICMP error quotes, checked: a quoted header of at least 20
// bytes and a quote of at least its header length + 8 bytes, all in the
// first buffer. A forged error that claims more is not translated.
struct Quote {
    size_t at;      // offset of the quoted IP header
    size_t ihl;
    size_t length;  // bytes of the quote
    uint8_t proto;
    uint32_t src;
    uint32_t dst;
    size_t transport;  // offset of the quoted transport header
};

bool ParseQuote(const View& v, const Packet& pk, Quote& q) {
    if (pk.transport < kIcmpHeader + kIpHeader) return false;
    const size_t at = pk.ihl + kIcmpHeader;
    const size_t length = pk.transport - kIcmpHeader;
    const size_t ihl = size_t{v.U8(at) & 0x0Fu} * 4;
    if (!v.Has(at, kIpHeader) || ihl < kIpHeader || length < ihl + 8 || !v.Has(at, ihl + 8)) return false;
    q = Quote{at, ihl, length, v.U8(at + 9), v.U32(at + 12), v.U32(at + 16), at + ihl};
    return true;
}

// The quoted transport checksum, when the quote holds it.
Sum QuotedSum(const View& v, const Quote& q) {
    const Sum s = TransportSum(q.proto, q.transport);
    if (s.at == kNoSum || s.at + 2 > q.at + q.length || !v.Has(s.at, 2)) return Sum{};
    return s;
}

void RecomputeIcmpSum(View& v, const Packet& pk) {
    v.Put16(pk.ihl + 2, 0);
    v.Put16(pk.ihl + 2, ChainChecksum(pk.p, pk.ihl, pk.total));
}

// ---- outgoing

// The entry a new outgoing flow takes: the first free one; with none free
// the dynamic entry of the smallest lifetime, the last of equal ones.
// Null only when every entry is a static forward.
PortEntry* NewEntry(PortEntry* table, size_t& index) {
    for (size_t i = 0; i < IPNAT_PORT_ENTRIES; ++i) {
        if (table[i].lifetime == kFree) {
            index = i;
            return &table[i];
        }
    }
    PortEntry* best = nullptr;
    for (size_t i = 0; i < IPNAT_PORT_ENTRIES; ++i) {
        if (table[i].lifetime == kStatic) continue;
        if (best == nullptr || table[i].lifetime <= best->lifetime) {
            best = &table[i];
            index = i;
        }
    }
    return best;
}

int OutgoingPorts(Config* c, View& v, const Packet& pk, uint32_t outside) {
    if (!HasTransport(v, pk, pk.proto == kTcp ? kTcpHeader : kUdpHeader)) return 0;
    const uint16_t sport = v.U16(pk.ihl);
    const uint16_t dport = v.U16(pk.ihl + 2);
    PortEntry* table = Table(c, pk.proto);
    PortEntry* e = nullptr;
    for (size_t i = 0; i < IPNAT_PORT_ENTRIES && e == nullptr; ++i) {
        PortEntry& t = table[i];
        if (t.lifetime == kFree || t.inside != pk.src || t.inside_port != sport) continue;
        if (t.remote == 0 || (t.remote == pk.dst && t.remote_port == dport)) e = &t;
    }
    if (e != nullptr) {
        if (e->lifetime != kStatic) e->lifetime = kDynamic;
    } else {
        size_t index = 0;
        e = NewEntry(table, index);
        if (e == nullptr) return 0;
        *e = PortEntry{kDynamic, pk.src, pk.dst, static_cast<uint16_t>(IPNAT_FIRST_DYNAMIC_PORT + index), sport,
                       dport};
    }
    const Sum sum = TransportSum(pk.proto, pk.ihl);
    SetPort(v, pk.ihl, e->outside_port, sum);
    SetAddress(v, 0, 12, outside, sum);
    return 1;
}

int OutgoingEcho(Config* c, View& v, const Packet& pk, uint32_t outside) {
    EchoEntry* e = nullptr;
    for (EchoEntry& t : c->echo) {
        if (t.lifetime == kFree) {
            e = &t;
            break;
        }
    }
    if (e == nullptr) e = c->echo[1].lifetime < c->echo[0].lifetime ? &c->echo[1] : &c->echo[0];
    *e = EchoEntry{kDynamic, pk.src, pk.dst, v.U16(pk.ihl + 4), v.U16(pk.ihl + 6)};
    SetAddress(v, 0, 12, outside, Sum{});
    return 1;
}

// An inside host's error about a packet that came in through the NAT: the
// quoted packet goes from the remote peer to the inside host; it gets back
// the outside address and port it was sent to.
int OutgoingError(Config* c, View& v, const Packet& pk, uint32_t outside) {
    Quote q;
    if (!ParseQuote(v, pk, q) || (q.proto != kTcp && q.proto != kUdp)) return 0;
    const uint16_t qdport = v.U16(q.transport + 2);
    PortEntry* table = Table(c, q.proto);
    PortEntry* e = nullptr;
    for (size_t i = 0; i < IPNAT_PORT_ENTRIES && e == nullptr; ++i) {
        PortEntry& t = table[i];
        if (t.lifetime != kFree && t.inside_port == qdport && (t.remote == 0 || t.remote == q.src)) e = &t;
    }
    if (e == nullptr) return 0;
    const Sum quoted = QuotedSum(v, q);
    SetPort(v, q.transport + 2, e->outside_port, quoted);
    SetAddress(v, q.at, 16, outside, quoted);
    SetAddress(v, 0, 12, outside, Sum{});
    RecomputeIcmpSum(v, pk);
    return 1;
}

// ---- incoming

int IncomingPorts(Config* c, View& v, const Packet& pk) {
    if (!HasTransport(v, pk, pk.proto == kTcp ? kTcpHeader : kUdpHeader)) return 0;
    const uint16_t sport = v.U16(pk.ihl);
    const uint16_t dport = v.U16(pk.ihl + 2);
    PortEntry* table = Table(c, pk.proto);
    PortEntry* e = nullptr;
    for (size_t i = 0; i < IPNAT_PORT_ENTRIES && e == nullptr; ++i) {
        PortEntry& t = table[i];
        // A forward without an inside address has nowhere to send to: the
        // packet stays the radio's.
        if (t.lifetime == kFree || t.outside_port != dport || t.inside == 0) continue;
        if (t.remote == 0 || (t.remote == pk.src && (c->strict_ports == 0 || t.remote_port == sport))) e = &t;
    }
    if (e == nullptr) return 0;
    if (e->lifetime != kStatic) e->lifetime = kDynamic;
    e->remote_port = sport;
    const Sum sum = TransportSum(pk.proto, pk.ihl);
    SetPort(v, pk.ihl + 2, e->inside_port, sum);
    SetAddress(v, 0, 16, e->inside, sum);
    return 1;
}

int IncomingEchoReply(Config* c, View& v, const Packet& pk) {
    const uint16_t ident = v.U16(pk.ihl + 4);
    const uint16_t sequence = v.U16(pk.ihl + 6);
    for (EchoEntry& t : c->echo) {
        if (t.lifetime != kFree && t.remote == pk.src && t.ident == ident && t.sequence == sequence) {
            const uint32_t inside = t.inside;
            t = EchoEntry{};
            SetAddress(v, 0, 16, inside, Sum{});
            return 1;
        }
    }
    return 0;
}

// An error from outside about a packet that left through the NAT: the
// quoted packet gets back the inside source it had.
int IncomingError(Config* c, View& v, const Packet& pk, uint32_t outside) {
    Quote q;
    if (!ParseQuote(v, pk, q)) return 0;
    uint32_t inside = 0;
    if (q.proto == kTcp || q.proto == kUdp) {
        if (q.src != outside) return 0;
        const uint16_t qsport = v.U16(q.transport);
        const uint16_t qdport = v.U16(q.transport + 2);
        PortEntry* table = Table(c, q.proto);
        PortEntry* e = nullptr;
        for (size_t i = 0; i < IPNAT_PORT_ENTRIES && e == nullptr; ++i) {
            PortEntry& t = table[i];
            if (t.lifetime == kFree || t.outside_port != qsport) continue;
            if (t.remote == 0 || (t.remote == q.dst && t.remote_port == qdport)) e = &t;
        }
        if (e == nullptr) return 0;
        inside = e->inside;
        const Sum quoted = QuotedSum(v, q);
        SetPort(v, q.transport, e->inside_port, quoted);
        SetAddress(v, q.at, 12, inside, quoted);
    } else if (q.proto == kIcmp && v.U8(q.transport) == kEchoRequest) {
        const uint16_t ident = v.U16(q.transport + 4);
        const uint16_t sequence = v.U16(q.transport + 6);
        EchoEntry* e = nullptr;
        for (EchoEntry& t : c->echo) {
            if (t.lifetime != kFree && t.remote == q.dst && t.ident == ident && t.sequence == sequence) {
                e = &t;
                break;
            }
        }
        if (e == nullptr) return 0;
        inside = e->inside;
        *e = EchoEntry{};
        SetAddress(v, q.at, 12, inside, Sum{});
    } else {
        return 0;
    }
    SetAddress(v, 0, 16, inside, Sum{});
    RecomputeIcmpSum(v, pk);
    return 1;
}

}  // namespace

extern "C" {

int8_t ipnat_add(struct netif* outside, uint8_t strict_ports) {
    if (outside == nullptr) return ERR_VAL;
    if (Find(outside) != nullptr) return ERR_USE;
    auto* c = static_cast<Config*>(OS_Malloc(sizeof(Config)));
    std::memset(c, 0, sizeof(Config));
    c->outside = outside;
    c->strict_ports = strict_ports;
    Config** tail = &g_configs;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = c;
    return ERR_OK;
}

void ipnat_remove(struct netif* outside) {
    for (Config** link = &g_configs; *link != nullptr; link = &(*link)->next) {
        if ((*link)->outside == outside) {
            Config* c = *link;
            *link = c->next;
            OS_Free(c);
            return;
        }
    }
}

int8_t ipnat_add_static_entry(struct netif* outside, uint16_t outside_port, uint8_t protocol,
                              uint16_t inside_port, const struct ip4_addr* inside_address) {
    Config* c = Find(outside);
    if (c == nullptr) return ERR_VAL;
    PortEntry* table = Table(c, protocol == IPNAT_PROTOCOL_TCP ? kTcp : kUdp);
    for (size_t i = 0; i < IPNAT_PORT_ENTRIES; ++i) {
        if (table[i].lifetime != kFree && table[i].outside_port == outside_port) return ERR_USE;
    }
    for (size_t i = 0; i < IPNAT_PORT_ENTRIES; ++i) {
        if (table[i].lifetime == kFree) {
            const uint32_t inside = inside_address == nullptr ? 0 : lwip_ntohl(ip4_addr_get_u32(inside_address));
            table[i] = PortEntry{kStatic, inside, 0, outside_port, inside_port, 0};
            return ERR_OK;
        }
    }
    return ERR_MEM;
}

int ipnat_input_trans(struct pbuf* p, struct netif* inp) {
    Config* c = Find(inp);
    if (c == nullptr || p == nullptr) return 0;
    View v(p);
    Packet pk;
    if (!Parse(p, v, pk)) return 0;
    if (pk.proto == kTcp || pk.proto == kUdp) return IncomingPorts(c, v, pk);
    if (pk.proto != kIcmp || !HasTransport(v, pk, kIcmpHeader)) return 0;
    const uint8_t type = v.U8(pk.ihl);
    if (type == kEchoReply) return IncomingEchoReply(c, v, pk);
    if (IsError(type)) return IncomingError(c, v, pk, OutsideAddress(inp));
    return 0;
}

int ipnat_output_trans(struct pbuf* p, struct netif* outp) {
    Config* c = Find(outp);
    if (c == nullptr || p == nullptr) return 0;
    View v(p);
    Packet pk;
    if (!Parse(p, v, pk)) return 0;
    const uint32_t outside = OutsideAddress(outp);
    if (pk.proto == kTcp || pk.proto == kUdp) return OutgoingPorts(c, v, pk, outside);
    if (pk.proto != kIcmp || !HasTransport(v, pk, kIcmpHeader)) return 0;
    const uint8_t type = v.U8(pk.ihl);
    if (type == kEchoRequest) return OutgoingEcho(c, v, pk, outside);
    if (IsError(type)) return OutgoingError(c, v, pk, outside);
    return 0;
}

}  // extern "C"
