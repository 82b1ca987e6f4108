// Socket port objects, their registry and the socket-layer client record.
#include "drivers/socket_port.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "net/ipsock.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Runs network ports as objects, a TCP server or a UDP port each, that turn socket events into
// byte streams. Events enter through the client record, are copied into call-messages for the
// "PERS task", and are matched there by key or socket number to an object in the registry, whose
// state decides the answer. Users reach the same object through the operation table and the
// pointer stored beside the port header. Opening and closing finish later than the call that
// starts them: an object is freed when its last close completes, and the registry goes with its
// last object.
[[noreturn]] void Fatal(uint32_t code, uint32_t info, uint32_t caller) { SYSERR_Fatal(code, info, caller); }

class Base;

// The port header handed to users, with the way back to its object.
struct Face {
    // Has to stay the first member: Of casts the PORT_Port pointer a user holds straight to a Face
    // to find self.
    PORT_Port header;
    Base* self;
};

// Holds what both kinds of port share: the receive chain, the two level triggers and the first
// steps of opening. Copying is deleted because the object owns its chain and transmit ring, and
// face.self points back into it. Any path that reaches FinishClose has destroyed the object by the
// time it returns, so no member may be touched afterwards.
class Base {
public:
    Base(uint32_t key, uint32_t address, uint16_t port, uint32_t kind, void (*close_done)(Base*));
    virtual ~Base();
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;

    // Tells whether an event for this socket belongs here. IPSOCK_NONE has to answer false, or a
    // port without a socket would claim events.
    virtual bool Owns(uint8_t socket) const = 0;
    virtual void Close() = 0;
    virtual void OpenResult(uint8_t socket, uint32_t failed);
    virtual void BindResult(uint32_t result) = 0;
    virtual void Accept(uint8_t listening, uint8_t socket, uint32_t failed) = 0;
    virtual void Received(IPSOCK_Chain* chain, uint32_t source, uint16_t source_port);
    virtual void SendResult(uint8_t socket, uint32_t status) = 0;
    virtual void WriteResult(uint32_t code) = 0;
    virtual void Acked(uint16_t count) = 0;
    virtual void Error(uint8_t socket, uint32_t code) = 0;
    virtual void CloseDone(uint8_t socket) = 0;
    uint32_t RxCount() const;
    void FlushRx();
    // Disarms the receive trigger only; bytes already in the chain stay there for a later Read.
    void CancelRx() { PORT_LevelTriggerCancel(&rx_trigger_); }
    void NotifyRx(uint16_t count, uint16_t timeout, PORT_Callback* cb);
    virtual uint32_t Read(uint8_t* buffer, uint16_t length);
    uint32_t TxSpace() const;
    virtual uint32_t Write(const uint8_t* data, uint16_t length) = 0;
    void NotifyTx(uint16_t count, PORT_Callback* cb);

    // The address of face.header is what PORT_OpenSocket gives out, so the object must not move
    // while a user holds it.
    Face face;
    uint32_t state;
    // The full port id. The socket layer gets its low byte only, which is why FindByKey compares
    // just that byte.
    uint32_t key;
    uint32_t address;
    uint16_t port;
    uint32_t kind;

protected:
    void Append(IPSOCK_Chain* chain);
    void CloseWithCompletion(uint8_t socket);
    void UpdateTxTrigger() { PORT_LevelTriggerSetLevel(&tx_trigger_, static_cast<uint16_t>(TxSpace())); }
    void FinishClose() { close_done_(this); }

    // Received data not yet read, owned by this object; null when there is none.
    IPSOCK_Chain* rx_chain_ = nullptr;
    // Bytes of rx_chain_ already read. It must be 0 whenever the chain is null, which Append
    // checks.
    uint16_t rx_offset_ = 0;
    PORT_LevelTrigger rx_trigger_;
    uint8_t* tx_ring_;
    // Head is where the next byte is written and tail the oldest byte not yet acknowledged. The
    // count tells a full ring from an empty one, as head equals tail in both.
    uint16_t tx_head_ = 0, tx_tail_ = 0, tx_count_ = 0;
    PORT_LevelTrigger tx_trigger_;
    void (*close_done_)(Base*);
};

// Declared ahead because CloseWithCompletion passes its address before the call-message helpers
// are defined.
void CloseCompletion(const IPSOCK_Status* record);

Base::Base(uint32_t k, uint32_t a, uint16_t p, uint32_t kd, void (*close_done)(Base*))
    : state(SOCKPORT_CREATED), key(k), address(a), port(p), kind(kd), close_done_(close_done) {
    tx_ring_ = static_cast<uint8_t*>(OS_Malloc(SOCKPORT_TX_RING));
    PORT_LevelTriggerInit(&rx_trigger_, 0);
    PORT_LevelTriggerInit(&tx_trigger_, SOCKPORT_TX_RING);
    // Nothing can be sent before the port is connected, so the transmit level starts at 0, as
    // TxSpace would give it.
    PORT_LevelTriggerSetLevel(&tx_trigger_, 0);
    face.self = this;
}

Base::~Base() {
    PORT_LevelTriggerDestroy(&rx_trigger_);
    PORT_LevelTriggerDestroy(&tx_trigger_);
    OS_Free(tx_ring_);
    if (rx_chain_ != nullptr) IPSOCK_FreeBuffer(rx_chain_);
}

// The completion travels through CloseCompletion and OnCloseDone to CloseDone. OnCloseDone finds
// the object by socket, so the socket number has to stay stored until then, or the completion is
// dropped and the close never finishes.
void Base::CloseWithCompletion(uint8_t socket) { IPSOCK_PostCloseSocketNotify(socket, &CloseCompletion); }

// Moves an opening port on to binding. If Close came first, the state is no longer OPENING: a
// socket that did open is closed again, and one that did not lets the object go at once.
void Base::OpenResult(uint8_t socket, uint32_t failed) {
    if (state == SOCKPORT_OPENING) {
        if (failed != 0) Fatal(key, failed, SYSERR_HERE());
        const IPSOCK_BindRequest bind{socket, address, port};
        IPSOCK_PostBind(&bind);
        state = SOCKPORT_BINDING;
    } else if (failed == 0) {
        CloseWithCompletion(socket);  // the port is being closed
    } else {
        FinishClose();  // closed before it had a socket: nothing more will come
    }
}

void Base::Append(IPSOCK_Chain* chain) {
    // An empty chain adds nothing to read, so it is freed here rather than linked in.
    if (IPSOCK_GetBufferLength(chain) == 0) {
        IPSOCK_FreeBuffer(chain);
        return;
    }
    if (rx_chain_ == nullptr) {
        // An offset without a chain would skip the first bytes of the new data.
        if (rx_offset_ != 0) Fatal(rx_offset_, 0, SYSERR_HERE());
        rx_chain_ = chain;
    } else {
        IPSOCK_ChainAppend(rx_chain_, chain);
    }
    // Raising the level is what can fire a waiting NotifyRx callback, so it comes after the chain
    // is linked.
    PORT_LevelTriggerSetLevel(&rx_trigger_, static_cast<uint16_t>(RxCount()));
}

void Base::Received(IPSOCK_Chain* chain, uint32_t, uint16_t) { Append(chain); }

uint32_t Base::RxCount() const {
    if (rx_chain_ == nullptr) return 0;
    const uint16_t length = IPSOCK_GetBufferLength(rx_chain_);
    // The subtraction below is unsigned: an offset past the end would give a huge count.
    if (rx_offset_ > length) Fatal(rx_offset_, length, SYSERR_HERE());
    return length - rx_offset_;
}

// Drops all unread data. The offset is cleared with the chain because it has a meaning only within
// that chain.
void Base::FlushRx() {
    if (rx_chain_ != nullptr) IPSOCK_FreeBuffer(rx_chain_);
    rx_chain_ = nullptr;
    rx_offset_ = 0;
}

void Base::NotifyRx(uint16_t count, uint16_t timeout, PORT_Callback* cb) {
    if (count == 0) Fatal(0, 0, SYSERR_HERE());
    // A new request replaces the one before it. The level is refreshed before arming so that data
    // already waiting counts towards the new threshold.
    PORT_LevelTriggerCancel(&rx_trigger_);
    PORT_LevelTriggerSetLevel(&rx_trigger_, static_cast<uint16_t>(RxCount()));
    PORT_LevelTriggerArm(&rx_trigger_, cb, timeout, count, key);
}

// Gives at most what is waiting and never blocks: asking for 100 with 30 waiting returns 30. A
// zero length is fatal.
uint32_t Base::Read(uint8_t* buffer, uint16_t length) {
    if (length == 0) Fatal(0, 0, SYSERR_HERE());
    // Data is readable from LISTENING to CLOSING_CONNECTION, so what a client sent before it left
    // can still be read until the next client's Accept flushes it.
    if (state < SOCKPORT_LISTENING || state > SOCKPORT_CLOSING_CONNECTION) return 0;
    const uint32_t waiting = RxCount();
    const auto n = static_cast<uint16_t>(length < waiting ? length : waiting);
    if (n != 0) IPSOCK_ChainRead(&rx_chain_, buffer, n, &rx_offset_);
    // Once the read has used up the chain, the offset goes back to 0 as Append requires.
    if (rx_chain_ == nullptr) rx_offset_ = 0;
    PORT_LevelTriggerSetLevel(&rx_trigger_, static_cast<uint16_t>(RxCount()));
    return n;
}

// Before CONNECTED there is no space. While connected it is the free part of the ring: 1072 less
// 300 unacknowledged bytes gives 772. UDP leaves tx_count_ at 0 and so shows the whole ring. The
// closing states also report the whole ring.
uint32_t Base::TxSpace() const {
    if (state < SOCKPORT_CONNECTED) return 0;
    if (state == SOCKPORT_CONNECTED) return SOCKPORT_TX_RING - tx_count_;
    return SOCKPORT_TX_RING;
}

// The same cancel, refresh and arm order as NotifyRx, with the timeout argument fixed at 0.
void Base::NotifyTx(uint16_t count, PORT_Callback* cb) {
    if (count == 0) Fatal(0, 0, SYSERR_HERE());
    PORT_LevelTriggerCancel(&tx_trigger_);
    PORT_LevelTriggerSetLevel(&tx_trigger_, static_cast<uint16_t>(TxSpace()));
    PORT_LevelTriggerArm(&tx_trigger_, cb, 0, count, key);
}

// ---- TCP server

class TcpServer final : public Base {
public:
    using Base::Base;
    // A TCP port answers for two sockets, so handlers that treat them differently compare the
    // number themselves.
    bool Owns(uint8_t s) const override { return s != IPSOCK_NONE && (s == listening_ || s == connection_); }

    void OpenResult(uint8_t s, uint32_t failed) override {
        // Stored before the base handler runs, because the bind result and a close completion are
        // both matched to the port by this number.
        listening_ = s;
        Base::OpenResult(s, failed);  // may finish a close: nothing after it
    }

    void BindResult(uint32_t result) override {
        // A result that arrives after Close has moved the state on is ignored; the listening
        // socket is already being closed then.
        if (state != SOCKPORT_BINDING) return;
        if (result != 0) Fatal(key, result, SYSERR_HERE());
        IPSOCK_PostListen(listening_);
        state = SOCKPORT_LISTENING;
    }

    // Takes a new client, also while another is connected. A client that arrives while the port
    // closes is given a close of its own, and CloseDone then waits for that socket too.
    void Accept(uint8_t l, uint8_t s, uint32_t failed) override {
        const uint32_t here = SYSERR_HERE();
        if (state == SOCKPORT_CLOSING) {
            connection_ = s;
            CloseWithCompletion(s);
            return;
        }
        if (state != SOCKPORT_LISTENING && state != SOCKPORT_CONNECTED) Fatal(state, s, here);
        if (failed != 0) Fatal(key, failed, here);
        if (l != listening_) Fatal(l, listening_, here);
        // The old socket is closed without a completion. Once connection_ is overwritten the port
        // no longer owns it, so its late events find no port and cannot disturb the new client.
        if (state == SOCKPORT_CONNECTED) IPSOCK_PostCloseSocket(connection_);  // the newer client wins
        connection_ = s;
        // Unread bytes and unacknowledged output belong to the old client; without this the two
        // streams would run together.
        FlushRx();
        tx_head_ = tx_tail_ = tx_count_ = 0;
        state = SOCKPORT_CONNECTED;
        UpdateTxTrigger();
    }

    void Received(IPSOCK_Chain* chain, uint32_t source, uint16_t source_port) override {
        // A null chain marks the end of the stream. Data still unread stays in the receive chain.
        if (chain == nullptr) {
            CloseConnection();  // the peer closed
            return;
        }
        Base::Received(chain, source, source_port);
    }

    void SendResult(uint8_t, uint32_t status) override {
        if (status != 0) Fatal(key, status, SYSERR_HERE());
    }

    void WriteResult(uint32_t code) override {
        // Codes 0, 4 and 5 need no action: ring space is given back by Acked, not by this result.
        if (code == 0 || code == 4 || code == 5) return;
        if (code == 7) {
            // In other states there is no live connection to end, or its close is already posted.
            if (state == SOCKPORT_CONNECTED) CloseConnection();
            return;
        }
        Fatal(key, code, SYSERR_HERE());
    }

    void Acked(uint16_t count) override {
        // Clamped so that a count larger than what is outstanding, for example after Accept has
        // emptied the ring, cannot wrap tx_count_ below zero.
        if (count > tx_count_) count = tx_count_;
        // The tail wraps with the ring: from 1050, 40 acknowledged bytes give 1090 % 1072 = 18.
        tx_tail_ = static_cast<uint16_t>((tx_tail_ + count) % SOCKPORT_TX_RING);
        tx_count_ = static_cast<uint16_t>(tx_count_ - count);
        UpdateTxTrigger();
    }

    void Error(uint8_t, uint32_t code) override {
        if (code == 0) return;
        if (code >= 4 && code <= 6) {
            CloseConnection();
            return;
        }
        Fatal(key, code, SYSERR_HERE());
    }

    void CloseDone(uint8_t s) override {
        // Only the client has gone. The listening socket stayed open, so the port returns to
        // LISTENING and can accept again.
        if (state == SOCKPORT_CLOSING_CONNECTION && s == connection_) {
            connection_ = IPSOCK_NONE;
            state = SOCKPORT_LISTENING;
            UpdateTxTrigger();
            return;
        }
        if (state != SOCKPORT_CLOSING) Fatal(state, s, SYSERR_HERE());
        if (s == connection_) connection_ = IPSOCK_NONE;
        if (s == listening_) listening_ = IPSOCK_NONE;
        // Completions come one for each socket and in either order; the object may go only when
        // both numbers are cleared. FinishClose destroys it, so this has to be the last statement.
        if (connection_ == IPSOCK_NONE && listening_ == IPSOCK_NONE) FinishClose();
    }

    uint32_t Read(uint8_t* buffer, uint16_t length) override {
        const uint32_t n = Base::Read(buffer, length);
        if (n != 0 && state == SOCKPORT_CONNECTED) {
            // Tells the stack how many bytes the user has really taken, so the peer's window
            // reopens at the pace of the reads and not of arrival.
            const IPSOCK_WindowRequest w{connection_, static_cast<uint16_t>(n)};
            IPSOCK_PostStreamReceived(&w);
        }
        return n;
    }

    // All or nothing: a write that does not fit returns 0 and leaves the ring unchanged. The bytes
    // keep their place in the ring until Acked counts them out, since the write requests point
    // into it.
    uint32_t Write(const uint8_t* data, uint16_t length) override {
        if (state != SOCKPORT_CONNECTED) return length;  // no client: dropped
        if (length > TxSpace()) return 0;
        const uint16_t start = tx_head_;
        // The part that fits before the end of the ring. With the head at 1000 and 100 bytes to
        // write, 72 go at 1000, 28 at the start, and the head becomes 28.
        const uint16_t first = static_cast<uint16_t>(length < SOCKPORT_TX_RING - start ? length : SOCKPORT_TX_RING - start);
        std::memcpy(tx_ring_ + start, data, first);
        std::memcpy(tx_ring_, data + first, length - first);
        tx_head_ = static_cast<uint16_t>((start + length) % SOCKPORT_TX_RING);
        tx_count_ = static_cast<uint16_t>(tx_count_ + length);
        const IPSOCK_WriteRequest a{connection_, tx_ring_ + start, first};
        IPSOCK_PostStreamWrite(&a);
        // Wrapped data lies in two separate pieces, so it needs a second request, posted after the
        // first to keep the byte order.
        if (first < length) {
            const IPSOCK_WriteRequest b{connection_, tx_ring_, static_cast<uint16_t>(length - first)};
            IPSOCK_PostStreamWrite(&b);
        }
        UpdateTxTrigger();
        return length;
    }

    // Posts a close for each socket the port still has open; CloseDone frees the object later.
    // While OPENING there is no socket yet, so only the state changes and OpenResult finishes the
    // work.
    void Close() override {
        if (state == SOCKPORT_CONNECTED) {
            CloseWithCompletion(connection_);
            CloseWithCompletion(listening_);
        } else if (state == SOCKPORT_BINDING || state == SOCKPORT_LISTENING ||
                   state == SOCKPORT_CLOSING_CONNECTION) {
            // In CLOSING_CONNECTION the client's close is already posted with a completion, so
            // only the listening socket is left.
            CloseWithCompletion(listening_);
        }
        state = SOCKPORT_CLOSING;
    }

private:
    // Ends the client but keeps listening. connection_ stays set until CloseDone, because the
    // completion is matched by it.
    void CloseConnection() {
        if (connection_ == IPSOCK_NONE) return;  // nothing connected (an error on the listening socket)
        CloseWithCompletion(connection_);
        state = SOCKPORT_CLOSING_CONNECTION;
    }

    uint8_t listening_ = IPSOCK_NONE;
    uint8_t connection_ = IPSOCK_NONE;
};

// ---- UDP

class Udp final : public Base {
public:
    using Base::Base;
    bool Owns(uint8_t s) const override { return s != IPSOCK_NONE && s == socket_; }

    void OpenResult(uint8_t s, uint32_t failed) override {
        socket_ = s;
        Base::OpenResult(s, failed);  // may finish a close: nothing after it
    }

    void BindResult(uint32_t result) override {
        if (state == SOCKPORT_CLOSING) return;
        if (state != SOCKPORT_BINDING || result != 0) Fatal(key, result, SYSERR_HERE());
        // UDP has no peer to wait for, so a bound socket counts as connected and can send.
        state = SOCKPORT_CONNECTED;
    }

    // A UDP socket never listens, so an accept event here is fatal.
    void Accept(uint8_t l, uint8_t, uint32_t) override { Fatal(key, l, SYSERR_HERE()); }

    void Received(IPSOCK_Chain* chain, uint32_t source, uint16_t source_port) override {
        // The latest sender becomes the destination of later writes on a port that does not
        // broadcast. It is stored before Append, so even an empty datagram changes it.
        last_address_ = source;
        last_port_ = source_port;
        Base::Received(chain, source, source_port);
    }

    void SendResult(uint8_t, uint32_t) override {}
    void WriteResult(uint32_t code) override {
        if (code != 0) Fatal(key, code, SYSERR_HERE());
    }
    void Acked(uint16_t count) override {
        if (count == 0) Fatal(key, 0, SYSERR_HERE());
    }
    void Error(uint8_t, uint32_t code) override {
        if (code != 0) Fatal(key, code, SYSERR_HERE());
    }
    void CloseDone(uint8_t s) override {
        if (state != SOCKPORT_CLOSING) Fatal(state, s, SYSERR_HERE());
        socket_ = IPSOCK_NONE;
        FinishClose();
    }

    // Sends one datagram for each call, past the ring. A return of 0 means nothing was sent
    // because the port is not ready or has no destination.
    uint32_t Write(const uint8_t* data, uint16_t length) override {
        const uint32_t here = SYSERR_HERE();
        if (state != SOCKPORT_CONNECTED) return 0;
        uint32_t to;
        uint16_t to_port;
        if (kind == IPSOCK_KIND_UDP_BROADCAST) {
            // Keeps the upper three bytes and sets the last one: 0x0A010203 becomes 0x0A0102FF.
            to = (address & 0xFFFFFF00u) | 0xFFu;  // the /24 subnet broadcast
            to_port = port;
        } else {
            if (last_address_ == 0 && last_port_ == 0) return 0;  // nobody to answer yet
            to = last_address_;
            to_port = last_port_;
        }
        IPSOCK_Chain* chain = IPSOCK_AllocBuffer(length);
        if (chain == nullptr) Fatal(key, length, here);
        if (IPSOCK_WriteBuffer(chain, data, length) != length) Fatal(key, length, here);
        const IPSOCK_SendRequest send{socket_, chain, to, to_port};
        IPSOCK_PostSendTo(&send);
        return length;
    }

    void Close() override {
        // While OPENING no socket number is known yet; OpenResult closes the socket when it
        // arrives. In CLOSING nothing is posted a second time.
        if (state == SOCKPORT_BINDING || state == SOCKPORT_CONNECTED) CloseWithCompletion(socket_);
        state = SOCKPORT_CLOSING;
    }

private:
    uint8_t socket_ = IPSOCK_NONE;
    uint32_t last_address_ = 0;
    uint16_t last_port_ = 0;
};

// ---- registry

struct Registry {
    uint32_t state;  // 1 once registered
    uint8_t client;
    // An array of pointers to the open ports, owned by the registry along with the objects
    // themselves.
    Base** list;
    uint32_t count, capacity;
};
Registry* g_registry;

// Appends to the list, which doubles when full: 4, 8, 16. The old array is freed only after its
// pointers are copied.
void Add(Base* b) {
    Registry& r = *g_registry;
    if (r.count == r.capacity) {
        const uint32_t capacity = r.capacity == 0 ? 4 : r.capacity * 2;
        auto** list = static_cast<Base**>(OS_Malloc(capacity * sizeof(Base*)));
        for (uint32_t i = 0; i < r.count; ++i) list[i] = r.list[i];
        if (r.list != nullptr) OS_Free(r.list);
        r.list = list;
        r.capacity = capacity;
    }
    r.list[r.count++] = b;
}

Base* FindBySocket(uint8_t socket) {
    if (g_registry == nullptr) return nullptr;
    for (uint32_t i = 0; i < g_registry->count; ++i) {
        if (g_registry->list[i]->Owns(socket)) return g_registry->list[i];
    }
    return nullptr;
}

// Compares low bytes because the open request carries only 8 bits of the key: 0x0123 comes back as
// 0x23. Open ports therefore need different low bytes.
Base* FindByKey(uint32_t key) {
    if (g_registry == nullptr) return nullptr;
    for (uint32_t i = 0; i < g_registry->count; ++i) {
        if ((g_registry->list[i]->key & 0xFF) == (key & 0xFF)) return g_registry->list[i];
    }
    return nullptr;
}

void DeleteObject(Base* b) {
    // The object was built with placement new in OS_Malloc memory, so it is destroyed by hand and
    // not with delete. The virtual destructor runs the derived part as well.
    b->~Base();
    OS_Free(b);
}

// The last step of every close, reached through close_done_. It takes the object out of the list
// before freeing it, so no lookup can meet a dead pointer.
void CloseDoneCallback(Base* b) {
    const uint32_t here = SYSERR_HERE();
    if (g_registry == nullptr || g_registry->state != 1) Fatal(0, 0, here);
    Registry& r = *g_registry;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < r.count; ++i) {
        // Closes the gap in place and keeps the order: removing B from A, B, C leaves A, C with
        // kept at 2.
        if (r.list[i] != b) r.list[kept++] = r.list[i];
    }
    r.count = kept;
    DeleteObject(b);
    if (r.count == 0) {
        // The client number is read from the registry, so it is unregistered before that memory is
        // freed. Clearing the global lets the next open start afresh.
        IPSOCK_UnregisterClient(r.client);
        if (r.list != nullptr) OS_Free(r.list);
        OS_Free(g_registry);
        g_registry = nullptr;
    }
}

// ---- client record: every entry re-posts its record to the "PERS task"

template <typename Record>
void ToPers(OS_CallFunction* fn, const void* record) {
    // The record is copied, so the caller's need not outlive the call. The payload is filled
    // between the two calls because OS_SendCallMsg takes only the task. A chain pointer inside a
    // record is copied as a pointer, so the handler becomes responsible for the chain.
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, fn, sizeof(Record));
    std::memcpy(payload, record, sizeof(Record));
    OS_SendCallMsg(OS_TASK_PERS);
}

template <typename Record>
Record Take(const void* payload) {
    Record r;
    // Copying out by bytes makes no demand on the alignment of the payload.
    std::memcpy(&r, payload, sizeof r);
    return r;
}

void OnOpen(void* p) {
    const auto r = Take<IPSOCK_OpenResult>(p);
    Base* b = FindByKey(r.user);
    // A port closed while opening stays in the registry until this result, so a missing one is an
    // error here, unlike in the handlers below.
    if (b == nullptr) Fatal(r.user, 0, SYSERR_HERE());
    b->OpenResult(r.socket, r.failed);
}
void OnBind(void* p) {
    const auto r = Take<IPSOCK_BindResult>(p);
    // Results for a socket that no port owns any more are dropped, as happens after a client was
    // replaced.
    if (Base* b = FindBySocket(r.socket)) b->BindResult(r.result);
}
void OnSend(void* p) {
    const auto r = Take<IPSOCK_Status>(p);
    if (Base* b = FindBySocket(r.socket)) b->SendResult(r.socket, r.status);
}
void OnWrite(void* p) {
    const auto r = Take<IPSOCK_Status>(p);
    if (Base* b = FindBySocket(r.socket)) b->WriteResult(r.status);
}
void OnAccept(void* p) {
    const auto r = Take<IPSOCK_Accept>(p);
    if (Base* b = FindBySocket(r.listening)) {
        b->Accept(r.listening, r.socket, r.failed);
    } else if (r.failed == 0) {
        // Nobody else would close this accepted socket, so it would stay open.
        IPSOCK_PostCloseSocket(r.socket);  // no port listens there any more
    }
}
void OnAcked(void* p) {
    const auto r = Take<IPSOCK_Acked>(p);
    if (Base* b = FindBySocket(r.socket)) b->Acked(r.count);
}
void OnReceive(void* p) {
    const auto r = Take<IPSOCK_Receive>(p);
    Base* b = FindBySocket(r.socket);
    // Data from the zero address (which no real peer has) and data for a
    // socket no port owns are dropped and reported: a datagram from the
    // link must not stop the radio.
    if (b == nullptr || (r.source == 0 && r.chain != nullptr)) {
        if (r.chain != nullptr) IPSOCK_FreeBuffer(r.chain);
        SYSERR_Report(b == nullptr ? SOCKPORT_ERR_NO_OWNER : SOCKPORT_ERR_NO_SOURCE, SYSERR_HERE(), r.socket,
                      r.source_port);
        return;
    }
    // A null chain passes the source check above even with a zero address, since it carries the
    // end of a stream and no data.
    b->Received(r.chain, r.source, r.source_port);
}
void OnError(void* p) {
    const auto r = Take<IPSOCK_Status>(p);
    if (Base* b = FindBySocket(r.socket)) b->Error(r.socket, r.status);
}
void OnCloseDone(void* p) {
    const auto r = Take<IPSOCK_Status>(p);
    if (Base* b = FindBySocket(r.socket)) b->CloseDone(r.socket);
}

void EntryOpen(const void* r) { ToPers<IPSOCK_OpenResult>(&OnOpen, r); }
void EntryBind(const void* r) { ToPers<IPSOCK_BindResult>(&OnBind, r); }
void EntrySend(const void* r) { ToPers<IPSOCK_Status>(&OnSend, r); }
void EntryWrite(const void* r) { ToPers<IPSOCK_Status>(&OnWrite, r); }
void EntryAccept(const void* r) { ToPers<IPSOCK_Accept>(&OnAccept, r); }
void EntryAcked(const void* r) { ToPers<IPSOCK_Acked>(&OnAcked, r); }
void EntryReceive(const void* r) { ToPers<IPSOCK_Receive>(&OnReceive, r); }
void EntryError(const void* r) { ToPers<IPSOCK_Status>(&OnError, r); }
void CloseCompletion(const IPSOCK_Status* r) { ToPers<IPSOCK_Status>(&OnCloseDone, r); }

// The slots are filled by position, so the order must follow IPSOCK_Client; a null slot is an
// event these ports do not take.
constexpr IPSOCK_Client kClientRecord = {{&EntryOpen, &EntryBind, nullptr, nullptr, &EntrySend, nullptr, &EntryWrite,
                                          nullptr, &EntryAccept, &EntryAcked, &EntryReceive, &EntryError, nullptr,
                                          nullptr}};

// ---- PORT_Ops adapter

Base* Of(PORT_Port* port) {
    if (port == nullptr) Fatal(0, 0, SYSERR_HERE());
    // Works only for ports made by PORT_OpenSocket, whose header lies inside a Face.
    return reinterpret_cast<Face*>(port)->self;
}

uint32_t AdRxCount(PORT_Port* p) { return Of(p)->RxCount(); }
uint32_t AdTxSpace(PORT_Port* p) { return Of(p)->TxSpace(); }
void AdFlush(PORT_Port* p) { Of(p)->FlushRx(); }
uint32_t AdRead(PORT_Port* p, uint8_t* b, uint16_t n) { return Of(p)->Read(b, n); }
uint32_t AdWrite(PORT_Port* p, const uint8_t* d, uint16_t n) { return Of(p)->Write(d, n); }
void AdCancelRx(PORT_Port* p) { Of(p)->CancelRx(); }
void AdNotifyRx(PORT_Port* p, uint16_t c, uint16_t t, PORT_Callback* cb) { Of(p)->NotifyRx(c, t, cb); }
void AdNotifyTx(PORT_Port* p, uint16_t c, PORT_Callback* cb) { Of(p)->NotifyTx(c, cb); }
uint32_t AdGetId(PORT_Port* p) { return Of(p)->key; }
// Only starts the close. The port pointer is dead once the last completion has freed the object,
// so users must not use it after this call.
void AdClose(PORT_Port* p) { Of(p)->Close(); }

// Also filled by position, in the order of PORT_Ops; the null entries are operations a socket port
// does not offer.
constexpr PORT_Ops kSocketOps = {
    nullptr,     nullptr, &AdRxCount, &AdTxSpace, &AdFlush, &AdRead,  &AdWrite, &AdCancelRx, &AdNotifyRx,
    &AdNotifyTx, &AdGetId, nullptr,   &AdClose,   nullptr,  nullptr,  nullptr,  nullptr,     nullptr,
};

}  // namespace

extern "C" {

void SOCKPORT_CreateRegistry(void) {
    if (g_registry != nullptr) Fatal(0, 0, SYSERR_CALLER());
    g_registry = static_cast<Registry*>(OS_Malloc(sizeof(Registry)));
    *g_registry = Registry{0, IPSOCK_NONE, nullptr, 0, 0};
    g_registry->client = IPSOCK_RegisterClient(&kClientRecord);
    // Set after the client is registered; CloseDoneCallback treats any other value as fatal.
    g_registry->state = 1;
}

bool SOCKPORT_RegistryExists(void) { return g_registry != nullptr; }

// Creates the port and starts its opening; the result arrives later through OnOpen, so the port
// given out is still OPENING. The first argument is not used, and the return is always 0 because
// failures are fatal.
uint32_t PORT_OpenSocket(uint32_t, PORT_Port** out, uint32_t port_id, uint32_t kind, uint32_t address,
                         uint16_t port) {
    const uint32_t caller = SYSERR_CALLER();
    // The registry is freed with its last port; a later open makes a new one.
    if (g_registry == nullptr) SOCKPORT_CreateRegistry();
    for (uint32_t i = 0; i < g_registry->count; ++i) {
        // A second port with the same id would make lookups by key ambiguous.
        if (g_registry->list[i]->key == port_id) Fatal(0, 0, caller);
    }
    void* memory;
    Base* b;
    if (kind == IPSOCK_KIND_TCP) {
        memory = OS_Malloc(sizeof(TcpServer));
        b = new (memory) TcpServer(port_id, address, port, kind, &CloseDoneCallback);
    } else if (kind == IPSOCK_KIND_UDP_BROADCAST || kind == IPSOCK_KIND_UDP) {
        memory = OS_Malloc(sizeof(Udp));
        b = new (memory) Udp(port_id, address, port, kind, &CloseDoneCallback);
    } else {
        Fatal(port_id, 0, caller);
    }
    PORT_InitHeader(&b->face.header, port_id, &kSocketOps);
    // Listed before the open request is posted, because OnOpen is fatal when it cannot find the
    // key.
    Add(b);
    const IPSOCK_OpenRequest open{g_registry->client, static_cast<uint8_t>(port_id), kind};
    IPSOCK_PostOpenSocket(&open);
    b->state = SOCKPORT_OPENING;
    *out = &b->face.header;
    return 0;
}

uint32_t SOCKPORT_GetState(PORT_Port* port) { return Of(port)->state; }

// Forgets the registry without freeing it or its ports.
void SOCKPORT_ResetForTest(void) { g_registry = nullptr; }

const IPSOCK_Client* SOCKPORT_ClientForTest(void) { return &kClientRecord; }

}  // extern "C"
