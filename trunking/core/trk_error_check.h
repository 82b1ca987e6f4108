// The windowed error check: judges the reception on the control channel from
// a stream of samples (one per received codeword or frame, 1 = error),
// counted in windows whose length, per-window error threshold and window
// count come from the network configuration, and answers through a result
// callback.
//
// Two owners use it: the MPT1327 layer while it samples a channel (kind 1,
// mode 2, one result; it reaches the check from the "MPT task" only through
// the posted forms) and the acquisition machine in service (kind 2, mode 1,
// restarting after every result and reporting only failures). One check
// exists at a time; it lives in the "CP task". Its time-out timer only posts
// the time-out to the "CP task".
#pragma once

#include <cstdint>

// The 12 parameter bytes the requester hands over (copied).
struct TRK_ErrorCheckParams {
    uint32_t kind;        // 1 sampling check, 2 service check
    uint32_t mode;        // 1 restart after each result; other: one result
    uint32_t timeout_ms;  // 0 = no time-out
};
static_assert(sizeof(TRK_ErrorCheckParams) == 12);

inline constexpr uint32_t TRK_ERRCHK_KIND_SAMPLING = 1;
inline constexpr uint32_t TRK_ERRCHK_KIND_SERVICE = 2;
inline constexpr uint32_t TRK_ERRCHK_MODE_REPEAT = 1;
inline constexpr uint32_t TRK_ERRCHK_MODE_SAMPLING = 2;  // kept across TRK_StopErrorCheck

// States.
inline constexpr uint32_t TRK_ERRCHK_IDLE = 0;
inline constexpr uint32_t TRK_ERRCHK_PREPARED = 1;
inline constexpr uint32_t TRK_ERRCHK_RUNNING = 2;

// Results handed to the callback.
inline constexpr uint32_t TRK_ERRCHK_BAD = 1;
inline constexpr uint32_t TRK_ERRCHK_GOOD = 2;
inline constexpr uint32_t TRK_ERRCHK_TIMEOUT = 3;

// Radio event broadcast when the check times out.
inline constexpr uint32_t TRK_ERRCHK_TIMEOUT_EVENT = 19;

// Error reports.
inline constexpr uint32_t TRK_ERR_ERRCHK_NO_CALLBACK = 373;
inline constexpr uint32_t TRK_ERR_ERRCHK_BAD_KIND = 398;
inline constexpr uint32_t TRK_ERR_ERRCHK_NOT_PREPARED = 505;

// The result callback (called in the "CP task").
typedef void TRK_ErrorCheckCallback(uint32_t result);

// The record TRK_PostErrorCheck posts (20 bytes): the parameters, the flag
// choosing the window triple, the callback as a 32-bit code address.
struct TRK_ErrorCheckRequest {
    TRK_ErrorCheckParams params;
    uint8_t flag;
    uint8_t unused[3];
    uint32_t callback;  // TRK_ErrorCheckCallback
};
static_assert(sizeof(TRK_ErrorCheckRequest) == 20);

extern "C" {
// ---- in the "CP task"
// Prepares the check: a null callback is report 373 and a reset; kind 1
// takes its window triple from TRK_GetNetTriple92419 (flag), kind 2 from
// TRK_GetNetTriple92421 (flag), any other kind is report 398 and a reset.
// Keeps the callback and the parameters, clears the counters; idle becomes
// prepared.
void TRK_SetupErrorCheck(const TRK_ErrorCheckParams* params, uint8_t flag, TRK_ErrorCheckCallback* callback);
// Clears the counters and runs the check (report 505 and nothing more when
// it was never prepared), starting the time-out timer when one is set.
void TRK_StartErrorCheck(void);
// One sample (1 = error), counted only while running.
void TRK_ErrorCheckSample(uint32_t sample);
// Unless it is the sampling check (mode 2): clears the counters (timer
// deleted); running goes back to prepared.
void TRK_StopErrorCheck(void);
// Back to idle: no callback, parameters, configuration values and counters
// 0, timer deleted.
void TRK_ResetErrorCheck(void);
// Starts the time-out timer (created on first use) when a time-out is set.
void TRK_StartErrorCheckTimer(void);
// After a result or a time-out: mode 1 runs the check again, other modes
// clear the counters and go back to prepared.
void TRK_ErrorCheckFinished(void);
// The time-out (the timer posts it): while running, result 3 to the
// callback, radio event 19, then TRK_ErrorCheckFinished.
void TRK_OnErrorCheckTimeout(void);

// ---- posted forms: any task; the work runs in the "CP task"
void TRK_PostErrorCheck(const TRK_ErrorCheckParams* params, uint8_t flag, TRK_ErrorCheckCallback* callback);
void TRK_PostErrorCheckStart(void);
void TRK_PostErrorCheckReset(void);
void TRK_PostErrorCheckSample(uint32_t sample);

// For inspection: TRK_ERRCHK_IDLE, _PREPARED or _RUNNING.
uint32_t TRK_GetErrorCheckState(void);

// Test aid: the module's RAM as at a start. The timer is dropped, not
// deleted: a test's kernel boot may have reset the heap it came from.
void TRK_ErrorCheckResetForTest(void);
}
