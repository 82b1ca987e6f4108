// The analog transfer records: up to four data transfers over the analog
// channel, each with a result callback and an optional operations table.
// Records are started, finished (reported through their callback) and freed
// by the data services' transfer glue; the active ones are walked in record
// order. Also here: the transfer service's channel-held flag, the pending
// incoming transfer noted by the receive side, and the two result forwarders
// that hand a result record to the "PERS task" as a posted call.
#pragma once

#include <cstdint>

inline constexpr uint32_t SIG_TRANSFER_RECORDS = 4;
inline constexpr uint32_t SIG_TRANSFER_RESULT_BYTES = 20;
// Result a callback hears when all four records are in use.
inline constexpr uint32_t SIG_TRANSFER_RESULT_FULL = 8;

// The 20-byte result record a transfer's callback receives: result, reason,
// word 1, word 2 (u32), id (low byte of the second id), flag.
struct SIG_TransferResult {
    uint32_t result;
    uint32_t reason;
    uint32_t word1;
    uint32_t word2;
    uint8_t id;
    uint8_t flag;
    uint8_t pad[2];
};
static_assert(sizeof(SIG_TransferResult) == SIG_TRANSFER_RESULT_BYTES);

typedef void SIG_TransferCallback(const SIG_TransferResult* result);
typedef void SIG_TransferOp(void);
struct SIG_TransferOps {
    SIG_TransferOp* first;   // called when the channel is accepted
    SIG_TransferOp* second;  // called on completion
};

// A transfer record.
struct SIG_TransferRecord {
    SIG_TransferCallback* callback;
    const SIG_TransferOps* ops;
    uint32_t kind;  // 0 text, 1 channel by request 0x180B, 2 addressed
    uint32_t word1;
    uint32_t word2;
    uint16_t channel;
    uint16_t second_id;
    uint32_t port;
    uint32_t size;
    uint32_t mode;
    uint32_t result;
    uint32_t reason;
    uint8_t flag;
    const char* text;
    bool active;
};

extern "C" {
void SIG_TransferInit(void);
void SIG_TransferStart(SIG_TransferCallback* callback, const SIG_TransferOps* ops, uint32_t word1, uint32_t word2,
                       uint16_t channel, uint16_t second_id, uint32_t port, uint32_t size, uint32_t mode,
                       uint32_t kind, const char* text, uint8_t flag);
// Reports the record through its callback and frees it.
void SIG_TransferFinish(SIG_TransferRecord* record);
void SIG_TransferFree(SIG_TransferRecord* record);
bool SIG_TransferIsActive(const SIG_TransferRecord* record);
// Clears the pending incoming transfer and the port table.
void SIG_TransferResetReceive(void);
void SIG_TransferSetChannelHeld(bool held);
bool SIG_TransferIsChannelHeld(void);
// The receive side notes an incoming transfer (its port word and channel).
void SIG_TransferSetPending(uint32_t word, uint16_t channel);
bool SIG_TransferTakePending(uint32_t* word, uint16_t* channel);
// Result callbacks: post the result record (its 20-byte big-endian image) as
// a call to the "PERS task", which hands it to receiver A or B there.
void SIG_TransferResultToPersA(const SIG_TransferResult* result);
void SIG_TransferResultToPersB(const SIG_TransferResult* result);
// The "PERS task" side installs its two receivers (null: results dropped).
void SIG_TransferSetPersReceivers(SIG_TransferCallback* a, SIG_TransferCallback* b);
// The active records in record order (null after the last).
SIG_TransferRecord* SIG_TransferFirstActive(void);
SIG_TransferRecord* SIG_TransferNextActive(const SIG_TransferRecord* record);

// ---- tests
SIG_TransferRecord* SIG_TransferRecordForTest(uint32_t index);
void SIG_TransferSetPendingForTest(bool pending, uint32_t word, uint16_t channel);
bool SIG_TransferChannelHeldForTest(void);
}
