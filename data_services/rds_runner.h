// The data session runner: one session at a time for a data service (2..5)
// that needs the channel. It queues a data transaction with call
// processing's transaction queue; when that starts it works out the
// session's call parameters, waits an optional delay, releases the
// transaction, queues it again to carry the session, and on its second
// start sets up a call with the call request module. The outcome goes back
// to the requesting service as 0x1404 (done), 0x1405 (stopped) or 0x1406
// (failed, with a code).
//
// The queue's callbacks post 0x1407 (start), 0x1408 (fail), 0x1409 (end)
// and 0x140A (release done) to the "PERS task"; handlers called in states
// where their event cannot happen report an error (codes 2..12) and change
// nothing. "PERS task".
#pragma once

#include <cstdint>

#include "data_services/rds_callreq.h"

inline constexpr uint16_t RDS_MSG_SESSION_START = 0x1407;
inline constexpr uint16_t RDS_MSG_SESSION_FAIL = 0x1408;
inline constexpr uint16_t RDS_MSG_SESSION_END = 0x1409;
inline constexpr uint16_t RDS_MSG_SESSION_RELEASED = 0x140A;

inline constexpr uint32_t RDS_SESSION_HEADER_BYTES = 16;
inline constexpr uint32_t RDS_SESSION_PARAMS_BYTES = 28;
inline constexpr uint32_t RDS_SESSION_REQUEST_BYTES = 48;  // header, u32 params present, params
inline constexpr uint32_t RDS_SESSION_RESULT_BYTES = 24;

enum : uint32_t {
    RDS_SESSION_IDLE = 0,
    RDS_SESSION_QUEUED = 1,
    RDS_SESSION_WAIT_PARAMS = 2,
    RDS_SESSION_DELAY = 3,
    RDS_SESSION_RELEASING = 4,
    RDS_SESSION_QUEUED_AGAIN = 5,
    RDS_SESSION_CALLING = 6,
    RDS_SESSION_RELEASE_DONE = 7,
    RDS_SESSION_RELEASE_STOP = 8,
    RDS_SESSION_STOP_CALL = 9,
    RDS_SESSION_RELEASE_STOPPED = 10,
    RDS_SESSION_FAILED_AGAIN = 11,
    RDS_SESSION_FAILED_FIRST = 12,
    RDS_SESSION_ENDING = 13,
    RDS_SESSION_RELEASE_FAILED = 14,
    RDS_SESSION_STOP_CALL_FAIL = 15,
    RDS_SESSION_STOP_CALL_FAIL2 = 16,
};

struct RDS_SessionView {
    uint32_t state;
    uint32_t service_id;
    uint32_t mode;
    uint32_t result_kind;  // 0 done, 1 stopped, 2 failed
    uint32_t result_code;
    uint8_t params_present;
    uint32_t delay_ms;
    RDS_CallRequestParams call;
};

extern "C" {
// request: RDS_SESSION_REQUEST_BYTES (big-endian): the 16-byte header
// {u32 service id, u16 second channel, u16 first channel, u32 request word,
// u32 parameter mode}, u32 params present, the 28-byte params block {u32
// delay ms, the 24-byte call-request parameters}.
bool RDS_StartSession(const uint8_t* request);
void RDS_SupplySessionParams(const uint8_t* params28);
bool RDS_IsTransactionActive(void);
bool RDS_IsSessionForService(uint32_t id);
bool RDS_AbortSession(void);
// The data-call clean-up's stop: while the session waits for its parameters
// (state 2) it is stopped as an abort stops it (result stopped once the
// release completes) and 1 is answered; in any other state nothing, 0.
uint8_t RDS_MarkStopPending(void);
void RDS_SessionCallDone(void);
void RDS_SessionCallStopped(void);
void RDS_SessionCallResult(uint32_t code);
void RDS_ResetSession(void);

// The queue's events and the delay step as the "PERS task" runs them.
void RDS_SessionOnStart(void);
void RDS_SessionOnFail(void);
void RDS_SessionOnEnd(void);
void RDS_SessionOnReleased(void);
void RDS_SessionOnDelay(void);
void RDS_HandleSessionMessage(uint16_t number);

void RDS_SessionGetView(RDS_SessionView* out);
}
