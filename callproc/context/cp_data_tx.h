// Data transactions: the application side's sends on a conventional channel,
// each run as a channel context that owns its job.
//
// The general form (CP_StartDataTransaction) pushes a context of any type of
// the context table for a job block and its eight-slot callback record; it
// is the context manager's start under the name the application side uses.
//
// Three sends of the "PERS task" are built on it, each as a job that call
// processing copies and owns:
// - the revert operation: a position report (header and formatted position)
//   sent on the revert channel, with the reporter's four progress operations
//   (started, failed, done, aborted); the reporter ends the context itself
//   once it has heard "done" (reason 9) or a failure (reason 8);
// - the record transaction: a send record's data behind its 8-byte header,
//   with the same four operations; it ends its own context;
// - the typed status send (types 1 and 2): the status number as a status
//   text ("s" and hexadecimal digits) with a completion (1 sent, 0 not); it
//   ends its own context.
// A job waits in the context queue like any other context. When it becomes
// current the radio is on the job's channel with the context's activity
// running: progress operation 0 is called and the bytes go to the FFSK data
// link (written into the message layer's link buffer and sent with the
// link's 0x180A request to the "CP task", which keys the transmitter and
// frames them); handing them over is the job's "done". A job refused at its
// start (no channel, the activity refused, the queue full, dropped) calls
// operation 1; one ended after its start and before its done calls
// operation 3. Without the link buffer (or bytes beyond it) the send is not
// possible and the job ends as aborted.
// Everything runs in the "PERS task".
#pragma once

#include <cstddef>
#include <cstdint>

#include "callproc/context/cp_context.h"
#include "system/os_ptr32.h"

// The eight slots of a data transaction are those of a channel context:
// start, ended, filter, query, dropped, may-free, end accepted, channel query.
typedef CP_ContextCallbacks CP_DataTransactionCallbacks;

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

// Progress operations 0..3 of a send: started, failed, done, aborted.
typedef void CP_ProgressOp(void);
inline constexpr uint32_t CP_PROGRESS_OPS = 4;
inline constexpr uint32_t CP_PROGRESS_STARTED = 0;
inline constexpr uint32_t CP_PROGRESS_FAILED = 1;
inline constexpr uint32_t CP_PROGRESS_DONE = 2;
inline constexpr uint32_t CP_PROGRESS_ABORTED = 3;

// The data a record transaction sends (24 bytes).
struct CP_DataSendRecord {
    uint32_t unused0;
    uint32_t length;  // bytes at data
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

// Where and when a record transaction sends: the channel (with the flag set
// the current channel instead) and the timing, the transmitter's lead time
// in ms before the data.
struct CP_DataTxParams {
    uint16_t channel;
    uint8_t flag;
    uint8_t unused;
    uint32_t timing;
};
static_assert(sizeof(CP_DataTxParams) == 8);

// Called at the end of a typed send: 1 sent, 0 not sent.
typedef void CP_TypedSendCompletion(uint32_t result);

inline constexpr uint32_t CP_RECORD_HEADER_BYTES = 8;

// Context types of the jobs: the revert operation and the record
// transaction run as type 9 (priority 9, the channel and an activity of
// level 8), a typed status send as type 2 (a status send of the data
// services).
inline constexpr uint32_t CP_CTX_TYPE_REVERT = 9;
inline constexpr uint32_t CP_CTX_TYPE_STATUS = 2;

// The owner words of the "PERS task"'s own jobs (an internal requester).
inline constexpr uint32_t CP_JOB_OWNER_NODE = 4;
inline constexpr uint32_t CP_JOB_OWNER_SUB = 2;

// End reasons a job gives its own context: done (9) and not sent (8), as
// the revert reporter ends its operation.
inline constexpr uint32_t CP_END_JOB_DONE = 9;
inline constexpr uint32_t CP_END_JOB_FAILED = 8;

// The link send request 0x180A (56 bytes) as a job builds it.
inline constexpr uint16_t CP_MSG_LINK_SEND = 0x180A;
inline constexpr uint32_t CP_LINK_SEND_BYTES = 56;
inline constexpr uint32_t CP_LINK_REQUEST_KIND = 1;
inline constexpr uint8_t CP_LINK_NO_TAG = 0xFF;  // no request slot answers to it
inline constexpr uint8_t CP_LINK_FULL_KEY = 0x40;
inline constexpr uint8_t CP_LINK_DATA_MODE = 2;
// The link frame's own words (preamble, sync, count, check) in the buffer.
inline constexpr uint32_t CP_LINK_FRAME_WORDS = 4;

extern "C" {
// (channel, 0xFFFF the current one; kind: a context type; user words; job;
// callbacks) -> the context manager's answer (1 waits, 0 ran at once or was
// refused: an unknown kind calls the ended slot at once with reason 1). The
// manager owns the job from here and frees it when the context is gone,
// unless the may-free slot says no.
bool CP_StartDataTransaction(uint16_t channel, uint32_t kind, uint32_t user1, uint32_t user2, void* job,
                             const CP_DataTransactionCallbacks* callbacks);
// The same start under the name the data services' submitters use.
bool CP_SubmitDataTransaction(uint16_t channel, uint32_t kind, uint32_t user1, uint32_t user2, void* job,
                              const CP_DataTransactionCallbacks* callbacks);

// The record (its data and header copied) sent on the channel of params.
void CP_StartRecordTransaction(const CP_DataSendRecord* record, CP_ProgressOp* const* ops,
                               const CP_DataTxParams* params);

// The report (its bytes copied: the caller frees its buffer at once) sent
// on the report's channel.
void CP_StartRevertOperation(const CP_RevertReport* report, CP_ProgressOp* const* ops);

// True when a status send of type 1 or 2 started (the completion is called
// at its end); false for any other type. The zero word is unused.
bool CP_StartTypedSend(uint8_t node, uint8_t sub_address, uint16_t channel, uint32_t zero, uint16_t status,
                       uint16_t value1, uint32_t value2, uint32_t type, CP_TypedSendCompletion* completion);
}

// The send-record form under the application side's name for a data
// transaction.
inline void CP_StartDataTransaction(const CP_DataSendRecord* record, CP_ProgressOp* const* ops,
                                    const CP_DataTxParams* params) {
    CP_StartRecordTransaction(record, ops, params);
}
