// Radio-event codes that the dial-up service raises.
#pragma once

#include <cstdint>

enum DIALUP_RadioEventCode : uint32_t {
    DIALUP_EVENT_WAITING = 24,      // started with dial-up configured, or PPP restarted on a port
    DIALUP_EVENT_LINK_UP = 25,      // PPP reports the link up
    DIALUP_EVENT_LINK_LOST = 27,    // PPP reports the connection lost
    DIALUP_EVENT_AUTH_FAILED = 28,  // PPP reports an authentication failure
    DIALUP_EVENT_PROTOCOL_FAILED = 29,
    DIALUP_EVENT_ESTABLISHED = 30,  // a port's dial-up session is established
};
