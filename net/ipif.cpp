// The radio's IP interfaces over the IP stack (see the header).
#include "net/ipif.h"

#include <cyg/kernel/kapi.h>

#include <cstring>

#include "lwip/def.h"
#include "lwip/ip4.h"
#include "lwip/ip4_addr.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/prot/ip4.h"

#include "net/ipnat.h"
#include "net/ipsock_holder.h"
#include "net/ipstack.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Values that must be set before the interface may go up.
enum : uint8_t {
    kSetAddress = 1,
    kSetNetmask = 2,
    kSetGateway = 4,
    kSetMtu = 8,
    kSetAll = kSetAddress | kSetNetmask | kSetGateway | kSetMtu,
};

constexpr uint32_t kIpHeaderBytes = 20;

// ICMP type and code of each error kind.
struct IcmpKind {
    uint8_t type;
    uint8_t code;
};
constexpr IcmpKind kIcmpKinds[] = {{3, 0}, {3, 1}, {4, 0}, {11, 0}};

// One packet waiting for the owner: its remaining lifetime and a private
// single-piece copy. (The destination hardware address is empty: these
// interfaces have none.)
struct Queued {
    Queued* next;
    uint32_t lifetime;  // seconds left
    pbuf* copy;
};

struct Record {
    netif nif;  // the stack's interface record
    uint16_t index;
    IPLINK_TransmitCallback* transmit;
    uint8_t configured;  // kSet* bits
    uint8_t inUse;
    uint8_t idle;
    bool hasQueue;
    Queued* head;  // oldest first
    Queued* tail;
    uint16_t queued;
    uint16_t limit;
    uint32_t lifetime;  // seconds
};

// ---- state (the "CP task"; add, remove and ageing under the mutex)
Record g_records[IPLINK_INTERFACES];
cyg_mutex_t g_mutex;
OS_Timer* g_queueTimer = nullptr;

Record& At(uint16_t index, uint32_t caller) {
    if (index >= IPLINK_INTERFACES) SYSERR_Fatal(0, index, caller);
    return g_records[index];
}

Record& InUse(uint16_t index, uint32_t caller) {
    Record& r = At(index, caller);
    if (r.inUse == 0) SYSERR_Fatal(0, index, caller);
    return r;
}

struct Locked {
    Locked() { cyg_mutex_lock(&g_mutex); }
    ~Locked() { cyg_mutex_unlock(&g_mutex); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

ip4_addr_t Addr(uint32_t value) {
    ip4_addr_t a;
    ip4_addr_set_u32(&a, lwip_htonl(value));
    return a;
}

uint32_t Value(const ip4_addr_t* a) { return lwip_ntohl(ip4_addr_get_u32(a)); }

// No error for a packet to a broadcast address of the interface or to a
// multicast group.
bool IsBroadcastOrMulticast(const Record& r, uint32_t dest) {
    if (dest == 0xFFFFFFFFu) return true;
    if ((dest & 0xF0000000u) == 0xE0000000u) return true;
    const uint32_t mask = Value(netif_ip4_netmask(&r.nif));
    const uint32_t own = Value(netif_ip4_addr(&r.nif));
    return mask != 0 && mask != 0xFFFFFFFFu && (dest & mask) == (own & mask) && (dest | mask) == 0xFFFFFFFFu;
}

void SendIcmpError(Record& r, pbuf* packet, uint32_t kind) {
    if (packet == nullptr) return;
    uint8_t header[kIpHeaderBytes] = {};
    pbuf_copy_partial(packet, header, sizeof header, 0);
    const uint32_t dest = static_cast<uint32_t>(header[16]) << 24 | static_cast<uint32_t>(header[17]) << 16 |
                          static_cast<uint32_t>(header[18]) << 8 | header[19];
    if (kind < sizeof kIcmpKinds / sizeof kIcmpKinds[0] && !IsBroadcastOrMulticast(r, dest)) {
        pbuf* error = icmp_build_dest_unreach(packet, netif_ip4_addr(&r.nif), kIcmpKinds[kind].type,
                                              kIcmpKinds[kind].code);
        // As if it had arrived here: the stack routes it to the sender.
        if (error != nullptr && r.nif.input(error, &r.nif) != ERR_OK) SYSERR_Fatal(0, r.index, SYSERR_HERE());
    }
    pbuf_free(packet);
}

// Hands one queued packet to the owner, who is busy until it reports.
void Send(Record& r, Queued* q) {
    r.idle = 0;
    r.transmit(q->copy);
    pbuf_free(q->copy);
    OS_Free(q);
}

Queued* PopOldest(Record& r) {
    Queued* q = r.head;
    if (q == nullptr) return nullptr;
    r.head = q->next;
    if (r.head == nullptr) r.tail = nullptr;
    r.queued--;
    return q;
}

// Every queued packet answered with net unreachable and released.
void AnswerQueue(Record& r) {
    while (Queued* q = PopOldest(r)) {
        pbuf* copy = q->copy;
        OS_Free(q);
        SendIcmpError(r, copy, IPLINK_ICMP_NET_UNREACHABLE);
    }
}

// The ageing pass, once a second in the "CP task".
void AgeQueues(void*) {
    Locked lock;
    for (Record& r : g_records) {
        if (r.inUse == 0 || !r.hasQueue || !netif_is_up(&r.nif)) continue;
        Queued* prev = nullptr;
        for (Queued* q = r.head; q != nullptr;) {
            Queued* next = q->next;
            if (q->lifetime > 0) q->lifetime--;
            if (q->lifetime != 0) {
                prev = q;
            } else {
                if (prev == nullptr) {
                    r.head = next;
                } else {
                    prev->next = next;
                }
                if (r.tail == q) r.tail = prev;
                r.queued--;
                pbuf* copy = q->copy;
                OS_Free(q);
                SendIcmpError(r, copy, IPLINK_ICMP_TIME_EXCEEDED);
            }
            q = next;
        }
    }
}

// Queue-timer expiry (timer context): the pass runs in the "CP task".
void QueueTimerExpired(void) { OS_PostCall(OS_TASK_CP, AgeQueues); }

void TransmitDone(void* payload) {
    uint16_t index;
    std::memcpy(&index, payload, sizeof index);
    if (index >= IPLINK_INTERFACES) return;
    Record& r = g_records[index];
    if (r.inUse == 0 || !r.hasQueue || !netif_is_up(&r.nif)) return;  // removed or down since
    r.idle = 1;
    if (Queued* q = PopOldest(r)) Send(r, q);
}

err_t InitNetif(netif* nif) {
    const auto* r = static_cast<const Record*>(nif->state);
    nif->name[0] = 'x';
    nif->name[1] = static_cast<char>('0' + r->index);
    nif->output = IPLINK_Output;
    nif->mtu = 0;
    nif->hwaddr_len = 0;
    nif->flags = NETIF_FLAG_LINK_UP;  // no hardware address, no link broadcast
    return ERR_OK;
}

// Takes a record out of the stack's interface list without the stack's
// own removal (which reaches into protocol state that a new start has
// already replaced).
void Unlink(netif* nif) {
    for (netif** p = &netif_list; *p != nullptr; p = &(*p)->next) {
        if (*p == nif) {
            *p = nif->next;
            break;
        }
    }
    if (netif_default == nif) netif_default = nullptr;
}

}  // namespace

extern "C" {

void IPLINK_Init(void) {
    for (Record& r : g_records) {
        if (r.inUse != 0) Unlink(&r.nif);
    }
    cyg_mutex_init(&g_mutex);
    for (uint16_t i = 0; i < IPLINK_INTERFACES; ++i) {
        g_records[i] = Record{};
        g_records[i].index = i;
        g_records[i].idle = 1;
    }
    g_queueTimer = nullptr;  // a new start has a new timer service
}

uint16_t IPLINK_AddRadioInterface(IPLINK_TransmitCallback* transmit) {
    Locked lock;
    for (uint16_t i = 0; i < IPLINK_INTERFACES; ++i) {
        Record& r = g_records[i];
        if (r.inUse != 0) continue;
        r = Record{};
        r.index = i;
        r.transmit = transmit;
        r.idle = 1;
        r.inUse = 1;
        const ip4_addr_t any = Addr(0);
        const ip4_addr_t all = Addr(0xFFFFFFFFu);
        if (netif_add(&r.nif, &any, &all, &any, &r, InitNetif, ip4_input) == nullptr) {
            SYSERR_Fatal(0, i, SYSERR_CALLER());
        }
        return i;
    }
    SYSERR_Fatal(0, IPLINK_INTERFACES, SYSERR_CALLER());
}

void IPLINK_Remove(uint16_t index) {
    Record& r = At(index, SYSERR_CALLER());
    Locked lock;
    if (r.inUse == 0) return;
    AnswerQueue(r);
    r.hasQueue = false;
    ipnat_remove(&r.nif);
    netif_remove(&r.nif);
    r.inUse = 0;
    r.transmit = nullptr;
    r.configured = 0;
    bool anyQueue = false;
    for (const Record& other : g_records) anyQueue = anyQueue || (other.inUse != 0 && other.hasQueue);
    if (!anyQueue && g_queueTimer != nullptr) OS_TimerDelete(&g_queueTimer);
}

void IPLINK_SetAddress(uint16_t index, uint32_t address) {
    Record& r = InUse(index, SYSERR_CALLER());
    const ip4_addr_t a = Addr(address);
    netif_set_ipaddr(&r.nif, &a);
    r.configured |= kSetAddress;
}

void IPLINK_SetNetmask(uint16_t index, uint32_t netmask) {
    Record& r = InUse(index, SYSERR_CALLER());
    const ip4_addr_t a = Addr(netmask);
    netif_set_netmask(&r.nif, &a);
    r.configured |= kSetNetmask;
}

void IPLINK_SetGateway(uint16_t index, uint32_t gateway) {
    Record& r = InUse(index, SYSERR_CALLER());
    const ip4_addr_t a = Addr(gateway);
    netif_set_gw(&r.nif, &a);
    r.configured |= kSetGateway;
}

void IPLINK_SetMtu(uint16_t index, uint16_t mtu) {
    Record& r = InUse(index, SYSERR_CALLER());
    r.nif.mtu = mtu;
    r.configured |= kSetMtu;
}

void IPLINK_SetDefault(uint16_t index) { netif_set_default(&InUse(index, SYSERR_CALLER()).nif); }

void IPLINK_SetUp(uint16_t index) {
    Record& r = InUse(index, SYSERR_CALLER());
    if (r.configured != kSetAll) SYSERR_Fatal(0, static_cast<uint32_t>(index) << 16 | r.configured, SYSERR_CALLER());
    r.idle = 1;
    netif_set_up(&r.nif);
}

void IPLINK_SetDown(uint16_t index) {
    Record& r = InUse(index, SYSERR_CALLER());
    AnswerQueue(r);
    r.idle = 1;
    netif_set_down(&r.nif);
    ipnat_remove(&r.nif);
}

bool IPLINK_IsUp(uint16_t index) {
    return index < IPLINK_INTERFACES && g_records[index].inUse != 0 && netif_is_up(&g_records[index].nif);
}

void IPLINK_ConfigureQueue(uint16_t index, uint16_t limit, uint32_t lifetime_s) {
    Record& r = InUse(index, SYSERR_CALLER());
    r.limit = limit;
    r.lifetime = lifetime_s;
    r.idle = 1;
    r.hasQueue = true;
    if (g_queueTimer == nullptr) g_queueTimer = OS_TimerCreate(QueueTimerExpired);
    if (!OS_TimerIsRunning(g_queueTimer)) OS_TimerStartPeriodic(g_queueTimer, IPLINK_QUEUE_TICK_MS);
}

void IPLINK_Input(uint16_t index, struct pbuf* packet) {
    if (packet == nullptr) return;
    Record& r = InUse(index, SYSERR_CALLER());
    if (r.nif.input(packet, &r.nif) != ERR_OK) SYSERR_Fatal(0, index, SYSERR_CALLER());
}

void IPLINK_ArpInput(uint16_t, const struct pbuf*, const uint8_t*) {}

void IPLINK_PostTransmitDone(uint16_t index) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, TransmitDone, sizeof index);
    std::memcpy(p, &index, sizeof index);
    OS_SendCallMsg(OS_TASK_CP);
}

void IPLINK_EnableNat(uint16_t index) {
    Record& r = InUse(index, SYSERR_CALLER());
    const int8_t result = ipnat_add(&r.nif, 0);
    if (result != 0) SYSERR_Report(IPLINK_ERR_NAT, SYSERR_CALLER(), index, static_cast<uint32_t>(result));
}

void IPLINK_AddPortForward(uint16_t index, const IPLINK_PortForward* rule) {
    if (rule == nullptr) return;
    Record& r = InUse(index, SYSERR_CALLER());
    const ip4_addr_t inside = Addr(rule->internal_ip);
    const bool udp = rule->protocol == 0 || rule->protocol == 2;
    const bool tcp = rule->protocol == 1 || rule->protocol == 2;
    if (udp) {
        const int8_t result = ipnat_add_static_entry(&r.nif, rule->external_port, 0, rule->internal_port, &inside);
        if (result != 0) SYSERR_Report(IPLINK_ERR_FORWARD_UDP, SYSERR_CALLER(), rule->external_port, static_cast<uint32_t>(result));
    }
    if (tcp) {
        const int8_t result = ipnat_add_static_entry(&r.nif, rule->external_port, 1, rule->internal_port, &inside);
        if (result != 0) SYSERR_Report(IPLINK_ERR_FORWARD_TCP, SYSERR_CALLER(), rule->external_port, static_cast<uint32_t>(result));
    }
}

void IPLINK_SendIcmpError(uint16_t index, struct pbuf* packet, uint32_t kind) {
    SendIcmpError(At(index, SYSERR_CALLER()), packet, kind);
}

int8_t IPLINK_Output(struct netif* nif, struct pbuf* packet, const struct ip4_addr*) {
    auto* r = nif != nullptr ? static_cast<Record*>(nif->state) : nullptr;
    if (r == nullptr || r->inUse == 0 || r->transmit == nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    // Too long: lost (forwarded packets with don't-fragment were answered
    // by the forwarding path already).
    if (nif->mtu != 0 && packet->tot_len > nif->mtu) return ERR_OK;
    if (r->hasQueue && r->queued >= r->limit) {
        SendIcmpError(*r, pbuf_clone(PBUF_RAW, PBUF_RAM, packet), IPLINK_ICMP_SOURCE_QUENCH);
        return ERR_OK;
    }
    pbuf* copy = pbuf_clone(PBUF_RAW, PBUF_RAM, packet);
    if (copy == nullptr) return ERR_MEM;
    auto* q = static_cast<Queued*>(OS_Malloc(sizeof(Queued)));
    *q = Queued{nullptr, r->lifetime, copy};
    if (!r->hasQueue || r->idle != 0) {
        Send(*r, q);
        return ERR_OK;
    }
    if (r->tail == nullptr) {
        r->head = q;
    } else {
        r->tail->next = q;
    }
    r->tail = q;
    r->queued++;
    return ERR_OK;
}

struct netif* IPLINK_GetNetif(uint16_t index) {
    return index < IPLINK_INTERFACES && g_records[index].inUse != 0 ? &g_records[index].nif : nullptr;
}

// ---- the owner's older names
uint16_t IPIF_Add(IPIF_LinkOutput* output) { return IPLINK_AddRadioInterface(output); }
void IPIF_ConfigureQueue(uint16_t index, uint16_t limit, uint32_t lifetime_s) {
    IPLINK_ConfigureQueue(index, limit, lifetime_s);
}
void IPIF_SetAddress(uint16_t index, uint32_t address) { IPLINK_SetAddress(index, address); }
void IPIF_SetNetmask(uint16_t index, uint32_t netmask) { IPLINK_SetNetmask(index, netmask); }
void IPIF_SetGateway(uint16_t index, uint32_t gateway) { IPLINK_SetGateway(index, gateway); }
void IPIF_SetMtu(uint16_t index, uint16_t mtu) { IPLINK_SetMtu(index, mtu); }
void IPIF_SetUp(uint16_t index) { IPLINK_SetUp(index); }
void IPIF_SetDown(uint16_t index) { IPLINK_SetDown(index); }
void IPIF_Remove(uint16_t index) { IPLINK_Remove(index); }
bool IPIF_IsUp(uint16_t index) { return IPLINK_IsUp(index); }
void IPIF_SetDefault(uint16_t index) { IPLINK_SetDefault(index); }
void IPIF_EnableNat(uint16_t index) { IPLINK_EnableNat(index); }
void IPIF_Input(uint16_t index, IPIF_Datagram* datagram) { IPLINK_Input(index, datagram); }
void IPIF_LearnHwAddress(uint16_t index, const IPIF_Datagram* datagram, const uint8_t* hw6) {
    IPLINK_ArpInput(index, datagram, hw6);
}
void IPIF_RejectDatagram(uint16_t index, IPIF_Datagram* datagram, uint32_t kind) {
    IPLINK_SendIcmpError(index, datagram, kind);
}
void IPIF_PostReady(const uint16_t* index) {
    if (index != nullptr) IPLINK_PostTransmitDone(*index);
}
UTIL_PbufHolder* IPIF_DatagramToHolder(const IPIF_Datagram* datagram) { return IPSOCK_CopyToHolder(datagram); }
IPIF_Datagram* IPIF_HolderToDatagram(const UTIL_PbufHolder* holder) { return IPSOCK_BufferFromHolder(holder); }
IPIF_Datagram* IPIF_HolderToDatagramFree(UTIL_PbufHolder* holder) {
    IPIF_Datagram* datagram = IPSOCK_BufferFromHolder(holder);
    UTIL_PbufHolderFree(holder);
    return datagram;
}

}  // extern "C"
