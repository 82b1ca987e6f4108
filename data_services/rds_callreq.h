// The call request with back-off: one call that call processing sets up on
// behalf of a data exchange of the radio side (the data session job and the
// data session runner use it when their exchange must first win a call).
//
// At most one request at a time. It goes to the "CP task" as request 0x1809
// through the request slots; the five slot replies drive it (accepted, set
// up, complete, refused, retry). A busy channel is retried after a random
// back-off of 500..4999 ms; a set-up call with a configured hold time ends
// itself after that time. The application hears of the call through an
// `API_CallRecord` (0x1C13) and radio event 15; call processing hears of
// the outcome as done, stopped or a result code. Replies in states where
// they cannot occur are fatal stops (a broken invariant of the request
// slots). Everything runs in the "PERS task"; the timers' expiries post
// calls to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/os_ptr32.h"

// The caller's 24-byte parameter block; it is also the 0x1809 payload.
struct RDS_CallRequestParams {
    uint32_t call_type;  // 0..12 (above 12: as 7)
    uint16_t target;     // entry index of the target (types 3 and 4)
    uint16_t reserved;
    uint32_t word8;
    OS_Ptr32<const char> dial_text;  // types 6, 7, 8 (at most 15 characters)
    uint8_t status;                  // 100: none
    uint8_t coding;
    uint8_t flags;  // bit 5: the active network
    uint8_t tail[5];
};
static_assert(sizeof(RDS_CallRequestParams) == 24);
static_assert(offsetof(RDS_CallRequestParams, dial_text) == 12);
static_assert(offsetof(RDS_CallRequestParams, status) == 16);

// The caller's table (each entry may be null).
struct RDS_CallRequestOps {
    void (*started)(void);     // handed to the request slots
    void (*accepted)(void);    // call processing took it
    void (*cancelling)(void);  // the caller stopped it while call processing holds it
    void (*finished)(void);    // back to idle, whatever the outcome (once)
};

enum RDS_CallRequestState : uint32_t {
    RDS_CALLREQ_IDLE = 0,
    RDS_CALLREQ_STARTING = 1,
    RDS_CALLREQ_FAILED = 2,
    RDS_CALLREQ_SENT = 3,
    RDS_CALLREQ_SET_UP = 4,
    RDS_CALLREQ_DONE = 5,
    RDS_CALLREQ_RETRY_WAIT = 6,
    RDS_CALLREQ_CANCELLING = 7,
    RDS_CALLREQ_STOPPING = 8,
};

inline constexpr uint32_t RDS_CALLREQ_BACKOFF_RANGE_MS = 5000;
inline constexpr uint32_t RDS_CALLREQ_BACKOFF_FLOOR_MS = 500;
inline constexpr uint32_t RDS_CALLREQ_SETUP_MASK = 0xB0;  // status bits 4, 5, 7
inline constexpr uint32_t RDS_PARAM_HOLD_SECONDS = 0x011541;
inline constexpr uint32_t RDS_CALLREQ_RADIO_EVENT = 15;
inline constexpr uint32_t RDS_ERR_PENDING_FLAG = 529;
// Fatal stop codes (a reply, a timer or an end in a state that cannot have it).
inline constexpr uint32_t RDS_FATAL_CALLREQ_STATE = 0x1116;

// Request values of the 0x1809 request by call type.
inline constexpr uint32_t RDS_CALLREQ_VALUE_TYPE1 = 10;
inline constexpr uint32_t RDS_CALLREQ_VALUE_TYPE5 = 9;
inline constexpr uint32_t RDS_CALLREQ_VALUE_PLAIN = 7;
inline constexpr uint32_t RDS_CALLREQ_VALUE_TEXT = 16;

extern "C" {
// Refused (false) unless idle; copies the parameters and sends.
bool RDS_StartCallRequest(const RDS_CallRequestParams* params, uint32_t value, const RDS_CallRequestOps* ops);
// False when idle; true in every other state (see the module comment).
bool RDS_StopCallRequest(void);
bool RDS_IsCallRequestBusy(void);
// In state set up only: retry wait; non-zero now sends again at once,
// otherwise after the random back-off.
void SDM_RetryAfterChannelFree(uint32_t now);
void RDS_ResetCallRequest(void);

// The refusal bits of a 0x0C08 reply -> the result code for call processing.
uint32_t RDS_CallRequestResultCode(uint32_t bits);

// ---- tests and diagnostics
uint32_t RDS_GetCallRequestState(void);
uint8_t RDS_GetCallRequestSlot(void);
// The back-off wait last started (ms), 0 when none was started.
uint32_t RDS_GetCallRequestBackoffMs(void);
bool RDS_IsCallRequestHoldTimerRunning(void);
}
