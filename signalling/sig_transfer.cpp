// The analog transfer records ("CP task" and "PERS task" callers).
#include "signalling/sig_transfer.h"

#include <cstring>

#include "signalling/sig_services.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {
// The pool of transfer records, whose slot addresses serve as the handles given to callers. A slot
// is free exactly when its active flag is false, and slot order is also the order of the active
// walk. Start fills a slot; Finish and Free empty it by storing a default record.
SIG_TransferRecord g_records[SIG_TRANSFER_RECORDS];
// Only stored and handed back here: starting a transfer does not look at it.
bool g_held = false;
bool g_pending = false;
uint32_t g_pending_word = 0;
uint16_t g_pending_channel = 0;
SIG_TransferCallback* g_receiver_a = nullptr;
SIG_TransferCallback* g_receiver_b = nullptr;

// Takes a copy, so the result outlives the clearing of its record. Only the low byte of the second
// id survives: 0x1234 gives id 0x34.
SIG_TransferResult ResultOf(const SIG_TransferRecord* r) {
    SIG_TransferResult out{};
    out.result = r->result;
    out.reason = r->reason;
    out.word1 = r->word1;
    out.word2 = r->word2;
    out.id = static_cast<uint8_t>(r->second_id);
    out.flag = r->flag;
    return out;
}

// Compares addresses only, so null or a foreign pointer is refused without being dereferenced. A
// pointer to a free slot still passes.
bool IsRecord(const SIG_TransferRecord* record) {
    for (const SIG_TransferRecord& r : g_records) {
        if (&r == record) return true;
    }
    return false;
}

// The result record's image in a posted call: result, reason, word 1, word 2
// (u32 each), id, flag, two zero bytes.
void PutResult(uint8_t* p, const SIG_TransferResult* r) {
    // Also sets bytes 18 and 19, which no store below touches.
    std::memset(p, 0, SIG_TRANSFER_RESULT_BYTES);
    be::Put32(p, r->result);
    be::Put32(p + 4, r->reason);
    be::Put32(p + 8, r->word1);
    be::Put32(p + 12, r->word2);
    p[16] = r->id;
    p[17] = r->flag;
}

SIG_TransferResult GetResult(const uint8_t* p) {
    SIG_TransferResult r{};
    r.result = be::Get32(p);
    r.reason = be::Get32(p + 4);
    r.word1 = be::Get32(p + 8);
    r.word2 = be::Get32(p + 12);
    r.id = p[16];
    r.flag = p[17];
    return r;
}

// The receiver is looked up at delivery, not when the result is posted, so a receiver changed in
// between gets the call. It sees a local copy that is valid only during the call.
void RunReceiverA(void* payload) {
    const SIG_TransferResult r = GetResult(static_cast<const uint8_t*>(payload));
    if (g_receiver_a != nullptr) g_receiver_a(&r);
}
void RunReceiverB(void* payload) {
    const SIG_TransferResult r = GetResult(static_cast<const uint8_t*>(payload));
    if (g_receiver_b != nullptr) g_receiver_b(&r);
}

void PostResult(OS_CallFunction* handler, const SIG_TransferResult* result) {
    if (result == nullptr) return;
    // The image is written between allocating and sending, so the message carries the values of
    // this moment and the caller may drop its result afterwards.
    void* p = OS_AllocCallMsg(OS_TASK_PERS, handler, SIG_TRANSFER_RESULT_BYTES);
    PutResult(static_cast<uint8_t*>(p), result);
    OS_SendCallMsg(OS_TASK_PERS);
}
}  // namespace

extern "C" {

// Active records are dropped without their callbacks being called. The two receivers and the port
// table are left as they are.
void SIG_TransferInit(void) {
    for (SIG_TransferRecord& r : g_records) r = SIG_TransferRecord{};
    g_held = false;
    g_pending = false;
    g_pending_word = 0;
    g_pending_channel = 0;
}

// The ops and text pointers are stored as given, so what they point to must last as long as the
// record. The callback may run before this returns, namely when no slot is free.
void SIG_TransferStart(SIG_TransferCallback* callback, const SIG_TransferOps* ops, uint32_t word1, uint32_t word2,
                       uint16_t channel, uint16_t second_id, uint32_t port, uint32_t size, uint32_t mode,
                       uint32_t kind, const char* text, uint8_t flag) {
    const SIG_TransferRecord fresh{callback, ops, kind, word1, word2, channel, second_id, port,
                                   size,     mode, 0,    0,     flag,  text,    true};
    // A transfer on the same port with the same words takes its record up again.
    for (SIG_TransferRecord& r : g_records) {
        // This pass covers every slot before a free one is sought; otherwise a free slot 0 would
        // be taken while the same transfer sits in slot 2. The old callback is not told of the
        // replacement.
        if (r.active && r.port == port && r.word1 == word1 && r.word2 == word2) {
            r = fresh;
            return;
        }
    }
    for (SIG_TransferRecord& r : g_records) {
        if (r.active) continue;
        r = fresh;
        return;
    }
    // The words, id and flag are those of the refused transfer, so that the callback can tell
    // which one it was. The reason stays 0.
    SIG_TransferResult full{};
    full.result = SIG_TRANSFER_RESULT_FULL;
    full.word1 = word1;
    full.word2 = word2;
    full.id = static_cast<uint8_t>(second_id);
    full.flag = flag;
    if (callback != nullptr) callback(&full);
}

// Reports the result and reason already in the record, so they must be set beforehand.
void SIG_TransferFinish(SIG_TransferRecord* record) {
    if (!IsRecord(record)) return;
    const SIG_TransferResult result = ResultOf(record);
    // Result and callback are saved and the slot cleared before the call, so the callback can
    // start a new transfer at once, even in this same slot.
    SIG_TransferCallback* callback = record->callback;
    *record = SIG_TransferRecord{};
    if (callback != nullptr) callback(&result);
}

// Unlike SIG_TransferFinish, this calls no callback.
void SIG_TransferFree(SIG_TransferRecord* record) {
    if (!IsRecord(record)) return;
    *record = SIG_TransferRecord{};
}

bool SIG_TransferIsActive(const SIG_TransferRecord* record) { return IsRecord(record) && record->active; }

void SIG_TransferResetReceive(void) {
    // The noted word and channel may stay, since they are handed out only while the flag is set.
    g_pending = false;
    SIG_TransferClearPorts();
}

void SIG_TransferSetChannelHeld(bool held) { g_held = held; }
bool SIG_TransferIsChannelHeld(void) { return g_held; }

// There is room for one notice; a second one before it is taken replaces the first.
void SIG_TransferSetPending(uint32_t word, uint16_t channel) {
    g_pending = true;
    g_pending_word = word;
    g_pending_channel = channel;
}

// Each notice is handed out once. Without one, both outputs are left unwritten.
bool SIG_TransferTakePending(uint32_t* word, uint16_t* channel) {
    if (!g_pending) return false;
    g_pending = false;
    *word = g_pending_word;
    *channel = g_pending_channel;
    return true;
}

void SIG_TransferResultToPersA(const SIG_TransferResult* result) { PostResult(RunReceiverA, result); }
void SIG_TransferResultToPersB(const SIG_TransferResult* result) { PostResult(RunReceiverB, result); }

void SIG_TransferSetPersReceivers(SIG_TransferCallback* a, SIG_TransferCallback* b) {
    g_receiver_a = a;
    g_receiver_b = b;
}

SIG_TransferRecord* SIG_TransferFirstActive(void) { return SIG_TransferNextActive(nullptr); }

SIG_TransferRecord* SIG_TransferNextActive(const SIG_TransferRecord* record) {
    // The position comes from the address alone, so a walk can go on from a record just freed.
    // After slot 1 it resumes at 2; after slot 3 it starts at 4 and gives null. The argument must
    // be null or a slot of the pool.
    uint32_t i = record == nullptr ? 0 : static_cast<uint32_t>(record - g_records) + 1;
    for (; i < SIG_TRANSFER_RECORDS; ++i) {
        if (g_records[i].active) return &g_records[i];
    }
    return nullptr;
}

// The index is not checked and must be below SIG_TRANSFER_RECORDS.
SIG_TransferRecord* SIG_TransferRecordForTest(uint32_t index) { return &g_records[index]; }

void SIG_TransferSetPendingForTest(bool pending, uint32_t word, uint16_t channel) {
    if (pending) {
        SIG_TransferSetPending(word, channel);
    } else {
        g_pending = false;
    }
}

bool SIG_TransferChannelHeldForTest(void) { return g_held; }
}
