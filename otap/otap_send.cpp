// Over-the-air programming file sending (see the header).
#include "otap/otap_send.h"

#include <cstring>

#include "otap/otap_bearer.h"
#include "otap/otap_blockmap.h"
#include "otap/otap_entity.h"
#include "otap/otap_file.h"
#include "otap/otap_udp.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Sends files in blocks to a server that asked for them. A GET_FILE_COMMAND opens the file and
// creates a transfer; from then on datagrams, timers and send callbacks merely change its state
// and post a run to the FS_CLIENT task. The run visits the transfers and stops at the first one
// that hands over a datagram, so one run sends at most one. A visit sends a PUT_FILE_COMMAND, the
// lowest block not yet sent, or an abort. Hole lists put blocks back into the map, and a Done or
// Abort from the server ends the transfer at its next visit.
struct TxTransfer {
    TxTransfer* next;
    OTAP_TransferRecord* record;  // SUFI, geometry and the map of blocks sent
    uint32_t peerId;              // the address-table id of the server
    uint32_t transferAddress;     // the GET_FILE_COMMAND's T
    uint8_t state;
    // Counts only aborts that were really handed over.
    uint32_t abortCount;
    uint64_t lastPutMs;  // 0: none yet
    uint8_t abortReason;
    OS_Timer* responseTimer;
    OS_Timer* pacingTimer;
    FS_FileHandle* file;
    uint32_t fileSize;
    bool manifest;
};

struct Engine {
    TxTransfer* head;
    uint32_t count;
    // Kept as a SUFI, not a pointer, so that it may outlive the transfer it names.
    uint32_t position;  // the SUFI the next run starts with
};
Engine g{nullptr, 0, OTAP_NO_SUFI};

TxTransfer* Find(uint32_t sufi) {
    for (TxTransfer* t = g.head; t != nullptr; t = t->next) {
        if (OTAP_TransferSufi(t->record) == sufi) return t;
    }
    return nullptr;
}

uint32_t Sufi(const TxTransfer* t) { return OTAP_TransferSufi(t->record); }

void RunCall(void* /*payload*/) { OTAP_TxRun(); }
void PostRun() { OS_PostCall(OS_TASK_FS_CLIENT, &RunCall); }
void PacingExpired(void) { PostRun(); }
// Chains the sending: the completion of one block posts the run that sends the next, whatever the
// outcome was.
void BlockHanded(bool /*handed*/) { PostRun(); }

void TimeoutStep(void* payload) {
    uint32_t sufi = 0;
    std::memcpy(&sufi, payload, sizeof sufi);
    TxTransfer* t = Find(sufi);
    // The transfer may have ended, or be ending already, between the expiry and this call, hence
    // the new search and the state test.
    if (t == nullptr || t->state != OTAP_TX_SENDING) return;
    t->abortReason = OTAP_ABORT_TIMEOUT;
    t->state = OTAP_TX_ABORTING;
    t->abortCount = 0;
    PostRun();
}

// Passes the SUFI by value in the message, so no pointer to a transfer that may be freed meanwhile
// is carried over.
void TimeoutExpired(uint32_t* sufi) {
    void* p = OS_AllocCallMsg(OS_TASK_FS_CLIENT, &TimeoutStep, sizeof *sufi);
    std::memcpy(p, sufi, sizeof *sufi);
    OS_SendCallMsg(OS_TASK_FS_CLIENT);
}

// Window in seconds for the server's answer, growing with the blocks still to go on a shared
// channel. With 9 missing, a maximum transmit time of 100 ms and a profile value of 2, it is 300 *
// 10 * 100 / 2000 = 150. The result is kept within 1..0xFFFFFFFF, and the 64-bit arithmetic lets
// the upper bound be tested before narrowing.
uint32_t Window(const TxTransfer* t) {
    const uint64_t m = OTAP_UdpSharedChannel() != 0 ? OTAP_TransferMissing(t->record) : 0;
    const uint64_t a = OTAP_UdpMaxTransmitTimeMs();
    // A spread parameter of 0 would divide by zero: it counts as 1.
    const uint64_t p = OTAP_UdpProfileValue() == 0 ? 1 : OTAP_UdpProfileValue();
    const uint64_t w = 300 * (m + 1) * a / (1000 * p);
    return w == 0 ? 1 : static_cast<uint32_t>(w > 0xFFFFFFFFu ? 0xFFFFFFFFu : w);
}

uint32_t ResponseMs(uint32_t windowSeconds) {
    return windowSeconds * 1000 + OTAP_UdpTimeAMs() + OTAP_TX_RESPONSE_EXTRA_MS;
}

const OTAP_AddressKey* PeerKey(const TxTransfer* t) { return OTAP_AddressTableSecond(t->peerId); }

// Releases everything the transfer owns, then the transfer itself; the caller must not touch t
// afterwards.
void End(TxTransfer* t) {
    OS_TimerDelete(&t->responseTimer);
    OS_TimerDelete(&t->pacingTimer);
    if (t->file != nullptr) FS_Close(&t->file);
    for (TxTransfer** p = &g.head; *p != nullptr; p = &(*p)->next) {
        if (*p == t) {
            *p = t->next;
            --g.count;
            break;
        }
    }
    // The event needs both the record and the state, so it comes before the record is freed.
    OTAP_TransferEvent(t->record, t->state == OTAP_TX_DONE ? OTAP_EVENT_TX_ENDED_DONE : OTAP_EVENT_TX_ENDED_OTHERWISE);
    OTAP_TransferFree(t->record);
    OS_Free(t);
}

// Returns whether the datagram was handed over. Every path arms the pacing timer, so a failed
// attempt is tried again by a later run.
bool SendPut(TxTransfer* t) {
    const bool shared = OTAP_UdpSharedChannel() != 0;
    const uint32_t missing = OTAP_TransferMissing(t->record);
    OTAP_UnicastDatagram* d = OTAP_NewDatagram(OTAP_PUT_FILE_COMMAND);
    if (d == nullptr) {
        OS_TimerStart(t->pacingTimer, OTAP_TX_PACING_MS);
        return false;
    }
    OTAP_SetNs(d, OTAP_NextNs());
    OTAP_SetT(d, t->peerId);
    OTAP_SetSufi(d, Sufi(t));
    OTAP_SetManifestFlag(d, t->manifest);
    OTAP_SetBlockCount(d, OTAP_TransferBlocks(t->record));
    OTAP_SetBlockSize(d, OTAP_TransferBlockSize(t->record));
    OTAP_SetWindow(d, Window(t));
    // On a shared channel the server is asked to answer only once every
    // block has gone; until then no answer is awaited.
    const bool r = !shared || missing == 0;
    OTAP_SetR(d, r);
    // Without R no answer is due, so a timeout must not abort the transfer while blocks are still
    // going out.
    if (!r) OS_TimerStop(t->responseTimer);
    OTAP_SetCheckKind(d, OTAP_CHECK_CRC16);
    // Written after all the other fields have been set, since a later change would no longer match
    // the check.
    OTAP_WriteCheck(d);
    const OTAP_AddressKey* key = PeerKey(t);
    const bool handed = key != nullptr && OTAP_SendBuffer(key, OTAP_DatagramBuffer(d), nullptr);
    if (handed) {
        OTAP_TransferEvent(t->record, OTAP_EVENT_TX_PUT_FILE);
        const uint64_t now = OS_GetTimeMs();
        // A clock reading of 0 is stored as 1, because 0 stands for no PUT_FILE_COMMAND yet.
        t->lastPutMs = now == 0 ? 1 : now;
        // A timer already running is left alone: repeated commands must not keep pushing the
        // timeout away.
        if (shared && r && !OS_TimerIsRunning(t->responseTimer)) {
            OS_TimerStart(t->responseTimer, ResponseMs(OTAP_GetWindow(d)));
        }
        const uint32_t repeat = OTAP_UdpTimeBMs();
        // While blocks are missing the short pacing delay applies. Once all have gone, the command
        // is repeated at the longer of the two intervals until the server reacts.
        OS_TimerStart(t->pacingTimer, missing != 0 ? OTAP_TX_PACING_MS
                                                   : (repeat > OTAP_TX_PACING_MS ? repeat : OTAP_TX_PACING_MS));
    } else {
        OS_TimerStart(t->pacingTimer, OTAP_TX_PACING_MS);
    }
    OTAP_FreeDatagram(d);
    return handed;
}

// Sends the lowest block not marked in the map. A block is marked only after it was handed over,
// so a failed one is picked again by the next visit.
bool SendBlock(TxTransfer* t) {
    uint32_t b = 0;
    if (!OTAP_TransferFirstMissing(t->record, &b) || t->file == nullptr) return false;
    const uint32_t size = OTAP_TransferBlockSize(t->record);
    const uint64_t offset = uint64_t{b} * size;
    uint32_t length = size;
    // The last block may be short: a file of 1000 bytes in blocks of 400 has block 2 at offset 800
    // with 200 bytes.
    if (offset + size > t->fileSize) length = static_cast<uint32_t>(t->fileSize - offset);
    OTAP_BroadcastDatagram* d = OTAP_NewDataBlock();
    if (d == nullptr) {
        OS_TimerStart(t->pacingTimer, OTAP_TX_PACING_MS);
        return false;
    }
    OTAP_SetPayloadLength(d, length);
    FS_Seek(t->file, static_cast<uint32_t>(offset));
    if (OTAP_GetPayloadLength(d) != length || !OTAP_ReadExact(t->file, OTAP_GetPayload(d), length)) {
        OTAP_FreeBroadcast(d);
        OS_TimerStart(t->pacingTimer, OTAP_TX_PACING_MS);
        return false;
    }
    OTAP_SetBlockNumber(d, b);
    OTAP_SetDataSufi(d, Sufi(t));
    const OTAP_AddressKey* key = PeerKey(t);
    // No pacing timer is needed on success, because BlockHanded posts the next run.
    const bool handed = key != nullptr && OTAP_SendBuffer(key, OTAP_BroadcastBuffer(d), &BlockHanded);
    if (handed) {
        // Present means sent here, not received; a hole list from the server can take the mark
        // away again.
        OTAP_TransferSetPresent(t->record, b);
        OTAP_TransferEvent(t->record, OTAP_EVENT_TX_BLOCK);
        if (OTAP_UdpSharedChannel() != 0) OS_TimerStop(t->responseTimer);
    } else {
        OS_TimerStart(t->pacingTimer, OTAP_TX_PACING_MS);
    }
    OTAP_FreeBroadcast(d);
    return handed;
}

// One visit of the sender; whether a datagram was handed over. The transfer
// may have ended.
bool Visit(TxTransfer* t) {
    switch (t->state) {
        case OTAP_TX_DONE: End(t); return false;
        case OTAP_TX_ABORTING: {
            const OTAP_AddressKey* key = PeerKey(t);
            bool handed = false;
            // A peer missing from the address table counts as a failed send and is tried again
            // after the pacing delay.
            if (key != nullptr &&
                OTAP_SendAbort(key, Sufi(t), t->abortReason, t->transferAddress, nullptr)) {
                handed = true;
                OTAP_TransferEvent(t->record, OTAP_EVENT_TX_ABORT_SENT);
                ++t->abortCount;
            }
            OS_TimerStart(t->pacingTimer, OTAP_TX_PACING_MS);
            // The test is "greater than", so one abort more than OTAP_TX_MAX_ABORTS goes out
            // before the transfer ends. End also deletes the timer just started.
            if (t->abortCount > OTAP_TX_MAX_ABORTS) End(t);
            return handed;
        }
        case OTAP_TX_SENDING: {
            const uint32_t repeat = OTAP_UdpTimeBMs();
            // The command goes first, again when nothing is missing, and between blocks whenever
            // the repeat time has passed; a repeat time of 0 turns off that last case.
            const bool due = t->lastPutMs == 0 || OTAP_TransferMissing(t->record) == 0 ||
                             (repeat != 0 && OS_GetTimeMs() - t->lastPutMs > repeat);
            return due ? SendPut(t) : SendBlock(t);
        }
        default: SYSERR_Report(OTAP_ERR_TX_STATE, SYSERR_HERE(), t->state, 0); return false;
    }
}

void GetFile(const OTAP_AddressKey* source, const OTAP_UnicastDatagram* d) {
    const uint32_t sufi = OTAP_GetSufi(d);
    const uint32_t target = OTAP_GetT(d);
    const uint32_t peer = OTAP_AddressTableFind(source);
    TxTransfer* t = Find(sufi);
    // A repeated request for the same file keeps the map of sent blocks. It only takes over the
    // peer and clears lastPutMs, so that the next visit announces the file again.
    if (t != nullptr) {
        t->peerId = peer;
        t->lastPutMs = 0;
        PostRun();
        return;
    }
    // Tested after the search above, so only a request for a different file is refused while a
    // transfer exists.
    if (g.head != nullptr) {
        OTAP_SendAbort(source, sufi, OTAP_ABORT_NO_RESOURCES, target, nullptr);
        return;
    }
    char path[OTAP_PATH_BYTES];
    OTAP_TransferFilePath(sufi, path, sizeof path);
    FS_FileHandle* file = nullptr;
    if (FS_Open(&file, path) != FS_RESULT_OK) {
        if (file != nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
        OTAP_SendAbort(source, sufi, OTAP_ABORT_NO_SUCH_FILE, target, nullptr);
        return;
    }
    const uint32_t size = FS_Size(file);
    const uint16_t max = OTAP_MaxDatagramSize();
    // A maximum of 7 or less leaves no room for data; the 0 then leads to the refusal below and
    // keeps the division from running.
    const uint32_t blockSize = max > 7 ? max - 7u : 0;
    // An empty file (or one of more blocks than a map holds) has no valid
    // header and no geometry: refused as a bad file.
    OTAP_TransferRecord* record = size == 0 || blockSize == 0
                                      ? nullptr
                                      : OTAP_TransferNew(sufi, peer, target, static_cast<uint16_t>(blockSize),
                                                         (size - 1) / blockSize + 1);
    // No transfer owns the file yet, so it is closed here; later on End does that.
    if (record == nullptr) {
        FS_Close(&file);
        OTAP_SendAbort(source, sufi, OTAP_ABORT_BAD_FILE, target, nullptr);
        return;
    }
    // Zeroed memory matters: lastPutMs 0 makes the first visit send a PUT_FILE_COMMAND, and
    // abortCount starts at 0.
    t = static_cast<TxTransfer*>(OS_Calloc(1, sizeof(TxTransfer)));
    t->record = record;
    t->peerId = peer;
    t->transferAddress = target;
    t->state = OTAP_TX_SENDING;
    t->file = file;
    t->fileSize = size;
    t->responseTimer = OS_TimerCreateWithArg(&TimeoutExpired, sufi);
    t->pacingTimer = OS_TimerCreate(&PacingExpired);
    t->next = g.head;
    g.head = t;
    ++g.count;
    OTAP_TransferEvent(t->record, OTAP_EVENT_TX_STARTED);
    FS_Seek(file, 0);
    OTAP_FileHeader* h = OTAP_ParseFileHeader(file);
    // The transfer already exists at this point, so a bad header is reported through the aborting
    // state, with its repeats, rather than by a single abort.
    if (h == nullptr) {
        t->state = OTAP_TX_ABORTING;
        t->abortReason = OTAP_ABORT_BAD_FILE;
    } else {
        t->manifest = OTAP_FileHeaderFormat(h) == 2;
        OTAP_FreeFileHeader(h);
    }
    OS_TimerStart(t->responseTimer, ResponseMs(Window(t)));
    PostRun();
}

void Control(const OTAP_AddressKey* source, const OTAP_BroadcastDatagram* d) {
    const uint32_t sufi = OTAP_GetControlSufi(d);
    const uint32_t peer = OTAP_AddressTableFind(source);
    const uint8_t type = OTAP_GetControlType(d);
    for (TxTransfer* t = g.head; t != nullptr; t = t->next) {
        // Both the file and the sender must match, so another peer cannot steer the transfer.
        if (Sufi(t) != sufi || t->peerId != peer) continue;
        if (type == OTAP_CONTROL_HOLE_LIST) {
            t->state = OTAP_TX_SENDING;
            // Looks at the map before the list is applied: if every block had gone, the sender may
            // be waiting out a long repeat delay and needs a run now.
            if (OTAP_TransferMissing(t->record) == 0) PostRun();
            OTAP_BlockRange* list = OTAP_ReadHoleList(d);
            if (list != nullptr) {
                // The list names what the server lacks, so all blocks are marked first and the
                // holes then cleared. With 10 blocks and holes 3 to 4, two blocks are missing and
                // block 3 goes next. Without a list the map stays as it was.
                OTAP_TransferSetAllPresent(t->record);
                OTAP_TransferClearRanges(t->record, list);
            }
            OTAP_RangeFreeList(list);
            OTAP_TransferEvent(t->record, OTAP_EVENT_TX_HOLES);
        } else if ((type == OTAP_CONTROL_DONE || type == OTAP_CONTROL_ABORT) &&
                   OTAP_GetTransferAddress(d) == t->peerId) {
            OTAP_TransferEvent(t->record,
                               type == OTAP_CONTROL_DONE ? OTAP_EVENT_TX_DONE_RECEIVED : OTAP_EVENT_TX_ABORT_RECEIVED);
            // Done and Abort from the server end the transfer alike, at the next visit; no abort
            // is sent back.
            t->state = OTAP_TX_DONE;
            PostRun();
        } else {
            continue;
        }
        // A sign of life renews a running timeout, using the window computed from the updated map.
        // A stopped timer stays stopped.
        if (OS_TimerIsRunning(t->responseTimer)) OS_TimerStart(t->responseTimer, ResponseMs(Window(t)));
    }
}

}  // namespace

extern "C" {

// The parsed datagram belongs to this function and is freed after the handler, which therefore
// must not keep it.
void OTAP_SendEngine(const OTAP_AddressKey* source, const OTAP_Buffer* buffer) {
    if (buffer == nullptr || buffer->length == 0) return;
    if (OTAP_BufferIsUnicast(buffer)) {
        OTAP_UnicastDatagram* d = OTAP_ParseDatagram(buffer);
        if (d == nullptr) return;
        if (OTAP_GetType(d) == OTAP_GET_FILE_COMMAND) GetFile(source, d);
        OTAP_FreeDatagram(d);
        return;
    }
    OTAP_BroadcastDatagram* d = OTAP_ParseBroadcast(buffer);
    if (d == nullptr) return;
    if (OTAP_IsControl(d)) Control(source, d);
    OTAP_FreeBroadcast(d);
}

bool OTAP_IsSending(uint32_t sufi) { return Find(sufi) != nullptr; }

void OTAP_TxEndAll(void) {
    while (g.head != nullptr) End(g.head);
    g.position = OTAP_NO_SUFI;
}

// Visits transfers in turn until one hands over a datagram, starting where the last successful run
// left off, so that one transfer cannot hold back the others.
void OTAP_TxRun(void) {
    if (g.head == nullptr) return;
    TxTransfer* start = Find(g.position);
    if (start == nullptr) start = g.head;
    // The transfers in list order from the start, each at most once.
    uint32_t order[8];
    uint32_t n = 0;
    for (TxTransfer* t = start; t != nullptr && n < 8; t = t->next) order[n++] = Sufi(t);
    for (TxTransfer* t = g.head; t != start && t != nullptr && n < 8; t = t->next) order[n++] = Sufi(t);
    for (uint32_t i = 0; i < n; ++i) {
        TxTransfer* t = Find(order[i]);
        if (t == nullptr) continue;
        TxTransfer* next = t->next;
        // Read before the visit, which may free t. At the end of the list it becomes OTAP_NO_SUFI,
        // and the next run begins at the head.
        const uint32_t nextSufi = next != nullptr ? Sufi(next) : OTAP_NO_SUFI;
        if (Visit(t)) {
            g.position = nextSufi;
            return;
        }
    }
}

uint32_t OTAP_TxWindow(uint32_t sufi) {
    const TxTransfer* t = Find(sufi);
    return t == nullptr ? 0 : Window(t);
}

// 0xFF means that no transfer exists for the file.
uint8_t OTAP_TxTransferState(uint32_t sufi) {
    const TxTransfer* t = Find(sufi);
    return t == nullptr ? 0xFF : t->state;
}

uint32_t OTAP_TxTransferBlocks(uint32_t sufi) {
    const TxTransfer* t = Find(sufi);
    return t == nullptr ? 0 : OTAP_TransferBlocks(t->record);
}

uint16_t OTAP_TxTransferBlockSize(uint32_t sufi) {
    const TxTransfer* t = Find(sufi);
    return t == nullptr ? 0 : OTAP_TransferBlockSize(t->record);
}

// Drops the list without freeing transfers, timers or files.
void OTAP_TxResetForTest(void) { g = Engine{nullptr, 0, OTAP_NO_SUFI}; }

}  // extern "C"
