// The data session job: call processing's data-session module hands it one
// data exchange described by a call-request parameter block. The job asks
// call processing for the channel (a context operation on the current
// transaction's channel), sends the call request, waits for the far end's
// answer under the configured repeat interval and repeat count, and reports
// done, stopped or failed back to call processing.
//
// Events: 0x140B channel obtained, 0x140C context operation done, 0x140D
// context operation ended, 0x140E queued operation done (8-byte messages
// posted to the "PERS task"), the repeat timer, and the calls of the
// data-session module below. An event in a state that does not expect it
// reports error 1415 and changes nothing. "PERS task".
#pragma once

#include <cstdint>

#include "data_services/rds_callreq.h"

inline constexpr uint16_t RDS_MSG_JOB_CHANNEL = 0x140B;
inline constexpr uint16_t RDS_MSG_JOB_ADVANCE = 0x140C;
inline constexpr uint16_t RDS_MSG_JOB_ENDED = 0x140D;
inline constexpr uint16_t RDS_MSG_JOB_QUEUED = 0x140E;

inline constexpr uint32_t RDS_JOB_PARAM_BYTES = 24;
inline constexpr uint32_t RDS_JOB_ANSWER_BYTES = 16;
// The done result (native): u32 job word, u8 repeat byte, u8 answer flag,
// two bytes 0, the 16-byte answer record at 8.
inline constexpr uint32_t RDS_JOB_DONE_BYTES = 24;
inline constexpr uint32_t RDS_ERR_DATA_JOB_STATE = 1415;

// Job states.
enum : uint32_t {
    RDS_JOB_IDLE = 0,
    RDS_JOB_CHANNEL = 1,
    RDS_JOB_CALLING = 2,
    RDS_JOB_SENT = 3,
    RDS_JOB_CHANNEL_REPEAT = 4,
    RDS_JOB_WAITING = 5,
    RDS_JOB_ANSWERED = 6,
    RDS_JOB_NO_ANSWER = 7,
    RDS_JOB_REPEATING = 8,
    RDS_JOB_STOP_AFTER_SEND = 9,
    RDS_JOB_STOP_CALL = 10,
    RDS_JOB_STOPPED = 11,
    RDS_JOB_STOP_CHANNEL = 12,
    RDS_JOB_STOP_CHANNEL_REPEAT = 13,
    RDS_JOB_FAIL_AFTER_STOP = 14,
    RDS_JOB_FAILED = 15,
    RDS_JOB_FAILED_NO_ANSWER = 16,
    RDS_JOB_STOP_AFTER_FAILURE = 17,
    RDS_JOB_STOP_BUSY = 18,
};

// The data-session module's request: the call-request parameters, the
// job header and the call-request callbacks.
struct RDS_DataJobRequest {
    uint8_t params[RDS_JOB_PARAM_BYTES];  // an RDS_CallRequestParams image; call_type: the request type
    uint32_t job_word;
    uint8_t repeat;
    uint32_t interval_ms;
    uint8_t ask_answer;
    const RDS_CallRequestOps* ops;
};

// Diagnostics and tests.
struct RDS_DataJobView {
    uint32_t state;
    uint32_t result_kind;  // 0 done, 1 stopped, 2 failed
    uint32_t result_code;
    uint8_t repeat;
    uint8_t ask_answer;
    uint8_t answered;
    uint8_t waiting;
    uint32_t interval_ms;
    uint32_t repeats_left;
    uint32_t job_word;
};

extern "C" {
void RDS_DataJobInit(void);
bool RDS_IsDataJobBusy(void);
bool RDS_IsTransferPendingFor(uint32_t word);
bool RDS_IsWaitingForAnswer(void);
bool RDS_DataJobStart(const RDS_DataJobRequest* request);
void RDS_DataJobOnCallSent(void);
void RDS_DataJobOnCallFailed(void);
void RDS_DataJobFail(uint32_t reason);
bool RDS_TransferStopForCall(void);
void RDS_DataJobOnAnswer(const uint8_t* answer);  // RDS_JOB_ANSWER_BYTES
void RDS_ClearRepeat(void);

// The four events (0x140B..0x140E) as the "PERS task" dispatcher runs them.
void RDS_DataJobOnChannel(void);
void RDS_DataJobAdvance(void);
void RDS_DataJobOnEnded(void);
void RDS_DataJobOnQueued(void);
void RDS_DataJobPostEvent(uint16_t number);
void RDS_DataJobOnTimer(void);
void RDS_HandleDataJobMessage(uint16_t number);

void RDS_DataJobGetView(RDS_DataJobView* out);
}
