// The analog transfer glue: the thin layer through which call processing,
// the data request starters and the "PERS task" start analog transfers
// with fixed parameters (port 221, size 16), abort them, and, for transfers
// of kind 1, obtain the channel with request 0x180B and follow its replies.
// Starts run in their callers' task; message handlers and request
// callbacks in the "PERS task".
#pragma once

#include <cstdint>

#include "signalling/sig_transfer.h"

struct OS_Message;

inline constexpr uint32_t RDS_TRANSFER_PORT = 221;
inline constexpr uint32_t RDS_TRANSFER_SIZE = 16;
inline constexpr uint32_t RDS_TRANSFER_ABORTED = 2;  // result
inline constexpr uint32_t RDS_TRANSFER_REASON_ABORT = 7;
inline constexpr uint32_t RDS_TRANSFER_REQUEST_BYTES = 20;
inline constexpr uint32_t RDS_TRANSFER_REQUEST_VALUE = 7;
inline constexpr uint8_t RDS_TRANSFER_ACTIVE_NETWORK = 0x20;  // bit 5 of the request's flag byte
inline constexpr uint32_t RDS_TRANSFER_END_REFUSED = 21;
inline constexpr uint32_t RDS_TRANSFER_END_FAILED = 20;

extern "C" {
void RDS_TransferStartText(SIG_TransferCallback* callback, uint32_t word1, uint32_t word2, uint16_t channel,
                           uint16_t id, uint32_t mode, const char* text);
void RDS_TransferStartKind1(SIG_TransferCallback* callback, const SIG_TransferOps* ops, uint32_t word1,
                            uint32_t word2, uint16_t channel, uint16_t id);
void RDS_TransferStartAddressed(SIG_TransferCallback* callback, uint32_t word1, uint32_t word2, uint16_t channel,
                                uint16_t id, uint32_t port, uint32_t size, uint32_t mode, uint32_t flag);
// 0x1C4D: u16 channel @12, u32 mode @16 (1 or 2; others ignored), u32 port @20.
void RDS_OnTransferRequest(const OS_Message* msg);

uint32_t RDS_TransferInit(uint32_t arg);
bool RDS_TransferAbortAll(void);
void RDS_TransferAbortAllAndReset(void);
// 0x142A: the transfer record at offset 8.
void RDS_OnTransferAbort(const OS_Message* msg);
// 0x1C44 (mode 1): takes up a pending incoming transfer.
void RDS_OnTransferPending(uint32_t mode);
// The transfer part of RDS_ResetModule: abort all, take up a pending
// transfer (mode 0), reset the receive state.
void RDS_TransferResetModule(void);
// The kind-1 transfer's start step: request 0x180B for its channel.
void RDS_TransferRequestChannel(SIG_TransferRecord* record);
void RDS_TransferReport(SIG_TransferRecord* record, uint32_t result, uint32_t reason);
void RDS_TransferEnd(SIG_TransferRecord* record);

// The replies to 0x180B (the user word is the transfer record).
void RDS_TransferOnAccepted(uint8_t slot, uint32_t user);
void RDS_TransferOnSetUpFailed(uint8_t slot, uint32_t user, uint32_t flags);
void RDS_TransferOnComplete(uint8_t slot, uint32_t user);
void RDS_TransferOnRefused(uint8_t slot, uint32_t user, uint32_t flags);

void RDS_TransferResetForTest(void);
}
