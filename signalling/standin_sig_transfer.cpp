// Stand-in until the analog signalling subsystem's transfer records are built (recorded).
#include "signalling/standin_sig_transfer.h"

#include "system/util_standin_log.h"

namespace {
// Slots handed out by address and free while their active flag is false. Starts, finishes and
// frees work on them for real, and are also written to the call log so that a test can check both
// the calls and the state they leave.
SIG_TransferRecord g_records[SIG_TRANSFER_RECORDS];
bool g_held = false;
bool g_pending = false;
uint32_t g_pending_word = 0;
uint16_t g_pending_channel = 0;

// Copies the outcome out of the record, so that it can still be reported after the slot is
// cleared.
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
}  // namespace

extern "C" {

void SIG_TransferInit(void) {
    STANDIN_Call("SIG_TransferInit", nullptr);
    // Drops active records without calling their callbacks.
    for (SIG_TransferRecord& r : g_records) r = SIG_TransferRecord{};
    g_pending = false;
}

void SIG_TransferStart(SIG_TransferCallback* callback, const SIG_TransferOps* ops, uint32_t word1, uint32_t word2,
                       uint16_t channel, uint16_t second_id, uint32_t port, uint32_t size, uint32_t mode,
                       uint32_t kind, const char* text, uint8_t flag) {
    // Logged before a slot is sought, so a refused start shows up in the log too.
    STANDIN_Call("SIG_TransferStart", nullptr, kind, port);
    for (SIG_TransferRecord& r : g_records) {
        // The lowest free slot is taken with no search for an equal transfer: the same one started
        // twice holds two slots.
        if (r.active) continue;
        r = SIG_TransferRecord{callback, ops,  kind, word1, word2, channel, second_id, port,
                               size,     mode, 0,    0,     flag,  text,    true};
        return;
    }
    // Only the result code is filled in; words, id and flag reach the callback as 0.
    SIG_TransferResult full{};
    full.result = 8;  // all records in use
    if (callback != nullptr) callback(&full);
}

void SIG_TransferFinish(SIG_TransferRecord* record) {
    // The kind is read for the log first, so the record must be a valid pointer.
    STANDIN_Call("SIG_TransferFinish", nullptr, record->kind);
    const SIG_TransferResult result = ResultOf(record);
    // Saved before the slot is cleared, so the callback may start another transfer in it.
    SIG_TransferCallback* callback = record->callback;
    *record = SIG_TransferRecord{};
    if (callback != nullptr) callback(&result);
}

// Gives up the slot without a report to the callback.
void SIG_TransferFree(SIG_TransferRecord* record) {
    STANDIN_Call("SIG_TransferFree", nullptr, record->kind);
    *record = SIG_TransferRecord{};
}

bool SIG_TransferIsActive(const SIG_TransferRecord* record) {
    for (const SIG_TransferRecord& r : g_records) {
        // Matches by address, so null or a foreign pointer gives false without being read.
        if (&r == record) return r.active;
    }
    return false;
}

// Not recorded: it runs in every reset of the data services.
void SIG_TransferResetReceive(void) { g_pending = false; }

void SIG_TransferSetChannelHeld(bool held) {
    STANDIN_Call("SIG_TransferSetChannelHeld", nullptr, held ? 1 : 0);
    g_held = held;
}

// Clears the notice as it hands it out; a second call gives false and leaves the outputs alone.
bool SIG_TransferTakePending(uint32_t* word, uint16_t* channel) {
    if (!g_pending) return false;
    g_pending = false;
    *word = g_pending_word;
    *channel = g_pending_channel;
    return true;
}

// Only logs the result and reason: nothing is posted and no receiver runs. The result must not be
// null.
void SIG_TransferResultToPersA(const SIG_TransferResult* result) {
    STANDIN_Call("SIG_TransferResultToPersA", nullptr, result->result, result->reason);
}
void SIG_TransferResultToPersB(const SIG_TransferResult* result) {
    STANDIN_Call("SIG_TransferResultToPersB", nullptr, result->result, result->reason);
}

SIG_TransferRecord* SIG_TransferFirstActive(void) { return SIG_TransferNextActive(nullptr); }

SIG_TransferRecord* SIG_TransferNextActive(const SIG_TransferRecord* record) {
    // Continues one slot past the given record, or at slot 0 for null; after slot 3 the loop does
    // not run and null is returned.
    uint32_t i = record == nullptr ? 0 : static_cast<uint32_t>(record - g_records) + 1;
    for (; i < SIG_TRANSFER_RECORDS; ++i) {
        if (g_records[i].active) return &g_records[i];
    }
    return nullptr;
}

SIG_TransferRecord* SIG_TransferRecordForTest(uint32_t index) { return &g_records[index]; }

void SIG_TransferSetPendingForTest(bool pending, uint32_t word, uint16_t channel) {
    // Word and channel are stored even when pending is false, but are then not handed out.
    g_pending = pending;
    g_pending_word = word;
    g_pending_channel = channel;
}

bool SIG_TransferChannelHeldForTest(void) { return g_held; }
}
