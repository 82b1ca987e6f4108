// Over-the-air programming file reception (see the header).
#include "otap/otap_receive.h"

#include <cstring>

#include "otap/otap_bearer.h"
#include "otap/otap_entity.h"
#include "otap/otap_file.h"
#include "otap/otap_log.h"
#include "otap/otap_udp.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_crc.h"
#include "system/util_random.h"

namespace {

struct RxTransfer;

// A file write in flight: a block of the partial file or the map file. When
// its transfer ends first, the request is detached and closes the handle
// it was handed.
struct WriteJob {
    // Must stay the first member: WriteCompleted casts the request pointer back to the job.
    FS_Request request;
    RxTransfer* owner;  // null once detached
    uint32_t block;
    uint8_t* data;
    FS_FileHandle* handle;  // handed over by an ended transfer
    uint32_t code;
    bool map;
};

// A received block that waits while another block is being written. The slot owns the heap copy
// until DataWritten moves it into the job or End frees it.
struct Slot {
    bool busy;
    uint32_t block;
    uint8_t* data;
    uint16_t length;
};

// The file check: phase 0 not started, 1 computing.
struct Check {
    uint8_t phase;
    // Set from the first CheckStep message until the whole Check is reset, so that only one chain
    // of steps runs per transfer.
    bool posted;
    uint32_t position;
    // Header size plus the data length the header claims; it can lie beyond the real end of the
    // file.
    uint32_t end;
    uint32_t crc;
    uint32_t expected;
};

struct RxTransfer {
    RxTransfer* next;
    uint8_t lastNs;
    uint8_t state;
    OTAP_TransferRecord* record;
    OS_Timer* responseTimer;
    OS_Timer* inactivityTimer;
    uint32_t sentCount;
    uint32_t window;  // seconds
    uint8_t abortReason;
    FS_FileHandle* dataFile;
    FS_FileHandle* mapFile;
    // Blocks accepted so far, including those queued or being written. The record's own map holds
    // only blocks that have reached the file.
    OTAP_BlockMap* received;
    Slot slots[OTAP_RX_WRITE_SLOTS];
    WriteJob* dataWrite;
    WriteJob* mapWrite;
    // The record has blocks that the map file does not show yet.
    bool mapDirty;
    bool manifest;
    Check check;
};

struct Refusal {
    OTAP_TransferRecord* record;
    uint8_t reason;
    uint32_t count;
    OS_Timer* timer;
};

// Timer callbacks and file completions do not change this state themselves; they post a step to
// the "FS_CLIENT task", which does.
struct Engine {
    RxTransfer* head;
    uint32_t count;
    Refusal refusal;
};
Engine g{};

// ---- helpers

RxTransfer* Find(uint32_t sufi) {
    for (RxTransfer* t = g.head; t != nullptr; t = t->next) {
        if (OTAP_TransferSufi(t->record) == sufi) return t;
    }
    return nullptr;
}

uint32_t Sufi(const RxTransfer* t) { return OTAP_TransferSufi(t->record); }

// The record keeps only a table id. The callers treat a null key like a failed send and try again
// later.
const OTAP_AddressKey* PeerKey(const OTAP_TransferRecord* r) { return OTAP_AddressTableFirst(OTAP_TransferPeerId(r)); }

// No missing block is not enough: the map must also be saved and no write may be in flight,
// because the check that follows closes both files and deletes the map.
bool IsComplete(const RxTransfer* t) {
    return OTAP_TransferMissing(t->record) == 0 && t->dataWrite == nullptr && t->mapWrite == nullptr &&
           !t->mapDirty;
}

// Spreads responses at random over the window, given in seconds: 5 asks for a random number below
// 4999 and adds 1, so the delay is not 0. Window 0 would make the bound wrap around and gets the
// fixed retry time instead.
uint32_t SpreadMs(uint32_t window) {
    return window == 0 ? OTAP_RX_RETRY_MS : 1 + UTIL_RandomBelow(window * 1000 - 1);
}

// The larger of the window and timer A, so that a long response window does not end the transfer
// early: a window of 120 gives at least 120000 ms.
uint32_t InactivityMs(const RxTransfer* t) {
    const uint32_t w = t->window * 1000;
    const uint32_t a = OTAP_UdpTimeAMs();
    return w > a ? w : a;
}

// Posts a step keyed by SUFI to the "FS_CLIENT task".
void PostSufi(OS_CallFunction* step, uint32_t sufi) {
    // The message carries the SUFI and not a transfer pointer, because the transfer may end before
    // the step runs; Find then returns null and the step does nothing.
    void* p = OS_AllocCallMsg(OS_TASK_FS_CLIENT, step, sizeof sufi);
    std::memcpy(p, &sufi, sizeof sufi);
    OS_SendCallMsg(OS_TASK_FS_CLIENT);
}

uint32_t SufiOf(void* payload) {
    uint32_t sufi = 0;
    std::memcpy(&sufi, payload, sizeof sufi);
    return sufi;
}

void RespondStep(void* payload);
void TimeoutStep(void* payload);
void CheckStep(void* payload);
void RefuseSendStep(void* payload);

void RespondExpired(uint32_t* sufi) { PostSufi(&RespondStep, *sufi); }
void TimeoutExpired(uint32_t* sufi) { PostSufi(&TimeoutStep, *sufi); }
void RefusalExpired(void) { OS_PostCall(OS_TASK_FS_CLIENT, &RefuseSendStep); }

void PostCheck(RxTransfer* t) {
    if (t->check.posted) return;
    t->check.posted = true;
    PostSufi(&CheckStep, Sufi(t));
}

// Window 0 answers at once and stops the timer. Otherwise a running timer is only ever replaced
// when it has more than the window left, so repeated commands cannot keep postponing the response:
// with 4000 ms left, window 10 changes nothing, while window 2 starts a new delay.
void ScheduleResponse(RxTransfer* t) {
    if (t->window == 0) {
        OS_TimerStop(t->responseTimer);
        PostSufi(&RespondStep, Sufi(t));
        return;
    }
    if (!OS_TimerIsRunning(t->responseTimer) || OS_TimerRemainingMs(t->responseTimer) > t->window * 1000) {
        OS_TimerStart(t->responseTimer, SpreadMs(t->window));
    }
}

// The first reason wins. The transfer is not ended here but stays valid for the caller; Respond
// sends the abort and calls End once the send has succeeded.
void Abort(RxTransfer* t, uint8_t reason) {
    if (t->state == OTAP_RX_ABORTING) return;
    t->abortReason = reason;
    t->state = OTAP_RX_ABORTING;
    ScheduleResponse(t);
}

void FreeJob(WriteJob* job) {
    OS_Free(job->data);
    OS_Free(job);
}

// Hands a file to the write in flight, or closes it.
void HandOverOrClose(FS_FileHandle** file, WriteJob* job) {
    if (*file == nullptr) return;
    if (job != nullptr) {
        // A job can carry one handle. Data and map writes have separate jobs, so a second handover
        // means broken state.
        if (job->handle != nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
        job->handle = *file;
        *file = nullptr;
        return;
    }
    FS_Close(file);
}

// Frees the transfer; the pointer is dead afterwards. Writes in flight still need their handle and
// buffer, so the handles are handed to the jobs and the jobs detached, and WriteDoneStep cleans up
// later. Queued slots were never posted and can be freed at once.
void End(RxTransfer* t) {
    HandOverOrClose(&t->dataFile, t->dataWrite);
    HandOverOrClose(&t->mapFile, t->mapWrite);
    if (t->dataWrite != nullptr) t->dataWrite->owner = nullptr;
    if (t->mapWrite != nullptr) t->mapWrite->owner = nullptr;
    for (Slot& s : t->slots) {
        if (s.busy) OS_Free(s.data);
        s = Slot{};
    }
    OS_TimerDelete(&t->responseTimer);
    OS_TimerDelete(&t->inactivityTimer);
    OTAP_BlockMapFree(t->received);
    if (g.head == nullptr) {
        SYSERR_Report(OTAP_ERR_RX_LIST_EMPTY, SYSERR_HERE(), 0, 0);
    } else {
        for (RxTransfer** p = &g.head; *p != nullptr; p = &(*p)->next) {
            if (*p == t) {
                *p = t->next;
                --g.count;
                break;
            }
        }
    }
    // Needs the state and the record, so it comes before both are freed.
    OTAP_TransferEvent(t->record, t->state == OTAP_RX_COMPLETE ? OTAP_EVENT_RX_ENDED_COMPLETE
                                                                : OTAP_EVENT_RX_ENDED_OTHERWISE);
    OTAP_TransferFree(t->record);
    OS_Free(t);
}

// ---- writes

void WriteDoneStep(void* payload);

// Stores the result and passes the job pointer on to the "FS_CLIENT task". The job outlives its
// transfer, which makes the pointer valid even after End.
void WriteCompleted(uint32_t code, FS_Request* request, uint32_t /*user*/) {
    auto* job = reinterpret_cast<WriteJob*>(request);
    job->code = code;
    void* p = OS_AllocCallMsg(OS_TASK_FS_CLIENT, &WriteDoneStep, sizeof job);
    std::memcpy(p, &job, sizeof job);
    OS_SendCallMsg(OS_TASK_FS_CLIENT);
}

// Posts a write of data (owned by the job from now on) at offset of file.
bool PostWrite(WriteJob* job, FS_FileHandle* file, uint32_t offset, uint8_t* data, uint32_t length) {
    // Cleared each time because DataWritten reuses one job for block after block.
    job->request = FS_Request{};
    job->request.completion = OS_FnToU32(&WriteCompleted);
    job->request.operand1 = OS_PtrToU32(file);
    job->request.operand2 = offset;
    job->request.length = length;
    job->request.data = data;
    // Set even if the post then fails, so that FreeJob releases the buffer too.
    job->data = data;
    return FS_PostWrite(&job->request) == 0;
}

uint32_t BlockOffset(const RxTransfer* t, uint32_t block) {
    return block * uint32_t{OTAP_TransferBlockSize(t->record)};
}

// Marks the block present only after a successful write, so a saved map does not claim data that
// is not in the file. The same job then carries the next queued block, which keeps one data write
// in flight per transfer.
void DataWritten(RxTransfer* t, WriteJob* job) {
    OS_Free(job->data);
    job->data = nullptr;
    if (job->code != FS_RESULT_OK) {
        // The block becomes a hole again. Blocks still waiting in slots are left for End to free.
        OTAP_BlockMapClear(t->received, job->block);
        t->dataWrite = nullptr;
        OS_Free(job);
        Abort(t, OTAP_ABORT_FILE_ERROR);
        return;
    }
    OTAP_TransferSetPresent(t->record, job->block);
    t->mapDirty = true;
    // Slots are taken in array order, not in order of arrival; this is harmless because each block
    // has its own file offset.
    for (Slot& s : t->slots) {
        if (!s.busy) continue;
        const Slot next = s;
        s = Slot{};
        job->block = next.block;
        if (!PostWrite(job, t->dataFile, BlockOffset(t, next.block), next.data, next.length)) {
            // job->data points to this same buffer, so the job itself goes through OS_Free and not
            // FreeJob, which would free the buffer twice.
            OS_Free(next.data);
            OTAP_BlockMapClear(t->received, next.block);
            t->dataWrite = nullptr;
            OS_Free(job);
            Abort(t, OTAP_ABORT_FILE_ERROR);
        }
        return;
    }
    t->dataWrite = nullptr;
    OS_Free(job);
    if (IsComplete(t)) PostCheck(t);
}

// When the last blocks have been written, it is the saved map that makes the transfer complete, so
// the file check usually starts from here. A block written while the map was on its way leaves the
// map dirty, and the next response saves it again.
void MapWritten(RxTransfer* t, WriteJob* job) {
    t->mapWrite = nullptr;
    const bool ok = job->code == FS_RESULT_OK;
    FreeJob(job);
    if (!ok) {
        t->mapDirty = true;
        Abort(t, OTAP_ABORT_FILE_ERROR);
        return;
    }
    if (IsComplete(t)) PostCheck(t);
}

void WriteDoneStep(void* payload) {
    WriteJob* job = nullptr;
    std::memcpy(&job, payload, sizeof job);
    // Set only when the transfer ended during the write; the file can be closed now that the write
    // is over.
    if (job->handle != nullptr) FS_Close(&job->handle);
    RxTransfer* t = job->owner;
    if (t == nullptr) {
        FreeJob(job);
        return;
    }
    if (job->map) {
        MapWritten(t, job);
    } else {
        DataWritten(t, job);
    }
}

// ---- responses

// The map file written whole from offset 0 (step 2 of a response).
void SaveMap(RxTransfer* t) {
    // While a map write is in flight the dirty flag stays set, and a later response saves the
    // newer state.
    if (!t->mapDirty || t->mapWrite != nullptr) return;
    if (t->mapFile == nullptr) {
        char path[OTAP_PATH_BYTES];
        OTAP_MapFilePath(Sufi(t), path, sizeof path);
        if (OTAP_OpenOrCreateSync(&t->mapFile, path) != FS_RESULT_OK || t->mapFile == nullptr) {
            t->mapFile = nullptr;
            // Set directly instead of through Abort: Respond notices the changed state and posts
            // the next response itself.
            t->abortReason = OTAP_ABORT_FILE_ERROR;
            t->state = OTAP_RX_ABORTING;
            return;
        }
    }
    OTAP_ByteChain chain{};
    const bool serialised = OTAP_TransferWrite(t->record, &chain);
    uint8_t* flat = serialised ? OTAP_ChainFlatten(&chain) : nullptr;
    // Taken before the chain is freed; the flat buffer does not carry its own length.
    const uint32_t length = chain.length;
    OTAP_ChainFree(&chain);
    if (flat == nullptr) {
        Abort(t, OTAP_ABORT_FILE_ERROR);
        return;
    }
    auto* job = static_cast<WriteJob*>(OS_Calloc(1, sizeof(WriteJob)));
    job->owner = t;
    job->map = true;
    if (!PostWrite(job, t->mapFile, 0, flat, length)) {
        FreeJob(job);
        Abort(t, OTAP_ABORT_FILE_ERROR);
        return;
    }
    t->mapWrite = job;
    // Cleared at the post, not at completion, because the buffer is a snapshot. Blocks written
    // later set the flag again, and so does a failed write.
    t->mapDirty = false;
}

// Reports the holes of the received map, so blocks that are queued or being written are not
// requested again. A missing datagram, a null key or a failed send starts the retry timer.
void SendHoles(RxTransfer* t, const OTAP_AddressKey* key) {
    OTAP_BroadcastDatagram* c = OTAP_NewControl();
    if (c == nullptr) {
        OS_TimerStart(t->responseTimer, OTAP_RX_RETRY_MS);
        return;
    }
    OTAP_SetControlType(c, OTAP_CONTROL_HOLE_LIST);
    OTAP_SetControlSufi(c, Sufi(t));
    const uint16_t capacity = OTAP_HoleListCapacity();
    // The test for capacity 0 prevents 0 - 1u, which would wrap to 4294967295.
    OTAP_BlockRange* holes = t->received->words != nullptr
                                 ? OTAP_BlockMapHoles(t->received, capacity == 0 ? 0 : capacity - 1u)
                                 : nullptr;
    OTAP_WriteHoleList(c, holes);
    OTAP_RangeFreeList(holes);
    if (key != nullptr && OTAP_SendBuffer(key, OTAP_BroadcastBuffer(c), nullptr)) {
        OTAP_TransferEvent(t->record, OTAP_EVENT_RX_HOLES_SENT);
    } else {
        OS_TimerStart(t->responseTimer, OTAP_RX_RETRY_MS);
    }
    OTAP_FreeBroadcast(c);
}

// The state picks the message: hole list, done or abort. Done and abort end the transfer, but only
// after a successful send; until then the transfer stays and the timer repeats the attempt.
void Respond(RxTransfer* t) {
    const OTAP_AddressKey* key = PeerKey(t->record);
    switch (t->state) {
        case OTAP_RX_RECEIVING:
            t->sentCount = 0;
            SaveMap(t);
            // SaveMap may have turned the transfer into an aborting one; a hole list would then
            // ask for blocks that are no longer taken.
            if (t->state == OTAP_RX_ABORTING) {
                PostSufi(&RespondStep, Sufi(t));
                return;
            }
            SendHoles(t, key);
            return;
        case OTAP_RX_COMPLETE:
            if (key != nullptr && OTAP_SendDone(key, Sufi(t), OTAP_TransferAddress(t->record), nullptr)) {
                OTAP_TransferEvent(t->record, OTAP_EVENT_RX_DONE_SENT);
                ++t->sentCount;
                End(t);
                return;
            }
            OS_TimerStart(t->responseTimer, OTAP_RX_RETRY_MS);
            return;
        default:
            if (key != nullptr &&
                OTAP_SendAbort(key, Sufi(t), t->abortReason, OTAP_TransferAddress(t->record), nullptr)) {
                OTAP_TransferEvent(t->record, OTAP_EVENT_RX_ABORT_SENT);
                ++t->sentCount;
                End(t);
                return;
            }
            OS_TimerStart(t->responseTimer, OTAP_RX_RETRY_MS);
            return;
    }
}

void RespondStep(void* payload) {
    RxTransfer* t = Find(SufiOf(payload));
    if (t != nullptr) Respond(t);
}

void TimeoutStep(void* payload) {
    RxTransfer* t = Find(SufiOf(payload));
    // Once the file is in place or an abort is pending, only the response is outstanding, and a
    // timeout must not change it.
    if (t != nullptr && t->state == OTAP_RX_RECEIVING) Abort(t, OTAP_ABORT_TIMEOUT);
}

// ---- the file check

void RenamedStep(void* payload) {
    uint32_t v[2];
    std::memcpy(v, payload, sizeof v);
    RxTransfer* t = Find(v[1]);
    // The transfer may have ended or begun to abort while the rename was under way; the result is
    // then dropped.
    if (t == nullptr || t->state != OTAP_RX_RECEIVING) return;
    if (v[0] != FS_RESULT_OK) {
        Abort(t, OTAP_ABORT_FILE_ERROR);
        return;
    }
    OTAP_TransferEvent(t->record, OTAP_EVENT_RX_IN_PLACE);
    // Set only after the rename has succeeded, so the sender is not told "done" before the file
    // has its final name.
    t->state = OTAP_RX_COMPLETE;
    ScheduleResponse(t);
}

void Renamed(uint32_t result, void* argument) {
    // The pointer argument is the SUFI itself, cast on the way in; it is never dereferenced.
    const uint32_t v[2] = {result, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument))};
    void* p = OS_AllocCallMsg(OS_TASK_FS_CLIENT, &RenamedStep, sizeof v);
    std::memcpy(p, v, sizeof v);
    OS_SendCallMsg(OS_TASK_FS_CLIENT);
}

// Closes both files before they are deleted or renamed. The map file goes in either case; a
// rejected partial file goes too, so that a later attempt does not resume from bad data. An
// accepted transfer stays in the receiving state, with no open data file, until RenamedStep runs.
void FinishCheck(RxTransfer* t, bool accepted) {
    const uint32_t sufi = Sufi(t);
    if (t->dataFile != nullptr) FS_Close(&t->dataFile);
    if (t->mapFile != nullptr) FS_Close(&t->mapFile);
    t->check = Check{};
    char map[OTAP_PATH_BYTES];
    char partial[OTAP_PATH_BYTES];
    OTAP_MapFilePath(sufi, map, sizeof map);
    OTAP_PartialFilePath(sufi, partial, sizeof partial);
    OTAP_DeleteAsync(map);
    if (!accepted) {
        OTAP_DeleteAsync(partial);
        Abort(t, OTAP_ABORT_BAD_FILE);
        return;
    }
    char done[OTAP_PATH_BYTES];
    OTAP_TransferFilePath(sufi, done, sizeof done);
    OTAP_RenameAsync(partial, done, &Renamed, reinterpret_cast<void*>(static_cast<uintptr_t>(sufi)));
}

// Checks that the header agrees with the transfer and sets up the checksum range. A header of 20
// bytes with 1000 data bytes gives position 20 and end 1020.
bool StartCheck(RxTransfer* t) {
    FS_Seek(t->dataFile, 0);
    OTAP_FileHeader* h = OTAP_ParseFileHeader(t->dataFile);
    if (h == nullptr) {
        OTAP_LogPrint(OTAP_LOG_ALL, "Abort: Header was NULL");
        OTAP_LogPrint(OTAP_LOG_ALL, "Abort: rejected File Header");
        return false;
    }
    const bool isManifest = OTAP_FileHeaderFormat(h) == 2;
    if (OTAP_FileHeaderSufi(h) != Sufi(t) || isManifest != t->manifest) {
        OTAP_LogPrint(OTAP_LOG_ALL, "Abort: File Header Sufi (file transfer sufi)  %u (%u)", OTAP_FileHeaderSufi(h),
                      Sufi(t));
        OTAP_LogPrint(OTAP_LOG_ALL, "Abort: IsManifest file format (transfer manifest bit set) %d (%d)",
                      isManifest ? 1 : 0, t->manifest ? 1 : 0);
        OTAP_LogPrint(OTAP_LOG_ALL, "Abort: rejected File Header");
        OTAP_FreeFileHeader(h);
        return false;
    }
    t->check.phase = 1;
    t->check.position = OTAP_FileHeaderSize(h);
    t->check.end = t->check.position + OTAP_FileHeaderDataLength(h);
    t->check.crc = 0;
    t->check.expected = OTAP_FileHeaderDataCrc(h);
    OTAP_FreeFileHeader(h);
    return true;
}

// Checksums one chunk per message and posts itself for the next, so other messages of the task get
// their turn in between. The position and the running CRC are kept in t->check.
void CheckStep(void* payload) {
    RxTransfer* t = Find(SufiOf(payload));
    if (t == nullptr) return;
    if (t->state != OTAP_RX_RECEIVING) {
        t->check = Check{};
        return;
    }
    if (t->dataFile == nullptr) {
        t->check = Check{};
        Abort(t, OTAP_ABORT_FILE_ERROR);
        return;
    }
    if (t->check.phase == 0 && !StartCheck(t)) {
        FinishCheck(t, false);
        return;
    }
    const uint32_t size = FS_Size(t->dataFile);
    // Reads stop at the real end of the file even if the header claims more.
    const uint32_t end = t->check.end < size ? t->check.end : size;
    if (t->check.position < end) {
        uint8_t chunk[OTAP_RX_CHECK_STEP_BYTES];
        uint32_t n = end - t->check.position;
        if (n > sizeof chunk) n = sizeof chunk;
        FS_Seek(t->dataFile, t->check.position);
        if (!OTAP_ReadExact(t->dataFile, chunk, n)) {
            FinishCheck(t, false);
            return;
        }
        t->check.crc = UTIL_Crc32Update(chunk, n, t->check.crc);
        t->check.position += n;
        if (t->check.position < end) {
            // Posted directly: PostCheck would return at once because posted is still set.
            PostSufi(&CheckStep, Sufi(t));
            return;
        }
    }
    // The file is shorter than its header says: with end 1020 and a file of 900 bytes, position
    // stops at 900 and the file is rejected.
    if (t->check.position < t->check.end) {
        OTAP_LogPrint(OTAP_LOG_ALL, "Abort: CRC Incomplete");
        FinishCheck(t, false);
        return;
    }
    if (t->check.crc != t->check.expected) {
        OTAP_LogPrint(OTAP_LOG_ALL, "Abort: Crc didn't match, expected: %X, Calc'd: %X", t->check.expected,
                      t->check.crc);
        FinishCheck(t, false);
        return;
    }
    FinishCheck(t, true);
}

// ---- refusals

void FreeRefusal() {
    OTAP_TransferFree(g.refusal.record);
    if (g.refusal.timer != nullptr) OS_TimerDelete(&g.refusal.timer);
    g.refusal = Refusal{};
}

// Takes ownership of r on every path: it is kept as the pending refusal or freed. There is one
// pending refusal at a time; one for another file or peer is dropped meanwhile, and a repeated one
// only updates the reason and may bring the timer forward.
void Refuse(OTAP_TransferRecord* r, uint8_t reason, uint32_t window) {
    Refusal& p = g.refusal;
    if (p.record != nullptr) {
        if (OTAP_TransferSufi(p.record) == OTAP_TransferSufi(r) &&
            OTAP_TransferPeerId(p.record) == OTAP_TransferPeerId(r)) {
            if (p.count > 0) --p.count;
            p.reason = reason;
            if (p.timer == nullptr) {
                SYSERR_Report(OTAP_ERR_RX_REFUSAL_NO_TIMER, SYSERR_HERE(), 0, 0);
            } else if (OS_TimerRemainingMs(p.timer) > window * 1000) {
                OS_TimerStart(p.timer, SpreadMs(window));
            }
        }
        OTAP_TransferFree(r);
        return;
    }
    // Record and timer are set and cleared together, so a timer without a record is a broken
    // state.
    if (p.timer != nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    p.record = r;
    p.reason = reason;
    p.count = 0;
    p.timer = OS_TimerCreate(&RefusalExpired);
    OS_TimerStart(p.timer, SpreadMs(window));
}

void RefuseSendStep(void* /*payload*/) {
    Refusal& p = g.refusal;
    if (p.record == nullptr) return;
    const OTAP_AddressKey* key = PeerKey(p.record);
    if (key != nullptr && OTAP_SendAbort(key, OTAP_TransferSufi(p.record), p.reason,
                                         OTAP_TransferAddress(p.record), nullptr)) {
        OTAP_TransferEvent(p.record, OTAP_EVENT_RX_ABORT_SENT);
        ++p.count;
    }
    // A successful send makes the count non-zero and finishes the refusal; a failed one leaves it
    // at 0 and is retried.
    if (p.count != 0) {
        FreeRefusal();
        return;
    }
    OS_TimerStart(p.timer, OTAP_RX_RETRY_MS);
}

// ---- PUT_FILE_COMMAND

void CommonTail(RxTransfer* t, const OTAP_UnicastDatagram* d) {
    OS_TimerStart(t->inactivityTimer, InactivityMs(t));
    const uint8_t ns = OTAP_GetNs(d);
    // Must be compared before lastNs is updated. A repeat of the same Ns does not schedule another
    // response: Ns 4 with R set does, a second 4 does not, 5 does again.
    if (OTAP_GetR(d) && ns != t->lastNs) ScheduleResponse(t);
    t->manifest = OTAP_GetManifestFlag(d);
    t->lastNs = ns;
}

// The saved record of a partial file when its geometry matches.
OTAP_TransferRecord* Resume(RxTransfer* t, uint32_t sufi, uint16_t size, uint32_t blocks, uint32_t sourceId) {
    char path[OTAP_PATH_BYTES];
    OTAP_PartialFilePath(sufi, path, sizeof path);
    if (!FS_Exists(path)) return nullptr;
    OTAP_MapFilePath(sufi, path, sizeof path);
    if (FS_Open(&t->mapFile, path) != FS_RESULT_OK || t->mapFile == nullptr) {
        t->mapFile = nullptr;
        return nullptr;
    }
    if (FS_Size(t->mapFile) == 0) return nullptr;
    FS_Seek(t->mapFile, 0);
    OTAP_TransferRecord* r = OTAP_TransferRead(t->mapFile);
    if (r == nullptr) return nullptr;
    // Block numbers mean file offsets only for one block size: block 3 starts at 1536 with
    // 512-byte blocks but at 768 with 256-byte blocks.
    if (OTAP_TransferBlockSize(r) != size || OTAP_TransferBlocks(r) != blocks || OTAP_TransferSufi(r) != sufi) {
        OTAP_TransferFree(r);
        return nullptr;
    }
    if (OTAP_TransferPeerId(r) != sourceId) OTAP_TransferSetPeerId(r, sourceId);
    return r;
}

// Works through the reasons for refusal before anything is allocated for a transfer. The record
// temp goes to Refuse or to the new transfer, or is freed here when a saved record replaces it.
void NewTransfer(const OTAP_UnicastDatagram* d, uint32_t sourceId, bool accept) {
    const uint32_t sufi = OTAP_GetSufi(d);
    const uint16_t size = OTAP_GetBlockSize(d);
    const uint32_t blocks = OTAP_GetBlockCount(d);
    const uint32_t window = OTAP_GetWindow(d);
    const uint32_t address = OTAP_GetT(d);
    OTAP_TransferRecord* temp = OTAP_TransferNew(sufi, address, sourceId, size, blocks);
    if (temp == nullptr) {
        // More blocks than a map can hold: refused for want of resources.
        temp = OTAP_TransferNew(sufi, address, sourceId, size, 0);
        OTAP_TransferEvent(temp, OTAP_EVENT_RX_PUT_FILE);
        Refuse(temp, OTAP_ABORT_NO_RESOURCES, window);
        return;
    }
    OTAP_TransferEvent(temp, OTAP_EVENT_RX_PUT_FILE);
    if (!accept) {
        Refuse(temp, OTAP_ABORT_NOT_ACCEPTED, window);
        return;
    }
    char path[OTAP_PATH_BYTES];
    OTAP_TransferFilePath(sufi, path, sizeof path);
    bool present = FS_Exists(path);
    OTAP_CompleteFilePath(sufi, path, sizeof path);
    present = present || FS_Exists(path);
    if (present) {
        Refuse(temp, OTAP_ABORT_ALREADY_PRESENT, window);
        return;
    }
    // Needs 64 bits: 100000 blocks of 65535 bytes are 6553500000 bytes.
    const uint64_t bytes = uint64_t{blocks} * size;
    if (bytes < OTAP_RX_MIN_FILE_BYTES) {
        OTAP_LogPrint(OTAP_LOG_ALL, "Sending an abort because %u < %u", static_cast<unsigned>(bytes),
                      static_cast<unsigned>(OTAP_RX_MIN_FILE_BYTES));
        Refuse(temp, OTAP_ABORT_BAD_FILE, window);
        return;
    }
    if (g.count >= OTAP_RX_MAX_TRANSFERS) {
        Refuse(temp, OTAP_ABORT_NO_RESOURCES, window);
        return;
    }
    auto* t = static_cast<RxTransfer*>(OS_Calloc(1, sizeof(RxTransfer)));
    OTAP_TransferRecord* saved = Resume(t, sufi, size, blocks, sourceId);
    if (saved != nullptr) {
        t->record = saved;
    } else {
        t->record = temp;
        temp = nullptr;
    }
    t->state = OTAP_RX_RECEIVING;
    // Makes the first command with R set schedule a response, unless its Ns is 0xFF itself.
    t->lastNs = 0xFF;
    t->received = OTAP_BlockMapCopy(OTAP_TransferMap(t->record));
    t->responseTimer = OS_TimerCreateWithArg(&RespondExpired, sufi);
    t->inactivityTimer = OS_TimerCreateWithArg(&TimeoutExpired, sufi);
    // Linked in before the data file is opened, because End, used when that fails, expects to find
    // the transfer in the list.
    t->next = g.head;
    g.head = t;
    ++g.count;
    OS_TimerStart(t->inactivityTimer, OTAP_UdpTimeAMs());
    OTAP_TransferEvent(t->record, OTAP_EVENT_RX_NEW);
    OTAP_PartialFilePath(sufi, path, sizeof path);
    if (OTAP_OpenOrCreateSync(&t->dataFile, path) != FS_RESULT_OK || t->dataFile == nullptr) {
        t->dataFile = nullptr;
        // A new record for the refusal, since End frees the one the transfer holds.
        OTAP_TransferRecord* r = OTAP_TransferNew(sufi, address, sourceId, size, 0);
        End(t);
        OTAP_TransferFree(temp);
        Refuse(r, OTAP_ABORT_FILE_ERROR, window);
        return;
    }
    OTAP_TransferFree(temp);
    t->window = window;
    // The saved map already shows every block, so no write will follow that could start the check.
    if (IsComplete(t)) {
        OTAP_LogPrint(OTAP_LOG_ALL, "Found partial file at 100%% for PUTFILE (sufi=%u) - moving to finalise", sufi);
        PostCheck(t);
    }
    CommonTail(t, d);
}

// The accept flag matters only for a new transfer; one already running goes on regardless.
// Commands for a transfer that is complete or aborting are only recorded as an event, as its
// response is already due.
void PutFile(const OTAP_AddressKey* source, const OTAP_UnicastDatagram* d, bool accept) {
    const uint32_t sourceId = OTAP_AddressTableFind(source);
    RxTransfer* t = Find(OTAP_GetSufi(d));
    if (t == nullptr) {
        NewTransfer(d, sourceId, accept);
        return;
    }
    OTAP_TransferEvent(t->record, OTAP_EVENT_RX_PUT_FILE);
    if (t->state != OTAP_RX_RECEIVING) return;
    if (OTAP_GetBlockCount(d) != OTAP_TransferBlocks(t->record) ||
        OTAP_GetBlockSize(d) != OTAP_TransferBlockSize(t->record)) {
        Abort(t, OTAP_ABORT_NO_RESOURCES);
        return;
    }
    t->window = OTAP_GetWindow(d);
    if (sourceId != OTAP_TransferPeerId(t->record)) OTAP_TransferSetPeerId(t->record, sourceId);
    CommonTail(t, d);
}

// ---- broadcast datagrams

void DataBlock(RxTransfer* t, const OTAP_BroadcastDatagram* d) {
    // The file is closed after the check, while the rename is still pending.
    if (t->dataFile == nullptr) return;
    // Restarted before the block is examined, so duplicates and rejected blocks also count as
    // activity.
    OS_TimerStart(t->inactivityTimer, InactivityMs(t));
    const uint32_t b = OTAP_GetBlockNumber(d);
    const uint32_t n = OTAP_GetPayloadLength(d);
    const uint32_t blocks = OTAP_TransferBlocks(t->record);
    const uint32_t size = OTAP_TransferBlockSize(t->record);
    if (b >= blocks) return;
    // Only the last block may be short: with 4 blocks of 512 bytes, blocks 0 to 2 need exactly 512
    // and block 3 may have 0 to 512.
    if (b + 1 < blocks ? n != size : n > size) return;
    if (OTAP_IsDataPaused()) return;
    if (OTAP_BlockMapTest(t->received, b)) return;
    auto* copy = static_cast<uint8_t*>(OS_Malloc(n == 0 ? 1 : n));
    // The datagram is freed as soon as Broadcast returns, but the write finishes later.
    std::memcpy(copy, OTAP_GetPayload(d), n);
    if (t->dataWrite == nullptr) {
        auto* job = static_cast<WriteJob*>(OS_Calloc(1, sizeof(WriteJob)));
        job->owner = t;
        job->block = b;
        if (!PostWrite(job, t->dataFile, BlockOffset(t, b), copy, n)) {
            FreeJob(job);
            Abort(t, OTAP_ABORT_FILE_ERROR);
            return;
        }
        t->dataWrite = job;
    } else {
        Slot* free = nullptr;
        for (Slot& s : t->slots) {
            if (!s.busy) {
                free = &s;
                break;
            }
        }
        if (free == nullptr) {
            OS_Free(copy);
            return;  // stays a hole
        }
        *free = Slot{true, b, copy, static_cast<uint16_t>(n)};
    }
    // Set on acceptance, before the write is done, so that a repeat of the block is dropped.
    // DataWritten clears it if the write fails.
    OTAP_BlockMapSet(t->received, b);
    OTAP_TransferEvent(t->record, OTAP_EVENT_RX_BLOCK);
}

// Serves only transfers already receiving; an unknown SUFI does not start one. An abort counts
// only from the transfer's own peer and while no write is in flight, and it ends the transfer
// without a response.
void Broadcast(const OTAP_AddressKey* source, const OTAP_Buffer* buffer) {
    OTAP_BroadcastDatagram* d = OTAP_ParseBroadcast(buffer);
    if (d == nullptr) return;
    const bool control = OTAP_IsControl(d);
    RxTransfer* t = Find(control ? OTAP_GetControlSufi(d) : OTAP_GetDataSufi(d));
    if (t != nullptr && t->state == OTAP_RX_RECEIVING) {
        if (!control) {
            DataBlock(t, d);
        } else if (OTAP_GetControlType(d) == OTAP_CONTROL_ABORT &&
                   OTAP_AddressTableFind(source) == OTAP_TransferPeerId(t->record) && t->dataWrite == nullptr &&
                   t->mapWrite == nullptr) {
            End(t);
        }
    }
    OTAP_FreeBroadcast(d);
}

}  // namespace

extern "C" {

void OTAP_TransferEngine(const OTAP_AddressKey* source, const OTAP_Buffer* buffer, bool accept) {
    if (buffer == nullptr || buffer->length == 0) return;
    if (!OTAP_BufferIsUnicast(buffer)) {
        Broadcast(source, buffer);
        return;
    }
    OTAP_UnicastDatagram* d = OTAP_ParseDatagram(buffer);
    if (d == nullptr) return;
    if (OTAP_GetType(d) == OTAP_PUT_FILE_COMMAND) PutFile(source, d, accept);
    OTAP_FreeDatagram(d);
}

bool OTAP_IsReceiving(uint32_t sufi) { return Find(sufi) != nullptr; }

// Ends everything without telling the senders. Partial and map files stay on the file system, and
// writes in flight finish detached.
void OTAP_RxEndAll(void) {
    if (g.refusal.record != nullptr || g.refusal.timer != nullptr) FreeRefusal();
    while (g.head != nullptr) End(g.head);
}

uint32_t OTAP_RxTransferCount(void) { return g.count; }

uint8_t OTAP_RxTransferState(uint32_t sufi) {
    const RxTransfer* t = Find(sufi);
    return t == nullptr ? 0xFF : t->state;
}

bool OTAP_RxRefusalPending(void) { return g.refusal.record != nullptr; }

// Forgets the state without freeing memory or closing files; OTAP_RxEndAll is what releases them.
void OTAP_RxResetForTest(void) { g = Engine{}; }

}  // extern "C"
