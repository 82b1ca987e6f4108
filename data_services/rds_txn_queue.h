// The data transactions that the data session job and the session runner
// queue with call processing: at most five at a time, each carried as a
// channel context of type 8 (priority 9) of the context manager on its
// channel (or the current one). The queue makes one current at a time by
// the context order; the owner hears start when it becomes current, fail
// when it is dropped or refused before that, and end when it ends after
// its start. A release (once per transaction) ends the transaction without
// an end or fail notice and runs the owner's done callback as a
// call-message in the "PERS task".
#pragma once

#include <cstdint>

inline constexpr uint8_t RDS_TXN_NONE = 5;
inline constexpr uint32_t RDS_TXN_ENTRIES = 5;
inline constexpr uint32_t RDS_TXN_CONTEXT_TYPE = 8;
inline constexpr uint32_t RDS_TXN_REFUSED = 2;
inline constexpr uint32_t RDS_TXN_END_RELEASED = 9;

// Each slot may be null.
struct RDS_TxnCallbacks {
    void (*start)(void);
    void (*fail)(void);
    void (*end)(void);
};

typedef void RDS_TxnDone(void);

extern "C" {
// (priority kind, owner words, value, out handle, callbacks, channel) -> 0 or
// 1 entered (the handle names it), RDS_TXN_REFUSED (the handle stays none).
uint32_t RDS_QueueTransaction(uint32_t kind, uint32_t value1, uint32_t value2, uint32_t value3, uint8_t* handle,
                              const RDS_TxnCallbacks* callbacks, uint16_t channel);
// The same on the channel of the current transaction.
uint32_t RDS_QueueTransactionOnCurrent(uint32_t kind, uint32_t value1, uint32_t value2, uint32_t value3,
                                       uint8_t* handle, const RDS_TxnCallbacks* callbacks);
// False unless handle names a transaction not yet released.
bool RDS_ReleaseTransaction(uint8_t handle, uint32_t a, uint32_t b, RDS_TxnDone* done);
// Forgets the transaction (a reset of its owner): no notice reaches the
// owner any more and the entry is free again; its context ends unheard.
void RDS_ForgetTransaction(uint8_t handle);
void RDS_ResetTransactionQueue(void);
}
