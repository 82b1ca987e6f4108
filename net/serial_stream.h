// The serial stream service (function code 9 of the port manager): a
// buffered byte stream between a serial port and one upper layer (the
// dial-up networking module). Bytes arriving on the port are read in chunks
// of at most 600 bytes and handed to the upper layer; what the upper layer
// writes is queued in a 3014-byte transmit stream per port and pumped out as
// the port's transmit space allows, at most 1200 bytes per pass.
//
// Open and close run where the port manager calls them (the
// "SISCM_LOW_LATENCY task"); reading, writing and pumping run in the "CP
// task". Every entry point checks that the port still carries function 9
// and does nothing otherwise.
#pragma once

#include <cstdint>

#include "net/portmgr.h"

struct PORT_Port;

inline constexpr uint32_t PORTMGR_SERIAL_FUNCTION = 9;
inline constexpr uint16_t PORTMGR_SERIAL_STREAM_BYTES = 3014;  // transmit stream per port
inline constexpr uint16_t PORTMGR_SERIAL_READ_MAX = 600;       // bytes per receive pass
inline constexpr uint16_t PORTMGR_SERIAL_PUMP_MAX = 1200;      // bytes per transmit pass
inline constexpr uint32_t PORTMGR_SERIAL_WRITE_MAX = 65534;    // longer writes are a fatal stop
inline constexpr uint32_t PORTMGR_ERR_SERIAL_MODE = 107;       // report: mode above 2, 0 written

// The upper layer's record (one for all ports).
struct PORTMGR_SerialUpperOps {
    void (*receive)(PORT_Port* port, const uint8_t* data, uint32_t length);  // bytes read from the port
    void (*open)(uint32_t port_index);   // the port has been bound to the service
    void (*close)(uint32_t port_index);  // the port has been unbound
};

// The service operations handed to the port manager for function code 9.
extern const PORTMGR_ServiceRecord PORTMGR_SerialServiceOps;

extern "C" {
// Installs the upper layer's record (replacing any earlier one; null removes it).
void PORTMGR_SetSerialUpperOps(const PORTMGR_SerialUpperOps* ops);
// Service open: creates the port's transmit stream, sets baud-rate code 5 and
// tells the upper layer. Returns 0.
uint32_t PORTMGR_SerialOpen(PORT_Port* port);
// Service close: cancels the receive notification, frees the transmit stream
// (unsent bytes are lost) and tells the upper layer.
void PORTMGR_SerialClose(PORT_Port* port);
// Starts reading a port carrying the service (receive notification of 1
// byte, no timeout) and returns its port object; null when it does not
// carry the service. Bytes that arrived before wait in the port.
PORT_Port* PORTMGR_SerialStartReading(uint32_t port_index);
// Cancels the receive notification of a port carrying the service (a null
// object: nothing).
void PORTMGR_SerialStopReading(PORT_Port* port);
// Writes word 0 (baud-rate code) of the port's settings and applies it.
void PORTMGR_SerialSetBaudCode(uint32_t baud_code, uint32_t port_index);
// Writes word 1 (mode flags, 0..2) of the port's settings and applies it; a
// mode above 2 is reported (107) and 0 is written.
void PORTMGR_SerialSetMode(uint32_t mode, uint32_t port_index);
// "CP task": queues a whole frame for the port. Returns the length, or 0 when
// the port does not carry the service or the frame does not fit in what is
// left of the 3014-byte stream (a frame is never split). A length above
// 65534 is a fatal stop.
uint32_t DIALUP_WritePppFrame(PORT_Port* port, const uint8_t* data, uint32_t length);

// ---- test hooks
// Bytes queued in the port's transmit stream (0 when it has none).
uint32_t PORTMGR_SerialTestQueued(uint32_t port_index);
// Frees every stream and forgets the upper record.
void PORTMGR_SerialResetForTest(void);
}
