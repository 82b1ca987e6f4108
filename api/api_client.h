// The application API as a CoAP client: requests to resources on peers
// (GET, POST, PUT, DELETE and observations), their cancellation, and the
// delivery of each response (or of "no response", 169 = 5.09) to the
// caller's result callback as a call-message of the "PERS task".
#pragma once

#include <cstdint>

inline constexpr uint32_t API_NO_RESPONSE = 169;  // 5.09
inline constexpr uint32_t API_INFO_TEXT_BYTES = 1035;

// What the result callback learns of the response besides its payload.
struct API_ResponseInfo {
    char location_path[API_INFO_TEXT_BYTES];   // Location-Path options joined with '/'
    char location_query[API_INFO_TEXT_BYTES];  // the last Location-Query option
    uint16_t content_format;                   // 0 when absent
    uint32_t address;                          // the peer
    uint16_t port;
};

// code: the response code, or API_NO_RESPONSE. payload is null without one.
typedef void API_ResultCallback(const uint8_t* payload, uint16_t length, const API_ResponseInfo* info,
                                uint32_t user, uint32_t code);

struct API_Request {
    const char* path;  // "a/b", optionally "?x=1&y=2"
    uint32_t address;  // peer IPv4
    uint16_t port;
    const uint8_t* payload;  // or null
    uint16_t length;
    uint32_t user;     // handed back to the callback
    uint32_t timeout;  // seconds to wait for the response
    API_ResultCallback* callback;
};

extern "C" {
// "PERS task" only. False while the API is not active. With a token handle
// (GET only) the request is an observation: the handle's token is reused
// when it is not 0, else a new one is written into it.
bool API_SendRequest(const API_Request* request, uint32_t method, uint64_t* token);
bool API_SendGet(const API_Request* request);
bool API_SendPost(const API_Request* request);
bool API_SendPut(const API_Request* request);
bool API_SendDelete(const API_Request* request);
bool API_SendObserve(const API_Request* request, uint64_t* token);
// Posts the removal of the client interaction with this token (no callback).
void API_CancelRequest(uint64_t token);
}
