// The dial-up service: the radio-event codes it raises, and the
// configuration switch of the external link.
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

// The one-bit external-link field of the radio configuration.
inline constexpr uint32_t DIALUP_PARAM_EXTERNAL_LINK = 0x018C00;

extern "C" {
// Any task: 1 when the configuration (database 1) selects the external link
// (the trunking protocols' air interface runs at the other end of the link:
// DMR layer 2 implementation B, MPT1327 codewords over the MAP27 link), 0
// for the radio's own air interface. Database 1 not loaded is a fatal stop.
uint8_t DIALUP_ReadConfigFlag18C00(void);
}
