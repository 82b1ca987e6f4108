// Default-route listener: learns the neighbour router that offers the
// default route on the radio's IP side from RIP version 1 responses on UDP
// port 520 (RFC 1058), and tells registered listeners the pair (gateway,
// metric) whenever it changes. Without an advertisement for 180 s the metric
// falls to 16 (unreachable).
//
// The set-up runs in the "PERS task" at start; the socket callbacks, the
// route update, the time-out and the listener calls run in the "CP task".
#pragma once

#include <cstdint>

#include "net/ipsock.h"

inline constexpr uint16_t PERS_ROUTE_PORT = 520;
inline constexpr uint32_t PERS_ROUTE_TIMEOUT_MS = 180000;
inline constexpr uint32_t PERS_ROUTE_UNREACHABLE = 16;
inline constexpr uint32_t PERS_ROUTE_MIN_DATAGRAM = 24;  // header and one entry

enum : uint32_t {
    PERS_ROUTE_IDLE = 0,
    PERS_ROUTE_OPENING = 1,
    PERS_ROUTE_BINDING = 3,
    PERS_ROUTE_LISTENING = 4,
};

// fn(gateway: the datagram's IPv4 source address, first dotted number in
// the most significant byte; metric 1..16).
typedef void PERS_RouteListener(uint32_t gateway, uint32_t metric);

// The listener's state, for inspection.
struct PERS_RouteState {
    uint32_t state;
    uint8_t client;
    uint8_t socket;
    uint32_t gateway;
    uint32_t metric;
    uint32_t timer_ms;  // until the time-out, 0 when stopped
};

extern "C" {
// Once, from the "PERS task" entry: registers the socket-layer client,
// creates the listener array and the time-out timer and posts the open of a
// UDP socket. A second call is a fatal stop.
void PERS_RouteListenerInit(void);
// Calls fn at once with the current pair and holds it (once) for later
// changes. From any task, without a lock: register before traffic.
void PERS_RouteAddListener(PERS_RouteListener* fn);

// Socket-layer client entries (any context): each copies its record into a
// call-message for the "CP task".
void PERS_RouteOnOpenResult(const void* record);
void PERS_RouteOnBindResult(const void* record);
void PERS_RouteOnReceive(const void* record);
// Their work in the "CP task".
void PERS_RouteOpenDone(const IPSOCK_OpenResult* result);
void PERS_RouteBindDone(const IPSOCK_BindResult* result);
void PERS_RouteReceive(const IPSOCK_Receive* record);
// Stores the pair and tells the listeners when it changes; metric 15 or
// less (re)starts the 180 s time-out, a larger one stops it.
void PERS_RouteUpdate(uint32_t gateway, uint32_t metric);
void PERS_RouteTimerExpired(void);  // timer context: posts the time-out
void PERS_RouteTimeout(void);       // "CP task": the stored gateway with metric 16

void PERS_RouteGetStateForTest(PERS_RouteState* out);
// Back to the idle state, forgetting the array, the timer and the client
// slot (a test boot starts with a fresh heap and socket layer).
void PERS_RouteResetForTest(void);
}
