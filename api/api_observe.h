// The observation pattern every client module of the peers uses: an
// observing GET with a 60 s time-out and the owner's stored token (a renewed
// observation reuses the token and so replaces the earlier one), then the
// owner's timer restarted with 55000 ms when the request went out and
// 500 ms when it could not be sent; the timer's expiry runs the owner's
// renewal as a "PERS task" call. Also the requests with a body that the
// client modules send to a peer's endpoint, and the paths below an
// endpoint. "PERS task" only.
#pragma once

#include <cstdint>

#include "api/api_bearers.h"
#include "api/api_client.h"
#include "api/api_codec.h"

struct OS_Timer;

inline constexpr uint32_t API_OBSERVE_TIMEOUT_S = 60;
inline constexpr uint32_t API_OBSERVE_RENEW_MS = 55000;
inline constexpr uint32_t API_OBSERVE_RETRY_MS = 500;
// Areas paths are formatted into; endpoint paths keep at most 100 characters.
inline constexpr uint32_t API_PEER_PATH_AREA = 201;

// Runs in the "PERS task" when the owner's timer expires.
typedef void API_RenewFunction(uint32_t arg);

// An observation's owner keeps these (zero-initialised).
struct API_Observation {
    uint64_t token;   // 0 until the first observation
    OS_Timer* timer;  // the renewal timer, created on first use
};

extern "C" {
// Observes the endpoint with the observation's token and restarts its timer
// (55000 ms when sent, 500 ms when not); the expiry calls renew(arg).
// Returns whether the request was sent.
bool API_ObserveRenewing(const API_PeerEndpoint* endpoint, API_Observation* observation, uint32_t user,
                         API_ResultCallback* callback, API_RenewFunction* renew, uint32_t arg);
// The same with the token kept elsewhere (a bearer slot's token).
bool API_ObserveRenewingToken(const API_PeerEndpoint* endpoint, uint64_t* token, OS_Timer** timer, uint32_t user,
                              API_ResultCallback* callback, API_RenewFunction* renew, uint32_t arg);
// Only the timer part: restarts the timer with ms; the expiry calls renew(arg).
void API_RestartRenewal(OS_Timer** timer, uint32_t ms, API_RenewFunction* renew, uint32_t arg);
// Cancels the observation (when it has a token), clears the token and
// deletes the timer.
void API_EndObservation(API_Observation* observation);
void API_StopRenewal(OS_Timer** timer);

// out := endpoint with its path followed by "/" and suffix; false (out's
// path empty) when the result is longer than 100 characters.
bool API_EndpointBelow(const API_PeerEndpoint* endpoint, const char* suffix, API_PeerEndpoint* out);
// A POST or PUT of payload to the endpoint (time-out 4 s). Returns whether
// it was sent.
bool API_PeerSendBody(const API_PeerEndpoint* endpoint, uint32_t method, const API_EncodedPayload* payload,
                      uint32_t user, API_ResultCallback* callback);

void API_ObserveResetForTest(void);
}
