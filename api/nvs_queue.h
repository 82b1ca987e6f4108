// The network voice job queue: every step of the network voice service that
// must not interleave with another (a call or talk request, a message send,
// a parameter change, the service start and stop) runs as a job here. A job
// that starts a transaction with the peer owns the queue by its id until the
// answer, submitted as a job with the same id, runs first and frees it.
// Only the "PERS task" touches the queue.
#pragma once

#include <cstdint>

// Job ids.
inline constexpr uint32_t NVS_JOB_CALL_REQUEST = 1;
inline constexpr uint32_t NVS_JOB_CALL_RELEASE = 2;
inline constexpr uint32_t NVS_JOB_RELEASE_WAIT = 3;
inline constexpr uint32_t NVS_JOB_OFFER_ANSWER = 4;
inline constexpr uint32_t NVS_JOB_TALK_REQUEST = 5;
inline constexpr uint32_t NVS_JOB_TALK_RELEASE_WAIT = 6;
inline constexpr uint32_t NVS_JOB_LEAVE_WAIT = 7;
inline constexpr uint32_t NVS_JOB_CALL_ANSWER_WAIT = 9;
inline constexpr uint32_t NVS_JOB_OFFER_EXPIRY = 11;
inline constexpr uint32_t NVS_JOB_TALK_PERMISSION_WAIT = 12;
inline constexpr uint32_t NVS_JOB_OFFER_UPDATE = 13;
inline constexpr uint32_t NVS_JOB_TALK_TIMER = 14;
inline constexpr uint32_t NVS_JOB_MESSAGE_SEND = 16;
inline constexpr uint32_t NVS_JOB_MESSAGE_SUPERVISION = 17;
inline constexpr uint32_t NVS_JOB_STOP_1 = 18;
inline constexpr uint32_t NVS_JOB_STOP_2 = 19;
inline constexpr uint32_t NVS_JOB_STOP_3 = 20;
inline constexpr uint32_t NVS_JOB_CALL_END_1 = 21;
inline constexpr uint32_t NVS_JOB_CALL_END_2 = 22;
inline constexpr uint32_t NVS_JOB_PARAM_23 = 23;
inline constexpr uint32_t NVS_JOB_PARAM_24 = 24;
inline constexpr uint32_t NVS_JOB_PARAM_25 = 25;
inline constexpr uint32_t NVS_JOB_PARAM_26 = 26;
inline constexpr uint32_t NVS_JOB_STATUS_SEND = 27;
inline constexpr uint32_t NVS_JOB_STATUS_SUPERVISION = 28;
inline constexpr uint32_t NVS_JOB_STATUS_END = 30;

inline constexpr uint32_t NVS_QUEUE_LIMIT = 19;        // queued jobs
inline constexpr uint32_t NVS_QUEUE_OWNER_LIMIT = 20;  // for the owner's answer job

// Called as fn(data, 0); data is the job's heap copy (null without data),
// freed after the call.
typedef void NVS_JobFunction(void* data, uint32_t zero);
// Called with the owner's job id when the owner's time-out expires.
typedef void NVS_OwnerTimeoutFunction(uint32_t job_id);

extern "C" {
// Copies size bytes of data (when both are non-zero) and queues the job;
// NVS_RunJobs is posted to the "PERS task". Refused (error 128, job lost,
// false) when the queue is full.
bool NVS_SubmitJob(uint32_t job_id, NVS_JobFunction* fn, const void* data, uint16_t size);
// Makes job_id the owner (error 262 when another owns; the new one wins);
// with a function and a non-zero time the supervision timer is (re)started.
void NVS_OwnQueue(uint32_t job_id, uint32_t timeout_ms, NVS_OwnerTimeoutFunction* fn);
bool NVS_IsQueueOwner(uint32_t job_id);
// The owner's job id (0 = free).
uint32_t NVS_GetQueueOwner(void);
// Runs queued jobs in order while no owner is set.
void NVS_RunJobs(void);
// Service start: flushes every job, deletes the timer, empty queue of
// capacity 2 without owner.
void NVS_ResetQueue(void);

// ---- tests
uint32_t NVS_QueuedJobCount(void);
uint32_t NVS_QueuedJobId(uint32_t index);
void NVS_QueueResetForTest(void);
}
