// Requests of the serial command interface: the two parsers of its 'd'
// command payload that send request 0x1435 to the radio data services, and
// the port-close operation and timer expiries that move the interface's work
// into the "PERS task".
// Kept with the radio hardware control beside the dial-up link watch: both
// serve equipment on the radio's serial ports through the "PERS task". Any
// task; the two expiry functions run in timer context and only post.
#pragma once

#include <cstdint>

#include "system/os_msg.h"

struct PORT_Port;

inline constexpr uint32_t SCI_RESULT_DONE = 0;
inline constexpr uint32_t SCI_RESULT_BAD_PARAMETER = 3;
inline constexpr uint16_t SCI_MSG_DATA_REQUEST = 0x1435;
inline constexpr uint8_t SCI_REQUEST_SOURCE = 1;  // the serial command interface

// Request 0x1435 (32 bytes, big-endian through the radio data services'
// codec): u32 kind at 12, u16 channel at 16, u32 number at 20, u8 flag at
// 24, u16 extra value at 26 (where a status request carries its status
// number), u16 0 at 28.
inline constexpr uint32_t SCI_DATA_REQUEST_BYTES = 32;

extern "C" {
// Request type 9: a selector digit, a number, and for selectors '5' and '8'
// one or two trailing digits. 0 when sent, 3 (nothing sent) otherwise.
uint32_t SCI_SendMsg1435Typed(uint32_t length, const char* text);
// Request type 8: a number only.
uint32_t SCI_SendMsg1435Number(uint32_t length, const char* text);
// The interface's close operation: posts the release of its port record.
void SCI_PortCloseOp(PORT_Port* port);
// Expiry functions of the interface's receive timer and 500 ms delay timer.
void SCI_ReceiveTimerExpiry(void);
void SCI_DelayTimerExpiry(void);
}
