// Stand-in until call processing's revert-channel operations and data
// transactions exist: both copy what they are given (the report's bytes
// too, as the caller frees its buffer at once) and record the call; tests
// then drive the operations they were handed. "PERS task".
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/os_ptr32.h"

// A revert-channel report: the channel, the byte count (header included),
// the bytes, the header and the report kind.
struct CP_RevertReport {
    uint16_t channel;
    uint16_t length;
    OS_Ptr32<const uint8_t> buffer;
    OS_Ptr32<const uint8_t> header;
    uint32_t kind;
};
static_assert(sizeof(CP_RevertReport) == 16);

// Progress operations 0..3 of a channel operation: started, failed, done,
// aborted.
typedef void CP_ProgressOp(void);
inline constexpr uint32_t CP_PROGRESS_OPS = 4;

// The data a data transaction sends (24 bytes).
struct CP_DataSendRecord {
    uint32_t unused0;
    uint32_t length;                // bytes at data
    OS_Ptr32<const uint8_t> data;
    OS_Ptr32<const uint8_t> header;  // 8 bytes
    uint32_t unused16;
    uint8_t kind;  // 0x44
    uint8_t unused21;
    uint8_t ack_a;
    uint8_t ack_b;
};
static_assert(sizeof(CP_DataSendRecord) == 24);
static_assert(offsetof(CP_DataSendRecord, kind) == 20);

struct CP_DataTxParams {
    uint16_t channel;
    uint8_t flag;
    uint8_t unused;
    uint32_t timing;
};
static_assert(sizeof(CP_DataTxParams) == 8);

inline constexpr uint32_t CP_REVERT_COPY_MAX = 64;

// What the last call was given.
struct CP_RevertOpCopy {
    CP_RevertReport report;
    uint8_t bytes[CP_REVERT_COPY_MAX];
    uint8_t header[8];
    CP_ProgressOp* const* ops;
};
struct CP_DataTxCopy {
    CP_DataSendRecord record;
    CP_ProgressOp* const* ops;
    CP_DataTxParams params;
};

extern "C" {
void CP_StartRevertOperation(const CP_RevertReport* report, CP_ProgressOp* const* ops);
void CP_StartDataTransaction(const CP_DataSendRecord* record, CP_ProgressOp* const* ops,
                             const CP_DataTxParams* params);

// ---- tests: the last call's copy, or null when none since the reset.
const CP_RevertOpCopy* CP_LastRevertOperationForTest(void);
const CP_DataTxCopy* CP_LastDataTransactionForTest(void);
void CP_RevertOpsResetForTest(void);
}
