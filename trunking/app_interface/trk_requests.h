// The pending-request manager: the trunked application's requests to the
// network as clients of call processing's priority arbiter, their attempts,
// retries and results. "PERS task".
//
// Each request is a heap record whose arbiter client comes first. A
// submitted request asks the arbiter for the resource with its id as the
// priority; once granted it becomes the current request (or, while the
// application's voice session is busy under a low-priority owner, the one
// waiting request) and runs: requests of ids 19, 20 and 34 call their
// attempt function once and end with 0, every other id goes through the
// attempt machine, which repeats the attempt at the retry interval until a
// service event of the trunking layer decides the outcome or no attempt is
// left. The result goes to the owner callback:
//   0 accepted, 1 no attempt left (or no attempt function), 2 failed or
//   pre-empted, 3 refused or given up on a busy voice session, 4 told to
//   wait by the arbiter.
// The machine's three timers (answer check 100 ms, retry interval,
// pre-emption 4000 ms) post their expiry to the "PERS task" before acting.
#pragma once

#include <cstdint>

struct TRK_PendingRequest;

inline constexpr uint16_t TRK_REQUEST_TAG = 0x6CA5;
inline constexpr uint32_t TRK_REQUEST_CHECK_MS = 100;
inline constexpr uint32_t TRK_REQUEST_PREEMPT_MS = 4000;

// Results given to the owner callback.
inline constexpr uint32_t TRK_REQUEST_ACCEPTED = 0;
inline constexpr uint32_t TRK_REQUEST_NO_ATTEMPT_LEFT = 1;
inline constexpr uint32_t TRK_REQUEST_FAILED = 2;
inline constexpr uint32_t TRK_REQUEST_REFUSED = 3;
inline constexpr uint32_t TRK_REQUEST_TOLD_TO_WAIT = 4;

// Attempt-machine states.
inline constexpr uint32_t TRK_ATTEMPT_MADE = 0;
inline constexpr uint32_t TRK_ATTEMPT_ANSWER_PENDING = 1;
inline constexpr uint32_t TRK_ATTEMPT_RETRY_WAIT = 2;
inline constexpr uint32_t TRK_ATTEMPT_PREEMPTED = 3;
inline constexpr uint32_t TRK_ATTEMPT_IDLE = 4;

// Error reports.
inline constexpr uint32_t TRK_ERR_REQUEST_GRANT_WHILE_CURRENT = 340;
inline constexpr uint32_t TRK_ERR_REQUEST_PREEMPT_UNKNOWN = 406;

extern "C" {
typedef uint32_t TRK_RequestAttempt(void);
typedef void TRK_RequestOwnerCallback(uint32_t result);
typedef void TRK_RequestCompletion(uint32_t result);

// Allocates, links and registers a record with the arbiter.
TRK_PendingRequest* TRK_CreateRequest(TRK_RequestOwnerCallback* owner);
// Non-null, listed, tagged, and not being unregistered.
bool TRK_IsRequestValid(const TRK_PendingRequest* record);
// 0 when the record is not valid or already busy; else 1 (the request is
// handed to the arbiter).
uint8_t TRK_SubmitRequest(uint32_t id, TRK_PendingRequest* record, TRK_RequestAttempt* attempt, uint32_t retries,
                          uint32_t interval_s, uint8_t stop_on_busy);
// Pre-empts the record when it is current, stops its waiting, unregisters
// it (freed when the arbiter confirms) and clears *record; an invalid
// record only clears *record.
void TRK_CancelRequest(TRK_PendingRequest** record);
// The unregister-and-free step of a cancel: the record's arbiter client is
// unregistered with TRK_FreeRequest as completion, which (given the
// record's key) unlinks the record, clears its tag and frees it.
void TRK_UnregisterRequest(TRK_PendingRequest* record);
void TRK_FreeRequest(uint32_t* key);
// Unregisters every record still listed (each freed when the arbiter
// confirms; keys keep counting while any remains), sets the attempt machine
// idle, registers the application's resume hook.
void TRK_InitRequestManager(void);
// Unregisters every valid record, deletes the timers, sets the attempt
// machine idle without completion handler and removes the resume hook.
void TRK_CloseRequestManager(void);
// Every trunking service event passes here first.
void TRK_RequestServiceEvent(uint32_t code);
// The application calls it when it becomes free: with the flag set, the
// waiting request becomes current and starts.
void TRK_ResumeWaitingRequest(uint8_t flag);
// The arbiter's callbacks (the argument points to the record's key).
void TRK_OnRequestGranted(uint32_t* key);
void TRK_OnRequestPreempted(uint32_t* key);
void TRK_OnRequestWait(uint32_t* key);
// Ends a valid record with the result: owner callback, arbiter release,
// busy cleared, no longer current.
void TRK_FinishRequest(TRK_PendingRequest* record, uint32_t result);
// The attempt machine's completion handler: withdraws the pre-empt
// indication and ends the current request.
void TRK_EndCurrentRequest(uint32_t result);

// ---- inspection and tests
TRK_PendingRequest* TRK_GetCurrentRequest(void);
TRK_PendingRequest* TRK_GetWaitingRequest(void);
uint32_t TRK_GetAttemptState(void);
uint32_t TRK_GetRequestCount(void);  // records in the list
// Forgets every record and timer without freeing them: a test boot starts
// a new heap.
void TRK_RequestsResetForTest(void);
}
