// Over-the-air programming bearers, address table, socket callbacks and
// transmit queue (see the header).
#include "otap/otap_bearer.h"

#include <cstring>

#include <cyg/kernel/kapi.h>

#include "net/ipsock.h"
#include "otap/otap_entity.h"
#include "otap/otap_log.h"
#include "otap/otap_udp.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Tracks the available IP bearers, maps peer ids to UDP addresses and paces outgoing datagrams
// over one UDP socket. Socket callbacks copy their record into a call-message, and the real work
// then runs in the "FS_CLIENT task". Sending is a loop: TransmitHead hands the head entry to the
// socket, the send result reaches OTAP_TxSendComplete, which drops that entry and starts the gap
// timer, and the timer's expiry posts TransmitHead again. Received datagrams are counted from
// callback to handler, and that count drives the data-paused flag. The bearer table must be
// created and started before it names a best bearer.
constexpr uint32_t kBearers = 16;

// Entries are heap copies owned by the table and packed in slots 0 to count - 1. Until started is
// set, bearers can be added but none is chosen.
struct BearerTable {
    bool exists;
    bool started;
    OTAP_BearerEntry* entries[kBearers];
    uint32_t count;
};
BearerTable g_bearers{};

// Owns both keys; either may be null when the caller gave none.
struct AddressEntry {
    uint32_t id;
    OTAP_AddressKey* first;
    OTAP_AddressKey* second;
};
AddressEntry g_addresses[OTAP_ADDRESS_ENTRIES]{};
uint32_t g_addressCount = 0;

// Owns its buffer, a private copy made on enqueue. The completion may be null.
struct TxEntry {
    OTAP_AddressKey key;
    OTAP_Buffer* buffer;
    OTAP_SendCompletion* completion;
};
// A ring: read is the head, write the next free slot. The two are equal both when the ring is
// empty and when it is full, so count is what tells these apart.
struct TxQueue {
    TxEntry entries[OTAP_TX_QUEUE_ENTRIES];
    uint32_t count;
    uint32_t read;
    uint32_t write;
    OS_Timer* timer;
};
TxQueue g_tx{};

// Shared with the "CP task" (changed under the scheduler lock).
volatile uint8_t g_rxPending = 0;
volatile bool g_dataPaused = false;

OTAP_AddressKey* CopyKey(const OTAP_AddressKey* key) {
    if (key == nullptr) return nullptr;
    auto* k = static_cast<OTAP_AddressKey*>(OS_Malloc(sizeof(OTAP_AddressKey)));
    *k = *key;
    return k;
}

// ---- transmit queue
void TransmitHead(void* /*payload*/) {
    // A flush may have emptied the queue after this call was posted.
    if (g_tx.count == 0) return;
    TxEntry& e = g_tx.entries[g_tx.read];
    if (e.buffer == nullptr || e.buffer->length == 0) {
        SYSERR_Report(OTAP_ERR_EMPTY_DATAGRAM, SYSERR_HERE(), 0, 0);
    }
    OTAP_LogDatagram(OTAP_LOG_ALL, "Tx: ", e.buffer);
    // Saved now because OTAP_TxSendComplete clears the entry, completion included.
    OTAP_SendCompletion* completion = e.completion;
    const bool handed = e.buffer != nullptr && OTAP_UdpSend(&e.key, e.buffer->data, e.buffer->length);
    // A datagram the socket did not take brings no send result, so the entry is dropped and the
    // gap started here; otherwise the queue would stall. A datagram that was taken stays at the
    // head until its result arrives.
    if (!handed) OTAP_TxSendComplete();
    if (completion != nullptr) completion(handed);
}

void TxTimerExpired(void) { OS_PostCall(OS_TASK_FS_CLIENT, &TransmitHead); }

// Resetting the slot removes the freed buffer's pointer, so init and flush, which pass over every
// slot, cannot free it a second time.
void FreeEntry(TxEntry& e) {
    OTAP_BufferFree(e.buffer);
    e = TxEntry{};
}

// ---- socket callbacks' work in the "FS_CLIENT task"
void SocketReceive(void* payload) {
    const auto* r = static_cast<const IPSOCK_Receive*>(payload);
    if (OTAP_UdpIsConnected()) {
        // A record can still be waiting in the task's queue when the socket is closed and another
        // opened, so its socket is compared with the current one.
        if (r->socket != OTAP_UdpSocket()) {
            SYSERR_Report(OTAP_ERR_RECEIVE_FOREIGN, SYSERR_HERE(), r->socket, OTAP_UdpSocket());
        } else if (r->chain != nullptr && IPSOCK_GetBufferLength(r->chain) > 0) {
            uint16_t n = 0;
            uint8_t* bytes = IPSOCK_CopyBufferOut(r->chain, &n);
            const OTAP_AddressKey source{r->source, r->source_port};
            // The flat copy is freed right after this call, so the receiver must copy whatever it
            // wants to keep.
            OTAP_ReceiveBytes(&source, bytes, n);
            OS_Free(bytes);
        }
    } else {
        SYSERR_Report(OTAP_ERR_RECEIVE_UNCONNECTED, SYSERR_HERE(), r->socket, 0);
    }
    // The message carries only the chain's pointer, so this handler has to free the chain on every
    // path, including the rejected ones.
    if (r->chain != nullptr) IPSOCK_FreeBuffer(r->chain);
    cyg_scheduler_lock();
    if (g_rxPending > 0) g_rxPending = static_cast<uint8_t>(g_rxPending - 1);
    // Tests for equality, so reception resumes at the moment the count falls from 6 to 5. The
    // distance to the pause level keeps the flag from toggling with each datagram.
    const bool resume = g_rxPending == OTAP_RX_PENDING_RESUME;
    if (resume) g_dataPaused = false;
    cyg_scheduler_unlock();
}

void SocketSent(void* payload) {
    const auto* r = static_cast<const IPSOCK_Status*>(payload);
    // Any result for the current socket moves the queue on, whatever its status. One from another
    // socket must not, as it would drop a head entry it does not belong to.
    if (OTAP_UdpIsConnected() && r->socket == OTAP_UdpSocket()) {
        OTAP_TxSendComplete();
    } else {
        SYSERR_Report(OTAP_ERR_SEND_RESULT_FOREIGN, SYSERR_HERE(), r->socket, r->status);
    }
}

void SocketBound(void* payload) { OTAP_UdpBearerConnect(static_cast<const IPSOCK_BindResult*>(payload)); }

void SocketOpened(void* payload) { OTAP_UdpSocketOpened(static_cast<const IPSOCK_OpenResult*>(payload)); }

template <typename T>
void PostCopy(OS_CallFunction* fn, const void* record) {
    // The payload must be filled between allocating and sending the message. The copy is shallow:
    // pointers inside the record, such as a receive chain, are passed on as they are.
    void* p = OS_AllocCallMsg(OS_TASK_FS_CLIENT, fn, sizeof(T));
    std::memcpy(p, record, sizeof(T));
    OS_SendCallMsg(OS_TASK_FS_CLIENT);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- notices

void OTAP_BearerUpCall(void* payload) { OTAP_OnBearerUp(static_cast<const OTAP_BearerEntry*>(payload)); }
void OTAP_BearerDownCall(void* payload) { OTAP_OnBearerDown(*static_cast<const uint32_t*>(payload)); }

void OTAP_PostBearerUp(uint32_t bearerId, const OTAP_BearerRecord* record) {
    if (record == nullptr) return;
    const OTAP_BearerEntry e{bearerId, *record};
    PostCopy<OTAP_BearerEntry>(&OTAP_BearerUpCall, &e);
}

// Taking the parameter's address is fine here because PostCopy copies the value before returning.
void OTAP_PostBearerDown(uint32_t bearerId) { PostCopy<uint32_t>(&OTAP_BearerDownCall, &bearerId); }

// ---------------------------------------------------------------- bearer table

void OTAP_BearerTableCreate(void) {
    // Creating twice without OTAP_BearerTableDestroy in between is a fatal stop.
    if (g_bearers.exists || g_bearers.started) SYSERR_Fatal(0, 0, SYSERR_HERE());
    g_bearers = BearerTable{};
    g_bearers.exists = true;
}

bool OTAP_BearerTableExists(void) { return g_bearers.exists; }
uint32_t OTAP_BearerTableCount(void) { return g_bearers.count; }

const OTAP_BearerEntry* OTAP_BearerTableStart(void) {
    if (!g_bearers.exists) SYSERR_Fatal(0, 0, SYSERR_HERE());
    // Bearers added before this point are ranked now, so the result may already be non-null.
    g_bearers.started = true;
    return OTAP_BearerTableBest();
}

const OTAP_BearerEntry* OTAP_BearerTableAdd(const OTAP_BearerEntry* entry) {
    if (!g_bearers.exists) return nullptr;
    for (uint32_t i = 0; i < g_bearers.count; ++i) {
        // A known id is overwritten in place: it takes no new slot, pointers to its entry stay
        // valid, and the new metric or rate counts at once in the ranking.
        if (g_bearers.entries[i]->bearerId == entry->bearerId) {
            *g_bearers.entries[i] = *entry;
            return OTAP_BearerTableBest();
        }
    }
    // With 16 bearers in the table a new one is dropped without a report, and the caller still
    // gets the best of those present.
    if (g_bearers.count < kBearers) {
        auto* copy = static_cast<OTAP_BearerEntry*>(OS_Malloc(sizeof(OTAP_BearerEntry)));
        *copy = *entry;
        g_bearers.entries[g_bearers.count++] = copy;
    }
    return OTAP_BearerTableBest();
}

// Closes the gaps while keeping the order, which decides ties in the ranking. Pointers to the
// removed entry are dead afterwards, so callers should go on with the returned best.
const OTAP_BearerEntry* OTAP_BearerTableRemove(uint32_t bearerId) {
    if (!g_bearers.exists) return nullptr;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < g_bearers.count; ++i) {
        if (g_bearers.entries[i]->bearerId == bearerId) {
            OS_Free(g_bearers.entries[i]);
        } else {
            g_bearers.entries[kept++] = g_bearers.entries[i];
        }
    }
    for (uint32_t i = kept; i < g_bearers.count; ++i) g_bearers.entries[i] = nullptr;
    g_bearers.count = kept;
    return OTAP_BearerTableBest();
}

const OTAP_BearerEntry* OTAP_BearerTableBest(void) {
    if (!g_bearers.exists) SYSERR_Fatal(0, 0, SYSERR_HERE());
    if (!g_bearers.started) return nullptr;
    const OTAP_BearerEntry* best = nullptr;
    for (uint32_t i = 0; i < g_bearers.count; ++i) {
        const OTAP_BearerEntry* e = g_bearers.entries[i];
        // For example, metric 5 beats metric 10 at any rate, and of two bearers with metric 10 the
        // one at 128000 bit/s beats the one at 64000. On a full tie the earlier entry stays,
        // because both comparisons are strict.
        if (best == nullptr || e->record.metric < best->record.metric ||
            (e->record.metric == best->record.metric && e->record.rate > best->record.rate)) {
            best = e;
        }
    }
    return best;
}

void OTAP_BearerTableDestroy(void) {
    // The UDP bearer is closed while the entries still exist, and only if there are any.
    if (g_bearers.count != 0) OTAP_UdpBearerClose();
    for (uint32_t i = 0; i < g_bearers.count; ++i) OS_Free(g_bearers.entries[i]);
    g_bearers = BearerTable{};
}

// ---------------------------------------------------------------- address table

bool OTAP_AddressKeyEqual(const OTAP_AddressKey* a, const OTAP_AddressKey* b) {
    return a != nullptr && b != nullptr && a->address == b->address && a->port == b->port;
}

// Replaces both keys of an id, or adds the id. False means the id is new and all 10 slots are
// taken; nothing has changed then.
bool OTAP_AddressTableSet(uint32_t id, const OTAP_AddressKey* first, const OTAP_AddressKey* second) {
    AddressEntry* e = nullptr;
    for (uint32_t i = 0; i < g_addressCount; ++i) {
        if (g_addresses[i].id == id) e = &g_addresses[i];
    }
    if (e == nullptr) {
        if (g_addressCount == OTAP_ADDRESS_ENTRIES) return false;
        e = &g_addresses[g_addressCount++];
        *e = AddressEntry{id, nullptr, nullptr};
    }
    // The old keys end here, and with them any pointer that OTAP_AddressTableFirst or
    // OTAP_AddressTableSecond returned for this id.
    OS_Free(e->first);
    OS_Free(e->second);
    e->first = CopyKey(first);
    e->second = CopyKey(second);
    return true;
}

const OTAP_AddressKey* OTAP_AddressTableFirst(uint32_t id) {
    for (uint32_t i = 0; i < g_addressCount; ++i) {
        if (g_addresses[i].id == id) return g_addresses[i].first;
    }
    return nullptr;
}

const OTAP_AddressKey* OTAP_AddressTableSecond(uint32_t id) {
    for (uint32_t i = 0; i < g_addressCount; ++i) {
        if (g_addresses[i].id == id) return g_addresses[i].second;
    }
    return nullptr;
}

// Compares first keys only, so an address stored as a second key is not found. 0 means no match,
// which makes 0 unusable as an id for lookup.
uint32_t OTAP_AddressTableFind(const OTAP_AddressKey* key) {
    for (uint32_t i = 0; i < g_addressCount; ++i) {
        if (OTAP_AddressKeyEqual(g_addresses[i].first, key)) return g_addresses[i].id;
    }
    return 0;
}

void OTAP_AddressTableClear(void) {
    for (uint32_t i = 0; i < g_addressCount; ++i) {
        OS_Free(g_addresses[i].first);
        OS_Free(g_addresses[i].second);
        g_addresses[i] = AddressEntry{};
    }
    g_addressCount = 0;
}

// ---------------------------------------------------------------- transmit queue

void OTAP_TxQueueInit(void) {
    for (TxEntry& e : g_tx.entries) FreeEntry(e);
    g_tx.count = g_tx.read = g_tx.write = 0;
    // The timer is created once and reused by later inits; stopping it cancels a gap left from
    // earlier traffic.
    if (g_tx.timer == nullptr) g_tx.timer = OS_TimerCreate(&TxTimerExpired);
    OS_TimerStop(g_tx.timer);
}

bool OTAP_TxEnqueue(const OTAP_AddressKey* key, const OTAP_Buffer* buffer, OTAP_SendCompletion* completion) {
    if (g_tx.count == OTAP_TX_QUEUE_ENTRIES || key == nullptr) return false;
    // The queue sends its own copy, so the caller keeps its buffer and may free it at once.
    OTAP_Buffer* copy = OTAP_BufferCopy(buffer);
    if (copy == nullptr) return false;
    g_tx.entries[g_tx.write] = TxEntry{*key, copy, completion};
    g_tx.write = (g_tx.write + 1) % OTAP_TX_QUEUE_ENTRIES;
    // Only an idle queue needs a push. With entries waiting, the pending send result keeps the
    // loop going; with the queue empty but the timer running, its expiry sends this entry, so the
    // gap after the previous datagram is kept.
    const bool idle = g_tx.count == 0 && (g_tx.timer == nullptr || !OS_TimerIsRunning(g_tx.timer));
    if (idle) OS_PostCall(OS_TASK_FS_CLIENT, &TransmitHead);
    ++g_tx.count;
    return true;
}

void OTAP_TxSendComplete(void) {
    uint32_t delay = OTAP_TX_MIN_GAP_MS;
    if (g_tx.count != 0) {
        TxEntry& e = g_tx.entries[g_tx.read];
        // The air time must be worked out before FreeEntry releases the buffer. The longer of it
        // and 25 ms becomes the gap: 40 ms of air time waits 40 ms, 10 ms waits 25 ms.
        const uint32_t air = OTAP_UdpTransmitTimeMs(OTAP_BufferLength(e.buffer));
        if (air > delay) delay = air;
        FreeEntry(e);
        --g_tx.count;
        g_tx.read = (g_tx.read + 1) % OTAP_TX_QUEUE_ENTRIES;
    }
    // Started even when the queue has just become empty, so that a datagram enqueued soon after
    // still waits its turn.
    if (g_tx.timer != nullptr) OS_TimerStart(g_tx.timer, delay);
}

// Waiting datagrams are dropped without calling their completions.
void OTAP_TxQueueFlush(void) {
    if (g_tx.timer != nullptr) OS_TimerDelete(&g_tx.timer);
    for (TxEntry& e : g_tx.entries) FreeEntry(e);
    g_tx.count = g_tx.read = g_tx.write = 0;
}

uint32_t OTAP_TxQueueCount(void) { return g_tx.count; }

const OTAP_Buffer* OTAP_TxQueueAt(uint32_t i, OTAP_AddressKey* key) {
    if (i >= g_tx.count) return nullptr;
    // Counts from the head and wraps: with read at 6, entry 3 is in slot (6 + 3) % 8 = 1.
    const TxEntry& e = g_tx.entries[(g_tx.read + i) % OTAP_TX_QUEUE_ENTRIES];
    if (key != nullptr) *key = e.key;
    return e.buffer;
}

bool OTAP_TxTimerRunning(void) { return g_tx.timer != nullptr && OS_TimerIsRunning(g_tx.timer); }
uint32_t OTAP_TxTimerRemainingMs(void) { return OTAP_TxTimerRunning() ? OS_TimerRemainingMs(g_tx.timer) : 0; }

// ---------------------------------------------------------------- socket callbacks

void OTAP_SocketReceiveCallback(const void* record) {
    cyg_scheduler_lock();
    // Counted before the post, so the handler's decrement always follows its increment. The limit
    // of 0xFF keeps the 8-bit counter from wrapping to 0.
    if (g_rxPending < 0xFF) g_rxPending = static_cast<uint8_t>(g_rxPending + 1);
    // The 11th waiting datagram sets the flag. Its own message is still posted, because its chain
    // has to be freed by the handler.
    if (g_rxPending > OTAP_RX_PENDING_PAUSE) g_dataPaused = true;
    cyg_scheduler_unlock();
    PostCopy<IPSOCK_Receive>(&SocketReceive, record);
}

void OTAP_SocketSendCallback(const void* record) { PostCopy<IPSOCK_Status>(&SocketSent, record); }
void OTAP_SocketBindCallback(const void* record) { PostCopy<IPSOCK_BindResult>(&SocketBound, record); }
void OTAP_SocketOpenCallback(const void* record) { PostCopy<IPSOCK_OpenResult>(&SocketOpened, record); }
// A UDP socket's error needs nothing from the entity: the transmit queue
// moves on with the send results.
void OTAP_SocketErrorCallback(const void* /*record*/) {}

// Sets the flag directly and leaves the pending count alone, so later datagrams can still change
// it through the pause and resume levels.
void OTAP_SetDataPaused(bool paused) {
    cyg_scheduler_lock();
    g_dataPaused = paused;
    cyg_scheduler_unlock();
}
bool OTAP_IsDataPaused(void) { return g_dataPaused; }
uint32_t OTAP_RxPendingCount(void) { return g_rxPending; }

// Unlike OTAP_BearerTableDestroy, this does not close the UDP bearer.
void OTAP_BearerResetForTest(void) {
    for (uint32_t i = 0; i < g_bearers.count; ++i) OS_Free(g_bearers.entries[i]);
    g_bearers = BearerTable{};
    OTAP_AddressTableClear();
    for (TxEntry& e : g_tx.entries) FreeEntry(e);
    g_tx = TxQueue{};
    g_rxPending = 0;
    g_dataPaused = false;
}
}
