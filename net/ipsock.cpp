// The socket layer over lwIP's raw API. Requests travel as call-messages to
// the "CP task"; there the stack's control blocks are created, bound, used
// and closed, and the stack's callbacks (which also run there, from its
// input and timers) reach the owning client's entries.
#include "net/ipsock.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "lwip/init.h"
#include "lwip/ip4.h"
#include "lwip/ip_addr.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
#include "lwip/udp.h"
#include "netif/etharp.h"

#include "net/ipstack.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"


namespace {

constexpr uint32_t kTcpTimerMs = 250;
constexpr uint32_t kArpTimerMs = 5000;
constexpr uint8_t kListenBacklog = 255;

struct Slot {
    void* pcb;  // udp_pcb or tcp_pcb; null when there is none
    uint8_t client;
    uint32_t type;
};

struct Layer {
    bool started;
    const IPSOCK_Client* clients[IPSOCK_SLOTS];
    Slot slots[IPSOCK_SLOTS];
    OS_Timer* tcp_timer;
    OS_Timer* arp_timer;
    IPSOCK_Settings settings;
};
Layer g;

constexpr Slot kFreeSlot{nullptr, IPSOCK_NONE, IPSOCK_KIND_FREE};

[[noreturn]] void Fatal(uint32_t code, uint32_t info, uint32_t caller) { SYSERR_Fatal(code, info, caller); }

void ClearSlots() {
    for (Slot& s : g.slots) s = kFreeSlot;
}

bool IsTcp(const Slot& s) { return s.type == IPSOCK_KIND_TCP; }
tcp_pcb* Tcp(const Slot& s) { return static_cast<tcp_pcb*>(s.pcb); }
udp_pcb* Udp(const Slot& s) { return static_cast<udp_pcb*>(s.pcb); }

uint8_t SocketOf(const Slot* s) { return static_cast<uint8_t>(s - g.slots); }

void RequireStarted(uint32_t caller) {
    if (!g.started) Fatal(0, 0, caller);
}

template <typename Record>
void Post(OS_CallFunction* fn, const Record& record) {
    void* payload = OS_AllocCallMsg(OS_TASK_CP, fn, sizeof record);
    std::memcpy(payload, &record, sizeof record);
    OS_SendCallMsg(OS_TASK_CP);
}

template <typename Record>
Record Copy(const void* payload) {
    Record r;
    std::memcpy(&r, payload, sizeof r);
    return r;
}

// The registered client of a slot; a slot without one is a fatal stop.
const IPSOCK_Client& ClientOf(const Slot& s, uint32_t caller) {
    if (s.client >= IPSOCK_SLOTS || g.clients[s.client] == nullptr) Fatal(s.client, s.type, caller);
    return *g.clients[s.client];
}

// Calls entry e of a client with a record; a missing entry is a fatal stop.
template <typename Record>
void Raise(const IPSOCK_Client& client, unsigned e, const Record& record, uint32_t caller) {
    IPSOCK_Entry* fn = client.entry[e];
    if (fn == nullptr) Fatal(e, 0, caller);
    fn(&record);
}

uint32_t HostOrder(const ip_addr_t* a) { return a == nullptr ? 0 : lwip_ntohl(ip4_addr_get_u32(ip_2_ip4(a))); }

// True when an interface that is up carries this address.
bool AddressIsUp(const ip_addr_t& local) {
    netif* n;
    NETIF_FOREACH(n) {
        if (netif_is_up(n) && ip4_addr_cmp(netif_ip4_addr(n), ip_2_ip4(&local))) return true;
    }
    return false;
}

// ---- stack callbacks

// The slot a callback argument names, checked against the pcb it came with.
Slot& SlotOfCallback(void* arg, const void* pcb, uint32_t caller) {
    auto* s = static_cast<Slot*>(arg);
    if (s < g.slots || s >= g.slots + IPSOCK_SLOTS) Fatal(0, 0, caller);
    if (s->pcb != pcb) Fatal(SocketOf(s), 0, caller);
    ClientOf(*s, caller);
    return *s;
}

err_t OnTcpReceive(void* arg, tcp_pcb* pcb, pbuf* p, err_t err) {
    const uint32_t here = SYSERR_HERE();
    Slot& s = SlotOfCallback(arg, pcb, here);
    if (err != ERR_OK) Fatal(SocketOf(&s), static_cast<uint32_t>(err), here);
    const IPSOCK_Receive record{SocketOf(&s), p, HostOrder(&pcb->remote_ip), pcb->remote_port};
    Raise(ClientOf(s, here), IPSOCK_ENTRY_RECEIVE, record, here);
    return ERR_OK;
}

err_t OnTcpSent(void* arg, tcp_pcb* pcb, u16_t length) {
    const uint32_t here = SYSERR_HERE();
    Slot& s = SlotOfCallback(arg, pcb, here);
    Raise(ClientOf(s, here), IPSOCK_ENTRY_ACKED, IPSOCK_Acked{SocketOf(&s), length}, here);
    return ERR_OK;
}

// The error path of a slot: the code goes to entry 11. When the stack has
// freed the pcb (every error callback of a connection: aborted, reset,
// closed) the slot forgets it and stays with its client until closed.
void RaiseError(Slot& s, err_t err, bool pcb_freed, uint32_t caller) {
    if (pcb_freed) s.pcb = nullptr;
    Raise(ClientOf(s, caller), IPSOCK_ENTRY_ERROR, IPSOCK_Status{SocketOf(&s), IPSOCK_ResultCode(err)}, caller);
}

// The stack calls this after it has freed the pcb: it is never touched here.
void OnTcpError(void* arg, err_t err) {
    const uint32_t here = SYSERR_HERE();
    auto* s = static_cast<Slot*>(arg);
    if (s < g.slots || s >= g.slots + IPSOCK_SLOTS) Fatal(0, 0, here);
    RaiseError(*s, err, true, here);
}

void InstallConnectionCallbacks(tcp_pcb* pcb, Slot* s) {
    tcp_arg(pcb, s);
    tcp_recv(pcb, OnTcpReceive);
    tcp_sent(pcb, OnTcpSent);
    tcp_err(pcb, OnTcpError);
    tcp_poll(pcb, nullptr, 0);
}

err_t OnAccept(void* arg, tcp_pcb* pcb, err_t err) {
    const uint32_t here = SYSERR_HERE();
    auto* listening = static_cast<Slot*>(arg);
    if (listening < g.slots || listening >= g.slots + IPSOCK_SLOTS) Fatal(0, 0, here);
    if (err != ERR_OK || pcb == nullptr) {
        // The listening pcb itself lives on.
        RaiseError(*listening, err != ERR_OK ? err : static_cast<err_t>(ERR_MEM), false, here);
        return ERR_OK;
    }
    const IPSOCK_Client& client = ClientOf(*listening, here);
    Slot* taken = nullptr;
    for (Slot& s : g.slots) {
        if (s.type == IPSOCK_KIND_FREE) {
            taken = &s;
            break;
        }
    }
    if (taken == nullptr) return ERR_MEM;  // the stack aborts the connection
    *taken = Slot{pcb, listening->client, listening->type};
    InstallConnectionCallbacks(pcb, taken);
    Raise(client, IPSOCK_ENTRY_ACCEPT, IPSOCK_Accept{SocketOf(listening), SocketOf(taken), 0}, here);
    return ERR_OK;
}

void OnUdpReceive(void* arg, udp_pcb* pcb, pbuf* p, const ip_addr_t* address, u16_t port) {
    const uint32_t here = SYSERR_HERE();
    Slot& s = SlotOfCallback(arg, pcb, here);
    const IPSOCK_Receive record{SocketOf(&s), p, HostOrder(address), port};
    Raise(ClientOf(s, here), IPSOCK_ENTRY_RECEIVE, record, here);
}

// ---- work in the "CP task"

Slot& SlotAt(uint8_t socket, uint32_t caller) {
    RequireStarted(caller);
    if (socket >= IPSOCK_SLOTS) Fatal(socket, 0, caller);
    return g.slots[socket];
}

void DoOpen(void* p) {
    const uint32_t here = SYSERR_HERE();
    const auto r = Copy<IPSOCK_OpenRequest>(p);
    RequireStarted(here);
    if (r.client >= IPSOCK_SLOTS || g.clients[r.client] == nullptr || r.kind > IPSOCK_KIND_UDP) {
        Fatal(r.client, r.kind, here);
    }
    const IPSOCK_Client& client = *g.clients[r.client];
    uint8_t socket = IPSOCK_NONE;
    for (uint8_t i = 0; i < IPSOCK_SLOTS; ++i) {
        if (g.slots[i].type == IPSOCK_KIND_FREE) {
            socket = i;
            break;
        }
    }
    if (socket != IPSOCK_NONE) {
        Slot& s = g.slots[socket];
        s = Slot{nullptr, r.client, r.kind};
        if (r.kind == IPSOCK_KIND_TCP) {
            if (tcp_pcb* pcb = tcp_new()) {
                s.pcb = pcb;
                InstallConnectionCallbacks(pcb, &s);
            }
        } else if (udp_pcb* pcb = udp_new()) {
            s.pcb = pcb;
            if (r.kind == IPSOCK_KIND_UDP_BROADCAST) udp_setflags(pcb, UDP_FLAGS_UDPLITE);
            if (r.kind == IPSOCK_KIND_UDP_NO_CHECKSUM) udp_setflags(pcb, UDP_FLAGS_NOCHKSUM);
            udp_recv(pcb, OnUdpReceive, &s);
        }
        if (s.pcb == nullptr) {
            s = kFreeSlot;
            socket = IPSOCK_NONE;
        }
    }
    Raise(client, IPSOCK_ENTRY_OPEN, IPSOCK_OpenResult{socket, r.user, socket == IPSOCK_NONE ? 1u : 0u}, here);
}

void DoBind(void* p) {
    const uint32_t here = SYSERR_HERE();
    const auto r = Copy<IPSOCK_BindRequest>(p);
    Slot& s = SlotAt(r.socket, here);
    const IPSOCK_Client& client = ClientOf(s, here);
    if (s.pcb == nullptr) {
        Raise(client, IPSOCK_ENTRY_BIND, IPSOCK_BindResult{r.socket, 0, IPSOCK_ERR_ABORTED}, here);
        return;
    }
    if (s.type > IPSOCK_KIND_UDP) Fatal(r.socket, s.type, here);
    ip_addr_t local;
    ip_addr_set_ip4_u32(&local, lwip_htonl(r.address));
    err_t err;
    uint16_t port;
    if (IsTcp(s)) {
        err = tcp_bind(Tcp(s), &local, r.port);
        port = Tcp(s)->local_port;
    } else {
        err = udp_bind(Udp(s), &local, r.port);
        port = Udp(s)->local_port;
    }
    if (err != ERR_OK && err != ERR_USE) Fatal(r.socket, static_cast<uint32_t>(err), here);
    Raise(client, IPSOCK_ENTRY_BIND, IPSOCK_BindResult{r.socket, port, IPSOCK_ResultCode(err)}, here);
}

void DoListen(void* p) {
    const uint32_t here = SYSERR_HERE();
    const auto socket = Copy<uint8_t>(p);
    Slot& s = SlotAt(socket, here);
    if (!IsTcp(s)) Fatal(socket, s.type, here);
    const IPSOCK_Client& client = ClientOf(s, here);
    if (s.pcb == nullptr) {
        Raise(client, IPSOCK_ENTRY_ERROR, IPSOCK_Status{socket, IPSOCK_ERR_ABORTED}, here);
        return;
    }
    tcp_pcb* listening = tcp_listen_with_backlog(Tcp(s), kListenBacklog);
    if (listening == nullptr) Fatal(socket, 0, here);
    s.pcb = listening;  // the stack freed the old one
    tcp_arg(listening, &s);
    tcp_accept(listening, OnAccept);
}

void DoSend(void* p) {
    const uint32_t here = SYSERR_HERE();
    const auto r = Copy<IPSOCK_SendRequest>(p);
    Slot& s = SlotAt(r.socket, here);
    const IPSOCK_Client& client = ClientOf(s, here);
    if (client.entry[IPSOCK_ENTRY_SEND] == nullptr) Fatal(r.socket, 0, here);
    uint32_t result;
    if (s.pcb != nullptr && (IsTcp(s) || s.type > IPSOCK_KIND_UDP)) Fatal(r.socket, s.type, here);
    if (s.pcb == nullptr) {
        result = IPSOCK_ERR_ABORTED;
    } else if (!ip_addr_isany(&Udp(s)->local_ip) && !AddressIsUp(Udp(s)->local_ip)) {
        result = IPSOCK_ERR_NOT_CONNECTED;
    } else {
        ip_addr_t to;
        ip_addr_set_ip4_u32(&to, lwip_htonl(r.address));
        result = IPSOCK_ResultCode(udp_sendto(Udp(s), r.chain, &to, r.port));
    }
    if (r.chain != nullptr) IPSOCK_FreeBuffer(r.chain);
    Raise(client, IPSOCK_ENTRY_SEND, IPSOCK_Status{r.socket, result}, here);
}

void DoWrite(void* p) {
    const uint32_t here = SYSERR_HERE();
    const auto r = Copy<IPSOCK_WriteRequest>(p);
    Slot& s = SlotAt(r.socket, here);
    const IPSOCK_Client& client = ClientOf(s, here);
    if (client.entry[IPSOCK_ENTRY_WRITE] == nullptr) Fatal(r.socket, 0, here);
    if (s.pcb == nullptr) {
        Raise(client, IPSOCK_ENTRY_WRITE, IPSOCK_Status{r.socket, IPSOCK_ERR_ABORTED}, here);
        return;
    }
    if (!IsTcp(s)) Fatal(r.socket, s.type, here);
    tcp_pcb* pcb = Tcp(s);
    if (!ip_addr_isany(&pcb->local_ip) && !AddressIsUp(pcb->local_ip)) {
        // The address went with its interface: the connection is dropped
        // without a reset, and without the error callback.
        tcp_err(pcb, nullptr);
        tcp_abandon(pcb, 0);
        s.pcb = nullptr;
        Raise(client, IPSOCK_ENTRY_WRITE, IPSOCK_Status{r.socket, IPSOCK_ERR_ABORTED}, here);
        return;
    }
    err_t err = tcp_write(pcb, r.data, r.length, TCP_WRITE_FLAG_COPY);
    if (err == ERR_OK && (pcb->unacked == nullptr || tcp_nagle_disabled(pcb) ||
                          (pcb->unsent != nullptr && pcb->unsent->next != nullptr))) {
        err = tcp_output(pcb);
    }
    Raise(client, IPSOCK_ENTRY_WRITE, IPSOCK_Status{r.socket, IPSOCK_ResultCode(err)}, here);
}

void DoRecved(void* p) {
    const uint32_t here = SYSERR_HERE();
    const auto r = Copy<IPSOCK_WindowRequest>(p);
    Slot& s = SlotAt(r.socket, here);
    if (s.pcb == nullptr) return;
    if (!IsTcp(s)) Fatal(r.socket, s.type, here);
    tcp_recved(Tcp(s), r.count);
}

void Close(uint8_t socket, uint32_t caller) {
    Slot& s = SlotAt(socket, caller);
    if (s.pcb != nullptr) {
        if (!IsTcp(s)) {
            udp_remove(Udp(s));
        } else if (Tcp(s)->state == LISTEN) {
            tcp_arg(Tcp(s), nullptr);
            tcp_accept(Tcp(s), nullptr);
            if (tcp_close(Tcp(s)) != ERR_OK) Fatal(socket, 0, caller);
        } else {
            tcp_pcb* pcb = Tcp(s);
            tcp_arg(pcb, nullptr);
            tcp_sent(pcb, nullptr);
            tcp_recv(pcb, nullptr);
            tcp_poll(pcb, nullptr, 0);
            tcp_err(pcb, nullptr);
            if (tcp_close(pcb) != ERR_OK) tcp_abort(pcb);
        }
        s.pcb = nullptr;
    }
}

struct CloseRequest {
    uint8_t socket;
    IPSOCK_Completion* completion;
};

void DoClose(void* p) {
    const uint32_t here = SYSERR_HERE();
    const auto r = Copy<CloseRequest>(p);
    Close(r.socket, here);
    if (r.completion != nullptr) {
        const IPSOCK_Status done{r.socket, 0};
        r.completion(&done);
    }
    g.slots[r.socket] = kFreeSlot;
}

// At most one run of each stack timer waits in the "CP task" queue: while
// that task is held up, the ticks that fall meanwhile are one late run,
// not a pile of messages that would fill its queue long before the
// watchdog names the task.
std::atomic<bool> g_tcp_tick_queued, g_arp_tick_queued;

void TcpTimerCall(void*) {
    g_tcp_tick_queued = false;
    tcp_tmr();
}
void ArpTimerCall(void*) {
    g_arp_tick_queued = false;
    etharp_tmr();
}
void TcpTimerExpired(void) {
    if (!g_tcp_tick_queued.exchange(true)) OS_PostCall(OS_TASK_CP, TcpTimerCall);
}
void ArpTimerExpired(void) {
    if (!g_arp_tick_queued.exchange(true)) OS_PostCall(OS_TASK_CP, ArpTimerCall);
}

void StartTimer(OS_Timer** timer, OS_TimerFunction* fn, uint32_t ms) {
    if (*timer != nullptr) OS_TimerDelete(timer);
    *timer = OS_TimerCreate(fn);
    OS_TimerStartPeriodic(*timer, ms);
}

// The stack's state without its lists: pools and heap start again, and no
// interface or control block of an earlier start is remembered.
void StartStack() {
    netif_list = nullptr;
    netif_default = nullptr;
    udp_pcbs = nullptr;
    tcp_bound_pcbs = nullptr;
    tcp_listen_pcbs.listen_pcbs = nullptr;
    tcp_active_pcbs = nullptr;
    tcp_tw_pcbs = nullptr;
    lwip_init();
}

void Start(uint32_t forwarding) {
    {
        OS_SchedLock lock;
        for (const IPSOCK_Client*& c : g.clients) c = nullptr;
        ClearSlots();
    }
    ip_set_forwarding(forwarding != 0 ? 1 : 0);
    StartStack();
    g.started = true;
}

}  // namespace

extern "C" {

uint32_t IPSOCK_ResultCode(int32_t stack_error) {
    switch (stack_error) {
        case ERR_OK: return IPSOCK_OK;
        case ERR_MEM: return IPSOCK_ERR_MEM;
        case ERR_BUF: return IPSOCK_ERR_BUF;
        case ERR_ABRT: return IPSOCK_ERR_ABORTED;
        case ERR_RST: return IPSOCK_ERR_RESET;
        case ERR_CLSD: return IPSOCK_ERR_CLOSED;
        case ERR_CONN: return IPSOCK_ERR_NOT_CONNECTED;
        case ERR_VAL: return IPSOCK_ERR_VALUE;
        case ERR_ARG: return IPSOCK_ERR_ARGUMENT;
        case ERR_RTE: return IPSOCK_ERR_ROUTE;
        case ERR_USE: return IPSOCK_ERR_IN_USE;
        case ERR_IF: return IPSOCK_ERR_INTERFACE;
        case ERR_ISCONN: return IPSOCK_ERR_CONNECTED;
        default: return IPSOCK_ERR_OTHER;  // time-out, in progress, would block, already, unknown
    }
}

void IPSOCK_Init(uint32_t start_timers, uint32_t forwarding) {
    Start(forwarding);
    if (start_timers != 0) {
        StartTimer(&g.tcp_timer, TcpTimerExpired, kTcpTimerMs);
        StartTimer(&g.arp_timer, ArpTimerExpired, kArpTimerMs);
    }
}

void IPSOCK_InitSettings(void) {
    g.settings = IPSOCK_Settings{};
    for (uint8_t& e : g.settings.enabled) e = 1;
}

const IPSOCK_Settings* IPSOCK_GetSettings(void) { return &g.settings; }

uint8_t IPSOCK_RegisterClient(const IPSOCK_Client* client) {
    const uint32_t caller = SYSERR_CALLER();
    RequireStarted(caller);
    if (client == nullptr) Fatal(0, 0, caller);
    OS_SchedLock lock;  // the layer's mutex
    for (uint8_t i = 0; i < IPSOCK_SLOTS; ++i) {
        if (g.clients[i] == nullptr) {
            g.clients[i] = client;
            return i;
        }
    }
    Fatal(IPSOCK_SLOTS, 0, caller);
}

void IPSOCK_UnregisterClient(uint8_t client) {
    const uint32_t caller = SYSERR_CALLER();
    RequireStarted(caller);
    if (client >= IPSOCK_SLOTS) Fatal(client, 0, caller);
    OS_SchedLock lock;
    g.clients[client] = nullptr;
    for (uint8_t s = 0; s < IPSOCK_SLOTS; ++s) {
        if (g.slots[s].client == client) {
            Close(s, caller);
            g.slots[s] = kFreeSlot;
        }
    }
}

void IPSOCK_PostOpenSocket(const IPSOCK_OpenRequest* r) { Post(&DoOpen, *r); }
void IPSOCK_PostBind(const IPSOCK_BindRequest* r) { Post(&DoBind, *r); }
void IPSOCK_PostListen(uint8_t socket) { Post(&DoListen, socket); }
void IPSOCK_PostSendTo(const IPSOCK_SendRequest* r) { Post(&DoSend, *r); }
void IPSOCK_PostTcpWrite(uint8_t socket, const uint8_t* data, uint16_t length) {
    Post(&DoWrite, IPSOCK_WriteRequest{socket, data, length});
}
void IPSOCK_PostTcpRecved(const IPSOCK_WindowRequest* r) { Post(&DoRecved, *r); }
void IPSOCK_PostStreamWrite(const IPSOCK_WriteRequest* r) { IPSOCK_PostTcpWrite(r->socket, r->data, r->length); }
void IPSOCK_PostStreamReceived(const IPSOCK_WindowRequest* r) { IPSOCK_PostTcpRecved(r); }
void IPSOCK_PostCloseSocket(uint8_t socket) { Post(&DoClose, CloseRequest{socket, nullptr}); }
void IPSOCK_PostCloseSocketNotify(uint8_t socket, IPSOCK_Completion* completion) {
    Post(&DoClose, CloseRequest{socket, completion});
}

uint32_t IPSOCK_FormatAddress(uint32_t address, char* text, uint32_t size) {
    if (text == nullptr || size == 0) return 0;
    const int n = std::snprintf(text, size, "%u.%u.%u.%u", static_cast<unsigned>(address >> 24),
                                static_cast<unsigned>((address >> 16) & 0xFF),
                                static_cast<unsigned>((address >> 8) & 0xFF), static_cast<unsigned>(address & 0xFF));
    if (n < 0) return 0;
    return static_cast<uint32_t>(n) < size ? static_cast<uint32_t>(n) : size - 1;
}

void IPSOCK_SetPingAnswer(uint32_t enabled) { icmp_set_echo_enabled(enabled != 0 ? 1 : 0); }
void IPSOCK_SetLcpEchoInterval(uint32_t seconds) { lcp_set_echo_interval(seconds); }

// ---- buffers

void IPSOCK_CheckBuffer(const IPSOCK_Chain* chain) {
    for (const pbuf* q = chain; q != nullptr; q = q->next) {
        const uint32_t rest = q->next != nullptr ? q->next->tot_len : 0;
        if (q->payload == nullptr || q->tot_len != q->len + rest) Fatal(q->tot_len, q->len, SYSERR_CALLER());
    }
}

IPSOCK_Chain* IPSOCK_AllocBuffer(uint16_t length) { return pbuf_alloc(PBUF_RAW, length, PBUF_RAM); }

uint16_t IPSOCK_WriteBuffer(IPSOCK_Chain* chain, const uint8_t* data, uint16_t length) {
    IPSOCK_CheckBuffer(chain);
    if (chain == nullptr) return 0;
    const uint16_t n = length < chain->tot_len ? length : chain->tot_len;
    return pbuf_take(chain, data, n) == ERR_OK ? n : 0;
}

uint16_t IPSOCK_ReadBuffer(const IPSOCK_Chain* chain, uint8_t* destination, uint16_t maximum) {
    IPSOCK_CheckBuffer(chain);
    if (chain == nullptr) return 0;
    return pbuf_copy_partial(chain, destination, maximum, 0);
}

uint16_t IPSOCK_CopyBuffer(const IPSOCK_Chain* chain, uint8_t* destination, uint16_t n) {
    return IPSOCK_ReadBuffer(chain, destination, n);
}

uint16_t IPSOCK_GetBufferLength(const IPSOCK_Chain* chain) {
    IPSOCK_CheckBuffer(chain);
    return chain == nullptr ? 0 : chain->tot_len;
}

void IPSOCK_FreeBuffer(IPSOCK_Chain* chain) {
    IPSOCK_CheckBuffer(chain);
    if (chain != nullptr) pbuf_free(chain);
}

uint8_t* IPSOCK_CopyBufferOut(const IPSOCK_Chain* chain, uint16_t* length) {
    const uint32_t caller = SYSERR_CALLER();
    IPSOCK_CheckBuffer(chain);
    const uint16_t total = chain == nullptr ? 0 : chain->tot_len;
    auto* block = static_cast<uint8_t*>(OS_Malloc(total == 0 ? 1u : total));
    const uint16_t got = chain == nullptr ? 0 : pbuf_copy_partial(chain, block, total, 0);
    if (got != total) Fatal(total, got, caller);
    if (length != nullptr) *length = total;
    return block;
}

void IPSOCK_ConcatBuffer(IPSOCK_Chain* head, IPSOCK_Chain* tail) {
    IPSOCK_CheckBuffer(head);
    IPSOCK_CheckBuffer(tail);
    if (head == nullptr || tail == nullptr) Fatal(0, 0, SYSERR_CALLER());
    pbuf_cat(head, tail);
}

void IPSOCK_ChainAppend(IPSOCK_Chain* chain, IPSOCK_Chain* chain2) { IPSOCK_ConcatBuffer(chain, chain2); }

void IPSOCK_ConsumeBuffer(IPSOCK_Chain** chain, uint8_t* destination, uint16_t count, uint16_t* offset) {
    const uint32_t caller = SYSERR_CALLER();
    if (chain == nullptr || *chain == nullptr || offset == nullptr) Fatal(0, 0, caller);
    IPSOCK_CheckBuffer(*chain);
    if (static_cast<uint32_t>(*offset) + count > (*chain)->tot_len) Fatal(count, (*chain)->tot_len, caller);
    uint16_t done = 0;
    while (done < count) {
        pbuf* head = *chain;
        const uint16_t avail = static_cast<uint16_t>(head->len - *offset);
        const uint16_t n = avail < count - done ? avail : static_cast<uint16_t>(count - done);
        std::memcpy(destination + done, static_cast<const uint8_t*>(head->payload) + *offset, n);
        done = static_cast<uint16_t>(done + n);
        *offset = static_cast<uint16_t>(*offset + n);
        if (*offset == head->len) {
            // This piece is used up: it leaves the chain, whose reference
            // to the rest becomes the handle's.
            pbuf* rest = head->next;
            head->next = nullptr;
            head->tot_len = head->len;
            pbuf_free(head);
            *chain = rest;
            *offset = 0;
            if (rest == nullptr) break;
        }
    }
}

void IPSOCK_ChainRead(IPSOCK_Chain** chain, uint8_t* buffer, uint16_t count, uint16_t* offset) {
    IPSOCK_ConsumeBuffer(chain, buffer, count, offset);
}

IPSOCK_Chain* IPSOCK_CloneBuffer(const IPSOCK_Chain* chain) {
    IPSOCK_CheckBuffer(chain);
    if (chain == nullptr) return nullptr;
    return pbuf_clone(PBUF_RAW, PBUF_RAM, const_cast<pbuf*>(chain));
}

// ---- inspection and test set-up

void IPSOCK_GetSlot(uint8_t socket, IPSOCK_SlotInfo* out) {
    *out = IPSOCK_SlotInfo{IPSOCK_NONE, IPSOCK_KIND_FREE, false, false, 0, 0};
    if (socket >= IPSOCK_SLOTS) return;
    const Slot& s = g.slots[socket];
    out->client = s.client;
    out->type = s.type;
    out->has_pcb = s.pcb != nullptr;
    if (s.pcb == nullptr) return;
    if (IsTcp(s)) {
        out->listening = Tcp(s)->state == LISTEN;
        out->local_address = HostOrder(&Tcp(s)->local_ip);
        out->local_port = Tcp(s)->local_port;
    } else {
        out->local_address = HostOrder(&Udp(s)->local_ip);
        out->local_port = Udp(s)->local_port;
    }
}

void IPSOCK_ResetForTest(void) {
    // Each test boot starts with a fresh heap: the timers of an earlier
    // boot are forgotten, not deleted.
    g = Layer{};
    g_tcp_tick_queued = false;
    g_arp_tick_queued = false;
    Start(1);
}

}  // extern "C"
