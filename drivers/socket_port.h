// Network socket ports: a TCP server port carrying one client's byte stream,
// or a UDP port carrying datagrams as a byte stream. The objects live in the
// "PERS task"; the socket layer's events reach them as call-messages there.
#pragma once

#include <cstdint>

#include "drivers/port.h"

inline constexpr uint16_t SOCKPORT_TX_RING = 1072;
inline constexpr uint32_t SOCKPORT_ERR_NO_OWNER = 152;  // received data for a socket no port owns
// Received data without a source address: a number of its own, so that the
// report is not taken for another module's (153 is the call-after list check's).
inline constexpr uint32_t SOCKPORT_ERR_NO_SOURCE = 444;

enum SOCKPORT_State : uint32_t {
    SOCKPORT_CREATED = 0,
    SOCKPORT_OPENING = 1,
    SOCKPORT_BINDING = 2,
    SOCKPORT_LISTENING = 3,  // TCP listening / UDP waiting
    SOCKPORT_CONNECTED = 4,  // TCP connected / UDP ready
    SOCKPORT_CLOSING_CONNECTION = 5,
    SOCKPORT_CLOSING = 6,
};

extern "C" {
// Creates the registry of socket ports and registers its client with the
// socket layer (once, at the start of the "PERS task"; a second is fatal).
void SOCKPORT_CreateRegistry(void);
bool SOCKPORT_RegistryExists(void);
// State of the socket port behind a port pointer (tests and diagnostics).
uint32_t SOCKPORT_GetState(PORT_Port* port);
void SOCKPORT_ResetForTest(void);
// The client record the socket layer calls (tests hand it events the stack
// seldom makes).
const struct IPSOCK_Client* SOCKPORT_ClientForTest(void);
}
