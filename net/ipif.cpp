// The IP interfaces (see the header).
#include "net/ipif.h"

#include <cstring>

#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Settings that must be made before the interface comes up.
enum : uint8_t {
    kSetAddress = 1,
    kSetNetmask = 2,
    kSetGateway = 4,
    kSetMtu = 8,
    kSetAll = kSetAddress | kSetNetmask | kSetGateway | kSetMtu,
};

constexpr uint16_t kNoInterface = 0xFFFF;
constexpr uint32_t kIpHeaderBytes = 20;
constexpr uint32_t kRecords = 16;
// Bytes of a received datagram the input record keeps.
constexpr uint16_t kInputCopyBytes = 1500;

// One outgoing datagram waiting for the link, with the ageing ticks it
// has waited.
struct Queued {
    Queued* next;
    IPIF_Datagram* datagram;
    uint32_t ticks;
};

struct Interface {
    bool inUse;
    bool up;
    bool linkReady;
    bool natEnabled;
    uint8_t settings;  // kSet* made
    IPIF_LinkOutput* output;
    uint32_t address;
    uint32_t netmask;
    uint32_t gateway;
    uint16_t mtu;
    uint16_t limit;
    uint32_t lifetime;  // ageing ticks
    uint16_t queued;
    Queued* head;  // oldest
    Queued* tail;
    OS_Timer* ageing;
    ipnat_config nat;
};

// A bounded record of the last kRecords entries, oldest first.
template <typename T>
struct Recent {
    T items[kRecords];
    uint32_t count;  // since the reset

    T& Next() { return items[count++ % kRecords]; }
    const T* At(uint32_t i) const {
        const uint32_t kept = count < kRecords ? count : kRecords;
        if (i >= kept) return nullptr;
        return &items[(count - kept + i) % kRecords];
    }
};

struct InputRecord {
    uint16_t length;
    uint8_t data[kInputCopyBytes];
};

// ---- state (the "CP task")
Interface g_ifs[IPIF_INTERFACES];
uint16_t g_default = kNoInterface;
bool g_refuseInput = false;
Recent<IPIF_IcmpRecord> g_icmp;
Recent<InputRecord> g_inputs;
Recent<IPIF_ArpRecord> g_arp;

// The interface of an index; an index past the table is a broken caller.
Interface& At(uint16_t index, uint32_t caller) {
    if (index >= IPIF_INTERFACES) SYSERR_Fatal(0, index, caller);
    return g_ifs[index];
}

bool IsBroadcastOrMulticast(const Interface& itf, uint32_t destination) {
    if (destination == 0xFFFFFFFFu) return true;
    if ((destination & 0xF0000000u) == 0xE0000000u) return true;
    return itf.netmask != 0 && destination == (itf.address | ~itf.netmask);
}

// The ICMP error about a datagram to its sender, unless it was sent to a
// broadcast or multicast address; the datagram is freed either way.
void Reject(uint16_t index, IPIF_Datagram* datagram, uint32_t kind) {
    if (datagram == nullptr) return;
    // A datagram shorter than its header reads as zero past its end.
    uint8_t header[kIpHeaderBytes] = {};
    UTIL_PbufCopyOut(datagram, header, sizeof header, 0);
    const uint32_t source = be::Get32(header + 12);
    const uint32_t destination = be::Get32(header + 16);
    static const Interface kNone{};
    const Interface& itf = index < IPIF_INTERFACES ? g_ifs[index] : kNone;
    if (!IsBroadcastOrMulticast(itf, destination)) {
        g_icmp.Next() = IPIF_IcmpRecord{index, kind, source, destination, UTIL_PbufLength(datagram)};
    }
    UTIL_PbufFreeChain(datagram);
}

// Hands one datagram to the link, which is busy until it posts ready; the
// interface frees the datagram after the call.
void Hand(Interface& itf, IPIF_Datagram* datagram) {
    itf.linkReady = false;
    itf.output(datagram);
    UTIL_PbufFreeChain(datagram);
}

IPIF_Datagram* Dequeue(Interface& itf) {
    Queued* q = itf.head;
    if (q == nullptr) return nullptr;
    itf.head = q->next;
    if (itf.head == nullptr) itf.tail = nullptr;
    itf.queued--;
    IPIF_Datagram* datagram = q->datagram;
    OS_Free(q);
    return datagram;
}

void Enqueue(Interface& itf, IPIF_Datagram* datagram) {
    auto* q = static_cast<Queued*>(OS_Malloc(sizeof(Queued)));
    *q = Queued{nullptr, datagram, 0};
    if (itf.tail == nullptr) {
        itf.head = q;
    } else {
        itf.tail->next = q;
    }
    itf.tail = q;
    itf.queued++;
}

// One ageing tick: every queued datagram has waited one more; those that
// waited the lifetime are answered with time exceeded.
void AgeInCp(void* payload) {
    uint16_t index;
    std::memcpy(&index, payload, sizeof index);
    if (index >= IPIF_INTERFACES || !g_ifs[index].inUse) return;  // removed since
    Interface& itf = g_ifs[index];
    Queued* prev = nullptr;
    for (Queued* q = itf.head; q != nullptr;) {
        Queued* next = q->next;
        if (++q->ticks < itf.lifetime) {
            prev = q;
        } else {
            if (prev == nullptr) {
                itf.head = next;
            } else {
                prev->next = next;
            }
            if (itf.tail == q) itf.tail = prev;
            itf.queued--;
            IPIF_Datagram* datagram = q->datagram;
            OS_Free(q);
            Reject(index, datagram, IPIF_ICMP_TIME_EXCEEDED);
        }
        q = next;
    }
}

// Ageing-timer expiry (timer context): the tick runs in the "CP task".
void AgeingExpired(uint32_t* arg) {
    const auto index = static_cast<uint16_t>(*arg);
    void* p = OS_AllocCallMsg(OS_TASK_CP, AgeInCp, sizeof index);
    std::memcpy(p, &index, sizeof index);
    OS_SendCallMsg(OS_TASK_CP);
}

void ReadyInCp(void* payload) {
    uint16_t index;
    std::memcpy(&index, payload, sizeof index);
    if (index >= IPIF_INTERFACES || !g_ifs[index].inUse) return;  // removed since
    Interface& itf = g_ifs[index];
    itf.linkReady = true;
    if (IPIF_Datagram* datagram = Dequeue(itf)) Hand(itf, datagram);
}

// Frees every queued datagram, answering each with `kind` unless `answer`
// is false.
void EmptyQueue(uint16_t index, bool answer, uint32_t kind) {
    Interface& itf = g_ifs[index];
    while (IPIF_Datagram* datagram = Dequeue(itf)) {
        if (answer) {
            Reject(index, datagram, kind);
        } else {
            UTIL_PbufFreeChain(datagram);
        }
    }
}

}  // namespace

extern "C" {

uint16_t IPIF_Add(IPIF_LinkOutput* output) {
    if (output == nullptr) SYSERR_Fatal(0, kNoInterface, SYSERR_CALLER());
    for (uint16_t i = 0; i < IPIF_INTERFACES; ++i) {
        if (g_ifs[i].inUse) continue;
        g_ifs[i] = Interface{};
        g_ifs[i].inUse = true;
        g_ifs[i].output = output;
        return i;
    }
    SYSERR_Fatal(0, IPIF_INTERFACES, SYSERR_CALLER());
}

void IPIF_ConfigureQueue(uint16_t index, uint16_t limit, uint32_t lifetime_s) {
    Interface& itf = At(index, SYSERR_CALLER());
    // A timer on a free slot would be lost at the next add, still running.
    if (!itf.inUse) SYSERR_Fatal(0, index, SYSERR_CALLER());
    itf.limit = limit;
    itf.lifetime = lifetime_s;  // one tick a second
    itf.linkReady = true;
    if (itf.ageing == nullptr) itf.ageing = OS_TimerCreateWithArg(AgeingExpired, index);
    OS_TimerStartPeriodic(itf.ageing, IPIF_AGEING_TICK_MS);
}

void IPIF_SetAddress(uint16_t index, uint32_t address) {
    Interface& itf = At(index, SYSERR_CALLER());
    itf.address = address;
    itf.settings |= kSetAddress;
}

void IPIF_SetNetmask(uint16_t index, uint32_t netmask) {
    Interface& itf = At(index, SYSERR_CALLER());
    itf.netmask = netmask;
    itf.settings |= kSetNetmask;
}

void IPIF_SetGateway(uint16_t index, uint32_t gateway) {
    Interface& itf = At(index, SYSERR_CALLER());
    itf.gateway = gateway;
    itf.settings |= kSetGateway;
}

void IPIF_SetMtu(uint16_t index, uint16_t mtu) {
    Interface& itf = At(index, SYSERR_CALLER());
    itf.mtu = mtu;
    itf.settings |= kSetMtu;
}

void IPIF_SetUp(uint16_t index) {
    Interface& itf = At(index, SYSERR_CALLER());
    if (!itf.inUse || itf.settings != kSetAll) {
        SYSERR_Fatal(0, static_cast<uint32_t>(index) << 16 | itf.settings, SYSERR_CALLER());
    }
    itf.up = true;
}

void IPIF_SetDown(uint16_t index) {
    Interface& itf = At(index, SYSERR_CALLER());
    EmptyQueue(index, true, IPIF_ICMP_NET_UNREACHABLE);
    itf.linkReady = true;
    itf.up = false;
    itf.natEnabled = false;
}

void IPIF_Remove(uint16_t index) {
    Interface& itf = At(index, SYSERR_CALLER());
    if (!itf.inUse) return;
    EmptyQueue(index, false, 0);
    if (itf.ageing != nullptr) OS_TimerDelete(&itf.ageing);
    if (g_default == index) g_default = kNoInterface;
    itf = Interface{};
}

bool IPIF_IsUp(uint16_t index) { return index < IPIF_INTERFACES && g_ifs[index].inUse && g_ifs[index].up; }

void IPIF_SetDefault(uint16_t index) {
    At(index, SYSERR_CALLER());
    g_default = index;
}

void IPIF_EnableNat(uint16_t index) {
    Interface& itf = At(index, SYSERR_CALLER());
    if (itf.natEnabled) {
        SYSERR_Report(IPIF_ERR_NAT_AGAIN, SYSERR_CALLER(), index, 0);
        return;
    }
    itf.natEnabled = true;
}

ipnat_config* IPIF_GetNatConfig(uint16_t index) {
    return index < IPIF_INTERFACES ? &g_ifs[index].nat : nullptr;
}

UTIL_PbufHolder* IPIF_DatagramToHolder(const IPIF_Datagram* datagram) {
    if (datagram == nullptr) return nullptr;
    const uint16_t length = UTIL_PbufLength(datagram);
    auto* copy = static_cast<uint8_t*>(OS_Malloc(length));
    const auto got = static_cast<uint16_t>(UTIL_PbufCopyOut(datagram, copy, length, 0));
    if (got != length) SYSERR_Report(IPIF_ERR_HOLDER_SHORT, SYSERR_CALLER(), length, got);
    // The holder carries the bytes that came out: never unread memory.
    return UTIL_PbufHolderCreate(copy, got, 0);
}

IPIF_Datagram* IPIF_HolderToDatagram(const UTIL_PbufHolder* holder) {
    if (holder == nullptr) return nullptr;
    const uint16_t length = UTIL_PbufHolderTotal(holder);
    auto* copy = static_cast<uint8_t*>(OS_Malloc(length));
    const auto got = static_cast<uint16_t>(UTIL_PbufHolderPeek(holder, copy, length, 0));
    if (got != length) SYSERR_Report(IPIF_ERR_DATAGRAM_SHORT, SYSERR_CALLER(), length, got);
    return UTIL_PbufAlloc(copy, got, UTIL_PBUF_OWNED);
}

IPIF_Datagram* IPIF_HolderToDatagramFree(UTIL_PbufHolder* holder) {
    IPIF_Datagram* datagram = IPIF_HolderToDatagram(holder);
    UTIL_PbufHolderFree(holder);
    return datagram;
}

void IPIF_Input(uint16_t index, IPIF_Datagram* datagram) {
    if (datagram == nullptr) return;
    if (index >= IPIF_INTERFACES || !g_ifs[index].inUse || !g_ifs[index].up || g_refuseInput) {
        SYSERR_Fatal(0, index, SYSERR_CALLER());
    }
    InputRecord& r = g_inputs.Next();
    r.length = UTIL_PbufLength(datagram);
    UTIL_PbufCopyOut(datagram, r.data, sizeof r.data, 0);
    UTIL_PbufFreeChain(datagram);
}

void IPIF_LearnHwAddress(uint16_t index, const IPIF_Datagram* datagram, const uint8_t* hw6) {
    if (datagram == nullptr || hw6 == nullptr) return;
    uint8_t source[4] = {};
    UTIL_PbufCopyOut(datagram, source, sizeof source, 12);
    IPIF_ArpRecord& r = g_arp.Next();
    r.index = index;
    r.ip = be::Get32(source);
    std::memcpy(r.hw, hw6, sizeof r.hw);
}

void IPIF_RejectDatagram(uint16_t index, IPIF_Datagram* datagram, uint32_t kind) {
    Reject(index, datagram, kind);
}

void IPIF_PostReady(const uint16_t* index) {
    if (index == nullptr) return;
    void* p = OS_AllocCallMsg(OS_TASK_CP, ReadyInCp, sizeof *index);
    std::memcpy(p, index, sizeof *index);
    OS_SendCallMsg(OS_TASK_CP);
}

void IPIF_OutputForTest(uint16_t index, const uint8_t* data, uint16_t length) {
    IPIF_Datagram* datagram = UTIL_PbufAllocCopy(data, length);
    if (!IPIF_IsUp(index)) {
        Reject(index, datagram, IPIF_ICMP_NET_UNREACHABLE);
        return;
    }
    Interface& itf = g_ifs[index];
    if (itf.linkReady && itf.queued == 0) {
        Hand(itf, datagram);
    } else if (itf.queued >= itf.limit) {
        Reject(index, datagram, IPIF_ICMP_SOURCE_QUENCH);
    } else {
        Enqueue(itf, datagram);
    }
}

uint16_t IPIF_QueuedForTest(uint16_t index) { return index < IPIF_INTERFACES ? g_ifs[index].queued : 0; }
bool IPIF_LinkReadyForTest(uint16_t index) { return index < IPIF_INTERFACES && g_ifs[index].linkReady; }
bool IPIF_InUseForTest(uint16_t index) { return index < IPIF_INTERFACES && g_ifs[index].inUse; }
bool IPIF_NatEnabledForTest(uint16_t index) { return index < IPIF_INTERFACES && g_ifs[index].natEnabled; }
uint16_t IPIF_GetDefaultForTest(void) { return g_default; }
uint32_t IPIF_GetAddressForTest(uint16_t index) { return index < IPIF_INTERFACES ? g_ifs[index].address : 0; }
uint16_t IPIF_GetMtuForTest(uint16_t index) { return index < IPIF_INTERFACES ? g_ifs[index].mtu : 0; }

uint32_t IPIF_IcmpCountForTest(void) { return g_icmp.count; }
const IPIF_IcmpRecord* IPIF_IcmpAtForTest(uint32_t i) { return g_icmp.At(i); }
uint32_t IPIF_InputCountForTest(void) { return g_inputs.count; }

uint16_t IPIF_InputAtForTest(uint32_t i, uint8_t* out, uint16_t max) {
    const InputRecord* r = g_inputs.At(i);
    if (r == nullptr) return 0;
    uint16_t n = r->length < kInputCopyBytes ? r->length : kInputCopyBytes;
    if (n > max) n = max;
    if (out != nullptr && n != 0) std::memcpy(out, r->data, n);
    return r->length;
}

uint32_t IPIF_ArpCountForTest(void) { return g_arp.count; }
const IPIF_ArpRecord* IPIF_ArpAtForTest(uint32_t i) { return g_arp.At(i); }
void IPIF_RefuseInputForTest(bool refuse) { g_refuseInput = refuse; }

// Forgets everything without freeing: a test boot starts with a new heap
// and timer service, so what an earlier boot left is gone already.
void IPIF_ResetForTest(void) {
    for (auto& itf : g_ifs) itf = Interface{};
    g_default = kNoInterface;
    g_refuseInput = false;
    g_icmp.count = 0;
    g_inputs.count = 0;
    g_arp.count = 0;
}

// Least forms until the interfaces run over the IP stack.
struct netif* IPLINK_GetNetif(uint16_t) { return nullptr; }
void IPLINK_AddPortForward(uint16_t, const IPLINK_PortForward*) {}

}  // extern "C"
