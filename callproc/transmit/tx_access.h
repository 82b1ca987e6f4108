// Transmitter access requests: every transmission on a channel first asks
// for the transmitter with CP_TxRequest. One request is keyed at a time;
// requests arriving while a key answer is pending wait in arrival order,
// conflicting ones are refused, and each requester hears the outcome and the
// later life of its request through a ten-slot completion registry. A keyed
// request is handed to the transmit activity records (the session module).
// Everything runs in the "CP task"; the posting stubs are for other tasks.
#pragma once

#include <cstdint>

struct OS_Message;

// Request kinds 0..7 are subject to the transmit inhibit; 16 = no request.
inline constexpr uint32_t CP_TX_KIND_NONE = 16;
inline constexpr uint32_t CP_TX_KIND_INHIBITABLE_MAX = 7;
inline constexpr uint8_t CP_TX_SLOT_NONE = 11;
inline constexpr uint8_t CP_TX_SLOTS = 10;
inline constexpr uint8_t CP_TX_TAG_FREE = 6;

// Error mask bits.
inline constexpr uint32_t CP_TXERR_HW_1 = 0x1;
inline constexpr uint32_t CP_TXERR_HW_2 = 0x2;
inline constexpr uint32_t CP_TXERR_STATE = 0x4;
inline constexpr uint32_t CP_TXERR_LINK = 0x8;
inline constexpr uint32_t CP_TXERR_KEY2 = 0x10;
inline constexpr uint32_t CP_TXERR_KEY1 = 0x20;
inline constexpr uint32_t CP_TXERR_NOT_READY = 0x40;
inline constexpr uint32_t CP_TXERR_BUSY = 0x80;
inline constexpr uint32_t CP_TXERR_DMR_OTHER = 0x100;
inline constexpr uint32_t CP_TXERR_INHIBITED = 0x200;
inline constexpr uint32_t CP_TXERR_REFUSED = 0x400;
inline constexpr uint32_t CP_TXERR_UNSUPPORTED = 0x800;
inline constexpr uint32_t CP_TXERR_SENDER_BUSY = 0x1000;
inline constexpr uint32_t CP_TXERR_KEY3 = 0x2000;
inline constexpr uint32_t CP_TXERR_KEY4 = 0x4000;
inline constexpr uint32_t CP_TXERR_NO_FREQUENCY = 0x8000;
inline constexpr uint32_t CP_TXERR_KEY_WARNING = 0x20000;
inline constexpr uint32_t CP_TXERR_DMR_REASON_10 = 0x40000;
inline constexpr uint32_t CP_TXERR_EMPTY_ARRAY = 0x80000;
// The read-and-clear of the mask touches bits 0..21 only.
inline constexpr uint32_t CP_TXERR_READ_CLEAR = 0x3FFFFF;

// Error report codes.
inline constexpr uint32_t CP_TXERR_REPORT_NESTED = 1006;
inline constexpr uint32_t CP_TXERR_REPORT_ATTEMPT = 1536;
inline constexpr uint32_t CP_TXERR_REPORT_KEY_CODE = 1275;
inline constexpr uint32_t CP_TXERR_REPORT_SLOT_RANGE = 172;
inline constexpr uint32_t CP_TXERR_REPORT_FREE_RANGE = 244;
inline constexpr uint32_t CP_TXERR_REPORT_RESULT_NONE = 366;
inline constexpr uint32_t CP_TXERR_REPORT_STARTED_NONE = 324;
inline constexpr uint32_t CP_TXERR_REPORT_DONE_NONE = 280;
inline constexpr uint32_t CP_TXERR_REPORT_CANCEL_NONE = 413;
inline constexpr uint32_t CP_TXERR_REPORT_STOP_TAG6 = 2053;
inline constexpr uint32_t CP_TXERR_REPORT_STOP_SLOT11 = 2105;

// The request a requester builds on its stack; the module copies it.
struct CP_TxRequestRecord {
    uint32_t request_kind;   // 16 = no request
    uint8_t slot;            // completion-registry slot 0..9; 11 = none
    uint32_t record_type;    // activity record 1..4
    uint32_t activity_kind;  // 0..15
    uint16_t start_delay;    // ms (s for record type 3)
    uint16_t hang_time;      // ms
    uint8_t key_flag;        // 0 = key without the full key sequence
    uint8_t route_flag;      // the activity takes audio route A
    uint8_t report_tag;      // copied into the PERS adapter's result
};

// The requester's completion function: 1 keyed, 0 not keyed.
typedef void CP_TxCallback(uint8_t result);
typedef void CP_TxIdleHook(void);
typedef void CP_TxCompletionOp(const CP_TxRequestRecord* request, uint8_t slot, uint8_t tag, uint32_t value);

// A requester's operations, in slot order; a null one is skipped.
struct CP_TxCompletionOps {
    CP_TxCompletionOp* onResult;   // failed (mask); frees the slot
    CP_TxCompletionOp* onStarted;  // got the transmitter / closes a stop
    CP_TxCompletionOp* onDone;     // ended normally; frees the slot
    CP_TxCompletionOp* onCancel;   // cancelled (request null); frees the slot
    CP_TxCompletionOp* onNotice;   // not called here
};

struct CP_TxCompletionSlot {
    uint8_t free;  // 1 free
    uint8_t tag;   // 6 while free
    const CP_TxCompletionOps* ops;
};

// What the transceiver's key operation gets for one attempt.
struct CP_TxKeyRequest {
    uint32_t transmit_reference;
    uint32_t request_kind;
    uint8_t argument;
    uint8_t key_sequence;  // 1, or 0 for a key without the key sequence
    uint8_t reserved;
};

// The PERS adapter's message numbers.
inline constexpr uint16_t CP_TX_MSG_RESULT = 0x0C0A;
inline constexpr uint16_t CP_TX_MSG_STARTED = 0x0C0B;
inline constexpr uint16_t CP_TX_MSG_DONE = 0x0C09;
inline constexpr uint16_t CP_TX_MSG_CANCEL = 0x0C08;
inline constexpr uint16_t CP_TX_MSG_NOTICE = 0x0C0E;

// The test key answers this test command.
inline constexpr uint32_t CP_TX_TEST_COMMAND = 121;

extern "C" {
extern const CP_TxCompletionOps CP_TxPersOps;

void CP_TxInitRequest(CP_TxRequestRecord* request);
void CP_TxRequest(const CP_TxRequestRecord* request, CP_TxCallback* callback, uint8_t argument);
// The key answer of an attempt that answered pending: posted, then handled.
void CP_PostTxKeyResult(uint32_t code);
void CP_TxKeyResult(uint32_t code);
// Runs as a posted call-message; exposed for the session and for tests.
void CP_TxDrainQueue(void);
uint8_t CP_TxStopBySlot(uint8_t slot);
void CP_TxAbortAll(void);
void CP_TxReleaseAll(void);
// Queued requests only: onStarted, onCancel, callback 0 (the session's abort).
void CP_TxCancelQueued(void);
void CP_TxRejectRequest(uint8_t slot, uint32_t request_kind, uint32_t record_type, uint32_t activity_kind,
                        uint8_t key_flag, uint8_t report_tag, uint32_t error_mask);
void CP_TxSetIdleHook(CP_TxIdleHook* hook);

// ---- error mask (shared with the session)
uint32_t CP_TxGetErrorMask(void);
void CP_TxSetErrorBits(uint32_t bits);
void CP_TxClearErrorBits(uint32_t bits);
uint32_t CP_TxTakeErrorMask(void);  // read, then clear bits 0..21

// ---- completion registry
uint8_t CP_TxAllocSlot(uint8_t tag, const CP_TxCompletionOps* ops);
uint8_t CP_TxAllocSlotKind6(const CP_TxCompletionOps* ops);
uint8_t CP_TxFindSlotByTag(uint8_t tag);
void CP_TxReportResult(const CP_TxRequestRecord* request, uint32_t mask);
void CP_TxReportStarted(const CP_TxRequestRecord* request);
void CP_TxReportDone(const CP_TxRequestRecord* request);
void CP_TxReportCancel(uint8_t slot);
const CP_TxCompletionSlot* CP_TxGetSlot(uint8_t slot);  // null above 9

// ---- messages of the "CP task"
void CP_TxOnErrorBits(const OS_Message* msg);  // 0x1001
void CP_TxOnStopByTag(const OS_Message* msg);  // 0x1806 and 0x1008

// ---- posting stubs for other tasks
void CP_PostTxAllowKindZero(void);
void CP_PostTxForbidKindZero(void);
void CP_PostTxBandwidth(uint32_t code);
void CP_PostTxTestKey(void);
void CP_TxTestKey(void);
uint8_t CP_TxKindZeroAllowed(void);

// ---- tests
struct CP_TxAccessState {
    uint32_t guard, keying;
    CP_TxRequestRecord current;
    uint32_t queued, queued_mask;
};
void CP_TxGetAccessStateForTest(CP_TxAccessState* out);
void CP_TxAccessResetForTest(void);
}
