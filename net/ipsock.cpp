// The socket layer's client interface over sockets kept in memory. Requests
// are posted to the "CP task", where the sockets change and the clients'
// entries are called; the network side is driven by the test hooks.
#include "net/ipsock.h"

#include <cstring>

#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

enum SockState : uint8_t { kFree, kCreated, kBound, kListening, kConnected };

struct Socket {
    SockState state;
    uint8_t client;
    uint32_t kind;
    uint16_t port;
    uint16_t window;  // bytes the reader reported taken
};

struct Layer {
    const IPSOCK_Client* clients[IPSOCK_SLOTS];
    Socket sockets[IPSOCK_SLOTS];
    IPSOCK_Sent sent[8];
    unsigned sent_count;
};
Layer g;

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

// Calls entry e of the client owning the socket (in the "CP task").
template <typename Record>
void Raise(uint8_t client, unsigned e, const Record& record) {
    if (client >= IPSOCK_SLOTS || g.clients[client] == nullptr) return;
    if (IPSOCK_Entry* fn = g.clients[client]->entry[e]) fn(&record);
}

uint8_t ClientOf(uint8_t socket) { return socket < IPSOCK_SLOTS ? g.sockets[socket].client : IPSOCK_NONE; }

uint8_t TakeSlot(uint8_t client, uint32_t kind) {
    for (uint8_t s = 0; s < IPSOCK_SLOTS; ++s) {
        if (g.sockets[s].state == kFree) {
            g.sockets[s] = Socket{kCreated, client, kind, 0, 0};
            return s;
        }
    }
    return IPSOCK_NONE;
}

IPSOCK_Sent& NextSent() {
    IPSOCK_Sent& s = g.sent[g.sent_count % 8];
    ++g.sent_count;
    return s;
}

void DoOpen(void* p) {
    const auto r = Copy<IPSOCK_OpenRequest>(p);
    uint8_t s;
    {
        OS_SchedLock lock;
        s = TakeSlot(r.client, r.kind);
    }
    Raise(r.client, IPSOCK_ENTRY_OPEN, IPSOCK_OpenResult{s, r.user, s == IPSOCK_NONE ? 1u : 0u});
}

void DoBind(void* p) {
    const auto r = Copy<IPSOCK_BindRequest>(p);
    if (r.socket >= IPSOCK_SLOTS || g.sockets[r.socket].state == kFree) return;
    Socket& sock = g.sockets[r.socket];
    const bool tcp = sock.kind == IPSOCK_KIND_TCP;
    uint32_t result = 0;
    for (const Socket& o : g.sockets) {
        if (&o != &sock && o.state >= kBound && o.port == r.port && (o.kind == IPSOCK_KIND_TCP) == tcp &&
            o.state != kConnected) {
            result = IPSOCK_BIND_IN_USE;
        }
    }
    if (result == 0) {
        sock.state = kBound;
        sock.port = r.port;
    }
    Raise(sock.client, IPSOCK_ENTRY_BIND, IPSOCK_BindResult{r.socket, r.port, result});
}

void DoListen(void* p) {
    const auto socket = Copy<uint8_t>(p);
    if (socket >= IPSOCK_SLOTS || g.sockets[socket].state == kFree) return;
    Socket& sock = g.sockets[socket];
    if (sock.state != kBound || sock.kind != IPSOCK_KIND_TCP) {
        Raise(sock.client, IPSOCK_ENTRY_ERROR, IPSOCK_Status{socket, IPSOCK_ERR_CONN_LOST});
        return;
    }
    sock.state = kListening;
}

void DoWrite(void* p) {
    const auto r = Copy<IPSOCK_WriteRequest>(p);
    if (r.socket >= IPSOCK_SLOTS || g.sockets[r.socket].state != kConnected) return;
    IPSOCK_Sent& s = NextSent();
    s.socket = r.socket;
    s.address = 0;
    s.port = 0;
    s.length = r.length;
    std::memcpy(s.data, r.data, r.length <= sizeof s.data ? r.length : sizeof s.data);
    // The peer takes everything at once.
    Raise(ClientOf(r.socket), IPSOCK_ENTRY_WRITE, IPSOCK_Status{r.socket, 0});
    Raise(ClientOf(r.socket), IPSOCK_ENTRY_ACKED, IPSOCK_Acked{r.socket, r.length});
}

void DoWindow(void* p) {
    const auto r = Copy<IPSOCK_WindowRequest>(p);
    if (r.socket < IPSOCK_SLOTS) g.sockets[r.socket].window = static_cast<uint16_t>(g.sockets[r.socket].window + r.count);
}

void DoSend(void* p) {
    const auto r = Copy<IPSOCK_SendRequest>(p);
    IPSOCK_Sent& s = NextSent();
    s.socket = r.socket;
    s.address = r.address;
    s.port = r.port;
    s.length = UTIL_PbufLength(r.chain);
    UTIL_PbufCopyOut(r.chain, s.data, sizeof s.data, 0);
    UTIL_PbufFreeChain(r.chain);
    Raise(ClientOf(r.socket), IPSOCK_ENTRY_SEND, IPSOCK_Status{r.socket, 0});
}

struct CloseRequest {
    uint8_t socket;
    IPSOCK_Completion* completion;
};

void DoClose(void* p) {
    const auto r = Copy<CloseRequest>(p);
    if (r.socket < IPSOCK_SLOTS) g.sockets[r.socket].state = kFree;
    if (r.completion != nullptr) {
        const IPSOCK_Status done{r.socket, 0};
        r.completion(&done);
    }
}

struct Arrival {
    uint8_t socket;
    IPSOCK_Chain* chain;
    uint32_t source;
    uint16_t source_port;
    uint8_t accept_from;  // listening socket of a new connection, else 13
    uint32_t error;       // non-zero: an error report
};

void DoArrival(void* p) {
    const auto a = Copy<Arrival>(p);
    const uint8_t client = ClientOf(a.socket);
    if (a.accept_from != IPSOCK_NONE) {
        Raise(client, IPSOCK_ENTRY_ACCEPT, IPSOCK_Accept{a.accept_from, a.socket, 0});
    } else if (a.error != 0) {
        Raise(client, IPSOCK_ENTRY_ERROR, IPSOCK_Status{a.socket, a.error});
    } else if (client < IPSOCK_SLOTS && g.clients[client] != nullptr &&
               g.clients[client]->entry[IPSOCK_ENTRY_RECEIVE] != nullptr) {
        Raise(client, IPSOCK_ENTRY_RECEIVE, IPSOCK_Receive{a.socket, a.chain, a.source, a.source_port});
    } else {
        UTIL_PbufFreeChain(a.chain);
    }
}

}  // namespace

extern "C" {

uint8_t IPSOCK_RegisterClient(const IPSOCK_Client* client) {
    OS_SchedLock lock;  // stands for the socket-layer mutex
    for (uint8_t i = 0; i < IPSOCK_SLOTS; ++i) {
        if (g.clients[i] == nullptr) {
            g.clients[i] = client;
            return i;
        }
    }
    return IPSOCK_NONE;
}

void IPSOCK_UnregisterClient(uint8_t client) {
    OS_SchedLock lock;
    if (client < IPSOCK_SLOTS) g.clients[client] = nullptr;
}

void IPSOCK_PostOpenSocket(const IPSOCK_OpenRequest* r) { Post(&DoOpen, *r); }
void IPSOCK_PostBind(const IPSOCK_BindRequest* r) { Post(&DoBind, *r); }
void IPSOCK_PostListen(uint8_t socket) { Post(&DoListen, socket); }
void IPSOCK_PostStreamWrite(const IPSOCK_WriteRequest* r) { Post(&DoWrite, *r); }
void IPSOCK_PostStreamReceived(const IPSOCK_WindowRequest* r) { Post(&DoWindow, *r); }
void IPSOCK_PostSendTo(const IPSOCK_SendRequest* r) { Post(&DoSend, *r); }
void IPSOCK_PostCloseSocket(uint8_t socket) { Post(&DoClose, CloseRequest{socket, nullptr}); }
void IPSOCK_PostCloseSocketNotify(uint8_t socket, IPSOCK_Completion* completion) {
    Post(&DoClose, CloseRequest{socket, completion});
}

IPSOCK_Chain* IPSOCK_AllocBuffer(uint16_t length) {
    void* data = OS_Malloc(length == 0 ? 1 : length);
    if (data == nullptr) return nullptr;
    std::memset(data, 0, length);
    return UTIL_PbufAlloc(data, length, UTIL_PBUF_OWNED);
}

uint16_t IPSOCK_WriteBuffer(IPSOCK_Chain* chain, const uint8_t* data, uint16_t length) {
    return static_cast<uint16_t>(UTIL_PbufCopyIn(chain, data, length, 0));
}

uint16_t IPSOCK_GetBufferLength(const IPSOCK_Chain* chain) { return UTIL_PbufLength(chain); }
void IPSOCK_FreeBuffer(IPSOCK_Chain* chain) { UTIL_PbufFreeChain(chain); }
void IPSOCK_ChainAppend(IPSOCK_Chain* chain, IPSOCK_Chain* chain2) { UTIL_PbufConcat(chain, chain2); }

void IPSOCK_ChainRead(IPSOCK_Chain** chain, uint8_t* buffer, uint16_t count, uint16_t* offset) {
    if (chain == nullptr || *chain == nullptr) SYSERR_Fatal(0, 0, SYSERR_CALLER());
    uint16_t done = 0;
    while (done < count && *chain != nullptr) {
        IPSOCK_Chain* head = *chain;
        const uint16_t avail = static_cast<uint16_t>(head->length - *offset);
        const uint16_t n = avail < count - done ? avail : static_cast<uint16_t>(count - done);
        std::memcpy(buffer + done, head->data + *offset, n);
        done = static_cast<uint16_t>(done + n);
        *offset = static_cast<uint16_t>(*offset + n);
        if (*offset == head->length) {  // this buffer is read to its end
            *chain = head->next;
            head->next = nullptr;
            UTIL_PbufFree(head);
            *offset = 0;
        }
    }
}

// ---- test hooks

uint8_t IPSOCK_TestConnect(uint8_t listening) {
    uint8_t s;
    {
        OS_SchedLock lock;
        if (listening >= IPSOCK_SLOTS || g.sockets[listening].state != kListening) return IPSOCK_NONE;
        s = TakeSlot(g.sockets[listening].client, IPSOCK_KIND_TCP);
        if (s == IPSOCK_NONE) return s;
        g.sockets[s].state = kConnected;
    }
    Post(&DoArrival, Arrival{s, nullptr, 0, 0, listening, 0});
    return s;
}

void IPSOCK_TestDeliver(uint8_t socket, const uint8_t* data, uint16_t length, uint32_t source,
                        uint16_t source_port) {
    IPSOCK_Chain* chain = data != nullptr ? UTIL_PbufAllocCopy(data, length) : nullptr;
    Post(&DoArrival, Arrival{socket, chain, source, source_port, IPSOCK_NONE, 0});
}

void IPSOCK_TestError(uint8_t socket, uint32_t code) {
    Post(&DoArrival, Arrival{socket, nullptr, 0, 0, IPSOCK_NONE, code});
}

unsigned IPSOCK_TestSentCount(void) { return g.sent_count; }

const IPSOCK_Sent* IPSOCK_TestSentAt(unsigned index) {
    const unsigned kept = g.sent_count < 8 ? g.sent_count : 8;
    if (index >= kept) return nullptr;
    return &g.sent[(g.sent_count - kept + index) % 8];
}

uint16_t IPSOCK_TestWindowTotal(uint8_t socket) { return socket < IPSOCK_SLOTS ? g.sockets[socket].window : 0; }

bool IPSOCK_TestSocketOpen(uint8_t socket) { return socket < IPSOCK_SLOTS && g.sockets[socket].state != kFree; }

void IPSOCK_ResetForTest(void) { g = Layer{}; }

}  // extern "C"
